// The shortcut reader on arbitrary bytes: the structural check and the full
// read, which must agree on what a well-formed header walks to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/ShortcutReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int checkFail = 0;
    const bool checked = walkShortcut(data, size, nullptr, checkFail);
    _lvShortcutInfo info;
    int readFail = 0;
    const bool read = walkShortcut(data, size, &info, readFail);
    // What the check accepts, the full read (which takes every byte the
    // check skips) accepts too.
    if (checked && !read) abort();
    return 0;
}
