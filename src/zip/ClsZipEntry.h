// An entry handle: names one entry of a shared archive state by its id (with
// a list-position hint) and reads or changes it on request. It holds its own
// reference to the state, so it outlives the zip component that made it; an
// entry deleted or dropped since simply is not found, and every member then
// fails with a logged reason.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"

class ClsBinData;
class ClsDateTime;
class ClsStream;
class ClsStringBuilder;
class DataBuffer;
class LumvekSysTime;
class ProgressEvent;
class ProgressMonitor;
class XString;
class ZipEntryBase;
class ZipSystem;
class _lvOutput;

class ClsZipEntry : public ClsBase {
public:
    static constexpr int kClassNumber = 26;

    // A handle on no archive; null when memory runs out.
    static ClsZipEntry* createNewCls();
    // A handle on the entry id of state (a reference is taken); null for a
    // null state or when memory runs out.
    static ClsZipEntry* createNewZipEntry(ZipSystem* state, uint32_t entryId, uint32_t indexHint);
    ~ClsZipEntry() override;

    // ---- Properties ----
    void get_FileName(XString& out);
    void put_FileName(XString& v);
    void get_FileNameHex(XString& out);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    // The 64-bit length, or 0xFFFFFFFF when it does not fit.
    uint32_t get_CompressedLength();
    int64_t get_CompressedLength64();
    void get_CompressedLengthStr(XString& out);
    uint32_t get_UncompressedLength();
    int64_t get_UncompressedLength64();
    void get_UncompressedLengthStr(XString& out);
    int get_CompressionLevel();
    void put_CompressionLevel(int level);
    int get_CompressionMethod();
    void put_CompressionMethod(int method);
    int get_Crc();
    int get_EntryType();
    int get_EntryID();
    bool get_IsDirectory();
    bool get_IsAesEncrypted();
    int get_EncryptionKeyLen();
    bool get_TextFlag();
    void put_TextFlag(bool b);
    void get_FileDateTime(LumvekSysTime& out);
    void put_FileDateTime(const LumvekSysTime& t);
    // The public record: read as local time; written as UTC.
    void get_FileDateTime(SYSTEMTIME& out);
    void put_FileDateTime(const SYSTEMTIME& in);
    void get_FileDateTimeStr(XString& out);
    void put_FileDateTimeStr(XString& v);

    // ---- Methods ----
    ClsDateTime* GetDt();
    void SetDt(ClsDateTime& dt);
    ClsZipEntry* NextEntry();
    ClsZipEntry* NextMatchingEntry(XString& pattern);
    bool Extract(XString& dir, ProgressEvent* progress);
    bool ExtractInto(XString& dir, ProgressEvent* progress);
    bool Inflate(ProgressEvent* progress, DataBuffer& out);
    bool UnzipToBd(ClsBinData& bd, ProgressEvent* progress);
    bool UnzipToStream(ClsStream& stream, ProgressEvent* progress);
    bool UnzipToString(int lineEndings, XString& charset, ProgressEvent* progress, XString& out);
    bool UnzipToSb(int lineEndings, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress);
    bool ReplaceData(DataBuffer& bytes);
    bool ReplaceString(XString& text, XString& charset);
    bool AppendData(DataBuffer& bytes, ProgressEvent* progress);
    bool AppendString(XString& text, XString& charset, ProgressEvent* progress);
    bool Copy(DataBuffer& out);
    bool CopyToBase64(XString& out);
    bool CopyToHex(XString& out);

    // ---- Internal operations ----
    // The entry, or null (with the reason logged when log is given).
    ZipEntryBase* lookupEntry(LogBase* log = nullptr);
    bool extract(bool withoutStoredDirs, XString& dir, ProgressMonitor* pm, LogBase& log);
    bool inflate(DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool unzipToXs(int lineEndings, XString& charset, XString& out, LogBase& log, ProgressEvent* progress);
    bool replaceData(bool takeBytes, DataBuffer& bytes, LogBase& log);
    bool getCompressedData(DataBuffer& out, LogBase& log);
    void fixZipSystem();

private:
    ClsZipEntry(ZipSystem* state, uint32_t entryId, uint32_t indexHint);

    bool inflateTo(_lvOutput& out, ZipEntryBase& entry, ProgressEvent* progress, LogBase& log);
    bool extractNamed(const char* method, bool withoutStoredDirs, XString& dir, ProgressEvent* progress);
    ClsZipEntry* nextMatching(const char* pattern);

    uint32_t m_entryId;
    uint32_t m_indexHint;
    ZipSystem* m_zipSystem;  // one reference held; null on no archive
};
