// What the zip component's self-extractor members need from the Windows
// layer: the configuration document, the stub program, the archive stream
// written behind it and read back, and named resources of executables.
// That layer sits above this folder and registers the table when the
// library loads; without it the members fail with a logged reason.
#pragma once

#include <cstdint>
#include <functional>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class XString;
class _lvOutput;
struct lvSfxConfig;

// The archive stream an entry appends itself to. Times are Unix seconds
// (UTC); attributes are Windows file attributes.
class ZipSfxAppender {
public:
    virtual ~ZipSfxAppender() = default;
    virtual bool appendDirectory(const char* name, int64_t unixTime, uint32_t attributes, LogBase& log) = 0;
    virtual bool appendData(const char* name, const DataBuffer& data, int64_t unixTime, uint32_t attributes,
                            ProgressMonitor* pm, LogBase& log) = 0;
    virtual bool appendFile(const char* name, const char* localPath, int64_t unixTime, uint32_t attributes,
                            ProgressMonitor* pm, LogBase& log) = 0;
};

struct lvZipSfxServices {
    // A configuration holding the default document; null when memory runs out.
    lvSfxConfig* (*newConfig)();
    void (*deleteConfig)(lvSfxConfig* config);
    bool (*getParam)(const lvSfxConfig& config, const char* key, StringBuffer& out);
    bool (*getFlag)(const lvSfxConfig& config, const char* key);
    void (*setParam)(lvSfxConfig& config, const char* key, const char* value);
    void (*getXml)(const lvSfxConfig& config, StringBuffer& out);
    bool (*loadXml)(lvSfxConfig& config, XString& text);

    // The stub program the library carries; false with a logged reason
    // when this build has none.
    bool (*builtinStub)(DataBuffer& out, LogBase& log);
    // Replaces the stub's first icon group from a .ico file.
    bool (*replaceIcon)(DataBuffer& stub, XString& icoPath, LogBase& log);

    struct Encryption {
        bool enabled;
        int keyBits;  // 0 counts as 128
        const StringBuffer* passwordUtf8;
    };
    using Entries = std::function<bool(ZipSfxAppender&, ProgressMonitor*, LogBase&)>;
    // The customised stub, then the archive stream with the entries.
    bool (*writeExe)(DataBuffer& stub, lvSfxConfig& config, const Encryption& encryption, const Entries& entries,
                     _lvOutput& out, ProgressMonitor* pm, LogBase& log);
    bool (*extractExe)(XString& exePath, XString& directory, const StringBuffer& password, ProgressMonitor* pm,
                       LogBase& log);

    // Rewrites exePath through a new file in tempDir: removes the named
    // resources called name when removeFirst, then adds zipPath's bytes as
    // one when zipPath is not null.
    bool (*editEmbedded)(XString& exePath, const char* name, bool removeFirst, XString* zipPath, XString& tempDir,
                         LogBase& log);
    // The bytes of a named resource of exePath, or of the running program
    // when exePath is null.
    bool (*readEmbedded)(XString* exePath, const char* name, DataBuffer& out, LogBase& log);
};

namespace lvzipsfx {

// Writes a new file beside path through write, then moves it over path: on
// any failure the old file stays and the new one is removed.
bool writeBesideAndMove(XString& path, const std::function<bool(_lvOutput&)>& write, LogBase& log);

// The services from now on; they must outlive every caller.
void registerServices(const lvZipSfxServices* services);
// Null until registered.
const lvZipSfxServices* services();

}  // namespace lvzipsfx
