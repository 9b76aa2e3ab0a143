// One tar header block (POSIX ustar, with the GNU and pax extensions): the
// 512-byte layout, its number encodings (octal text and base-256), the
// checksum, GNU long-name ("L") and pax ("x") extended entries, and the
// record that holds one parsed header.
#pragma once

#include <cstdint>
#include <string>

class LogBase;
class StringBuffer;

class TarHeader {
public:
    static constexpr unsigned kBlockSize = 512;
    // Largest data of an "L" or "x" entry that a reader accepts: real ones
    // are a path or a few records, never megabytes.
    static constexpr int64_t kMaxExtendedSize = 100000;

    // Marks of the fields a pax record set.
    enum Override : uint32_t {
        kAtime = 0x1,
        kCtime = 0x8,
        kGid = 0x10,
        kGname = 0x20,
        kLinkpath = 0x40,
        kMtime = 0x80,
        kPath = 0x100,
        kSize = 0x200,
        kUid = 0x400,
        kUname = 0x800
    };

    TarHeader() { clear(); }
    virtual ~TarHeader() {}

    void clear();

    // Why the last parse failed, for the caller's message.
    enum ParseError { kParseOk = 0, kBadNumber, kBadSize, kBadChecksum };

    // Parses one block into the header (cleared first). An all-zero block
    // sets endOfArchive and succeeds. The checksum is verified: a block whose
    // stored sum matches neither the unsigned nor the signed sum is refused.
    bool parseBlock(const unsigned char* block, bool& endOfArchive, LogBase& log);
    ParseError lastError() const { return m_error; }

    // Applies pax records (RFC-less "LEN key=value\n" lines) to the header.
    // Lengths are checked against the text; a malformed record fails.
    bool applyPaxRecords(const char* text, uint32_t n, LogBase& log);

    // The header that follows a "L" entry: keep the long path (and its link
    // name when it had one), take the rest from next.
    void mergeAfterLongName(const TarHeader& next);
    // The header that follows an "x" entry: keep what records set.
    void mergeAfterPax(const TarHeader& next);

    // Appends the listing element of the header.
    void appendXmlEntry(StringBuffer& xml, const char* charset, const char* extendedData, uint32_t extendedLen) const;

    bool isExtended() const { return typeflag == 'L' || typeflag == 'x'; }
    bool isLink() const { return typeflag == '1' || typeflag == '2'; }

    // ---- Fields ----
    std::string name;
    std::string prefix;
    std::string fullPath;
    std::string linkname;
    std::string uname;
    std::string gname;
    std::string magic;
    std::string version;
    int64_t mode;
    int64_t uid;
    int64_t gid;
    int64_t size;
    int64_t mtime;
    int64_t atime;
    int64_t ctime;
    uint32_t checksum;
    char typeflag;
    bool isDirectory;
    uint32_t overrides;

    // ---- Field codecs, shared with the writer ----
    // The sum of the block with the checksum field counted as spaces.
    static uint32_t computeChecksum(const unsigned char* block);
    // Big-endian two's complement from the low 7 bits of p[0] on; false when
    // the value does not fit a signed 64-bit number.
    static bool readBase256(const unsigned char* p, unsigned n, int64_t& value);
    // Writes value (0 or more) into n bytes with the base-256 mark.
    static void writeBase256(uint64_t value, unsigned char* p, unsigned n);
    // Octal digits (digits of the field, the rest NUL) when value fits in
    // digits octal digits; otherwise base-256 over the whole width. False
    // when neither fits.
    static bool writeNumber(uint64_t value, unsigned char* field, unsigned width, unsigned digits);
    // The field's octal number; false when a byte of the field is not NUL,
    // space or an octal digit, or the number passes 63 bits.
    static bool readOctal(const unsigned char* p, unsigned n, int64_t& value);
    // Octal or base-256, as the first byte says.
    static bool readNumber(const unsigned char* p, unsigned n, int64_t& value);

private:
    ParseError m_error;
};
