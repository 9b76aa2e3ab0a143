// Owners for the components the mail tests make, and UTF-8 text as the
// XString the components take.
#pragma once

#include <memory>
#include <string>

#include "core/XString.h"

namespace mailtest {

template <class T>
struct Released {
    void operator()(T* p) const {
        if (p) p->deleteSelf();
    }
};
template <class T>
using Held = std::unique_ptr<T, Released<T>>;

struct Xs : XString {
    explicit Xs(const std::string& s) { setFromUtf8(s.c_str()); }
};

}  // namespace mailtest
