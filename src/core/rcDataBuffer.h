// A byte buffer shared by reference count: made empty, released through
// decRefCount.
#pragma once

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"

class rcDataBuffer : public RefCountedObject {
public:
    rcDataBuffer() {}
    ~rcDataBuffer() override {}

    DataBuffer m_data;
};
