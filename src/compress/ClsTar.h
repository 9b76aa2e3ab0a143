// The tar component: writes archives (plain, gzip or bzip2) from files and
// directory trees in the gnu, ustar or pax header dialect; extracts them
// (plain, .tar.gz, .tar.bz2, .tar.Z, from a file or memory), verifies and
// lists them, takes the first matching entry into memory, and wraps two
// prepared archives into a Debian package.
//
// As a byte sink it is the streaming reader: a decompressor writing into
// it between BeginStreamingUntar and FinishStreamingUntar extracts the
// archive as the bytes arrive.
#pragma once

#include <string>
#include <vector>

#include "compress/TarReader.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "platform/lvOutput.h"

class ClsBinData;
class DataBuffer;
class ProgressEvent;
class ProgressMonitor;
class _lvDataSource;
class lvFileInfo;

class ClsTar : public ClsBase, public _lvOutput {
public:
    static constexpr int kClassNumber = 34;

    static ClsTar* createNewCls();
    ~ClsTar() override;

    // ---- Properties ----
    bool get_CaptureXmlListing() { return m_captureXmlListing; }
    void put_CaptureXmlListing(bool b) { m_captureXmlListing = b; }
    void get_Charset(XString& out);
    void put_Charset(XString& v);
    int get_DirMode() { return m_dirMode; }
    void put_DirMode(int v) { m_dirMode = v; }
    void get_DirPrefix(XString& out);
    void put_DirPrefix(XString& v);
    int get_FileMode() { return m_fileMode; }
    void put_FileMode(int v) { m_fileMode = v; }
    int get_GroupId() { return m_groupId; }
    void put_GroupId(int v) { m_groupId = v; }
    void get_GroupName(XString& out);
    void put_GroupName(XString& v);
    bool get_MatchCaseSensitive() { return m_caseSensitive; }
    void put_MatchCaseSensitive(bool b) { m_caseSensitive = b; }
    void get_MustMatch(XString& out);
    void put_MustMatch(XString& v);
    void get_MustNotMatch(XString& out);
    void put_MustNotMatch(XString& v);
    bool get_NoAbsolutePaths() { return m_noAbsolutePaths; }
    void put_NoAbsolutePaths(bool b) { m_noAbsolutePaths = b; }
    int get_NumDirRoots();
    int get_ScriptFileMode() { return m_scriptFileMode; }
    void put_ScriptFileMode(int v) { m_scriptFileMode = v; }
    bool get_SuppressOutput() { return m_suppressOutput; }
    void put_SuppressOutput(bool b) { m_suppressOutput = b; }
    bool get_UntarCaseSensitive() { return m_caseSensitive; }
    void put_UntarCaseSensitive(bool b) { m_caseSensitive = b; }
    bool get_UntarDebugLog() { return m_untarDebugLog; }
    void put_UntarDebugLog(bool b) { m_untarDebugLog = b; }
    bool get_UntarDiscardPaths() { return m_untarDiscardPaths; }
    void put_UntarDiscardPaths(bool b) { m_untarDiscardPaths = b; }
    void get_UntarFromDir(XString& out);
    void put_UntarFromDir(XString& v);
    void get_UntarMatchPattern(XString& out) { get_MustMatch(out); }
    void put_UntarMatchPattern(XString& v) { put_MustMatch(v); }
    int get_UntarMaxCount() { return m_untarMaxCount; }
    void put_UntarMaxCount(int v) { m_untarMaxCount = v; }
    int get_UserId() { return m_userId; }
    void put_UserId(int v) { m_userId = v; }
    void get_UserName(XString& out);
    void put_UserName(XString& v);
    void get_WriteFormat(XString& out);
    void put_WriteFormat(XString& v);
    void get_XmlListing(XString& out);
    void put_XmlListing(XString& v);

