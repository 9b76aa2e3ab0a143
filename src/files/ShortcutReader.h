// Reads Windows shortcut files (the shell-link layout): the header, the
// item-ID list, the link information, the five counted strings (UTF-16LE, or
// the system code page when the unicode flag is clear) and the extra-data
// blocks. Nothing resolves or touches the link's target.
#pragma once

#include <cstddef>

#include "core/XString.h"

struct _lvShortcutInfo {
    XString name;
    XString relativePath;
    XString workingDir;
    XString arguments;
    XString iconLocation;
};

// Walks a shortcut image of size bytes. With info null the walk only checks
// the structure (the header size must be 76) and skips what it need not
// read; with info it fills the strings it meets. failPoint receives the
// number of the step that ran out of bytes or met an impossible size, and
// stays 0 when the walk reaches the end of the extra data or the header
// size is refused.
bool walkShortcut(const unsigned char* data, size_t size, _lvShortcutInfo* info, int& failPoint);
