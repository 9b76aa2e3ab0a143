/*
 * Loads the XMP packets of a JPEG or TIFF image into a list of items and writes the image back
 * with that list. A load empties the list, records a file name or type word and picks the TIFF or
 * JPEG reader; a write picks the writer from the source bytes and that same recorded name. After a
 * file load, writeFileAndClose reads the source file again, so it must still be there; otherwise
 * it starts from the kept copy, as writeDataBuffer does. In between, callers append items, flag
 * them as removed or ask for their XML.
 */
#include "xml/XmpContainer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/lvFileDataSource.h"
#include "xml/ClsXml.h"
#include "xml/Jpeg.h"
#include "xml/Tiff.h"
#include "xml/XmpItem.h"

namespace {

bool endsWithAny(const StringBuffer& lowerName, const char* a, const char* b) {
    return lowerName.endsWith(a) || lowerName.endsWith(b);
}

// Null text gives an empty name, which matches no type word or extension.
void trimName(const char* text, StringBuffer& out) {
    out.setString(text ? text : "");
    out.trim2();
}

// Gives the new file the mode of the one it replaces (the temporary file is
// made private), or the usual mode of a new file.
void carryOverMode(const char* target, const char* temp) {
    struct stat st;
    // The mask keeps the permission, set-id and sticky bits and drops the file type bits that
    // st_mode also holds.
    if (stat(target, &st) == 0) {
        chmod(temp, st.st_mode & 07777);
        return;
    }
    // The process mask can only be read by setting it, so it is put back at once. With a mask of
    // 022 the new file gets 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp, 0666 & ~mask);
}

}  // namespace

// The list owns its items, so emptying or destroying it deletes them.
XmpContainer::XmpContainer() : m_fromFile(false) { m_items.setOwnsObjects(true); }

XmpContainer::~XmpContainer() {}

// Leaves m_keptBytes alone; loadDataBuffer replaces those itself.
void XmpContainer::reset() {
    m_items.removeAllObjects();
    m_sourceName.clear();
    m_fromFile = false;
}

// The caller's log is not passed on, since a buffer that is not TIFF is an ordinary answer here.
bool XmpContainer::isTiffDb(const DataBuffer& bytes, LogBase&) {
    LogNull quiet;
    return _lvTiff::isTiff(bytes.getData2(), bytes.getSize(), quiet);
}

bool XmpContainer::isTiffSrc(_lvDataSource& src, LogBase& log) {
    // The byte order and the 42 that follows it.
    unsigned char head[4];
    unsigned have = 0;
    // One read may return fewer than the four bytes wanted, so reading goes on until they are
    // there or the source ends or fails. The test then gets the count really read.
    while (have < sizeof head) {
        unsigned got = 0;
        if (!src.readSourcePM(reinterpret_cast<char*>(head) + have, sizeof head - have, got, nullptr, log) || got == 0)
            break;
        have += got;
    }
    return _lvTiff::isTiff(head, have, log);
}

bool XmpContainer::isTiffFile(const char* path, LogBase& log) {
    _lvFileDataSource file;
    return file.openDataSourceFileUtf8(path, log) && isTiffSrc(file, log);
}

// TIFF is tried first, so TIFF bytes in a file named photo.jpg, where both flags are true, go to
// the TIFF reader.
bool XmpContainer::loadBytes(const DataBuffer& bytes, bool tiff, bool jpeg, LogBase& log) {
    if (tiff) {
        log.LogInfo("Loading a TIFF file...");
        return _lvTiff::loadTiff(bytes.getData2(), bytes.getSize(), m_items, log);
    }
    if (jpeg) {
        log.LogInfo("Loading a JPEG file...");
        return _lvJpeg::loadJpeg(bytes.getData2(), bytes.getSize(), m_items, log);
    }
    log.LogError("Unrecognized file type");
    log.LogDataSb("filename", m_sourceName);
    return false;
}

bool XmpContainer::loadFileUtf8(const char* path, LogBase& log) {
    LogContextExitor ctx(log, "xmpLoadFile");
    reset();
    trimName(path, m_sourceName);
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, m_sourceName.getString(), &log)) {
        reset();
        return false;
    }
    StringBuffer lower(m_sourceName);
    lower.toLowerCase();
    const bool tiff = isTiffDb(bytes, log) || endsWithAny(lower, ".tif", ".tiff");
    const bool jpeg = endsWithAny(lower, ".jpg", ".jpeg");
    const bool ok = loadBytes(bytes, tiff, jpeg, log);
    // Set only after a successful load, so that a later write reads from the file only when its
    // items came from there.
    m_fromFile = ok;
    return ok;
}

bool XmpContainer::loadDataBuffer(const DataBuffer& bytes, const char* type, LogBase& log) {
    reset();
    trimName(type, m_sourceName);
    m_sourceName.toLowerCase();
    m_keptBytes.clear();
    // The copy lets a later write work after the caller's buffer is gone.
    if (!m_keptBytes.append(bytes)) return false;
    const bool tiff = isTiffDb(bytes, log) || m_sourceName.equals("tif") || m_sourceName.equals("tiff");
    const bool jpeg = m_sourceName.equals("jpg") || m_sourceName.equals("jpeg");
    return loadBytes(m_keptBytes, tiff, jpeg, log);
}

