// Serves the zip component's self-extractor members: SfxConfig behind the
// component's opaque configuration, SfxWriter and SfxExtractor for the
// archive stream, ExeImage for icons and named resources. Registered when
// the library loads.
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/lvFileDataSource.h"
#include "windows/sfx/ExeImage.h"
#include "windows/sfx/SfxConfig.h"
#include "windows/sfx/SfxExtractor.h"
#include "windows/sfx/SfxRuntime.h"
#include "windows/sfx/SfxWriter.h"
#include "windows/sfx/SimpleArchive.h"
#include "zip/ZipSfxServices.h"

struct lvSfxConfig {
    SfxConfig config;
};

namespace {

// The zip entries' view of the archive stream being written.
class Appender : public ZipSfxAppender {
public:
    explicit Appender(SimpleArchive& archive) : m_archive(archive) {}

    bool appendDirectory(const char* name, int64_t unixTime, uint32_t attributes, LogBase& log) override {
        return m_archive.appendDirectoryEntry(name, SimpleArchive::fileTimeFromUnix(unixTime), attributes, log);
    }
    bool appendData(const char* name, const DataBuffer& data, int64_t unixTime, uint32_t attributes,
                    ProgressMonitor* pm, LogBase& log) override {
        if (m_archive.appendMemoryEntry(name, data.getData2(), data.getSize(),
                                        SimpleArchive::fileTimeFromUnix(unixTime), attributes, pm, log))
            return true;
        if (data.getSize() == 0) log.LogError("Failed to append an empty file.");
        return false;
    }
    bool appendFile(const char* name, const char* localPath, int64_t unixTime, uint32_t attributes, ProgressMonitor* pm,
                    LogBase& log) override {
        _lvFileDataSource src;
        if (!src.openDataSourceFileUtf8(localPath, log)) {
            log.LogError("Failed to open temp file.");
            return false;
        }
        if (m_archive.appendFromSource(name, src, SimpleArchive::fileTimeFromUnix(unixTime), attributes, pm, log))
            return true;
        log.LogError("Failed to append from source.");
        return false;
    }

private:
    SimpleArchive& m_archive;
};

lvSfxConfig* newConfig() { return new (std::nothrow) lvSfxConfig(); }
void deleteConfig(lvSfxConfig* c) { delete c; }
bool getParam(const lvSfxConfig& c, const char* key, StringBuffer& out) { return c.config.getParam(key, out); }
bool getFlag(const lvSfxConfig& c, const char* key) { return c.config.getFlag(key); }
void setParam(lvSfxConfig& c, const char* key, const char* value) { c.config.setParam(key, value); }
void getXml(const lvSfxConfig& c, StringBuffer& out) { c.config.getXml(out); }
bool loadXml(lvSfxConfig& c, XString& text) { return c.config.loadXml(text); }

bool replaceIcon(DataBuffer& stub, XString& icoPath, LogBase& log) {
    DataBuffer ico;
    if (!DataBufferFile::loadFileX(ico, icoPath, log)) return false;
    std::unique_ptr<ExeImage> image(ExeImage::loadView(stub.getData2(), stub.getSize(), log));
    if (!image) {
        log.LogError("Failed to load EXE image.");
        return false;
    }
    DataBuffer rebuilt;
    OutputDataBuffer out(&rebuilt);
    if (!image->replaceIcon(ico, 0, log) || !image->writeTo(out, nullptr, log)) return false;
    image.reset();
    stub.takeData(rebuilt);
    return true;
}

bool writeExe(DataBuffer& stub, lvSfxConfig& config, const lvZipSfxServices::Encryption& encryption,
              const lvZipSfxServices::Entries& entries, _lvOutput& out, ProgressMonitor* pm, LogBase& log) {
    SfxWriter::Encryption enc;
    enc.enabled = encryption.enabled;
    enc.keyBits = encryption.keyBits;
    if (encryption.passwordUtf8) enc.passwordUtf8.append(*encryption.passwordUtf8);
    const SfxWriter::Entries appendAll = [&](SimpleArchive& archive, ProgressMonitor* p, LogBase& l) {
        Appender appender(archive);
        return entries(appender, p, l);
    };
    const bool ok = SfxWriter::write(stub, config.config, enc, appendAll, out, pm, log);
    enc.passwordUtf8.secureClear();
    return ok;
}

bool editEmbedded(XString& exePath, const char* name, bool removeFirst, XString* zipPath, XString& tempDir,
                  LogBase& log) {
    DataBuffer exeBytes;
    if (!DataBufferFile::loadFileX(exeBytes, exePath, log)) return false;
    std::unique_ptr<ExeImage> image(ExeImage::loadView(exeBytes.getData2(), exeBytes.getSize(), log));
    if (!image) return false;
    if (removeFirst) image->removeNamedResource(name);
    if (zipPath) image->addNamedResource(name, *zipPath);
    StringBuffer tempPath;
    LumvekHandle* handle = FileSys::createTempFileExclusive(tempDir.getUtf8(), "lvZ.dat", tempPath, log);
    if (!handle) {
        log.LogError("Failed to get temp filename.");
        return false;
    }
    bool ok;
    {
        OutputFile out(tempPath.getString(), *handle);
        delete handle;
        ok = image->writeTo(out, nullptr, log);
        out.closeHandle();
    }
    image.reset();
    // One rename replaces the executable: it is never missing in between.
    if (ok && !FileSys::moveFileUtf8(tempPath.getString(), exePath.getUtf8(), log)) {
        log.LogError("Failed to move EXE file");
        log.LogDataSb("fromFilename", tempPath);
        log.LogDataX("toFilename", exePath);
        ok = false;
    }
    if (!ok) {
        LogNull quiet;
        FileSys::deleteFileUtf8(tempPath.getString(), quiet);
    }
    return ok;
}

bool readEmbedded(XString* exePath, const char* name, DataBuffer& out, LogBase& log) {
    std::unique_ptr<ExeImage> image;
    if (exePath) {
        image.reset(ExeImage::loadFile(*exePath, log));
        if (!image) {
            log.LogError("Failed to open EXE");
            log.LogDataX("exeFile", *exePath);
            return false;
        }
    } else {
#ifdef _WIN32
        image.reset(ExeImage::loadOwnExe(log));
#endif
        if (!image) {
            log.LogError("Failed to open my EXE");
            return false;
        }
    }
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    if (!image->findNamedResource(name, data, size, &log)) {
        log.LogError(exePath ? "Resource not found within EXE" : "Resource not found within my EXE");
        log.LogData("resourceName", name);
        return false;
    }
    return out.append(data, size);
}

const lvZipSfxServices kServices = {
    newConfig,
    deleteConfig,
    getParam,
    getFlag,
    setParam,
    getXml,
    loadXml,
    SfxRuntime::load,
    replaceIcon,
    writeExe,
    SfxExtractor::extractExe,
    editEmbedded,
    readEmbedded,
};

[[maybe_unused]] const bool g_registered = (lvzipsfx::registerServices(&kServices), true);

}  // namespace
