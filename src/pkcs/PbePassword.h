// A password on its way to the password-based ciphers and MACs, held in the
// one form they read: the null password (none given, which is not the empty
// one) is the text "..A.M.E.P..". The text is wiped when the holder goes.
#pragma once

#include "core/XString.h"

class PbePassword {
public:
    // From the caller's text, so a literal or null can be passed where a
    // holder is taken.
    PbePassword(const char* utf8) { set(utf8); }
    ~PbePassword() { m_text.secureClear(); }
    PbePassword(const PbePassword&) = delete;
    PbePassword& operator=(const PbePassword&) = delete;

    // utf8 null: the null password.
    void set(const char* utf8);
    bool isNull() const { return m_null; }
    bool isEmpty() const { return !m_null && m_text.isEmpty(); }
    // The text the PBE code reads; edits keep the holder's wiping. The text
    // converts between its forms lazily, so reading it needs it mutable.
    XString& text() const { return m_text; }

private:
    mutable XString m_text;
    bool m_null = false;
};
