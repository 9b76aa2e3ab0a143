// StringBuffer's file operations: loading a whole file into the text (with
// its byte-order mark normalised), and saving or appending the text.
#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"

namespace {

void logNumber(LogBase& log, const char* name, unsigned long long v) {
    StringBuffer text;
    text.appendInt64((long long)v);
    log.LogData(name, text.getString());
}

}  // namespace

bool StringBuffer::loadFromFile(XString& path, LogBase* logp) {
    LogNull quiet;
    LogBase& log = logp ? *logp : quiet;
    const lvPlatformHooks* h = lvplatform::hooks(log);
    std::unique_ptr<lvReadFile> file = h ? h->openForRead(path, logp) : nullptr;
    if (!file) return false;

    const int64_t fullSize = file->size(logp);
    const uint32_t size = fullSize < 0 || fullSize >= 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)fullSize;
    if (size == 0) return true;
    if (size == 0xFFFFFFFFu) {
        log.LogData("filename", path.getAnsi());
        log.LogError("Failed to get file size when loading string from file");
        return false;
    }
    const unsigned start = m_length;
    if ((uint64_t)size + 4 >= UINT32_MAX || !expectNumBytes(size + 4)) {
        log.LogError("Out of memory reading file into string m_buffer");
        logNumber(log, "fileSize", size);
        return false;
    }
    // Straight into the text's own storage; the terminator is rewritten below.
    uint32_t numRead = 0;
    bool eof = false;
    if (!file->read(reinterpret_cast<unsigned char*>(m_str) + start, size, numRead, eof, logp)) {
        setLength(start);
        log.LogData("filename", path.getAnsi());
        log.LogError("Failed to read data from file");
        return false;
    }
    if (numRead != size) {
        setLength(start);
        logNumber(log, "filesize", size);
        logNumber(log, "bytes_received", numRead);
        log.LogData("filename", path.getAnsi());
        log.LogError("Failed to read the entire file (3)");
        return false;
    }
    setLength(start + size);

    // The mark of the file's own bytes decides; text already held is kept.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_str + start);
    const bool utf16le = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    const bool utf16be = size >= 2 && p[0] == 0xFE && p[1] == 0xFF;
    if (utf16le || utf16be) {
        DataBuffer utf8;
        lvtext::convertQuietly(utf16le ? 1200 : 1201, 65001, p, size, utf8);
        setLength(start);
        return append(utf8);
    }
    if (size > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) removeChunk(start, 3);
    return true;
}

bool StringBuffer::loadFromFileAnsi(const char* path, LogBase& log) {
    XString xs;
    xs.setFromAnsi(path);
    return loadFromFile(xs, &log);
}

StringBuffer* StringBuffer::createFromFile(XString& path, LogBase& log) {
    XString local;
    XString* use = &path;
    if (path.beginsWithUtf8("file:///", true)) {
        // "file:///C|/dir" names C:/dir; "file:///tmp/x" names /tmp/x.
        const char* rest = path.getUtf8() + 8;
        const bool drive = ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z') && (rest[1] == ':' || rest[1] == '|');
        local.setFromUtf8(drive ? rest : rest - 1);
        local.replaceChar('|', ':');
        use = &local;
    }
    const lvPlatformHooks* h = lvplatform::hooks(log);
    if (!h) return nullptr;
    bool ok = false;
    const int64_t size = h->fileSize(use->getUtf8(), nullptr, ok);
    if (!ok) return nullptr;  // a missing file is no error here
    if (size < 0 || (uint64_t)size + 200 > UINT32_MAX) {
        log.LogError("File too large to hold in memory");
        return nullptr;
    }
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (!sb) {
        log.LogError("File too large to hold in memory.");
        return nullptr;
    }
    if (!sb->loadFromFile(*use, &log)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createFromFileUtf8(const char* path, LogBase& log) {
    XString xs(path);
    return createFromFile(xs, log);
}

bool StringBuffer::equalsFileContents(const char* path) const {
    const lvPlatformHooks* h = lvplatform::hooks();
    bool ok = false;
    const int64_t size = h ? h->fileSize(path, nullptr, ok) : 0;
    if (!ok || size != (int64_t)m_length) return false;
    XString xs(path);
    StringBuffer file;
    return file.loadFromFile(xs, nullptr) && file.m_length == m_length && memcmp(file.m_str, m_str, m_length) == 0;
}

bool StringBuffer::saveToFileUtf8(const char* path, LogBase& log) const {
    const lvPlatformHooks* h = lvplatform::hooks(log);
    return h && h->writeFile(path, reinterpret_cast<const unsigned char*>(m_str), m_length, log);
}

bool StringBuffer::appendToFileUtf8(const char* path, LogBase& log) const {
    const lvPlatformHooks* h = lvplatform::hooks(log);
    XString xs(path);
    return h && h->appendFile(xs, reinterpret_cast<const unsigned char*>(m_str), m_length, log);
}
