// LvBigFileAccess: reads a file of any size (64-bit offsets) in pieces
// without loading it whole. Read-only.
//
// The last run read is kept as a window: a read at the same offset for no
// more bytes than the window holds is answered from it without touching the
// file. Failures are reported only by the results; nothing is logged.
//
// After closeFile the object is spent: openFile and readBytes fail and
// fileSize is 0 for the rest of its life. Copies start without a reader.
// No lock: one thread at a time.
#pragma once

#include "lumvek/LvObject.h"

class LvByteData;
class MemoryData;

class LV_EXPORT LvBigFileAccess : public LvObject {
public:
    LvBigFileAccess();
    LvBigFileAccess(const LvBigFileAccess& other);
    // Does nothing.
    LvBigFileAccess& operator=(const LvBigFileAccess& other);
    ~LvBigFileAccess() override;

    // Opens the file (UTF-8 path) for reading, closing an open one first.
    bool openFile(const char* path);
    // The open file's size in bytes; 0 when none is open.
    long long fileSize();
    // Appends exactly numBytes bytes from offset to out; false, out
    // unchanged, when the file holds fewer there or no file is open.
    bool readBytes(long long offset, int numBytes, LvByteData& out);
    // Closes the file and ends the object's reader; false when it had
    // already ended.
    bool closeFile();

private:
    MemoryData* m_reader;  // owned; null once closed or when memory ran out
};
