#include "windows/sfx/SfxExtractor.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "windows/sfx/SimpleArchive.h"

bool SfxExtractor::extractExe(XString& exePath, XString& directory, const StringBuffer& password, ProgressMonitor* pm,
                              LogBase& log) {
    LogContextExitor ctx(log, "extractExe");
    if (pm) pm->progressInfo("unzipBegin", "unzipBegin");
    SfxExtractor extractor;
    if (!extractor.open(exePath, pm, log) || !extractor.extractAll(directory, password, pm, log)) return false;
    if (pm) pm->progressInfo("unzipEnd", "unzipEnd");
    return true;
}

bool SfxExtractor::open(XString& exePath, ProgressMonitor* pm, LogBase& log) {
    _lvFileDataSource& src = m_source;
    if (!src.openDataSourceFile(exePath, log)) {
        log.LogError("Failed to open exe");
        return false;
    }
    const int64_t size = src.getFileSize64(&log);
    if (size < 0) {
        log.LogError("Failed to get exe file size");
        return false;
    }
    if (pm) pm->progressReset(size, log);
    SimpleArchive& archive = m_archive;
    archive.setSource(&src);
    if (!archive.findMarker(pm, log)) {
        log.LogError("Failed to find marker in exe.");
        return false;
    }
    StringBuffer why;
    if (!archive.readHeader(why, log)) {
        log.LogDataSb("ReadHeaderError", why);
        return false;
    }
    if (!archive.readArgs(log)) {
        log.LogError("Failed to read internal exe args.");
        return false;
    }
    return true;
}

bool SfxExtractor::extractAll(XString& directory, const StringBuffer& password, ProgressMonitor* pm, LogBase& log) {
    SimpleArchive& archive = m_archive;
    if (archive.isEncrypted()) {
        archive.setPassword(password);
        DataBuffer cache;
        if (!archive.checkPassword(cache, log)) {
            log.LogError("Decryption password is incorrect.");
            return false;
        }
    }
    for (;;) {
        bool ended = false, wasDirectory = false, skipped = false;
        XString path;
        if (!archive.extractSaToFile(ended, directory, path, wasDirectory, skipped, pm, log)) {
            if (path.isEmpty())
                log.LogError("exe extract failed.");
            else
                log.LogDataX("failed_at", path);
            return false;
        }
        if (ended) break;
        const char* what = skipped ? "skipped" : wasDirectory ? "dirCreated" : "extracted";
        if (log.m_verboseLogging) log.LogDataX(what, path);
        if (pm) {
            const char* event = skipped        ? "extractExe.Skipped"
                                : wasDirectory ? "extractExe.DirCreated"
                                               : "extractExe.Extracted";
            pm->progressInfo(event, path.getUtf8());
        }
    }
    return true;
}
