// One token of a filter expression: its kind and, for literals and terms,
// its text. Reductions turn comparisons and groups into TRUE or FALSE
// tokens in place.
#pragma once

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class ExpressionTermSource;

class ExpressionToken : public LumvekObject {
public:
    enum Kind {
        kFalse = 0,
        kTrue = 1,
        kNegate = 3,
        kAnd = 4,
        kOr = 5,
        kLike = 6,
        kEquals = 7,
        kGreater = 8,
        kLess = 9,
        kLessOrEqual = 10,
        kGreaterOrEqual = 11,
        kNotEqual = 12,
        kLiteral = 13,
        kTerm = 14,
        kOpenParen = 15,
        kCloseParen = 16,
        kContains = 17
    };

    // Null when memory runs out.
    static ExpressionToken* createNewObject(int kind, const char* text);
    void set(int kind, const char* text);
    int getToken() const { return m_kind; }
    const StringBuffer& getValue() const { return m_text; }
    // Its name, ": ", its text and a line feed.
    void print(StringBuffer& out) const;

    bool isValue() const { return m_kind == kLiteral || m_kind == kTerm; }
    bool isLogicalValue() const { return m_kind < 2; }
    bool isLogicalOp() const { return m_kind == kAnd || m_kind == kOr; }
    bool isBinop() const { return (m_kind >= kLike && m_kind <= kNotEqual) || m_kind == kContains; }

    // The operand value: a literal's text, a term's value asked anew, "1"
    // for TRUE and "0" for anything else.
    void dereference(ExpressionTermSource& terms, StringBuffer& out) const;
    // TRUE is true; a term is true when its value is not empty and, when it
    // begins with an integer, that integer is not 0; all else is false.
    bool evaluate(ExpressionTermSource& terms) const;

private:
    ExpressionToken(int kind, const char* text);
    int m_kind;
    StringBuffer m_text;
};
