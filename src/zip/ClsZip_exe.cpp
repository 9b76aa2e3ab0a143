// Self-extracting executables: the archive held here written behind a stub
// program, such a program unpacked again, its configuration, and zip
// archives kept as named resources of executables. The Windows layer does
// the work (zip/ZipSfxServices.h); without it every member fails.
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSfxServices.h"
#include "zip/ZipSystem.h"

namespace {

// Entries up to this size are inflated in memory, larger ones through a
// temporary file.
constexpr int64_t kInMemoryLimit = 40000000;

const lvZipSfxServices* servicesOrLog(LogBase& log) {
    const lvZipSfxServices* s = lvzipsfx::services();
    if (!s) log.LogError("Self-extracting executables are not available in this build.");
    return s;
}

// Inflates one entry into a new temporary file under directory and appends
// it from there; the file is removed afterwards.
bool appendThroughTempFile(ZipEntryBase& e, const char* name, const char* directory, int64_t when, uint32_t attrs,
                           ZipSfxAppender& archive, ProgressMonitor* pm, LogBase& log, bool verbose) {
    StringBuffer tempPath;
    LumvekHandle* handle = FileSys::createTempFileExclusive(directory, "lvSfxEntry.dat", tempPath, log);
    if (!handle) {
        log.LogError("Failed to create output temp file.");
        return false;
    }
    if (verbose) log.LogDataSb("tempFile", tempPath);
    bool ok;
    {
        OutputFile out(tempPath.getString(), *handle);
        delete handle;
        ok = e._inflateToOutput(out, pm, log, verbose);
        out.closeHandle();
    }
    if (!ok) log.LogError("Failed to inflate to temp file.");
    ok = ok && archive.appendFile(name, tempPath.getString(), when, attrs, pm, log);
    LogNull quiet;
    FileSys::deleteFileUtf8(tempPath.getString(), quiet);
    return ok;
}

bool appendEntry(ZipEntryBase& e, const char* tempDir, ZipSfxAppender& archive, ProgressMonitor* pm, LogBase& log,
                 bool verbose) {
    LogContextExitor ctx(log, "appendToSimpleArchive");
    StringBuffer name;
    e._get_FileNameUtf8(name);
    name.replaceAllOccurances("\\", "/");
    if (name.getSize() == 0) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    LumvekSysTime t;
    e._get_LocalFileDateTime(t);
    const int64_t when = t.toUnixTime_gmt64();
    const bool isDir = e._get_IsDirectory();
    const uint32_t attrs = (e._get_FileAttr() & 0xff) | (isDir ? 0x10u : 0u);
    if (verbose) {
        log.LogDataSb("zipEntryFilename", name);
        log.LogDataBool("isDirectory", isDir);
    }
    if (isDir) return archive.appendDirectory(name.getString(), when, attrs, log);
    const int64_t size = e._get_UncompressedLength64();
    if (verbose) {
        log.LogDataInt64("compressedSize64", e._get_CompressedLength64());
        log.LogDataInt64("uncompressedSize64", size);
    }
    if (size > kInMemoryLimit)
        return appendThroughTempFile(e, name.getString(), tempDir, when, attrs, archive, pm, log, verbose);
    DataBuffer data;
    OutputDataBuffer sink(&data);
    if (size > 0 && !e._inflateToOutput(sink, pm, log, verbose)) {
        log.LogError("Failed to inflate to memory.");
        return false;
    }
    return archive.appendData(name.getString(), data, when, attrs, pm, log);
}

}  // namespace

lvSfxConfig* ClsZip::sfxConfig(LogBase& log) {
    if (m_sfxConfig) return m_sfxConfig;
    const lvZipSfxServices* s = servicesOrLog(log);
    if (s) m_sfxConfig = s->newConfig();
    return m_sfxConfig;
}

void ClsZip::releaseSfxConfig() {
    const lvZipSfxServices* s = lvzipsfx::services();
    if (m_sfxConfig && s) s->deleteConfig(m_sfxConfig);
    m_sfxConfig = nullptr;
}

void ClsZip::putSfxParam(const char* key, const char* value) {
    LogNull quiet;
    if (lvzipsfx::services() && sfxConfig(quiet)) lvzipsfx::services()->setParam(*m_sfxConfig, key, value);
}

void ClsZip::getExeText(const char* key, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer value;
    if (sfxConfig(m_log) && lvzipsfx::services()->getParam(*m_sfxConfig, key, value)) out.setFromSbUtf8(value);
}

