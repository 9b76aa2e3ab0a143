// Filter expressions: completing parentheses, tokenising and the
// shift-reduce evaluation.
#include "email/Expression.h"

#include <cstring>

#include "core/lvStr.h"
#include "email/ExpressionTermSource.h"
#include "email/ExpressionToken.h"

namespace {

using Tok = ExpressionToken;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keywords and operators in the order they are tried; letters match
// without regard to case and without looking at what follows.
struct Keyword {
    const char* text;
    int kind;
};
constexpr Keyword kKeywords[] = {{"like", Tok::kLike},
                                 {"contains", Tok::kContains},
                                 {"not", Tok::kNegate},
                                 {"or", Tok::kOr},
                                 {"||", Tok::kOr},
                                 {"and", Tok::kAnd},
                                 {"&&", Tok::kAnd},
                                 {"<=", Tok::kLessOrEqual},
                                 {">=", Tok::kGreaterOrEqual},
                                 {"!=", Tok::kNotEqual},
                                 {"!", Tok::kNegate},
                                 {"<>", Tok::kNotEqual},
                                 {"=", Tok::kEquals},
                                 {">", Tok::kGreater},
                                 {"<", Tok::kLess}};

Tok* at(ExtPtrArray& stack, int fromTop) { return static_cast<Tok*>(stack.elementAt(stack.getSize() - 1 - fromTop)); }

void dropTop(ExtPtrArray& stack, int n) {
    for (int i = 0; i < n; ++i) delete stack.pop();
}

bool compare(const Tok& left, int op, const Tok& right, ExpressionTermSource& terms) {
    StringBuffer l, r;
    left.dereference(terms, l);
    right.dereference(terms, r);
    switch (op) {
        case Tok::kEquals: return lvStrICmp(l.getString(), r.getString()) == 0;
        case Tok::kNotEqual: return lvStrICmp(l.getString(), r.getString()) != 0;
        case Tok::kLike:
            if (right.getToken() == Tok::kLiteral && strpbrk(r.getString(), "*?"))
                return wildcardMatch(l.getString(), r.getString(), false);
            return lvStrICmp(l.getString(), r.getString()) == 0;
        case Tok::kContains: return stristr(l.getString(), r.getString()) != nullptr;
        case Tok::kGreater: return lvStrICmp(l.getString(), r.getString()) > 0;
        case Tok::kLess: return lvStrICmp(l.getString(), r.getString()) < 0;
        case Tok::kLessOrEqual: return lvStrICmp(l.getString(), r.getString()) <= 0;
        case Tok::kGreaterOrEqual: return lvStrICmp(l.getString(), r.getString()) >= 0;
        default: return false;
    }
}

}  // namespace

void _lvExpression::balanceParentheses() {
    int open = 0, close = 0;
    for (const char* p = m_text.getString(); *p; ++p) {
        if (*p == '(') ++open;
        if (*p == ')') ++close;
    }
    if (open > close) {
        for (int i = close; i < open; ++i) m_text.appendChar(')');
    } else if (close > open) {
        StringBuffer prefix;
        for (int i = open; i < close; ++i) prefix.appendChar('(');
        prefix.append(m_text);
        m_text.setString(prefix);
    }
}

void _lvExpression::tokenize(ExtPtrArray& tokens) const {
    const char* p = m_text.getString();
    for (;;) {
        while (isSpace(*p)) ++p;
        if (!*p) return;
        int kind = -1;
        StringBuffer text;
        if (*p == '(' || *p == ')') {
            kind = *p == '(' ? Tok::kOpenParen : Tok::kCloseParen;
            ++p;
        } else {
            for (const Keyword& k : kKeywords) {
                const size_t n = strlen(k.text);
                if (strncasecmp(p, k.text, n) == 0) {
                    kind = k.kind;
                    p += n;
                    break;
                }
            }
        }
        if (kind < 0 && *p == '"') {
            kind = Tok::kLiteral;
            for (++p; *p && *p != '"'; ++p) {
                if (*p == '\\' && p[1]) ++p;
                text.appendChar(*p);
            }
            if (*p == '"') ++p;
        } else if (kind < 0) {
            kind = Tok::kTerm;
            while (*p && !isSpace(*p) && *p != '(' && *p != ')') {
                // An escaped character is taken literally, but white space or
                // a parenthesis after the backslash still ends the word.
                if (*p == '\\' && p[1] && !isSpace(p[1]) && p[1] != '(' && p[1] != ')')
                    ++p;
                else if (*p == '\\') {
                    ++p;
                    continue;
                }
                text.appendChar(*p++);
            }
        }
        Tok* token = Tok::createNewObject(kind, text.getString());
        if (!token || !tokens.appendObject(token)) {
            delete token;
            return;
        }
    }
}

bool _lvExpression::evaluate(ExpressionTermSource& terms, LogBase& log) {
    balanceParentheses();
    ExtPtrArray tokens;
    tokens.setOwnsObjects(true);
    tokenize(tokens);
    return evaluateTokenArray(tokens, terms, log);
}

bool _lvExpression::evaluateTokenArray(ExtPtrArray& tokens, ExpressionTermSource& terms, LogBase& log) {
    ExtPtrArray stack;
    stack.setOwnsObjects(true);
    for (int i = 0; i < tokens.getSize(); ++i) {
        LumvekObject* token = tokens.elementAt(i);
        tokens.zeroAt(i);
        if (!token || !stack.appendObject(token)) {
            delete token;
            continue;
        }
        while (reduce(stack, terms, log)) {}
    }
    tokens.removeAllObjects();
    const Tok* bottom = static_cast<const Tok*>(stack.elementAt(0));
    return bottom && bottom->evaluate(terms);
}

bool _lvExpression::reduce(ExtPtrArray& stack, ExpressionTermSource& terms, LogBase&) {
    if (stack.getSize() < 2) return false;
    Tok* t = at(stack, 0);
    Tok* t2 = at(stack, 1);
    if (stack.getSize() >= 3) {
        Tok* t3 = at(stack, 2);
        if (t3->getToken() == Tok::kOpenParen && t->getToken() == Tok::kCloseParen &&
            (t2->isValue() || t2->isLogicalValue())) {
            t3->set(t2->getToken(), t2->getValue().getString());
            dropTop(stack, 2);
            return true;
        }
        if (t->isLogicalValue() && t2->isLogicalOp() && t3->isLogicalValue()) {
            const bool right = t->evaluate(terms);
            const bool left = t3->evaluate(terms);
            const bool result = t2->getToken() == Tok::kAnd ? (left && right) : (left || right);
            t3->set(result ? Tok::kTrue : Tok::kFalse, nullptr);
            dropTop(stack, 2);
            return true;
        }
        if (t->isValue() && t2->isBinop() && t3->isValue()) {
            const bool result = compare(*t3, t2->getToken(), *t, terms);
            t3->set(result ? Tok::kTrue : Tok::kFalse, nullptr);
            dropTop(stack, 2);
            return true;
        }
    }
    if (t2->getToken() == Tok::kNegate && (t->isValue() || t->isLogicalValue())) {
        const bool truth = t->evaluate(terms);
        dropTop(stack, 1);
        t2->set(truth ? Tok::kFalse : Tok::kTrue, nullptr);
        return true;
    }
    // A ")" directly below a "(" at the top only arises from a malformed
    // expression: both go, and reduction stops for this push.
    if (t->getToken() == Tok::kOpenParen && t2->getToken() == Tok::kCloseParen) dropTop(stack, 2);
    return false;
}
