// The members of the narrow and wide string-array classes (LvStringArray,
// LvStringArrayW), written once over the two text forms. Each member first
// checks that the wrapper holds a live array and otherwise answers its
// neutral value and changes nothing.
#pragma once

#include "core/XString.h"
#include "frame/LvAsyncSupport.h"
#include "frame/LvTaskForms.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvString.h"
#include "util/ClsStringArray.h"

namespace lvsa {

// A text argument as an XString for the length of the call; null is the
// empty text.
class In {
public:
    template <class W, class Ch>
    In(W& w, const Ch* text) {
        lvtask::textIn(w, text, m_text);
    }
    operator XString&() { return m_text; }

private:
    XString m_text;
};

template <class W>
ClsStringArray* live(W& w) {
    auto* c = static_cast<ClsStringArray*>(w.getImpl());
    return lvw::live(c) ? c : nullptr;
}

// ---- member kinds ----

// Properties and queries: LastMethodSuccess untouched.
template <class T, class W, class F>
T query(W& w, T none, F&& f) {
    ClsStringArray* c = live(w);
    return c ? f(*c) : none;
}

// LastMethodSuccess false before, the result after.
template <class W, class F>
bool result(W& w, F&& f) {
    ClsStringArray* c = live(w);
    if (!c) return false;
    c->put_LastMethodSuccess(false);
    const bool ok = f(*c);
    c->put_LastMethodSuccess(ok);
    return ok;
}

// Procedures: LastMethodSuccess true, whatever the operation does.
template <class W, class F>
void procedure(W& w, F&& f) {
    if (ClsStringArray* c = live(w)) {
        c->put_LastMethodSuccess(true);
        f(*c);
    }
}

// A text result into the caller's LvString; false when it has no text.
template <class W, class F>
bool textResult(W& w, LvString& out, F&& f) {
    XString* text = out.getImpl();
    if (!text) return false;
    return result(w, [&](ClsStringArray& c) { return f(c, *text); });
}

template <class W>
bool atIndex(W& w, int index, LvString& out, bool (ClsStringArray::*op)(int, XString&)) {
    return textResult(w, out, [&](ClsStringArray& c, XString& text) { return (c.*op)(index, text); });
}

template <class W>
bool whole(W& w, LvString& out, bool (ClsStringArray::*op)(XString&)) {
    return textResult(w, out, [&](ClsStringArray& c, XString& text) { return (c.*op)(text); });
}

// Its ring form: the slot's text when the member succeeds, else null.
template <class W, class F>
auto ring(W& w, F&& fill) -> decltype(lvtask::ringOut(w, nullptr)) {
    if (!live(w)) return nullptr;
    LvString* s = lvw::takeSlot(w);
    if (!s || !fill(*s)) return nullptr;
    return lvtask::ringOut(w, s);
}

// ---- life cycle ----

template <class W>
void inject(W& w, void* cls) {
    if (!cls || cls == w.getImpl()) return;
    lvw::inject(w, static_cast<ClsStringArray*>(cls));
}

template <class W>
void dispose(W& w) {
    if (ClsStringArray* c = live(w)) c->dotNetDispose();
}

template <class W, class Task>
bool loadTaskResult(W& w, Task& task) {
    return lvw::loadFromTask(w, live(w), task, false);
}

// ---- members shared by both classes ----

template <class W, class Ch>
bool append(W& w, const Ch* text) {
    return result(w, [&](ClsStringArray& c) { return c.Append(In(w, text)); });
}

template <class W, class Ch>
void insertAt(W& w, int index, const Ch* text) {
    procedure(w, [&](ClsStringArray& c) { c.InsertAt(index, In(w, text)); });
}

template <class W, class Ch>
void prepend(W& w, const Ch* text) {
    procedure(w, [&](ClsStringArray& c) { c.Prepend(In(w, text)); });
}

template <class W, class Ch>
void replaceAt(W& w, int index, const Ch* text) {
    procedure(w, [&](ClsStringArray& c) { c.ReplaceAt(index, In(w, text)); });
}

template <class W, class Ch>
void remove(W& w, const Ch* text) {
    procedure(w, [&](ClsStringArray& c) { c.Remove(In(w, text)); });
}

template <class W, class Ch>
void splitAndAppend(W& w, const Ch* text, const Ch* boundary) {
    procedure(w, [&](ClsStringArray& c) { c.SplitAndAppend(In(w, text), In(w, boundary)); });
}

template <class W, class Ch>
void loadFromText(W& w, const Ch* text) {
    procedure(w, [&](ClsStringArray& c) { c.LoadFromText(In(w, text)); });
}

// Union and Subtract: nothing happens when other holds no live array.
template <class W>
void combine(W& w, W& other, void (ClsStringArray::*op)(ClsStringArray&)) {
    procedure(w, [&](ClsStringArray& c) {
        if (ClsStringArray* o = live(other)) (c.*op)(*o);
    });
}

template <class W, class Ch>
bool contains(W& w, const Ch* text) {
    return query(w, false, [&](ClsStringArray& c) { return c.Contains(In(w, text)); });
}

template <class W, class Ch>
int find(W& w, const Ch* text, int first) {
    return query(w, -1, [&](ClsStringArray& c) { return c.Find(In(w, text), first); });
}

template <class W, class Ch>
int findFirstMatch(W& w, const Ch* pattern, int first) {
    return query(w, -1, [&](ClsStringArray& c) { return c.FindFirstMatch(In(w, pattern), first); });
}

// The members taking one or two texts that report success (the file
// members and AppendSerialized).
template <class W, class Ch>
bool withText(W& w, const Ch* text, bool (ClsStringArray::*op)(XString&)) {
    return result(w, [&](ClsStringArray& c) { return (c.*op)(In(w, text)); });
}

template <class W, class Ch>
bool withTexts(W& w, const Ch* a, const Ch* b, bool (ClsStringArray::*op)(XString&, XString&)) {
    return result(w, [&](ClsStringArray& c) { return (c.*op)(In(w, a), In(w, b)); });
}

template <class W, class Ch>
bool saveNthToFile(W& w, int index, const Ch* path) {
    return result(w, [&](ClsStringArray& c) { return c.SaveNthToFile(index, In(w, path)); });
}

}  // namespace lvsa
