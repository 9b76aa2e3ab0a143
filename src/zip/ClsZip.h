// The zip component: one archive in memory over a shared archive state
// (ZipSystem), opened from a file or bytes, grown from files, trees and
// in-memory data, written to a file or memory, and extracted into
// directories. Entry handles (ClsZipEntry) hold the same state, so settings
// changed here are seen by every handle and the state lives as long as any
// of them.
//
// Every member takes the component lock, then (inside the state's own
// operations) the state's lock: always in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "zip/ZipCryptParams.h"

class ClsBinData;
class ClsStringArray;
class ClsZipEntry;
class DataBuffer;
class MemoryData;
class ProgressEvent;
class ProgressMonitor;
class ZipEntryBase;
class ZipSystem;
struct lvSfxConfig;
class OutputFile;
class _lvOutput;

class ClsZip : public ClsBase {
public:
    static constexpr int kClassNumber = 28;

    // A new component with its own state; null when memory runs out.
    static ClsZip* createNewCls();
    ~ClsZip() override;

    // ---- Settings (ClsZip.cpp) ----
    void get_AppendFromDir(XString& out);
    void put_AppendFromDir(XString& v);
    bool get_CaseSensitive();
    void put_CaseSensitive(bool b);
    bool get_ClearArchiveAttribute();
    void put_ClearArchiveAttribute(bool b);
    bool get_ClearReadOnlyAttr();
    void put_ClearReadOnlyAttr(bool b);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    bool get_DiscardPaths();
    void put_DiscardPaths(bool b);
    void get_FileName(XString& out);
    void put_FileName(XString& v);
    bool get_HasZipFormatErrors() const { return m_hasFormatErrors; }
    bool get_IgnoreAccessDenied();
    void put_IgnoreAccessDenied(bool b);
    int get_OemCodePage();
    void put_OemCodePage(int cp);
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool b);
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& v);
    void get_TempDir(XString& out);
    void put_TempDir(XString& v);
    bool get_TextFlag();
    void put_TextFlag(bool b);
    bool get_Zipx();
    void put_Zipx(bool b);
    void get_ZipxDefaultAlg(XString& out);
    void put_ZipxDefaultAlg(XString& v);
    int get_NumEntries();
    int get_FileCount();
    // Encryption settings, kept in the shared state.
    int get_Encryption();
    void put_Encryption(int kind);
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int bits);
    bool get_PasswordProtect();
    void put_PasswordProtect(bool b);
    void get_PwdProtCharset(XString& out);
    void put_PwdProtCharset(XString& v);
    void get_EncryptPassword(XString& out);
    void put_EncryptPassword(XString& v);
    void get_DecryptPassword(XString& out);
    void put_DecryptPassword(XString& v);
    void SetPassword(XString& password);

    void SetCompressionLevel(int level);
    void ExcludeDir(XString& name);
    void SetExclusions(ClsStringArray& patterns);
    ClsStringArray* GetExclusions();
    void AddNoCompressExtension(XString& ext);
    void RemoveNoCompressExtension(XString& ext);
    bool IsNoCompressExtension(XString& ext);

    // ---- Entries (ClsZip.cpp, ClsZip_xml.cpp) ----
    ClsZipEntry* FirstEntry();
    ClsZipEntry* GetEntryByIndex(int index);
    ClsZipEntry* GetEntryByID(unsigned id);
    ClsZipEntry* GetEntryByName(XString& name);
    ClsZipEntry* FirstMatchingEntry(XString& pattern);
    bool DeleteEntry(ClsZipEntry& entry);
    bool GetDirectoryAsXML(XString& out);

    // ---- Opening (ClsZip_open.cpp) ----
    bool OpenZip(XString& path, ProgressEvent* progress);
    bool OpenFromMemory(DataBuffer& bytes);
    bool OpenFromByteData(DataBuffer& bytes);
    bool OpenBd(ClsBinData& bd);
    bool AppendZip(XString& path);
    bool IsPasswordProtected(XString& path);
    bool VerifyPassword();
    // Adds this component's entries to an existing archive file without
    // rewriting what it holds (ClsZip_append.cpp).
    bool QuickAppend(XString& archivePath, ProgressEvent* progress);

    // ---- Writing (ClsZip_write.cpp) ----
    bool WriteZip(ProgressEvent* progress);
    bool WriteZipAndClose(ProgressEvent* progress);
    bool WriteToMemory(ProgressEvent* progress, DataBuffer& out);
    bool WriteBd(ClsBinData& bd, ProgressEvent* progress);
    bool NewZip(XString& path);
    bool CloseZip();

    // ---- Adding (ClsZip_add.cpp) ----
    bool AppendFiles(XString& pattern, bool recurse, ProgressEvent* progress);
    bool AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                       bool includeSystem, ProgressEvent* progress);
    bool AppendMultiple(ClsStringArray& patterns, bool recurse, ProgressEvent* progress);
    bool AppendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress);
    ClsZipEntry* AppendData(XString& name, DataBuffer& bytes);
    ClsZipEntry* AppendBd(XString& name, ClsBinData& bd);
    ClsZipEntry* AppendString(XString& name, XString& text);
    ClsZipEntry* AppendString2(XString& name, XString& text, XString& charset);
    ClsZipEntry* AppendDataEncoded(XString& name, XString& encoding, XString& encodedText);
    ClsZipEntry* AppendCompressed(XString& name, DataBuffer& deflated);
    ClsZipEntry* AppendBase64(XString& name, XString& base64);
    ClsZipEntry* AppendHex(XString& name, XString& hex);
    ClsZipEntry* AppendNew(XString& name);
    ClsZipEntry* AppendNewDir(XString& name);
    ClsZipEntry* InsertNew(XString& name, int index);

    // ---- Extraction (ClsZip_extract.cpp) ----
    bool Extract(XString& dir, ProgressEvent* progress);
    bool ExtractInto(XString& dir, ProgressEvent* progress);
    bool ExtractNewer(XString& dir, ProgressEvent* progress);
    bool ExtractMatching(XString& dir, XString& pattern, ProgressEvent* progress);
    bool ExtractMatchingInto(XString& dir, XString& pattern, ProgressEvent* progress);
    int Unzip(XString& dir, ProgressEvent* progress);
    int UnzipInto(XString& dir, ProgressEvent* progress);
    int UnzipNewer(XString& dir, ProgressEvent* progress);
    int UnzipMatching(XString& dir, XString& pattern, bool unused, ProgressEvent* progress);
    int UnzipMatchingInto(XString& dir, XString& pattern, bool unused, ProgressEvent* progress);
    bool ExtractOne(ClsZipEntry& entry, XString& dir, ProgressEvent* progress);

    // ---- Self-extracting executables (ClsZip_exe.cpp) ----
    // The properties live in the self-extractor configuration under the
    // keys named here; a flag stored inverted is set when its key holds 0.
    void get_AutoRun(XString& out) { getExeText("SetupExe", out); }
    void put_AutoRun(XString& v) { putExeText("SetupExe", v); }
    void get_AutoRunParams(XString& out) { getExeText("SetupExeArgs", out); }
    void put_AutoRunParams(XString& v) { putExeText("SetupExeArgs", v); }
    bool get_AutoTemp() { return getExeFlag("AutoTemp", false); }
    void put_AutoTemp(bool b) { putExeFlag("AutoTemp", b, false); }
    void get_ExeDefaultDir(XString& out) { getExeText("DefaultDir", out); }
    void put_ExeDefaultDir(XString& v) { putExeText("DefaultDir", v); }
    bool get_ExeFinishNotifier() { return getExeFlag("ShowFin", false); }
    void put_ExeFinishNotifier(bool b) { putExeFlag("ShowFin", b, false); }
    void get_ExeIconFile(XString& out) { getExeText("IconFile", out); }
    void put_ExeIconFile(XString& v) { putExeText("IconFile", v); }
    bool get_ExeNoInterface() { return getExeFlag("ShowMain", true); }
    void put_ExeNoInterface(bool b) { putExeFlag("ShowMain", b, true); }
    bool get_ExeSilentProgress() { return getExeFlag("ShowProgress", true); }
    void put_ExeSilentProgress(bool b) { putExeFlag("ShowProgress", b, true); }
    void get_ExeTitle(XString& out) { getExeText("MainTitle", out); }
    void put_ExeTitle(XString& v) { putExeText("MainTitle", v); }
    void get_ExeUnzipCaption(XString& out) { getExeText("MainCaption", out); }
    void put_ExeUnzipCaption(XString& v) { putExeText("MainCaption", v); }
    void get_ExeUnzipDir(XString& out) { getExeText("UnzipDir", out); }
    void put_ExeUnzipDir(XString& v) { putExeText("UnzipDir", v); }
    bool get_ExeWaitForSetup() { return getExeFlag("WaitForSetup", false); }
    void put_ExeWaitForSetup(bool b) { putExeFlag("WaitForSetup", b, false); }
    void get_ExeXmlConfig(XString& out);
    void put_ExeXmlConfig(XString& xml);
    bool GetExeConfigParam(XString& name, XString& out);
    void SetExeConfigParam(XString& name, XString& value);
    bool WriteExe(XString& exePath, ProgressEvent* progress);
    bool WriteExe2(XString& housingPath, XString& exePath, bool aes, int keyLength, XString& password,
                   ProgressEvent* progress);
    bool WriteExeToMemory(ProgressEvent* progress, DataBuffer& out);
    bool ExtractExe(XString& exePath, XString& dir, ProgressEvent* progress);
    bool AddEmbedded(XString& exePath, XString& resourceName, XString& zipPath);
    bool ReplaceEmbedded(XString& exePath, XString& resourceName, XString& zipPath);
    bool RemoveEmbedded(XString& exePath, XString& resourceName);
    bool OpenEmbedded(XString& exePath, XString& resourceName);
    bool OpenMyEmbedded(XString& resourceName);

    // ---- Internal operations ----
    ZipSystem* getZipSystem() { return m_zipSystem; }
    uint32_t getArchiveId() const { return m_archiveId; }
    // Adopts another state (one reference taken); false for a null or
    // broken one.
    bool useZipSystem(ZipSystem* state);
    // A fresh state with the defaults; the previous one is released.
    void fixZipSystem();
    ZipEntryBase* getMemberByName(XString& name, LogBase& log);
    bool exclude2(XString& relativePath, LogBase& log);
    void logExclusions(LogBase& log);
    ZipEntryBase* appendData2(XString& name, const unsigned char* bytes, uint32_t n, LogBase& log);
    bool openZip(XString& path, bool append, ProgressMonitor* pm, LogBase& log);
    bool openFromMemory(const unsigned char* bytes, unsigned n, ProgressMonitor* pm, LogBase& log);
    bool openFromMemData(MemoryData& data, ProgressMonitor* pm, LogBase& log);
    bool writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log);
    // Writes to FileName, through a temporary file when that is the open
    // archive; the component is not reopened.
    bool writeZip(ProgressEvent* progress, LogBase& log);
    bool writeZipToOutput(_lvOutput& out, bool stopAfterCentralDir, bool& allIncluded, int64_t& centralDirOffset,
                          uint32_t& centralDirSize, uint32_t& centralDirCount, ProgressEvent* progress, LogBase& log,
                          bool verbose);
    void clearZip(LogBase& log);
    void newZip(XString& path, LogBase& log);
    // Takes path as the archive the component has open, so that writing
    // back to it goes through a temporary file.
    void markOpenedPath(XString& path) { m_openedPath.copyFromX(path); }
    // The open archive's own records, as they lie in it; the zip64 ones are
    // empty when it has none.
    bool getCentralDir(DataBuffer& out, LogBase& log);
    bool getEndCentralDir(DataBuffer& out, LogBase& log);
    bool getZip64Locator(DataBuffer& out, LogBase& log);
    bool getZip64EndCentralDir(DataBuffer& out, LogBase& log);
    int64_t centralDirOffset() const { return m_centralDirOffset; }

