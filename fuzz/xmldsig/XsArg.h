// An XString argument made from a literal, for the components' setters.
#pragma once

#include "core/XString.h"

struct Xs {
    explicit Xs(const char* s) { x.appendUtf8(s); }
    operator XString&() { return x; }
    XString x;
};