void ClsZip::putExeText(const char* key, XString& value) {
    CritSecExitor cs(this);
    putSfxParam(key, value.getUtf8());
}

bool ClsZip::getExeFlag(const char* key, bool inverted) {
    CritSecExitor cs(this);
    return sfxConfig(m_log) && lvzipsfx::services()->getFlag(*m_sfxConfig, key) != inverted;
}

void ClsZip::putExeFlag(const char* key, bool value, bool inverted) {
    CritSecExitor cs(this);
    putSfxParam(key, value != inverted ? "1" : "0");
}

void ClsZip::get_ExeXmlConfig(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer xml;
    if (!sfxConfig(m_log)) return;
    lvzipsfx::services()->getXml(*m_sfxConfig, xml);
    out.setFromSbUtf8(xml);
}

void ClsZip::put_ExeXmlConfig(XString& xml) {
    CritSecExitor cs(this);
    if (sfxConfig(m_log)) lvzipsfx::services()->loadXml(*m_sfxConfig, xml);
}

bool ClsZip::GetExeConfigParam(XString& name, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer value;
    if (!sfxConfig(m_log) || !lvzipsfx::services()->getParam(*m_sfxConfig, name.getUtf8(), value)) return false;
    out.setFromSbUtf8(value);
    return true;
}

void ClsZip::SetExeConfigParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    putSfxParam(name.getUtf8(), value.getUtf8());
}

bool ClsZip::writeExeToOutput2(DataBuffer& stub, _lvOutput& out, bool encrypted, int keyLength, XString& password,
                               ProgressEvent* progress, LogBase& log) {
    const lvZipSfxServices* s = servicesOrLog(log);
    if (!s || !sfxConfig(log)) return false;
    ZipSystem& zs = *m_zipSystem;
    int64_t total = 0;
    const int n = zs.numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs.zipEntryAt(i);
        if (e && !e->isEmpty() && !e->_get_IsDirectory()) total += e->_get_UncompressedLength64();
    }
    ProgressMonitorPtr pmPtr(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), total);
    const char* tempDir = zs.m_tempDir.getSize() ? zs.m_tempDir.getString() : ".";
    const bool verbose = log.m_verboseLogging;
    const lvZipSfxServices::Entries entries = [&](ZipSfxAppender& archive, ProgressMonitor* pm, LogBase& l) {
        for (int i = 0; i < n; ++i) {
            ZipEntryBase* e = zs.zipEntryAt(i);
            if (!e || e->isEmpty()) continue;
            if (!appendEntry(*e, tempDir, archive, pm, l, verbose)) {
                StringBuffer name;
                e->_get_FileNameUtf8(name);
                l.LogError("Failed to append Nth file/directory to EXE.");
                l.LogDataSb("fileOrDirName", name);
                return false;
            }
        }
        return true;
    };
    StringBuffer passwordUtf8;
    passwordUtf8.append(password.getUtf8());
    const lvZipSfxServices::Encryption encryption{encrypted, keyLength, &passwordUtf8};
    const bool ok = s->writeExe(stub, *m_sfxConfig, encryption, entries, out, pmPtr.getPm(), log);
    passwordUtf8.secureClear();
    return ok;
}

bool ClsZip::writeExeToOutput(_lvOutput& out, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "writeExeToOutput");
    if (progress) {
        progress->pevWriteZipBegin();
        progress->pevProgressInfo("writeExeBegin", "writeExeBegin");
    }
    const lvZipSfxServices* s = servicesOrLog(log);
    DataBuffer stub;
    bool ok = s && s->builtinStub(stub, log);
    if (ok) {
        log.LogDataLong("SfxRuntimeSize", static_cast<int>(stub.getSize()));
        XString icon;
        getExeText("IconFile", icon);
        if (!icon.isEmpty() && !s->replaceIcon(stub, icon, log)) {
            log.LogError("Failed to use custom icon");
            log.LogDataX("iconFile", icon);
        }
        ZipSystem& zs = *m_zipSystem;
        ok = writeExeToOutput2(stub, out, zs.m_encryption != ZipSystem::kEncryptNone, zs.m_encryptKeyLength,
                               zs.m_encryptPassword, progress, log);
    }
    if (progress) {
        progress->pevWriteZipEnd();
        progress->pevProgressInfo("writeExeEnd", "writeExeEnd");
    }
    return ok;
}

