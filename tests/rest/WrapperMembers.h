// Member tables for the C++ wrappers of the credential components: text
// properties read back through both C++ forms and through the C function on
// the same object (a C handle is the wrapper itself), and the
// LastMethodSuccess rule of methods.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "../support/Utf16Text.h"
#include "lumvek/LvString.h"

namespace wrappercheck {

template <class W>
struct TextProperty {
    const char* name;
    void (W::*get)(LvString&);
    const uint16_t* (W::*ring)();
    const uint16_t* (*c)(W*);
    void (W::*put)(const uint16_t*);  // null when read-only
    const char* value;                // put, and expected back
};

// The property as all three getters give it; a mismatch is reported.
template <class W>
std::string read(W& w, const TextProperty<W>& p) {
    LvString out;
    (w.*p.get)(out);
    const std::string text = out.getUtf8();
    EXPECT_EQ(lvtest::utf8((w.*p.ring)()), text) << p.name;
    EXPECT_EQ(lvtest::utf8(p.c(&w)), text) << p.name;
    return text;
}

// Puts every writable property, then reads each back; properties leave
// LastMethodSuccess as it stands.
template <class W, size_t N>
void putAndReadBack(W& w, const TextProperty<W> (&props)[N]) {
    for (bool before : {false, true}) {
        w.put_LastMethodSuccess(before);
        for (const TextProperty<W>& p : props)
            if (p.put) (w.*p.put)(lvtest::U16(p.value));
        for (const TextProperty<W>& p : props)
            if (p.put) {
                EXPECT_EQ(read(w, p), p.value) << p.name;
            }
        EXPECT_EQ(w.get_LastMethodSuccess(), before);
    }
}

// A wrapper without a component reports no success, and its log says why.
template <class W>
void noComponent(W& w) {
    EXPECT_FALSE(w.get_LastMethodSuccess());
    EXPECT_NE(lvtest::utf8(w.lastErrorText()).find("m_base is NULL."), std::string::npos);
}

// Its text properties read empty and puts are ignored.
template <class W, size_t N>
void emptyWrapper(W& w, const TextProperty<W> (&props)[N]) {
    for (const TextProperty<W>& p : props) {
        if (p.put) (w.*p.put)(lvtest::U16("x"));
        EXPECT_EQ(read(w, p), "") << p.name;
    }
    noComponent(w);
}

// A method's result, which LastMethodSuccess then holds whatever it held.
template <class W>
struct Method {
    const char* name;
    std::function<bool(W&)> call;
    bool expected;
};

// A string method's two forms as Methods, each keeping its text in result:
// the form that fills a caller's LvString, and the ring form, which
// succeeds when it gives a text.
template <class W>
Method<W> filling(const char* name, std::function<bool(W&, LvString&)> call, bool expected, std::string& result) {
    return {name,
            [call, &result](W& w) {
                LvString out;
                const bool ok = call(w, out);
                result = out.getUtf8();
                return ok;
            },
            expected};
}

template <class W>
Method<W> ringing(const char* name, std::function<const uint16_t*(W&)> call, bool expected, std::string& result) {
    return {name,
            [call, &result](W& w) {
                const uint16_t* text = call(w);
                result = lvtest::utf8(text);
                return text != nullptr;
            },
            expected};
}

template <class W, size_t N>
void methodResults(W& w, const Method<W> (&methods)[N]) {
    for (const Method<W>& m : methods) {
        w.put_LastMethodSuccess(!m.expected);
        EXPECT_EQ(m.call(w), m.expected) << m.name << lvtest::utf8(w.lastErrorText());
        EXPECT_EQ(w.get_LastMethodSuccess(), m.expected) << m.name;
    }
}

}  // namespace wrappercheck
