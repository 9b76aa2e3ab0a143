// The typed form of ExtPtrArray for XString pointers. Its slots are deleted
// only when "owns objects" is set, as for any ExtPtrArray.
#pragma once

#include <new>

#include "core/ExtPtrArray.h"

class ExtPtrArrayXs : public ExtPtrArray {
public:
    ExtPtrArrayXs() {}
    static ExtPtrArrayXs* createNewObject() { return new (std::nothrow) ExtPtrArrayXs(); }

    // Whether some string equals text (UTF-8), ignoring case by the Unicode
    // mapping when noCase; false for a null text (text/XStringBuffers.cpp).
    bool containsString(const char* text, bool noCase) const;
};
