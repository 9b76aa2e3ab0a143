// The typed form of ExtPtrArray for XString pointers. Its slots are deleted
// only when "owns objects" is set, as for any ExtPtrArray.
#pragma once

#include <new>

#include "core/ExtPtrArray.h"

class ExtPtrArrayXs : public ExtPtrArray {
public:
    ExtPtrArrayXs() {}
    static ExtPtrArrayXs* createNewObject() { return new (std::nothrow) ExtPtrArrayXs(); }
};
