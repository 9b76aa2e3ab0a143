// What every generated wrapper body and C function calls: argument
// conversion, the LastMethodSuccess rule of each member kind, the result
// ring, the event router of a call and the C-callback routers. Each rule is
// written here once; the generated code only names the helper of its kind.
// No exception leaves a member: one that escapes a component (an allocation
// failure in code that allocates by throwing) is logged and the call fails,
// so nothing unwinds into a C caller.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/PevCallbackRouter.h"
#include "lumvek/LvBaseProgressU.h"
#include "lumvek/LvClassWithCallbacksU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvUtf16Base.h"

class LvByteData;

// The library's own access to the private state of the public bases.
struct LvWrapperAccess {
    template <class Base>
    static void attach(Base& w, void* impl, ClsBase* base) {
        w.m_impl = impl;
        w.m_base = base;
    }
    template <class Base>
    static void releaseImpl(Base& w) {
        w.releaseImpl();
    }
    template <class Base>
    static LvString* slot(Base& w, int idx) {
        return w.m_resultString[idx];
    }

    static _lvWeakPtr* eventWeakPtr(const LvClassWithCallbacksU& w) { return w.m_eventWeakPtr; }
    static int eventKind(const LvClassWithCallbacksU& w) { return w.m_eventKind; }
    static void setOwnsEventObject(LvClassWithCallbacksU& w, bool owns) { w.m_ownsEventObject = owns; }
    static LvBaseProgressU* eventObject(const LvClassWithCallbacksU& w) { return w.eventCallbackObject(); }
    // Records a router made for w, deleting an earlier one that is no longer
    // registered.
    static void adoptCRouter(LvClassWithCallbacksU& w, LvBaseProgressU* router);
};

namespace lvw {

// ---- argument conversion ----

// A UTF-16 argument as an XString for the length of the call; null is the
// empty text.
class Text {
public:
    explicit Text(const uint16_t* utf16) : Text(utf16, false) {}
    operator XString&() { return m_text; }

protected:
    Text(const uint16_t* utf16, bool secret) {
        m_text.setSecureX(secret);
        if (utf16) m_text.appendUtf16_xe(reinterpret_cast<const unsigned char*>(utf16));
    }

private:
    XString m_text;
};

// A secret text (a password): the copy is wiped when the call ends.
class SecretText : public Text {
public:
    explicit SecretText(const uint16_t* utf16) : Text(utf16, true) {}
};

// A byte pointer and length borrowed for the call, which components only
// read; a negative length or a null pointer is no bytes.
class Raw {
public:
    Raw(const void* data, int length) {
        if (data && length > 0) m_bytes.borrowData(const_cast<void*>(data), static_cast<uint32_t>(length));
    }
    operator DataBuffer&() { return m_bytes; }

private:
    DataBuffer m_bytes;
};

// The text object of a caller's LvString, read or filled by the component.
XString& textOf(LvString& s);
// The same emptied, for a member that fills the caller's holder: what it
// held before is not kept in front of the result.
XString& filledText(LvString& s);
// The byte buffer of a caller's LvByteData.
DataBuffer& bytesOf(LvByteData& b);

template <class Impl>
Impl* implOf(const LvUtf16Base& w) {
    return static_cast<Impl*>(w.getImpl());
}

template <class Impl, class W>
Impl* optImplOf(W* w) {
    return w ? static_cast<Impl*>(w->getImpl()) : nullptr;
}

// Whether every wrapper argument has a component to hand over.
template <class... W>
bool haveImpls(const W&... wrappers) {
    return (... && (wrappers.getImpl() != nullptr));
}

template <class Impl>
bool live(Impl* c) {
    return c && static_cast<ClsBase*>(c)->checkObjectValidity();
}

// ---- escaping exceptions ----

// Logs an exception that escaped a component's method (what is its text,
// null when it is not a std::exception) and sets LastMethodSuccess false.
void reportEscape(ClsBase* base, const char* what) noexcept;

// f's result, or `failed` when an exception escapes f.
template <class R, class F>
R guard(ClsBase* base, R failed, F&& f) noexcept {
    try {
        return f();
    } catch (const std::exception& e) {
        reportEscape(base, e.what());
    } catch (...) {
        reportEscape(base, nullptr);
    }
    return failed;
}

template <class F>
void guardVoid(ClsBase* base, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        reportEscape(base, e.what());
    } catch (...) {
        reportEscape(base, nullptr);
    }
}

template <class Impl>
ClsBase* baseOf(Impl* c) {
    return static_cast<ClsBase*>(c);
}

// ---- construction ----

template <class Base, class Impl>
void attach(Base& w, Impl* impl) {
    LvWrapperAccess::attach(w, impl, static_cast<ClsBase*>(impl));
}

// A new wrapper with its component; null when either cannot be made.
template <class W, class... Args>
W* createWrapper(Args... args) {
    W* w = nullptr;
    try {
        w = new (std::nothrow) W(args...);
    } catch (...) {
        return nullptr;
    }
    if (w && !w->getImpl()) {
        delete w;
        return nullptr;
    }
    return w;
}

