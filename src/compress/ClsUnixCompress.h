// The Unix-compress component: .Z data (1F 9D, flags byte, LZW codes)
// between files, memory and text, and .tar.Z extraction. Decompression
// falls back to gzip when the input is not .Z data.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "frame/ClsBase.h"

class DataBuffer;
class OutputFile;
class ProgressEvent;
class XString;
class _lvDataSource;
class _lvFileDataSource;
class _lvIoParams;
class _lvOutput;

class ClsUnixCompress : public ClsBase {
public:
    static constexpr int kClassNumber = 32;

    static ClsUnixCompress* createNewCls();
    ~ClsUnixCompress() override {}

    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool CompressMemory(DataBuffer& in, DataBuffer& out);
    bool CompressMemToFile(DataBuffer& in, XString& outPath);
    bool CompressString(XString& text, XString& charset, DataBuffer& out);
    bool CompressStringToFile(XString& text, XString& charset, XString& outPath);
    bool UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool UncompressFileToString(XString& inPath, XString& charset, ProgressEvent* progress, XString& out);
    bool UncompressMemory(DataBuffer& in, DataBuffer& out);
    bool UncompressMemToFile(DataBuffer& in, XString& outPath);
    bool UncompressString(DataBuffer& in, XString& charset, XString& out);
    bool UnTarZ(XString& zPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress);

private:
    ClsUnixCompress() { setClassNumber(kClassNumber); }
    // .Z, and gzip when that fails; the sink is reset between the two.
    bool uncompressZ(_lvDataSource& src, _lvOutput& out, bool toMemory, const char* message, _lvIoParams& p,
                     LogBase& log);
    // Opens inPath and runs op over it, progress counted against its size;
    // false without a verdict when the file does not open.
    bool overInputFile(XString& inPath, ProgressEvent* progress,
                       const std::function<bool(_lvFileDataSource&, _lvIoParams&)>& op);
    // The output file for a file-to-file method; null, with the verdict
    // logged, when it is the input file or cannot be created.
    std::unique_ptr<OutputFile> createOutputFile(XString& inPath, const std::string& out, const char* sameFileError);
};
