// What a filter expression asks of the thing it is tested against: the
// value of one named term.
#pragma once

class StringBuffer;

class ExpressionTermSource {
public:
    virtual ~ExpressionTermSource() {}
    // Appends the value of the term; the base knows no terms.
    virtual void supplyTermValue(const char* /*termName*/, StringBuffer& /*out*/) {}
};
