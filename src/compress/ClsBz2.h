// The bzip2 component: plain .bz2 streams between files and memory.
#pragma once

#include "frame/ClsBase.h"

class DataBuffer;
class ProgressEvent;
class XString;

// Two directions times file or memory on each side give the eight public methods, all served by
// run(). Where the output is memory the progress argument comes before it; with a file output
// progress is last.
class ClsBz2 : public ClsBase {
public:
    static constexpr int kClassNumber = 52;

    // The way to get an object, since the constructor is private; null when memory runs out.
    static ClsBz2* createNewCls();
    ~ClsBz2() override {}

    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool CompressMemToFile(DataBuffer& in, XString& outPath, ProgressEvent* progress);
    bool UncompressMemToFile(DataBuffer& in, XString& outPath, ProgressEvent* progress);
    bool CompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool UncompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);

private:
    // Marks the object with its class number at birth.
    ClsBz2() { setClassNumber(kClassNumber); }
    // input: a file path (inPath) or bytes (inBytes); output likewise.
    bool run(bool compress, const char* method, XString* inPath, DataBuffer* inBytes, XString* outPath,
             DataBuffer* outBytes, ProgressEvent* progress);
};
