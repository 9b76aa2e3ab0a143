// A text whose double-quoted literals are parked behind numbered
// placeholders "<[[0]]>", "<[[1]]>", ..., so that a header value such as a
// content type can be split at ';' and '=' without looking inside quotes;
// the literals are put back afterwards.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

class ParamString {
public:
    // Inputs longer than this are refused (left empty).
    static constexpr unsigned kMaxInput = 100000000;

    ParamString();
    virtual ~ParamString();
    ParamString(const ParamString&) = delete;
    ParamString& operator=(const ParamString&) = delete;

    // Replaces the text and the literals. A literal runs from a double quote
    // to the next double quote, CR or LF (dropped) or the end of the text.
    // With backslashEscapes a backslash before a double quote stands for the
    // quote; before any other character both are kept.
    void setString(const char* text, bool backslashEscapes);

    const char* getString() const { return m_text.getString(); }
    // Literal i, or null when there is none.
    const char* getParam(int i) const;
    int getNumParams() const { return m_params.getSize(); }

    // Puts literal i in place of each "<[[i]]>" in target, in double quotes
    // when quote is set.
    void expand(StringBuffer& target, bool quote) const;

private:
    StringBuffer m_text;
    ExtPtrArraySb m_params;
};
