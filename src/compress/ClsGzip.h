// The gzip component: gzip members (RFC 1952) between files, memory, text
// and binary-data objects, with the header's name, comment, extra field and
// time as properties; encoded-text forms; .tar.gz extraction.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "platform/LumvekFileTime.h"

class ClsBinData;
class ClsDateTime;
class ProgressEvent;
class _lvDataSource;
class _lvIoParams;
class OutputFile;
class _lvOutput;

class ClsGzip : public ClsBase {
public:
    static constexpr int kClassNumber = 47;

    static ClsGzip* createNewCls();
    ~ClsGzip() override {}

    // ---- Properties ----
    void get_Filename(XString& out);
    void put_Filename(XString& v);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    int get_CompressionLevel() { return m_level; }
    void put_CompressionLevel(int v) { m_level = v < 0 ? 0 : v > 9 ? 9 : v; }
    void get_LastModStr(XString& out);
    void put_LastModStr(XString& v);
    bool get_UseCurrentDate() { return m_useCurrentDate; }
    void put_UseCurrentDate(bool b) { m_useCurrentDate = b; }
    // A new date-time object (the caller's) holding the last-modified time.
    ClsDateTime* GetDt();
    bool SetDt(ClsDateTime& dt);
    bool GetExtraData(DataBuffer& out);
    bool SetExtraData(DataBuffer& in);

    // ---- Writing ----
    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool CompressFile2(XString& inPath, XString& storedName, XString& outPath, ProgressEvent* progress);
    bool CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool CompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool CompressMemToFile(DataBuffer& in, XString& path, ProgressEvent* progress);
    bool CompressString(XString& text, XString& charset, ProgressEvent* progress, DataBuffer& out);
    bool CompressStringToFile(XString& text, XString& charset, XString& path, ProgressEvent* progress);
    bool CompressBd(ClsBinData& bd, ProgressEvent* progress);

    // ---- Reading ----
    bool UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out);
    bool UncompressFileToString(XString& inPath, XString& charset, ProgressEvent* progress, XString& out);
    bool UncompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool UncompressMemToFile(DataBuffer& in, XString& path, ProgressEvent* progress);
    bool UncompressString(DataBuffer& in, XString& charset, ProgressEvent* progress, XString& out);
    bool UncompressBd(ClsBinData& bd, ProgressEvent* progress);
    bool ExamineFile(XString& path);
    bool ExamineMemory(DataBuffer& in);
    bool UnTarGz(XString& gzPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress);

    // ---- Encoded text ----
    bool CompressStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool UncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool DeflateStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool InflateStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool XfdlToXml(XString& xfdl, XString& out);
    bool Encode(DataBuffer& in, XString& encoding, XString& out);
    bool Decode(XString& text, XString& encoding, DataBuffer& out);
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, DataBuffer& in);

    // The member reader: every member from the source into out (or, with no
    // output, a file named by the output-file rule). examine: stop after the
    // first header. The header fields become the properties.
    bool unGzip(_lvDataSource& src, _lvOutput* out, bool examine, bool toMemory, _lvIoParams& p, LogBase& log);
    // One member from the properties.
    bool gzip(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log);

private:
    ClsGzip();

    // A member's header after its first 10 bytes (head): the flags' fields
    // become the properties.
    bool readMemberHeader(const unsigned char* head, _lvDataSource& src, _lvIoParams& p, LogBase& log);
    // The file a member without a given output goes to; null, logged, when
    // it exists already or cannot be made.
    OutputFile* createOutputFile(LogBase& log);
    bool compressSource(_lvDataSource& src, int64_t total, XString* outPath, DataBuffer* outBytes,
                        ProgressEvent* progress);
    bool uncompressBytes(DataBuffer& in, DataBuffer& out, ProgressEvent* progress, LogBase& log);
    void takeFileTime(const char* path);
    void setOutputFileTime(const char* path, LogBase& log);

    XString m_filename;
    XString m_comment;
    DataBuffer m_extra;
    int m_level;
    bool m_useCurrentDate;
    bool m_lastModSet;
    LumvekFileTime m_lastMod;  // UTC
    uint32_t m_readMtime;
    XString m_lastInputPath;
    XString m_lastOutputPath;
};
