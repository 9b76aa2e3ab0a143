// Events of the zip component. Skip flags leave one entry out; abort flags
// stop the whole operation.
#pragma once

#include "lumvek/LvBaseProgressU.h"

// None of the events is pure virtual, so a handler overrides just those it needs. Paths are UTF-16
// text.
class LV_EXPORT LvZipProgressU : public LvBaseProgressU {
public:
    virtual void ToBeAdded(const uint16_t* path, int64_t fileSize, bool* skip);
    virtual void DirToBeAdded(const uint16_t* path, bool* skip);
    virtual void FileAdded(const uint16_t* path, int64_t fileSize, bool* abort);
    virtual void ToBeZipped(const uint16_t* path, int64_t fileSize, bool* skip);
    // The uncompressed size comes first here, while the unzip events below pass the compressed
    // size first. Both are int64_t, so the compiler does not catch a swapped pair in an override.
    virtual void FileZipped(const uint16_t* path, int64_t fileSize, int64_t compressedSize,
                            bool* abort);
    virtual void ToBeUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize,
                              bool isDirectory, bool* skip);
    virtual void FileUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize,
                              bool isDirectory, bool* abort);
    // Has no flag argument, so a handler can note the event but not answer it.
    virtual void SkippedForUnzip(const uint16_t* path, int64_t compressedSize, int64_t fileSize,
                                 bool isDirectory);
    virtual void AddFilesBegin();
    virtual void AddFilesEnd();
    virtual void WriteZipBegin();
    virtual void WriteZipEnd();
    virtual void UnzipBegin();
    virtual void UnzipEnd();
};
