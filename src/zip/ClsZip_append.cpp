// Quick append: the component's entries are written after the end of an
// existing archive, followed by their central records, a copy of the old
// ones, and the closing records patched for the new counts, size and
// offset. Entries already in the file are not rewritten, and the old
// central directory stays where it was: until the new end record is
// complete the file's last end record is still the old one, so a failure
// or a killed process leaves the old archive readable (a failure also cuts
// the file back to its old length).
#include <memory>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "platform/OutputFile.h"
#include "platform/lvIoParams.h"
#include "zip/ClsZip.h"
#include "zip/ZipRecords.h"

using namespace lvzip;

namespace {

void put16(DataBuffer& b, unsigned at, uint16_t v) {
    unsigned char* p = b.getData2() + at;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(DataBuffer& b, unsigned at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.getData2()[at + unsigned(i)] = uint8_t(v >> (8 * i));
}

void put64(DataBuffer& b, unsigned at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.getData2()[at + unsigned(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

bool ClsZip::quickAppend(XString& archivePath, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "quickAppend");
    log.LogDataX("exitingZipPath", archivePath);
    DataBuffer oldDir, end, locator, z64;
    int64_t dirOffset = 0, existing = 0;
    {
        ClsZip* other = createNewCls();
        if (!other) return false;
        bool ok;
        {
            LogContextExitor open(log, "openExistingZip");
            ok = other->openZip(archivePath, false, nullptr, log);
        }
        if (ok) {
            LogContextExitor c1(log, "getCentralDir");
            ok = other->getCentralDir(oldDir, log);
        }
        if (ok) {
            LogContextExitor c2(log, "getEndCentralDir");
            ok = other->getEndCentralDir(end, log);
        }
        ok = ok && other->getZip64Locator(locator, log) && other->getZip64EndCentralDir(z64, log);
        dirOffset = other->centralDirOffset();
        // The opener's count, also for an end record that says 0xFFFF
        // without a zip64 record.
        existing = other->get_NumEntries();
        other->deleteSelf();
        if (!ok || end.getSize() < LVZ_EndOfDir2::kFixedSize) return false;
        if (log.m_verboseLogging) {
            log.LogDataInt64("posCentralDir", dirOffset);
            log.LogDataLong("szCentralDir", long(oldDir.getSize()));
            log.LogDataLong("szEndCentralDir", long(end.getSize()));
            log.LogDataLong("szZip64Locator", long(locator.getSize()));
            log.LogDataLong("szZip64EndCentralDir", long(z64.getSize()));
        }
    }

    std::unique_ptr<OutputFile> file(OutputFile::openExistingUtf8(archivePath.getUtf8(), log));
    if (!file || !file->seekToEnd(log)) return false;
    const int64_t oldEnd = file->ftell64();
    if (oldEnd < dirOffset + int64_t(oldDir.getSize()) + int64_t(end.getSize())) {
        log.LogError("Archive file shorter than its records.");
        return false;
    }
    bool allIncluded = false;
    if (!appendAfterEnd(*file, oldDir, end, locator, z64, existing, allIncluded, progress, log)) {
        LogContextExitor back(log, "restoreOldLength");
        log.LogDataInt64("oldLength", oldEnd);
        file->truncate(oldEnd, log);
        return false;
    }
    file->closeHandle();
    if (!allIncluded) {
        log.LogError("Some files could not be appended to the zip archive...");
        return false;
    }
    return true;
}

bool ClsZip::appendAfterEnd(OutputFile& out, const DataBuffer& oldDir, DataBuffer& end, DataBuffer& locator,
                            DataBuffer& z64, int64_t existing, bool& allIncluded, ProgressEvent* progress,
                            LogBase& log) {
    int64_t newDirOffset = 0;
    uint32_t newDirSize = 0, newCount = 0;
    {
        LogContextExitor w(log, "writeZipToOutput");
        if (!writeZipToOutput(out, true, allIncluded, newDirOffset, newDirSize, newCount, progress, log,
                              log.m_verboseLogging))
            return false;
    }
    if (log.m_verboseLogging) {
        log.LogDataInt64("posCentralDir", newDirOffset);
        log.LogDataUint32("szCentralDir", newDirSize);
        log.LogDataUint32("cntCentralDir", newCount);
        log.LogDataInt64("zipSize0", out.ftell64());
    }
    _lvIoParams p(nullptr);
    if (!out.writeDb(oldDir, p, log)) return false;
    const uint64_t dirSize = uint64_t(newDirSize) + oldDir.getSize();
    const int64_t endPos = out.ftell64();
    const uint64_t total = uint64_t(existing) + newCount;
    if (log.m_verboseLogging) {
        log.LogDataInt64("existingCentralDirCount", existing);
        log.LogDataInt64("new_szCentralDir", int64_t(dirSize));
    }

    if (z64.getSize() < 56) {
        bool becomes = false;
        if (newDirOffset >= int64_t(kMax32)) {
            log.LogInfo("This zip is now becoming ZIP64...");
            becomes = true;
        } else if (total >= 65536) {
            log.LogInfo("This zip is now becoming ZIP64 because of the number of entries.");
            becomes = true;
        }
        if (becomes) {
            z64.clear();
            LVZ_Zip64EndOfDir rec;
            rec.m_recordSize = 44;
            rec.m_versionMadeBy = rec.m_versionNeeded = 45;
            rec.m_numEntriesThisDisk = rec.m_numEntries = uint64_t(existing);
            rec.PackToDb(z64);
            locator.clear();
            LVZ_Zip64Locator loc;
            loc.m_numDisks = 1;
            loc.PackToDb(locator);
            for (unsigned i = 8; i < 20; ++i) end.getData2()[i] = 0xFF;
        }
    }
    if (z64.getSize() >= 56 && locator.getSize() >= 20) {
        put64(z64, 24, getLe64(z64.getData2() + 24) + newCount);
        put64(z64, 32, getLe64(z64.getData2() + 32) + newCount);
        put64(z64, 40, dirSize);
        put64(z64, 48, uint64_t(newDirOffset));
        put64(locator, 8, uint64_t(endPos));
        if (!out.writeDb(z64, p, log) || !out.writeDb(locator, p, log)) return false;
    }
    const uint16_t onDisk = getLe16(end.getData2() + 8), all = getLe16(end.getData2() + 10);
    if (onDisk != 0xFFFF) put16(end, 8, uint16_t(total > 0xFFFF ? 0xFFFF : total));
    if (all != 0xFFFF) put16(end, 10, uint16_t(total > 0xFFFF ? 0xFFFF : total));
    if (getLe32(end.getData2() + 12) != kMax32) put32(end, 12, field32(int64_t(dirSize)));
    if (getLe32(end.getData2() + 16) != kMax32) put32(end, 16, field32(newDirOffset));
    return out.writeDb(end, p, log);
}

bool ClsZip::QuickAppend(XString& archivePath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickAppend");
    const bool ok = quickAppend(archivePath, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}
