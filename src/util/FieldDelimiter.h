// The delimiter of the string builder's field members (GetNth, SetNth): the
// first character of a text. The field code splits at one byte, so a
// character outside ASCII, several bytes in UTF-8, is replaced in the texts
// by a control byte that occurs in none of them, and put back afterwards.
#pragma once

#include "core/StringBuffer.h"

class XString;

class FieldDelimiter {
public:
    explicit FieldDelimiter(XString& delimiter);

    // Readies text, and value when given, for splitting at byte(). False
    // for an empty delimiter or when no stand-in byte is free.
    bool standIn(StringBuffer& text, StringBuffer* value);
    char byte() const { return m_byte; }
    // Puts the character back where its stand-in stands.
    void restore(StringBuffer& s) const;

private:
    StringBuffer m_multiByte;  // the character's UTF-8 bytes when not ASCII
    char m_byte;
};