bool XmpContainer::writeFrom(const DataBuffer& source, const StringBuffer& name, bool endsWith, DataBuffer& out,
                             LogBase& log) {
    StringBuffer lower(name);
    lower.toLowerCase();
    // A file name is matched by its ending and a type word as a whole. Matching by ending also
    // accepts a bare word, since "jpg" ends with "jpg", so writeFileAndClose can pass true after a
    // buffer load as well.
    auto is = [&](const char* word) { return endsWith ? lower.endsWith(word) : lower.equals(word); };
    const bool tiff = isTiffDb(source, log);
    log.LogDataBool("isTiff", tiff);
    if (tiff || is("tif") || is("tiff"))
        return _lvTiff::writeTiff(source.getData2(), source.getSize(), m_items, out, log);
    if (is("jpg") || is("jpeg")) return _lvJpeg::writeJpeg(source.getData2(), source.getSize(), m_items, out, log);
    return false;
}

bool XmpContainer::writeFileAndClose(const char* path, LogBase& log) {
    LogContextExitor ctx(log, "xmpWriteFileAndClose");
    StringBuffer target;
    trimName(path, target);
    DataBuffer fileBytes;
    const DataBuffer* source = &m_keptBytes;
    // The bytes of a loaded file are not kept, so the image is read again here and combined with
    // the items in memory.
    if (m_fromFile) {
        log.LogDataSb("xmpSourceFile", m_sourceName);
        if (!DataBufferFile::loadFileUtf8(fileBytes, m_sourceName.getString(), &log)) {
            log.LogError("Failed to open XMP source file.");
            return false;
        }
        source = &fileBytes;
    } else {
        log.LogDataSb("xmpFileType", m_sourceName);
    }
    DataBuffer out;
    // The format follows the source name, not the target path: a JPEG source written to a path
    // ending in .tif stays JPEG.
    if (!writeFrom(*source, m_sourceName, true, out, log)) return false;

    // Written beside the target and renamed over it: the old file stays
    // whole until the new one is complete.
    XString targetX, dir, base, temp;
    targetX.setFromSbUtf8(target);
    // The temporary file goes into the target's own directory, because a rename replaces a file in
    // one step only within one file system. For "/a/b.jpg" the directory is "/a/", slash included;
    // a bare name uses the current directory.
    const char* slash = strrchr(target.getString(), '/');
    if (slash) {
        StringBuffer d;
        d.appendN(target.getString(), static_cast<unsigned>(slash - target.getString() + 1));
        dir.setFromSbUtf8(d);
    } else {
        dir.setFromUtf8(".");
    }
    base.setFromUtf8("xmpwrite");
    if (!FileSys::WriteTempFile(dir, base, out.getData2(), out.getSize(), temp, &log)) return false;
    // Done before the rename, while the old target still exists to take the mode from and before
    // the new file appears under its final name.
    carryOverMode(target.getString(), temp.getUtf8());
    if (!FileSys::moveFileX(temp, targetX, log)) {
        remove(temp.getUtf8());
        return false;
    }
    return true;
}

bool XmpContainer::writeDataBuffer(DataBuffer& out, LogBase& log) {
    out.clear();
    const bool ok = writeFrom(m_keptBytes, m_sourceName, false, out, log);
    // A failed write keeps the source: the next write must not start from
    // a partial image.
    if (ok) {
        m_keptBytes.clear();
        m_keptBytes.append(out);
    }
    return ok;
}

// Ownership passes in every case: an item that the list cannot take is deleted here, so the caller
// must not touch it after the call.
void XmpContainer::appendXmpItem(_lvXmpItem* item, LogBase&) {
    if (item && !m_items.appendObject(item)) delete item;
}

bool XmpContainer::markRemoved(int index, LogBase& log) {
    LogContextExitor ctx(log, "markRemoved");
    _lvXmpItem* item = static_cast<_lvXmpItem*>(m_items.elementAt(index));
    if (!item) {
        log.LogError("No XMP at this index");
        log.LogDataLong("index", index);
        return false;
    }
    // The item is only flagged and stays in the list, so the indexes of the others do not shift
    // and get_NumXmp still counts it.
    item->m_removed = true;
    return true;
}

void XmpContainer::markAllRemoved(LogBase&) {
    for (int i = 0; i < m_items.getSize(); ++i) {
        _lvXmpItem* item = static_cast<_lvXmpItem*>(m_items.elementAt(i));
        if (item) item->m_removed = true;
    }
}

ClsXml* XmpContainer::getXmlObj(int index, LogBase& log) {
    _lvXmpItem* item = static_cast<_lvXmpItem*>(m_items.elementAt(index));
    if (!item) {
        log.LogError("No XMP at this index");
        log.LogDataLong("index", index);
        return nullptr;
    }
    // The result is not checked here; if no document could be created, getXml gives null and so
    // does this method.
    item->cacheXml(log);
    ClsXml* xml = item->getXml();
    return xml ? xml->GetSelf() : nullptr;
}
