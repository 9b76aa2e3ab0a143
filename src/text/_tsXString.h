// An XString with a lock, taken by its destructor.
#pragma once

#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/XString.h"

class _tsXString : public LumvekCritSec, public LumvekObject {
public:
    ~_tsXString() override;
    XString m_str;
};