    // ---- Writing (ClsTarWrite.cpp) ----
    bool AddDirRoot(XString& dirPath);
    bool AddDirRoot2(XString& pathPrefix, XString& dirPath);
    bool AddFile(XString& path);
    bool AddFile2(XString& filePath, XString& pathInTar);
    bool ClearDirRootsAndFiles();
    bool GetDirRoot(int index, XString& out);
    bool WriteTar(XString& path, ProgressEvent* progress);
    bool WriteTarGz(XString& path, ProgressEvent* progress);
    bool WriteTarBz2(XString& path, ProgressEvent* progress);
    bool CreateDeb(XString& controlPath, XString& dataPath, XString& debPath);

    // ---- Reading ----
    int Untar(XString& tarPath, ProgressEvent* progress);
    int UntarFromMemory(DataBuffer& tarData, ProgressEvent* progress);
    bool VerifyTar(XString& tarPath, ProgressEvent* progress);
    bool ListXml(XString& tarPath, ProgressEvent* progress, XString& out);
    bool UntarFirstMatchingToMemory(DataBuffer& tarData, XString& matchPattern, DataBuffer& out);
    bool UntarFirstMatchingToBd(XString& tarPath, XString& matchPattern, ClsBinData& bd);
    bool UntarGz(XString& path, ProgressEvent* progress);
    bool UntarBz2(XString& path, ProgressEvent* progress);
    bool UntarZ(XString& path, ProgressEvent* progress);

    // ---- Streaming reader, for the compressing components ----
    void BeginStreamingUntar();
    bool StreamingUntarNext(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log);
    bool FinishStreamingUntar(LogBase& log);
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;

    // True when the entry filter leaves the path out.
    bool excludeByMatch(const std::string& path);

private:
    ClsTar();

    struct DirRoot {
        std::string prefix;  // path prefix inside the archive
        std::string dir;     // local directory
    };
    enum Compression { kNone, kGzip, kBzip2 };

    TarReadOptions readOptions(bool extract, ProgressEvent* events);
    // Runs the reader over a whole source; the number of entries, -1 on failure.
    int untarSource(_lvDataSource& src, bool extract, ProgressMonitor* pm, ProgressEvent* events, LogBase& log);
    bool untarCompressed(XString& path, int kind, ProgressEvent* progress, const char* method);
    bool firstMatching(_lvDataSource& src, XString& pattern, DataBuffer& out, LogBase& log);
    bool writeArchive(XString& path, Compression compression, ProgressEvent* progress, const char* method);
    bool writeEntries(_lvOutput& out, ProgressMonitor* pm, ProgressEvent* events, LogBase& log);
    bool writeOneEntry(_lvOutput& out, const std::string& localPath, const std::string& pathInTar, ProgressMonitor* pm,
                       ProgressEvent* events, LogBase& log);
    bool writeHeader(_lvOutput& out, const std::string& pathInTar, const lvFileInfo& info, _lvIoParams& p,
                     LogBase& log);
    bool writeExtended(_lvOutput& out, char type, const std::string& data, const std::string& pathInTar,
                       const lvFileInfo& info, _lvIoParams& p, LogBase& log);
    int64_t totalForWrite(LogBase& log);

    bool m_captureXmlListing;
    XString m_charset;
    int m_dirMode;
    XString m_dirPrefix;
    int m_fileMode;
    int m_groupId;
    XString m_groupName;
    bool m_caseSensitive;
    XString m_mustMatch;
    XString m_mustNotMatch;
    bool m_noAbsolutePaths;
    int m_scriptFileMode;
    bool m_suppressOutput;
    bool m_untarDebugLog;
    bool m_untarDiscardPaths;
    XString m_untarFromDir;
    int m_untarMaxCount;
    int m_userId;
    XString m_userName;
    XString m_writeFormat;
    StringBuffer m_xmlListing;

    std::vector<std::string> m_files;  // local path, or ESC local ESC archive path
    std::vector<DirRoot> m_dirRoots;
    TarReader m_stream;
};
