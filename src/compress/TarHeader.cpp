/*
 * Turns a 512-byte tar block into a filled header record, and such a record into a listing
 * element. parseBlock clears the record, tests for the end block, verifies the checksum and then
 * reads numbers and texts, so a block with a wrong sum never supplies a name or size.
 * applyPaxRecords works on a header of its own and marks each field it sets in overrides;
 * mergeAfterPax must run after it, because it fills the unmarked fields from the block that
 * follows. The number codecs are static and touch no header state.
 */
#include "compress/TarHeader.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"

namespace {

// Offsets and widths of the ustar header block.
constexpr unsigned kAtName = 0, kAtNameLen = 100;
constexpr unsigned kAtMode = 100, kAtUid = 108, kAtGid = 116, kAtIdLen = 8;
constexpr unsigned kAtSize = 124, kAtMtime = 136, kAtBigLen = 12;
constexpr unsigned kAtChksum = 148;
constexpr unsigned kAtType = 156;
constexpr unsigned kAtLink = 157;
// The magic takes 6 bytes with its NUL and the version 2 more, so 257 + 6 = 263 and 263 + 2 = 265,
// where the owner name starts.
constexpr unsigned kAtMagic = 257, kAtVersion = 263;
constexpr unsigned kAtUname = 265, kAtGname = 297, kAtOwnerLen = 32;
constexpr unsigned kAtPrefix = 345, kAtPrefixLen = 155;

// A field filled to its last byte has no NUL, so the scan is bounded by n: a 100-byte name comes
// back whole. The bytes stay in the archive's charset; appendEscaped converts them for the
// listing.
std::string fieldText(const unsigned char* p, unsigned n) {
    unsigned len = 0;
    while (len < n && p[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Leading decimal digits of a pax value; false when there are none or the
// number passes 63 bits. A fraction (".5") is dropped.
bool paxNumber(const std::string& v, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    // The sign is accepted because times before 1970 are negative; applyPaxRecords refuses a
    // negative size itself.
    if (i < v.size() && v[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return false;
    uint64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        // Tested before multiplying, so n never passes 2^63 - 1. With n = 922337203685477580 a
        // next digit 7 still fits, while 8 lowers the bound to ...579 and is refused.
        if (n > (UINT64_C(0x7FFFFFFFFFFFFFFF) - static_cast<unsigned>(v[i] - '0')) / 10) return false;
        n = n * 10 + static_cast<unsigned>(v[i] - '0');
    }
    out = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
    return true;
}

// Brings raw header bytes to UTF-8 before escaping. A null or empty charset, or "utf-8" in any
// case, means that the bytes are taken as UTF-8 already.
void appendEscaped(StringBuffer& xml, const std::string& raw, const char* charset) {
    XString text;
    if (charset == nullptr || *charset == '\0' || strcasecmp(charset, "utf-8") == 0) {
        text.setFromUtf8N(raw.data(), static_cast<int>(raw.size()));
    } else {
        DataBuffer bytes;
        bytes.append(raw.data(), static_cast<uint32_t>(raw.size()));
        text.setFromDb(charset, bytes, nullptr);
    }
    xml.appendAndXmlEntityEncode(text.getUtf8(), text.getSizeUtf8());
}

// Unlike appendNameElement this does no charset conversion, and it takes the length from n, so n =
// 0 gives an empty element.
void appendElement(StringBuffer& xml, const char* tag, const char* value, unsigned n) {
    xml.append("\t\t<");
    xml.append(tag);
    xml.append(">");
    xml.appendAndXmlEntityEncode(value, n);
    xml.append("</");
    xml.append(tag);
    xml.append(">\r\n");
}

void appendNameElement(StringBuffer& xml, const char* tag, const std::string& raw, const char* charset) {
    xml.append("\t\t<");
    xml.append(tag);
    xml.append(">");
    appendEscaped(xml, raw, charset);
    xml.append("</");
    xml.append(tag);
    xml.append(">\r\n");
}

void appendNumberElement(StringBuffer& xml, const char* tag, int64_t v) {
    xml.append("\t\t<");
    xml.append(tag);
    xml.append(">");
    xml.appendInt64(v);
    xml.append("</");
    xml.append(tag);
    xml.append(">\r\n");
}

}  // namespace

// The constructor relies on this for the first values of the numeric members, which have no
// initialisers. A new field must be reset here too, or parseBlock would carry it over from the
// block before.
void TarHeader::clear() {
    name.clear();
    prefix.clear();
    fullPath.clear();
    linkname.clear();
    uname.clear();
    gname.clear();
    magic.clear();
    version.clear();
    mode = uid = gid = size = mtime = atime = ctime = 0;
    checksum = 0;
    typeflag = 0;
    isDirectory = false;
    overrides = 0;
    m_error = kParseOk;
}

uint32_t TarHeader::computeChecksum(const unsigned char* block) {
    // The checksum field counts as 8 spaces, 8 * 32 = 256, and the loop skips its real bytes. This
    // lets a writer compute the sum before it stores it.
    uint32_t sum = 8 * ' ';
    for (unsigned i = 0; i < kBlockSize; ++i) {
        if (i >= kAtChksum && i < kAtChksum + 8) continue;
        sum += block[i];
    }
    return sum;
}

bool TarHeader::readBase256(const unsigned char* p, unsigned n, int64_t& value) {
    // Bit 6 of the first byte is the sign: negative numbers are refused, as
    // no field that uses this form (sizes, ids, times) may be negative.
    if (n == 0 || (p[0] & 0x40) != 0) return false;
    // The top bit is the base-256 mark and bit 6 the sign, so the first byte adds 6 bits to the
    // value.
    uint64_t v = p[0] & 0x3F;
    for (unsigned i = 1; i < n; ++i) {
        // Shifting by 8 keeps the value within 63 bits only while v is at most 2^55 - 1. Leading
        // zero bytes pass, so a 12-byte field works as long as its number is small enough.
        if (v > (UINT64_C(0x7FFFFFFFFFFFFFFF) >> 8)) return false;
        v = (v << 8) | p[i];
    }
    value = static_cast<int64_t>(v);
    return true;
}

void TarHeader::writeBase256(uint64_t value, unsigned char* p, unsigned n) {
    // The low byte goes last: 300 in 12 bytes ends in 01 2C, after zeros and the mark 80 in the
    // first byte. Bits that do not fit in n bytes are dropped here, which is why writeNumber
    // checks the range first.
    for (unsigned i = n; i > 0; --i) {
        p[i - 1] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    p[0] |= 0x80;
}

bool TarHeader::writeNumber(uint64_t value, unsigned char* field, unsigned width, unsigned digits) {
    memset(field, 0, width);
    // Each octal digit holds 3 bits: 11 digits reach 2^33 - 1, so a size of 8589934592 goes to
    // base-256. From 22 digits on every 64-bit value fits, and testing that first avoids a shift
    // by 66.
    if (digits >= 22 || value < (UINT64_C(1) << (3 * digits))) {
        for (unsigned i = digits; i > 0; --i) {
            field[i - 1] = static_cast<unsigned char>('0' + (value & 7));
            value >>= 3;
        }
        return true;
    }
    // Base-256 keeps 8 * width - 2 bits (the mark and the sign bit).
    if (8 * width - 2 < 64 && (value >> (8 * width - 2)) != 0) return false;
    writeBase256(value, field, width);
    return true;
}

bool TarHeader::readOctal(const unsigned char* p, unsigned n, int64_t& value) {
    // The whole field is checked before a digit is read, so a stray byte after the number fails it
    // as well. A field of only NULs and spaces passes and reads as 0.
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c != 0 && c != ' ' && (c < '0' || c > '7')) return false;
    }
    unsigned i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
    uint64_t v = 0;
    // The number ends at the first byte that is not a digit. "0000644" gives 6 * 64 + 4 * 8 + 4 =
    // 420.
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v > (UINT64_C(0x7FFFFFFFFFFFFFFF) >> 3)) return false;
        v = (v << 3) | static_cast<unsigned>(p[i] - '0');
    }
    value = static_cast<int64_t>(v);
    return true;
}

bool TarHeader::readNumber(const unsigned char* p, unsigned n, int64_t& value) {
    // Octal text is plain ASCII, which never has the top bit set, so that bit tells the two forms
    // apart. The field needs at least one byte.
    if (p[0] & 0x80) return readBase256(p, n, value);
    return readOctal(p, n, value);
}

// The caller must test endOfArchive before using the header, since an end block also returns true
// but leaves the fields cleared. After a failure, fields read before the bad one keep their
// values.
bool TarHeader::parseBlock(const unsigned char* block, bool& endOfArchive, LogBase& log) {
    clear();
    endOfArchive = false;
    if (block == nullptr) {
        log.LogError("Internal error parsing TAR header.");
        return false;
    }
    // Three bytes rule out ordinary blocks without a full scan. The test must come before the
    // checksum: an all-zero block stores 0 but computes to 256, and would be refused.
    if (block[kAtName] == 0 && block[kAtType] == 0 && block[kAtSize] == 0) {
        bool allZero = true;
        for (unsigned i = 0; i < kBlockSize && allZero; ++i) allZero = block[i] == 0;
        if (allZero) {
            endOfArchive = true;
            if (log.m_verboseLogging) log.LogInfo("end-of-tar indicated by two all-zero blocks.");
            return true;
        }
    }

    int64_t storedSum = 0;
    if (!readOctal(block + kAtChksum, 8, storedSum)) {
        m_error = kBadNumber;
        return false;
    }
    checksum = static_cast<uint32_t>(storedSum);
    const uint32_t sum = computeChecksum(block);
    // Some old writers summed signed chars; accept their checksums too.
    int32_t signedSum = 8 * ' ';
    // The two sums differ by 256 for each byte above 127: 0xE9 adds 233 unsigned but -23 signed.
    // Names in plain ASCII give the same sum both ways.
    for (unsigned i = 0; i < kBlockSize; ++i) {
        if (i >= kAtChksum && i < kAtChksum + 8) continue;
        signedSum += static_cast<signed char>(block[i]);
    }
    // Compared in 64 bits, so that a negative signed sum cannot wrap round to match a stored one.
    if (storedSum != static_cast<int64_t>(sum) && storedSum != static_cast<int64_t>(signedSum)) {
        log.LogError("TAR header checksum mismatch.");
        log.LogDataInt64("storedChecksum", storedSum);
        log.LogDataUint32("computedChecksum", sum);
        m_error = kBadChecksum;
        return false;
    }

    name = fieldText(block + kAtName, kAtNameLen);
    fullPath = name;
    if (log.m_verboseLogging) log.LogData("filename", name.c_str());
    typeflag = static_cast<char>(block[kAtType]);
    isDirectory = typeflag == '5';

    // The size decides where the next header starts, so a bad one has its own error code and its
    // own message.
    if (!readNumber(block + kAtSize, kAtBigLen, size) || size < 0) {
        log.LogError("Invalid size, header is likely garbage.");
        m_error = kBadSize;
        return false;
    }
    if (log.m_verboseLogging) log.LogDataInt64("fileSize", size);
    // Ids and the time may be in base-256, the mode only in octal.
    if (!readOctal(block + kAtMode, 7, mode) || !readNumber(block + kAtUid, kAtIdLen, uid) ||
        !readNumber(block + kAtGid, kAtIdLen, gid) || !readNumber(block + kAtMtime, kAtBigLen, mtime)) {
        m_error = kBadNumber;
        return false;
    }
    linkname = fieldText(block + kAtLink, kAtNameLen);
    uname = fieldText(block + kAtUname, kAtOwnerLen);
    gname = fieldText(block + kAtGname, kAtOwnerLen);
    magic = fieldText(block + kAtMagic, 6);
    version = fieldText(block + kAtVersion, 2);
    // The prefix field is ustar's; the old GNU form keeps other data there.
    if (memcmp(block + kAtMagic, "ustar\0", 6) == 0) prefix = fieldText(block + kAtPrefix, kAtPrefixLen);
    // The prefix holds the leading directories without the joining slash: "usr/share" and
    // "doc/a.txt" give "usr/share/doc/a.txt".
    if (!prefix.empty()) fullPath = prefix + "/" + name;
    // Old archives have a NUL type flag and show a directory by a trailing slash. This needs
    // fullPath in its final form, so it comes after the prefix is joined.
    if (typeflag == 0 && size == 0 && !fullPath.empty() && fullPath.back() == '/') isDirectory = true;
    return true;
}

bool TarHeader::applyPaxRecords(const char* text, uint32_t n, LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("Parsing PAX extended header...");
    uint32_t pos = 0;
    while (pos < n) {
        // Each record is "LEN key=value\n", LEN counting the whole record.
        uint32_t i = pos;
        uint64_t len = 0;
        // The test against n stops the loop once len is too large, so a long run of digits cannot
        // overflow it.
        while (i < n && text[i] >= '0' && text[i] <= '9' && len <= n) {
            len = len * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        if (i == pos && text[pos] == '\0') break;  // zero padding after the records
        // The shortest record has a space, one byte of text and the newline after its digits,
        // hence the 3. This also keeps kvLen at 1 or more, and the test against n - pos comes
        // before the read of the last byte.
        if (i == pos || i >= n || text[i] != ' ' || len > n - pos || len < (i - pos) + 3 ||
            text[pos + len - 1] != '\n') {
            log.LogError("Malformed PAX extended header record.");
            return false;
        }
        // For "12 uid=1000\n" at pos 0, i is 2, the text starts at 3 and kvLen is 12 - 1 - 3 = 8.
        // The first '=' splits it, so a value may contain more of them.
        const char* kv = text + i + 1;
        const uint32_t kvLen = static_cast<uint32_t>(pos + len - 1 - (i + 1));
        const char* eq = static_cast<const char*>(memchr(kv, '=', kvLen));
        pos += static_cast<uint32_t>(len);
        // pos has already moved on, so a record without '=' is skipped and the loop still
        // advances.
        if (eq == nullptr) continue;
        const std::string key(kv, eq);
        const std::string value(eq + 1, kv + kvLen);
        if (log.m_verboseLogging) {
            log.LogData("paxName", key.c_str());
            log.LogData("paxValue", value.c_str());
        }
        int64_t num = 0;
        if (key == "path") {
            // A pax path is the whole path, so the name and prefix parts are emptied rather than
            // left to disagree with it.
            fullPath = value;
            name.clear();
            prefix.clear();
            overrides |= kPath;
        } else if (key == "linkpath") {
            linkname = value;
            overrides |= kLinkpath;
        } else if (key == "uname") {
            uname = value;
            overrides |= kUname;
        } else if (key == "gname") {
            gname = value;
            overrides |= kGname;
        } else if (key == "size") {
            // Fails the whole header, as a wrong size would misplace all later blocks.
            if (!paxNumber(value, num) || num < 0) {
                log.LogError("Invalid size in PAX extended header.");
                return false;
            }
            size = num;
            overrides |= kSize;
        } else if (key == "mtime" || key == "atime" || key == "ctime" || key == "uid" || key == "gid") {
            // An unreadable time or id is not fatal: its mark stays unset, so mergeAfterPax takes
            // the block's value.
            if (!paxNumber(value, num)) continue;
            if (key == "mtime") {
                mtime = num;
                overrides |= kMtime;
            } else if (key == "atime") {
                atime = num;
                overrides |= kAtime;
            } else if (key == "ctime") {
                ctime = num;
                overrides |= kCtime;
            } else if (key == "uid") {
                uid = num;
                overrides |= kUid;
            } else {
                gid = num;
                overrides |= kGid;
            }
        }
    }
    return true;
}

void TarHeader::mergeAfterLongName(const TarHeader& next) {
    typeflag = next.typeflag;
    // A NUL-flagged entry is judged by this header's own fullPath, the long one, because the path
    // in next may be cut short and lack the trailing slash.
    isDirectory =
        next.isDirectory || (next.typeflag == 0 && next.size == 0 && !fullPath.empty() && fullPath.back() == '/');
    mtime = next.mtime;
    gid = next.gid;
    uid = next.uid;
    mode = next.mode;
    size = next.size;
    uname = next.uname;
    gname = next.gname;
    magic = next.magic;
    version = next.version;
    if (linkname.empty()) linkname = next.linkname;
}

// Access and change times are not merged, as parseBlock reads none from a block; they stay as the
// records set them, or 0.
void TarHeader::mergeAfterPax(const TarHeader& next) {
    typeflag = next.typeflag;
    isDirectory = next.isDirectory;
    mode = next.mode;
    magic = next.magic;
    version = next.version;
    if (!(overrides & kMtime)) mtime = next.mtime;
    if (!(overrides & kSize)) size = next.size;
    if (!(overrides & kUid)) uid = next.uid;
    if (!(overrides & kGid)) gid = next.gid;
    if (!(overrides & kPath)) {
        fullPath = next.fullPath;
        name = next.name;
        prefix = next.prefix;
    }
    if (!(overrides & kLinkpath)) linkname = next.linkname;
    if (!(overrides & kGname)) gname = next.gname;
    if (!(overrides & kUname)) uname = next.uname;
    // Repeated here because the path or size may now come from a record, which next.isDirectory
    // did not take into account.
    if (typeflag == 0 && size == 0 && !fullPath.empty() && fullPath.back() == '/') isDirectory = true;
}

void TarHeader::appendXmlEntry(StringBuffer& xml, const char* charset, const char* extendedData,
                               uint32_t extendedLen) const {
    xml.append("\t<entry>\r\n");
    appendNameElement(xml, "filename", fullPath, charset);
    appendNameElement(xml, "name", name, charset);
    appendNameElement(xml, "prefix", prefix, charset);
    char octal[32];
    // The mode is listed twice, octal in the attribute and decimal in the body: 420 gives
    // octal="644". A 64-bit number needs at most 22 octal digits, so 32 bytes are enough.
    snprintf(octal, sizeof octal, "%llo", static_cast<unsigned long long>(mode));
    xml.append("\t\t<mode octal=\"");
    xml.append(octal);
    xml.append("\">");
    xml.appendInt64(mode);
    xml.append("</mode>\r\n");
    appendNumberElement(xml, "uid", uid);
    appendNumberElement(xml, "gid", gid);
    appendNumberElement(xml, "size", size);
    appendElement(xml, "magic", magic.c_str(), static_cast<unsigned>(magic.size()));
    appendElement(xml, "version", version.c_str(), static_cast<unsigned>(version.size()));
    const char flag[2] = {typeflag, 0};
    // A NUL type flag is written as an empty element, by passing length 0.
    appendElement(xml, "typeFlag", flag, typeflag ? 1 : 0);
    LumvekSysTime t;
    t.fromUnixTime64(false, mtime);
    t.toLocalSysTime();
    StringBuffer date;
    t.getRfc822String(date);
    xml.append("\t\t<mtime t=\"");
    xml.appendInt64(mtime);
    xml.append("\">");
    xml.appendAndXmlEntityEncode(date.getString(), date.getSize());
    xml.append("</mtime>\r\n");
    if (!linkname.empty()) appendNameElement(xml, "linkname", linkname, charset);
    if (!uname.empty()) appendNameElement(xml, "uname", uname, charset);
    if (!gname.empty()) appendNameElement(xml, "gname", gname, charset);
    if (extendedData != nullptr && (typeflag == 'L' || typeflag == 'x')) {
        // The data need not end in a NUL, so extendedLen bounds the scan.
        uint32_t n = 0;
        while (n < extendedLen && extendedData[n] != 0) ++n;
        appendNameElement(xml, typeflag == 'L' ? "longFilename" : "extendedHeader", std::string(extendedData, n),
                          charset);
    }
    xml.append("\t</entry>\r\n");
}