// Releases the wrapper's component and adopts impl with its reference.
template <class Base, class Impl>
void inject(Base& w, Impl* impl) {
    if (!impl) return;
    LvWrapperAccess::releaseImpl(w);
    attach(w, impl);
}

// ---- member kinds ----

// What a typed member gives without a live component: the same value its C
// function gives for a null handle (-1 for signed integers, else zero).
template <class T>
constexpr T neutral() {
    if constexpr (std::is_integral<T>::value && std::is_signed<T>::value)
        return T(-1);
    else
        return T();
}

// A new wrapper over a component a member returned, taking over its
// reference; the component is released when no wrapper can be made.
template <class W, class Result>
W* wrapResult(Result* result) {
    if (!result) return nullptr;
    W* w = new (std::nothrow) W(result);
    if (!w) static_cast<ClsBase*>(result)->deleteSelf();
    return w;
}

// Reports success: LastMethodSuccess false before, the result after.
template <class Impl, class F>
bool callSuccess(Impl* c, bool argsOk, F&& f) {
    if (!live(c)) return false;
    c->put_LastMethodSuccess(false);
    if (!argsOk) return false;
    const bool ok = guard(baseOf(c), false, [&] { return f(*c); });
    c->put_LastMethodSuccess(ok);
    return ok;
}

template <class Impl, class F>
bool callSuccess(Impl* c, F&& f) {
    return callSuccess(c, true, f);
}

// A number whose failure value has every bit set: LastMethodSuccess false
// before, true after any other result.
template <class Impl, class F>
uint32_t callUnsigned(Impl* c, bool argsOk, F&& f) {
    constexpr uint32_t failed = 0xFFFFFFFFu;
    if (!live(c)) return neutral<uint32_t>();
    c->put_LastMethodSuccess(false);
    if (!argsOk) return failed;
    const uint32_t result = guard(baseOf(c), failed, [&]() -> uint32_t { return f(*c); });
    c->put_LastMethodSuccess(result != failed);
    return result;
}

template <class Impl, class F>
uint32_t callUnsigned(Impl* c, F&& f) {
    return callUnsigned(c, true, f);
}

// A size or count whose failure is negative: LastMethodSuccess false
// before, true after a result of 0 or more.
template <class Impl, class F>
int64_t callNonNegative(Impl* c, bool argsOk, F&& f) {
    if (!live(c)) return neutral<int64_t>();
    c->put_LastMethodSuccess(false);
    if (!argsOk) return neutral<int64_t>();
    const int64_t result = guard(baseOf(c), neutral<int64_t>(), [&]() -> int64_t { return f(*c); });
    c->put_LastMethodSuccess(result >= 0);
    return result;
}

template <class Impl, class F>
int64_t callNonNegative(Impl* c, F&& f) {
    return callNonNegative(c, true, f);
}

// Returns a new wrapper over the component the method returns, which takes
// over that reference; LastMethodSuccess true only when one is returned.
template <class W, class Impl, class F>
W* callObject(Impl* c, bool argsOk, F&& f) {
    if (!live(c)) return nullptr;
    c->put_LastMethodSuccess(false);
    if (!argsOk) return nullptr;
    W* w = wrapResult<W>(guard(baseOf(c), decltype(f(*c))(), [&] { return f(*c); }));
    if (w) c->put_LastMethodSuccess(true);
    return w;
}

template <class W, class Impl, class F>
W* callObject(Impl* c, F&& f) {
    return callObject<W>(c, true, f);
}

// LastMethodSuccess true whatever the component logs.
template <class Impl, class F>
void callVoid(Impl* c, bool argsOk, F&& f) {
    if (!live(c)) return;
    c->put_LastMethodSuccess(true);
    if (argsOk) guardVoid(baseOf(c), [&] { f(*c); });
}

template <class Impl, class F>
void callVoid(Impl* c, F&& f) {
    callVoid(c, true, f);
}

// Counts, tests and typed values: LastMethodSuccess untouched.
template <class T, class Impl, class F>
T callQuery(Impl* c, bool argsOk, F&& f) {
    return live(c) && argsOk ? guard(baseOf(c), neutral<T>(), [&]() -> T { return f(*c); }) : neutral<T>();
}

template <class T, class Impl, class F>
T callQuery(Impl* c, F&& f) {
    return callQuery<T>(c, true, f);
}

// An object member that leaves LastMethodSuccess untouched.
template <class W, class Impl, class F>
W* callQueryObject(Impl* c, bool argsOk, F&& f) {
    if (!live(c) || !argsOk) return nullptr;
    return wrapResult<W>(guard(baseOf(c), decltype(f(*c))(), [&] { return f(*c); }));
}

template <class W, class Impl, class F>
W* callQueryObject(Impl* c, F&& f) {
    return callQueryObject<W>(c, true, f);
}

