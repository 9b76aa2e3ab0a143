// Trading an email's attachments for one zip archive and back, through the
// zip facade the zip folder registers.
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "util/ZipFacadeHook.h"

namespace {

// What one archive may unpack to: a bomb is refused before it is inflated
// (the zip reader stops at the declared size).
constexpr int64_t kMaxUnzippedBytes = int64_t(256) << 20;
// An entry of more than 1 MiB may declare up to 200 times its packed size, by whole-number
// division. With 10,000 packed bytes, 2,009,999 declared bytes still pass (200) and 2,010,000 are
// refused (201). Smaller entries are exempt from the ratio, since short repetitive files can
// compress very well, but they still count toward the total.
constexpr int64_t kMaxRatio = 200;
constexpr int64_t kRatioFreeBytes = int64_t(1) << 20;

// Judges by the file name alone, without regard to case or outer blanks: "Docs.ZIP" counts, and an
// archive under another extension does not.
bool isZipName(Email2& part, LogBase& log) {
    StringBuffer name;
    part.getFilenameUtf8(name, log);
    name.trim2();
    name.toLowerCase();
    return name.endsWith(".zip");
}

struct Unpacked {
    StringBuffer name;
    DataBuffer bytes;
};

// Every file entry of the archive, or false (logged) when it does not open,
// an entry does not inflate or the archive unpacks past the limits.
bool unpackArchive(const DataBuffer& archive, std::vector<std::unique_ptr<Unpacked>>& out, LogBase& log) {
    std::unique_ptr<ZipFacade> zip = ZipFacadeHook::create(log);
    if (!zip || !zip->openFromMemory(archive.getData2(), archive.getSize(), log)) return false;
    // The total starts again for each archive, so the limit holds per archive and not for the
    // email as a whole.
    int64_t total = 0;
    for (int i = 0; i < zip->get_NumEntries(); ++i) {
        if (zip->isDirectoryEntry(i)) continue;
        XString name;
        zip->getEntryFilename(i, name);
        if (log.m_verboseLogging) log.LogDataX("zipEntryName", name);
        int64_t packed = 0, size = 0;
        if (!zip->getEntrySizes(i, packed, size)) return false;
        // The declared size is added and checked before the entry is inflated. A packed size of
        // zero counts as 1 to avoid dividing by zero, so an entry declaring 2 MiB from nothing has
        // a ratio of 2,097,152 and is refused.
        total += size;
        if (size < 0 || total > kMaxUnzippedBytes ||
            (size > kRatioFreeBytes && size / (packed > 0 ? packed : 1) > kMaxRatio)) {
            log.LogError("Refused to unzip: the archive unpacks past the size or compression-ratio limit.");
            log.LogDataX("zipEntryName", name);
            log.LogDataInt64("declaredSize", size);
            return false;
        }
        std::unique_ptr<Unpacked> entry(new Unpacked);
        // A failure here leaves the earlier entries in out, so the caller has to discard the list
        // whenever the result is false.
        if (!zip->inflateEntryToDb(i, entry->bytes, nullptr, log)) return false;
        // An entry without bytes is passed over and yields no attachment.
        if (entry->bytes.getSize() == 0) continue;
        entry->name.setString(name.getUtf8());
        out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

// Builds the archive in memory under the lock, then swaps it in for the attachments. An email
// without attachments is a success and stays unchanged. If the zip facade is missing or the
// archive cannot be written, the method returns before the attachments are dropped.
bool ClsEmail::ZipAttachments(XString& zipFilename) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ZipAttachments");
    if (!verifyEmailObject(false, m_log)) return false;
    const int n = m_email->getNumAttachments(m_log);
    if (n == 0) {
        logSuccessFailure(true);
        return true;
    }
    m_log.LogDataX("ZipFilename", zipFilename);
    m_log.LogDataLong("NumAttachments", n);
    StringBuffer archiveName(zipFilename.getUtf8());
    archiveName.trim2();
    // A blank name falls back to "attach.zip"; the name is not forced to end in ".zip", which is
    // what UnzipAttachments looks for.
    if (archiveName.getSize() == 0) archiveName.setString("attach.zip");

    std::unique_ptr<ZipFacade> zip = ZipFacadeHook::create(m_log);
    if (!zip) {
        logSuccessFailure(false);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        Email2* part = m_email->getAttachment(i);
        if (!part) continue;
        StringBuffer name;
        part->getFilenameUtf8(name, m_log);
        XString entryName;
        entryName.setFromSbUtf8(name);
        if (zip->appendData(entryName, part->m_body.getData2(), part->m_body.getSize(), m_log)) {
            m_log.LogDataSb("zippingAttachment", name);
        } else {
            m_log.LogError("Failed to add file to Zip archive");
            m_log.LogDataSb("failed_filename", name);
        }
    }
    // The attachments go only once their archive exists.
    DataBuffer archive;
    if (!zip->writeToMemory(archive, nullptr, m_log)) {
        m_log.LogError("Failed to write Zip to memory");
        logSuccessFailure(false);
        return false;
    }
    m_email->dropAttachments();
    StringBuffer addedType;
    const bool ok = m_email->addDataAttachmentUtf8(archiveName.getString(), nullptr, 0, archive.getData2(),
                                                   archive.getSize(), addedType, m_log);
    if (!ok) m_log.LogError("Failed to set Zip as an attachment");
    logSuccessFailure(ok);
    return ok;
}

// Works in two phases: the files of each readable archive are added as attachments, and only then
// are those archives dropped by index. An archive that cannot be read makes the result false but
// does not stop the others.
bool ClsEmail::UnzipAttachments() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnzipAttachments");
    if (!verifyEmailObject(false, m_log)) return false;
    const int n = m_email->getNumAttachments(m_log);
    if (n == 0) {
        logSuccessFailure(true);
        return true;
    }
    // Makes the root a multipart/mixed before the loop, so the new files have a container to go
    // into and the conversion cannot disturb the loop.
    if (!m_email->isMultipartMixed()) m_email->convertToMultipartX("multipart/mixed", m_log);

    bool ok = true;
    std::vector<int> unzipped;
    // The count was taken before any file was added, so the loop does not grow with the
    // attachments it creates.
    for (int i = 0; i < n; ++i) {
        Email2* part = m_email->getAttachment(i);
        if (!part || !isZipName(*part, m_log)) continue;
        // An archive that cannot be read whole stays as it is.
        std::vector<std::unique_ptr<Unpacked>> entries;
        if (!unpackArchive(part->m_body, entries, m_log)) {
            ok = false;
            continue;
        }
        for (const auto& e : entries) {
            Email2* file = Email2::createAttachmentFromDataUtf8(m_common, e->name.getString(), nullptr,
                                                                e->bytes.getData2(), e->bytes.getSize(), m_log);
            StringBuffer addedType;
            // The email owns the part once the add has worked; after a failure it is still ours
            // and is deleted here.
            if (!file || !m_email->addAttachment(file, addedType, m_log)) {
                delete file;
                ok = false;
            }
        }
        unzipped.push_back(i);
    }
    // Dropped from the highest index down, because each removal shifts the later ones. With
    // archives at 1 and 3, dropping 1 first would move the other to 2.
    for (auto it = unzipped.rbegin(); it != unzipped.rend(); ++it) m_email->dropSingleAttachment(*it, m_log);
    logSuccessFailure(ok);
    return ok;
}
