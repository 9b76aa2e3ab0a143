// A filter expression over named terms (header fields and the body of an
// email): tokenised, then reduced on a stack. Comparisons bind tighter
// than "and" and "or", which share one precedence and group from the left;
// "not" applies to the one operand after it. A malformed expression is
// reduced as far as the rules allow; nothing is ever an error.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

class ExpressionTermSource;
class LogBase;

class _lvExpression {
public:
    explicit _lvExpression(const char* text) : m_text(text ? text : "") {}
    virtual ~_lvExpression() {}

    // Completes unbalanced parentheses in the stored text, then evaluates.
    bool evaluate(ExpressionTermSource& terms, LogBase& log);
    // Reduces the tokens (which it takes and deletes) to one truth.
    bool evaluateTokenArray(ExtPtrArray& tokens, ExpressionTermSource& terms, LogBase& log);
    // One reduction at the top of the stack; true when another may follow.
    bool reduce(ExtPtrArray& stack, ExpressionTermSource& terms, LogBase& log);

    const StringBuffer& getText() const { return m_text; }

private:
    void balanceParentheses();
    void tokenize(ExtPtrArray& tokens) const;

    StringBuffer m_text;
};