bool ClsZip::writeExeFile(XString& exePath, DataBuffer* stub, bool encrypted, int keyLength, XString& password,
                          ProgressEvent* progress, LogBase& log) {
    return lvzipsfx::writeBesideAndMove(
        exePath,
        [&](_lvOutput& out) {
            return stub ? writeExeToOutput2(*stub, out, encrypted, keyLength, password, progress, log)
                        : writeExeToOutput(out, progress, log);
        },
        log);
}

bool ClsZip::WriteExe(XString& exePath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExe");
    XString unused;
    const bool ok = writeExeFile(exePath, nullptr, false, 0, unused, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteExeToMemory(ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExeToMemory");
    OutputDataBuffer sink(&out);
    const bool ok = writeExeToOutput(sink, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteExe2(XString& housingPath, XString& exePath, bool aes, int keyLength, XString& password,
                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExe2");
    m_log.LogDataX("ExeOutFilename", exePath);
    m_log.LogDataBool("bEncrypt", aes);
    if (aes) m_log.LogDataLong("keyLength", keyLength);
    putSfxParam("Encryption", aes ? "1" : "0");
    StringBuffer bits;
    bits.appendInt64(keyLength);
    putSfxParam("KeyLength", bits.getString());
    const lvZipSfxServices* s = servicesOrLog(m_log);
    DataBuffer stub;
    bool ok = s && DataBufferFile::loadFileX(stub, housingPath, m_log);
    if (s && !ok) m_log.LogError("Failed to load EXE housing.");
    if (ok) {
        XString icon;
        getExeText("IconFile", icon);
        if (!icon.isEmpty() && !s->replaceIcon(stub, icon, m_log)) {
            m_log.LogError("Failed to use custom icon");
            m_log.LogDataX("iconFile", icon);
        }
        ok = writeExeFile(exePath, &stub, aes, keyLength, password, progress, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::ExtractExe(XString& exePath, XString& dir, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractExe");
    const lvZipSfxServices* s = servicesOrLog(m_log);
    bool ok = false;
    if (s) {
        ProgressMonitorPtr pmPtr(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
        StringBuffer password;
        password.append(m_zipSystem->m_decryptPassword.getAnsi());
        ok = s->extractExe(exePath, dir, password, pmPtr.getPm(), m_log);
        password.secureClear();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::editEmbedded(const char* context, XString& exePath, XString& name, bool removeFirst, XString* zipPath,
                          bool logOutcome) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    const lvZipSfxServices* s = servicesOrLog(m_log);
    XString tempDir;
    tempDir.setFromUtf8(m_zipSystem->m_tempDir.getSize() ? m_zipSystem->m_tempDir.getString() : ".");
    const bool ok = s && s->editEmbedded(exePath, name.getAnsi(), removeFirst, zipPath, tempDir, m_log);
    if (logOutcome) logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AddEmbedded(XString& exePath, XString& resourceName, XString& zipPath) {
    return editEmbedded("AddEmbedded", exePath, resourceName, false, &zipPath, true);
}

bool ClsZip::ReplaceEmbedded(XString& exePath, XString& resourceName, XString& zipPath) {
    LogNull quiet;
    if (!FileSys::fileExistsUtf8(exePath.getUtf8(), &quiet, nullptr) ||
        !FileSys::fileExistsUtf8(zipPath.getUtf8(), &quiet, nullptr))
        return false;
    return editEmbedded("ReplaceEmbedded", exePath, resourceName, true, &zipPath, false);
}

bool ClsZip::RemoveEmbedded(XString& exePath, XString& resourceName) {
    LogNull quiet;
    if (!FileSys::fileExistsUtf8(exePath.getUtf8(), &quiet, nullptr)) return false;
    return editEmbedded("RemoveEmbedded", exePath, resourceName, true, nullptr, false);
}

bool ClsZip::openEmbedded(const char* context, XString* exePath, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    m_zip64Seen = false;
    const lvZipSfxServices* s = servicesOrLog(m_log);
    DataBuffer bytes;
    return s && s->readEmbedded(exePath, name.getAnsi(), bytes, m_log) &&
           openFromMemory(bytes.getData2(), bytes.getSize(), nullptr, m_log);
}

bool ClsZip::OpenEmbedded(XString& exePath, XString& resourceName) {
    return openEmbedded("OpenEmbedded", &exePath, resourceName);
}

bool ClsZip::OpenMyEmbedded(XString& resourceName) { return openEmbedded("OpenMyEmbedded", nullptr, resourceName); }
