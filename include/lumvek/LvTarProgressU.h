// Events of the tar component. A true skip flag passes over that entry.
#pragma once

#include "lumvek/LvBaseProgressU.h"

class LV_EXPORT LvTarProgressU : public LvBaseProgressU {
public:
    virtual void NextTarFile(const uint16_t* path, int64_t fileSize, bool isDirectory,
                             bool* skip);
};