// A void member that leaves LastMethodSuccess untouched.
template <class Impl, class F>
void callQueryVoid(Impl* c, bool argsOk, F&& f) {
    if (live(c) && argsOk) guardVoid(baseOf(c), [&] { f(*c); });
}

template <class Impl, class F>
void callQueryVoid(Impl* c, F&& f) {
    callQueryVoid(c, true, f);
}

// A value that reports no success of its own (a raw pointer, an unsigned
// field, a yes-or-no test): LastMethodSuccess false before the call and
// left so.
template <class T, class Impl, class F>
T callValue(Impl* c, bool argsOk, F&& f) {
    if (!live(c)) return neutral<T>();
    c->put_LastMethodSuccess(false);
    return argsOk ? guard(baseOf(c), neutral<T>(), [&]() -> T { return f(*c); }) : neutral<T>();
}

template <class T, class Impl, class F>
T callValue(Impl* c, F&& f) {
    return callValue<T>(c, true, f);
}

template <class T, class Impl, class F>
T get(Impl* c, F&& f) {
    return live(c) ? guard(baseOf(c), T(), [&]() -> T { return f(*c); }) : T();
}

template <class Impl, class F>
void put(Impl* c, F&& f) {
    if (live(c)) guardVoid(baseOf(c), [&] { f(*c); });
}

// A text property into a caller's LvString, emptied first (and left empty
// when there is no component).
template <class Impl, class F>
void getText(Impl* c, LvString& out, F&& f) {
    XString& text = filledText(out);
    if (!live(c)) return;
    const bool filled = guard(baseOf(c), false, [&] {
        f(*c, text);
        return true;
    });
    if (!filled) text.clear();
}

// ---- the common members ----

enum LogForm { kLogText, kLogXml, kLogHtml };

// The component's log in one form into out; "m_base is NULL." is appended
// instead when there is no component.
void logForm(ClsBase* base, LogForm form, XString& out);

// ---- the result ring ----

// Advances a ring index (1, 2, ..., 9, 0, 1, ...) and makes the slot's string
// when it has none; the slot stays null when memory runs out. Strings of a
// secure ring wipe their memory when released.
int advanceRing(int32_t& idx, LvString* (&slots)[10], bool secure);

// The next ring slot, emptied; null when it cannot be made.
template <class W>
LvString* takeSlot(W& w) {
    LvString* s = LvWrapperAccess::slot(w, w.nextIdx());
    if (s) s->clear();
    return s;
}

// A string method's lower-case form: the slot's text when the method
// succeeds, else null (the slot stays empty).
template <class W, class F>
const uint16_t* ringResult(W& w, F&& fill) {
    LvString* s = takeSlot(w);
    if (!s || !fill(*s)) return nullptr;
    return w.rtnUtf16(s);
}

// A text property's lower-case form.
template <class W, class F>
const uint16_t* ringText(W& w, F&& fill) {
    LvString* s = takeSlot(w);
    if (!s) return nullptr;
    fill(*s);
    return w.rtnUtf16(s);
}

// ---- events ----

// The router of one synchronous call, on the stack. sink() is null when no
// event object is registered, so the component then runs without one.
class EventSink {
public:
    explicit EventSink(const LvClassWithCallbacksU& w)
        : m_router(LvWrapperAccess::eventWeakPtr(w), LvWrapperAccess::eventKind(w)),
          m_active(LvWrapperAccess::eventWeakPtr(w) != nullptr) {}
    ProgressEvent* sink() { return m_active ? &m_router : nullptr; }

private:
    PevCallbackRouter m_router;
    bool m_active;
};

inline void setOwnsEventObject(LvClassWithCallbacksU& w, bool owns) { LvWrapperAccess::setOwnsEventObject(w, owns); }

// Makes a C-callback router and registers it as w's event object; without
// memory for it the wrapper goes on without one.
template <class Router, class W>
void attachCRouter(W& w) {
    Router* router = new (std::nothrow) Router();
    if (!router) return;
    w.put_EventCallbackObject(router);
    LvWrapperAccess::adoptCRouter(w, router);
}

template <class W, class Router>
W* createWithCRouter(bool ownsRouter) {
    W* w = createWrapper<W>(ownsRouter);
    if (w) attachCRouter<Router>(*w);
    return w;
}

template <class Router, class W>
void installCRouter(W& w) {
    setOwnsEventObject(w, true);
    attachCRouter<Router>(w);
}

template <class T>
struct NonDeduced {
    using type = T;
};

// Stores fn in a slot of w's C router; nothing when w's event object is not
// a router of that form.
template <class Router, class Fn>
void setCallback(LvClassWithCallbacksU& w, typename NonDeduced<Fn Router::*>::type slot, Fn fn) {
    Router* router = dynamic_cast<Router*>(LvWrapperAccess::eventObject(w));
    if (router) router->*slot = fn;
}

}  // namespace lvw
