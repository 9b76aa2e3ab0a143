#include "files/ShortcutReader.h"

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "files/ClsFileAccess.h"
#include "platform/FileSys.h"

namespace {

constexpr uint32_t kHeaderSize = 76;
constexpr uint32_t kHasIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
// Without it the strings are single-byte text in the system code page.
constexpr uint32_t kIsUnicode = 0x80;
constexpr int64_t kLargestCheckedShortcut = 100000;
constexpr int kMostExtraBlocks = 500;

// The string fields in file order: the flag bit that announces each and
// the step numbers of its count and of its text.
struct StringField {
    uint32_t flag;
    XString _lvShortcutInfo::*field;
    int countStep;
};
constexpr StringField kStrings[] = {
    {0x04, &_lvShortcutInfo::name, 16},         {0x08, &_lvShortcutInfo::relativePath, 18},
    {0x10, &_lvShortcutInfo::workingDir, 20},   {0x20, &_lvShortcutInfo::arguments, 22},
    {0x40, &_lvShortcutInfo::iconLocation, 24},
};

// A little-endian reader whose skips may pass the end: the next read then
// fails, as a shortened file does.
class Cursor {
public:
    Cursor(const unsigned char* data, size_t size) : m_data(data), m_size(size), m_pos(0) {}

    bool take(size_t n, const unsigned char*& out) {
        if (m_pos > m_size || m_size - m_pos < n) return false;
        out = m_data + m_pos;
        m_pos += n;
        return true;
    }
    bool readU16(uint32_t& v) {
        const unsigned char* p = nullptr;
        if (!take(2, p)) return false;
        v = p[0] | (static_cast<uint32_t>(p[1]) << 8);
        return true;
    }
    bool readU32(uint32_t& v) {
        const unsigned char* p = nullptr;
        if (!take(4, p)) return false;
        v = p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
            (static_cast<uint32_t>(p[3]) << 24);
        return true;
    }
    void skip(size_t n) { m_pos = n > SIZE_MAX - m_pos ? SIZE_MAX : m_pos + n; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos;
};

bool fail(int step, int& failPoint) {
    failPoint = step;
    return false;
}

// Reads a field the walk keeps nothing of: taken when the full form reads
// it (so a short file fails right there), skipped by the check.
bool passOver(Cursor& c, size_t n, bool full, int step, int& failPoint) {
    if (!full) {
        c.skip(n);
        return true;
    }
    const unsigned char* p = nullptr;
    return c.take(n, p) || fail(step, failPoint);
}

bool walkIdList(Cursor& c, bool full, int& failPoint) {
    uint32_t remaining = 0;
    if (!c.readU16(remaining)) return fail(12, failPoint);
    while (remaining > 1) {
        uint32_t itemSize = 0;
        if (!c.readU16(itemSize)) return fail(13, failPoint);
        if (itemSize == 0) break;
        // An item cannot be shorter than its own size field; taking one would
        // move the walk backwards or nowhere.
        if (itemSize < 2) return fail(13, failPoint);
        if (!passOver(c, itemSize - 2, full, 14, failPoint)) return false;
        remaining = itemSize > remaining ? 0 : remaining - itemSize;
    }
    return true;
}

bool walkExtraData(Cursor& c, int& failPoint) {
    for (int i = 0; i < kMostExtraBlocks; ++i) {
        uint32_t blockSize = 0;
        if (!c.readU32(blockSize)) return fail(13, failPoint);
        if (blockSize == 0) return true;
        if (blockSize < 4) return fail(13, failPoint);
        c.skip(blockSize - 4);
    }
    return true;
}

void shortcutPath(XString& path, XString& out) {
    StringBuffer utf8(path.getUtf8());
    utf8.trimRight2();
    out.setFromSbUtf8(utf8);
    if (!out.endsWithUtf8(".lnk", false)) out.appendUtf8(".lnk");
}

bool walkFile(DataBuffer& data, _lvShortcutInfo* info, LogBase& log) {
    int failPoint = 0;
    const bool ok = walkShortcut(data.getData2(), data.getSize(), info, failPoint);
    if (failPoint != 0) log.LogDataLong("failPoint", failPoint);
    return ok;
}

}  // namespace

bool walkShortcut(const unsigned char* data, size_t size, _lvShortcutInfo* info, int& failPoint) {
    failPoint = 0;
    const bool full = info != nullptr;
    Cursor c(data, size);

    uint32_t headerSize = 0;
    if (!c.readU32(headerSize)) return fail(1, failPoint);
    if (!full && headerSize != kHeaderSize) return false;
    if (!passOver(c, 16, full, 2, failPoint)) return false;
    uint32_t flags = 0;
    if (!c.readU32(flags)) return fail(3, failPoint);
    // FileAttributes, the three times, FileSize, IconIndex, ShowCommand and
    // HotKey, then the reserved ten bytes.
    static const struct {
        size_t size;
        int step;
    } kFixed[] = {{4, 4}, {8, 5}, {8, 6}, {8, 7}, {4, 8}, {4, 9}, {4, 10}, {2, 11}};
    for (const auto& f : kFixed) {
        if (!passOver(c, f.size, full, f.step, failPoint)) return false;
    }
    c.skip(10);

    if ((flags & kHasIdList) && !walkIdList(c, full, failPoint)) return false;
    if (flags & kHasLinkInfo) {
        uint32_t linkInfoSize = 0;
        if (!c.readU32(linkInfoSize) || linkInfoSize < 4) return fail(15, failPoint);
        c.skip(linkInfoSize - 4);
    }
    for (const StringField& s : kStrings) {
        if (!(flags & s.flag)) continue;
        uint32_t count = 0;
        if (!c.readU16(count)) return fail(s.countStep, failPoint);
        const bool unicode = (flags & kIsUnicode) != 0;
        const size_t length = unicode ? 2 * static_cast<size_t>(count) : count;
        if (!full) {
            c.skip(length);
            continue;
        }
        const unsigned char* text = nullptr;
        if (!c.take(length, text)) return fail(s.countStep + 1, failPoint);
        XString& field = info->*s.field;
        field.clear();
        if (unicode) {
            field.appendUtf16N_le(text, count);
        } else {
            field.appendAnsiN(reinterpret_cast<const char*>(text), count);
        }
    }
    return walkExtraData(c, failPoint);
}

bool ClsFileAccess::parseableShortcut(XString& path, LogBase& log) {
    XString lnk;
    shortcutPath(path, lnk);
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(lnk, nullptr, ok);
    if (!ok || size > kLargestCheckedShortcut) return false;
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, lnk, log)) return false;
    return walkFile(data, nullptr, log);
}

bool ClsFileAccess::readShortcut(XString& path, _lvShortcutInfo& info, LogBase& log) {
    XString lnk;
    shortcutPath(path, lnk);
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, lnk, log)) return false;
    return walkFile(data, &info, log);
}
