// The members of the narrow and wide task wrappers (LvTask, LvTaskW), written
// once over the two text forms. Each member first checks that the wrapper's
// task is there and alive; holders without an inner object are refused.
#pragma once

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsTask.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvMultiByteBase.h"
#include "lumvek/LvString.h"
#include "lumvek/LvWideCharBase.h"

namespace lvtask {

// ---- the two text forms ----

inline void textIn(LvMultiByteBase& w, const char* text, XString& out) { out.setFromDual(text, w.get_Utf8()); }
inline void textIn(LvWideCharBase&, const wchar_t* text, XString& out) { out.setFromWideStr(text); }

inline const char* ringOut(LvMultiByteBase& w, LvString* s) { return w.rtnMbString(s); }
inline const wchar_t* ringOut(LvWideCharBase& w, LvString* s) { return w.rtnWideString(s); }

template <class W>
ClsTask* liveTask(W& w) {
    auto* t = static_cast<ClsTask*>(w.getImpl());
    return lvw::live(t) ? t : nullptr;
}

// ---- member kinds ----

// A text property into the caller's holder.
template <class W, class F>
void getText(W& w, LvString& out, F&& f) {
    ClsTask* t = liveTask(w);
    XString* text = out.getImpl();
    if (t && text) f(*t, *text);
}

// Its ring form: the slot's text, even when it stays empty.
template <class W, class F>
auto ringText(W& w, F&& fill) -> decltype(ringOut(w, nullptr)) {
    if (!liveTask(w)) return nullptr;
    LvString* s = lvw::takeSlot(w);
    if (!s) return nullptr;
    fill(*s);
    return ringOut(w, s);
}

// A method's ring form: the slot's text when the method succeeds, else null.
template <class W, class F>
auto ringResult(W& w, F&& fill) -> decltype(ringOut(w, nullptr)) {
    if (!liveTask(w)) return nullptr;
    LvString* s = lvw::takeSlot(w);
    if (!s || !fill(*s)) return nullptr;
    return ringOut(w, s);
}

// LastMethodSuccess false before, the result after.
template <class W, class F>
bool callSuccess(W& w, F&& f) {
    ClsTask* t = liveTask(w);
    if (!t) return false;
    t->put_LastMethodSuccess(false);
    const bool ok = f(*t);
    t->put_LastMethodSuccess(ok);
    return ok;
}

template <class W, class F>
bool textResult(W& w, LvString& out, F&& f) {
    XString* text = out.getImpl();
    if (!text) return false;
    return callSuccess(w, [&](ClsTask& t) { return f(t, *text); });
}

template <class W, class F>
bool bytesResult(W& w, LvByteData& out, F&& f) {
    DataBuffer* bytes = out.getImpl();
    if (!bytes) return false;
    return callSuccess(w, [&](ClsTask& t) { return f(t, *bytes); });
}

// LastMethodSuccess true, nothing returned.
template <class W, class F>
void callVoid(W& w, F&& f) {
    if (ClsTask* t = liveTask(w)) {
        t->put_LastMethodSuccess(true);
        f(*t);
    }
}

template <class T, class W, class F>
T get(W& w, T none, F&& f) {
    ClsTask* t = liveTask(w);
    return t ? f(*t) : none;
}

template <class W>
void inject(W& w, void* impl) {
    if (!impl || impl == w.getImpl()) return;
    lvw::inject(w, static_cast<ClsTask*>(impl));
}

}  // namespace lvtask
