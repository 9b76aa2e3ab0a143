// What one extraction of many entries learns once and reuses: the
// directories that could not be made (each logged once), the directory the
// last file went into, and the UTC time of the last DOS stamp read (files
// of one archive mostly share a few). It lives for one extraction call, so
// a directory removed or a time zone changed between calls is seen anew.
#pragma once

#include <cstdint>
#include <string>

#include "core/lvHashMap.h"
#include "platform/LumvekFileTime.h"

struct UnzipRun {
    _lvHashMap failedDirs{31};
    std::string knownDir;  // exists: made or found by this extraction
    uint32_t dosStamp = 0;
    bool hasStamp = false;
    LumvekFileTime stampTime;
};