private:
    ClsZip(ZipSystem* state);

    ClsZipEntry* handleOn(ZipEntryBase* entry);
    ClsZipEntry* appendHandle(ZipEntryBase* entry) { return entry ? handleOn(entry) : nullptr; }
    ClsZipEntry* appendInflated(XString& name, const DataBuffer& deflated);

    // Opening
    bool getCentralDirLocations(LogBase& log);
    void loadCryptParams();
    void takeArchiveCryptParams(LogBase& log);
    bool isPasswordProtected(LogBase& log);
    bool rawRecord(int64_t offset, int64_t length, const char* missing, DataBuffer& out, LogBase& log);
    bool quickAppend(XString& archivePath, ProgressEvent* progress, LogBase& log);
    // The new entries, their central records, the old ones and the patched
    // closing records, written at the end of the open archive file.
    bool appendAfterEnd(OutputFile& out, const DataBuffer& oldDir, DataBuffer& end, DataBuffer& locator,
                        DataBuffer& z64, int64_t existing, bool& allIncluded, ProgressEvent* progress, LogBase& log);

    // Writing
    bool determineWriteTemp(bool& writeDirect, XString& tempPath, LogBase& log);
    bool moveFromTempPathToTarget(XString& tempPath, LogBase& log);
    int64_t getSumOfSizesForZipProgress64(LogBase& log);
    bool reopenWritten(LogBase& log);
    bool hasUncommonOption(const char* keyword, bool exactCase);

    // Adding
    bool appendFilesEx3(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                        bool includeSystem, ProgressEvent* progress, int& numAdded, LogBase& log);
    bool appendOneFileOrDir(XString& path, bool saveExtraPath, LogBase& log, ProgressEvent* progress);
    bool appendOneFile(XString& entryName, XString& fullPath, ProgressEvent* progress, LogBase& log);
    void parseFilePattern(XString& pattern, bool saveExtraPath, XString& baseDir, XString& inZipDir,
                          XString& namePattern, XString& fullPath, bool& isSpecificFile, bool& notFound, LogBase& log);

    // Self-extracting executables
    lvSfxConfig* sfxConfig(LogBase& log);
    void releaseSfxConfig();
    void putSfxParam(const char* key, const char* value);
    void getExeText(const char* key, XString& out);
    void putExeText(const char* key, XString& value);
    bool getExeFlag(const char* key, bool inverted);
    void putExeFlag(const char* key, bool value, bool inverted);
    bool writeExeToOutput(_lvOutput& out, ProgressEvent* progress, LogBase& log);
    bool writeExeToOutput2(DataBuffer& stub, _lvOutput& out, bool encrypted, int keyLength, XString& password,
                           ProgressEvent* progress, LogBase& log);
    // Writes beside exePath, then moves over it; stub null: the built-in one.
    bool writeExeFile(XString& exePath, DataBuffer* stub, bool encrypted, int keyLength, XString& password,
                      ProgressEvent* progress, LogBase& log);
    bool editEmbedded(const char* context, XString& exePath, XString& name, bool removeFirst, XString* zipPath,
                      bool logOutcome);
    bool openEmbedded(const char* context, XString* exePath, XString& name);

    // Extraction
    bool UnzipCommon(const char* contextName, XString& dir, XString* pattern, bool onlyNewer, bool withoutStoredDirs,
                     ProgressEvent* progress, int& count);
    bool unzipFromBaseDir(XString& baseDir, bool withoutStoredDirs, XString* pattern, bool onlyNewer,
                          ProgressMonitor* pm, ProgressEvent* progress, int& count, LogBase& log);
    bool nameMatches(const StringBuffer& name, XString& pattern, bool caseSensitive);

    int64_t m_endOfDirOffset;
    int64_t m_zip64LocatorOffset;
    int64_t m_zip64EndOfDirOffset;
    int64_t m_centralDirOffset;
    int64_t m_numCentralDirEntries;
    int64_t m_centralDirSize;
    bool m_zip64Seen;
    StringBuffer m_comment;
    bool m_hasFormatErrors;
    std::vector<std::string> m_exclusions;
    std::vector<std::string> m_excludedDirs;
    ZipCryptParams m_cryptParams;
    XString m_fileName;
    XString m_openedPath;
    StringBuffer m_appendFromDir;
    lvSfxConfig* m_sfxConfig = nullptr;  // made on first use
    ZipSystem* m_zipSystem;              // one reference held
    uint32_t m_archiveId;
};
