// Filter-expression tokens: their operand values and truth.
#include "email/ExpressionToken.h"

#include <new>

#include "email/ExpressionTermSource.h"

ExpressionToken::ExpressionToken(int kind, const char* text) : m_kind(kind), m_text(text ? text : "") {}

ExpressionToken* ExpressionToken::createNewObject(int kind, const char* text) {
    return new (std::nothrow) ExpressionToken(kind, text);
}

void ExpressionToken::set(int kind, const char* text) {
    m_kind = kind;
    m_text.setString(text ? text : "");
}

void ExpressionToken::print(StringBuffer& out) const {
    static const char* const kNames[] = {"TOK_FALSE",  "TOK_TRUE",   "TOK_NOTHING", "TOK_NEGATE",  "TOK_AND",
                                         "TOK_OR",     "TOK_LIKE",   "TOK_EQUALS",  "TOK_GT",      "TOK_LT",
                                         "TOK_LTE",    "TOK_GTE",    "TOK_NE",      "TOK_LITERAL", "TOK_TERM",
                                         "TOK_LPAREN", "TOK_RPAREN", "TOK_CONTAINS"};
    out.append(m_kind >= 0 && m_kind <= kContains ? kNames[m_kind] : "TOK_UNKNOWN");
    out.append(": ");
    out.append(m_text);
    out.appendChar('\n');
}

void ExpressionToken::dereference(ExpressionTermSource& terms, StringBuffer& out) const {
    if (m_kind == kLiteral)
        out.append(m_text);
    else if (m_kind == kTerm)
        terms.supplyTermValue(m_text.getString(), out);
    else
        out.append(m_kind == kTrue ? "1" : "0");
}

namespace {

// The truth of a term's value: a leading integer (after white space and a
// sign, as "%d" reads it) decides; otherwise any non-empty value is true.
bool valueIsTrue(const StringBuffer& value) {
    const char* p = value.getString();
    if (!*p) return false;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return true;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0') return true;
    return false;
}

}  // namespace

bool ExpressionToken::evaluate(ExpressionTermSource& terms) const {
    if (m_kind == kTrue) return true;
    if (m_kind != kTerm) return false;
    StringBuffer value;
    terms.supplyTermValue(m_text.getString(), value);
    return valueIsTrue(value);
}
