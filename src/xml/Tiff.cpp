/*
 * Loads XMP packets from a TIFF held in memory and rewrites such a file with changed packets.
 * Loading follows the chain of directories and appends items for their XMP entries. Writing
 * rebuilds the file: for each directory, Writer reserves the table, appends the data its entries
 * refer to, then the strips, then an Exif and a GPS directory if present, and fills in offsets
 * once positions are known. Source does the bounds-checked reads and Output the appends and
 * patches, both in the source's byte order, so data can be copied as raw bytes. A failed write can
 * leave partial output behind.
 */
#include "xml/Tiff.h"

#include <cstring>
#include <set>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "xml/XmpItem.h"

namespace {

// One directory entry as read, plus what assignPackets() decides about it. raw is kept beside
// value because a short inline value is not a 32-bit number: a SHORT of 1 in a big-endian file is
// stored as 00 01 00 00, which value reads as 65536.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;                   // the value field read as a number
    unsigned char raw[4] = {0, 0, 0, 0};  // the value field's bytes as stored
    uint64_t srcPos = 0;                  // where the entry is in the source; 0 when added
    _lvXmpItem* item = nullptr;           // the packet that replaces an XMP entry's data
    bool skip = false;                    // an XMP entry with no packet left
};

// Offset-bearing tags whose data the writer cannot carry over: free
// offsets, tile offsets, sub-directories, JPEG interchange data and the
// Interoperability directory.
bool isUnrelocatable(uint16_t tag) { return tag == 288 || tag == 324 || tag == 330 || tag == 513 || tag == 40965; }

// Positional reads of the source in its byte order, bounds-checked in 64
// bits.
class Source {
public:
    Source(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    // Comparing n with m_size - offset avoids the sum offset + n, which could wrap. An offset
    // equal to m_size passes only with n = 0.
    bool has(uint64_t offset, uint64_t n) const { return offset <= m_size && n <= m_size - offset; }
    bool u16(uint64_t offset, uint16_t& v) const {
        if (!has(offset, 2)) return false;
        const unsigned char* p = m_data + offset;
        v = m_littleEndian ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : static_cast<uint16_t>((p[0] << 8) | p[1]);
        return true;
    }
    bool u32(uint64_t offset, uint32_t& v) const {
        if (!has(offset, 4)) return false;
        const unsigned char* p = m_data + offset;
        v = m_littleEndian ? (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                           : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
        return true;
    }
    // Makes no check of its own, so has() must have accepted the range first.
    const unsigned char* at(uint64_t offset) const { return m_data + offset; }
    size_t size() const { return m_size; }

    // The header: byte order and 42.
    bool readHeader(LogBase& log) {
        if (m_size < 1) return fail("Failed to input 1st byte of TIFF file", log);
        if (m_size < 2) return fail("Failed to input 2nd byte of TIFF file", log);
        // The order has to be set before the 42 is read: the bytes 2A 00 are 42 in little-endian
        // order but 10752 in big-endian. A first byte other than 'I' selects big-endian.
        m_littleEndian = m_data[0] == 'I';
        uint16_t magic = 0;
        if (!u16(2, magic)) return fail("Failed to input 2nd word of TIFF file", log);
        if (magic != 42) return fail("Invalid TIFF file.  Did not find 42.", log);
        return true;
    }
    bool littleEndian() const { return m_littleEndian; }

    // The value field of an entry as the 4 bytes it holds in the file.
    static void valueBytes(uint32_t value, bool littleEndian, unsigned char out[4]) {
        // The value 8 becomes 08 00 00 00 in little-endian order and 00 00 00 08 in big-endian.
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned char>(littleEndian ? value >> (8 * i) : value >> (24 - 8 * i));
    }

    static bool fail(const char* message, LogBase& log) {
        log.LogError(message);
        return false;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    bool m_littleEndian = true;
};

// Widened before multiplying, since 8 bytes times a 32-bit count does not fit in 32 bits.
uint64_t dataSize(const Entry& e) { return uint64_t(_lvTiff::getFieldSize(e.type)) * e.count; }

// The entries of the directory at offset; false with the reason logged.
bool readEntries(const Source& src, uint64_t offset, std::vector<Entry>& entries, uint32_t& next, LogBase& log) {
    // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next
    // directory. With 10 entries that offset sits 2 + 120 = 122 bytes from the start.
    uint16_t n = 0;
    if (!src.u16(offset, n)) return Source::fail("Failed to read num entries in IFD", log);
    log.LogDataLong("numIfdEntries", n);
    entries.assign(n, Entry());
    uint64_t pos = offset + 2;
    for (Entry& e : entries) {
        if (!src.u16(pos, e.tag)) return Source::fail("Failed to read tag in IFD", log);
        if (!src.u16(pos + 2, e.type)) return Source::fail("Failed to field type in IFD", log);
        if (!src.u32(pos + 4, e.count)) return Source::fail("Failed to count in IFD", log);
        if (!src.u32(pos + 8, e.value)) return Source::fail("Failed to offset in IFD", log);
        memcpy(e.raw, src.at(pos + 8), 4);
        e.srcPos = pos;
        if (log.m_verboseLogging) {
            LogContextExitor ctx(log, "ifdEntry");
            log.LogDataLong("tag", e.tag);
            log.LogDataLong("fieldType", e.type);
            log.LogDataLong("count", static_cast<int32_t>(e.count));
            log.LogHex("offset_hex", e.value);
        }
        pos += 12;
    }
    // For an empty directory next keeps the caller's value, so callers set it to 0 beforehand.
    if (n && !src.u32(pos, next)) return Source::fail("Failed to input next IFD offset", log);
    return true;
}

// Where an entry's data sits in the source: inline in the value field (the
// entry's own position) or at its offset, checked against the source.
bool entryData(const Source& src, const Entry& e, uint64_t& at, LogBase& log) {
    const uint64_t n = dataSize(e);
    // Two SHORT values take 4 bytes and sit in the value field, 8 bytes into the entry. Three take
    // 6 bytes, so the value field holds their offset instead.
    at = n <= 4 ? e.srcPos + 8 : e.value;
    if (!src.has(at, n)) {
        log.LogError("TIFF entry data runs past the end of the file.");
        log.LogDataLong("tag", e.tag);
        return false;
    }
    return true;
}

// Values of a SHORT or LONG array entry (strip offsets and byte counts).
bool readNumbers(const Source& src, const Entry& e, std::vector<uint32_t>& out, LogBase& log) {
    if (e.type != 3 && e.type != 4) {
        log.LogError("Strip offsets and byte counts must be SHORT or LONG values.");
        return false;
    }
    uint64_t at = 0;
    if (!entryData(src, e, at, log)) return false;
    // entryData() has confirmed that the source holds all the values. That ties the allocation to
    // the file's size and lets the loop ignore the results of the reads.
    out.resize(e.count);
    for (uint32_t i = 0; i < e.count; ++i) {
        if (e.type == 3) {
            uint16_t v = 0;
            src.u16(at + 2ull * i, v);
            out[i] = v;
        } else {
            src.u32(at + 4ull * i, out[i]);
        }
    }
    return true;
}

// The output being built, with patches in the file's byte order.
class Output {
public:
    // Positions are counted from the size out has now, so the offsets written into the file stay
    // right when out already holds other bytes.
    Output(DataBuffer& out, bool littleEndian, uint64_t cap)
        : m_out(out), m_base(out.getSize()), m_le(littleEndian), m_cap(cap) {}

    uint64_t pos() const { return m_out.getSize() - m_base; }
    bool append(const void* p, uint64_t n, LogBase& log) {
        // Testing n against the cap first keeps m_cap - n from wrapping. With the 32-bit cap that
        // writeTiff() passes, it also means the cast of n below loses nothing.
        if (n > m_cap || pos() > m_cap - n) {
            log.LogError("The rewritten TIFF file grows past its limit.");
            return false;
        }
        return m_out.append(p, static_cast<uint32_t>(n));
    }
    bool zeros(uint64_t n, LogBase& log) {
        if (n > m_cap || pos() > m_cap - n) {
            log.LogError("The rewritten TIFF file grows past its limit.");
            return false;
        }
        // The bytes are cleared before they are added to the size, so reserved space reads as 0
        // until it is patched. A next-directory field that is never patched therefore ends the
        // chain.
        unsigned char* p = m_out.getAppendPtr(static_cast<uint32_t>(n));
        if (!p) return false;
        memset(p, 0, static_cast<size_t>(n));
        m_out.addToSize(static_cast<uint32_t>(n));
        return true;
    }
    // TIFF places directories and entry data on even offsets. At most one zero byte is added, for
    // instance to get from 135 to 136.
    bool padEven(LogBase& log) { return (pos() & 1) == 0 || zeros(1, log); }
    bool u16(uint16_t v, LogBase& log) {
        unsigned char b[2] = {static_cast<unsigned char>(m_le ? v : v >> 8),
                              static_cast<unsigned char>(m_le ? v >> 8 : v)};
        return append(b, 2, log);
    }
    bool u32(uint32_t v, LogBase& log) {
        unsigned char b[4];
        Source::valueBytes(v, m_le, b);
        return append(b, 4, log);
    }
    // Overwrites bytes without a bounds check, so at must lie in space that append() or zeros()
    // has already added. The data pointer is fetched on each call instead of being kept across
    // appends, which could move the buffer.
    void put16(uint64_t at, uint16_t v) {
        unsigned char* p = m_out.getData2() + m_base + at;
        p[0] = static_cast<unsigned char>(m_le ? v : v >> 8);
        p[1] = static_cast<unsigned char>(m_le ? v >> 8 : v);
    }
    void put32(uint64_t at, uint32_t v) { Source::valueBytes(v, m_le, m_out.getData2() + m_base + at); }
    void putBytes(uint64_t at, const unsigned char* b, unsigned n) { memcpy(m_out.getData2() + m_base + at, b, n); }
    // Offsets in the file are 32 bits.
    bool offset32(uint64_t at, uint32_t& v, LogBase& log) const {
        if (at > 0xFFFFFFFFull) {
            log.LogError("The rewritten TIFF file would pass 4 GB.");
            return false;
        }
        v = static_cast<uint32_t>(at);
        return true;
    }

private:
    DataBuffer& m_out;
    uint32_t m_base;
    bool m_le;
    uint64_t m_cap;
};

// p moves past the returned item, so an item is handed out once. Removed items are passed over,
// not paired: with item 0 removed, the first XMP entry gets item 1. This differs from writeJpeg(),
// where a removed item uses up its packet.
_lvXmpItem* nextLiveItem(ExtPtrArray& items, int& p) {
    while (p < items.getSize()) {
        _lvXmpItem* item = static_cast<_lvXmpItem*>(items.elementAt(p++));
        if (item && !item->m_removed) return item;
    }
    return nullptr;
}

// Renders the item's document, when it has one, into the packet an entry
// will carry; false when its edits cannot be rendered.
bool renderPacket(_lvXmpItem& item, LogBase& log) { return !item.m_xml || item.renderToXmpPacket(log); }

// Carries the state shared by the directories of one output file: the position in the item list,
// the copy budget and the offsets visited. Directories must be written in chain order, because the
// items are handed out in that order.
class Writer {
public:
    Writer(const Source& src, Output& out, ExtPtrArray& items, LogBase& log)
        : m_src(src), m_out(out), m_items(items), m_log(log) {}

    // The source directory at srcOffset, written at the output's end. next
    // receives the source's next directory (0 for the last); nextField is
    // where the output's next-directory offset goes.
    bool writeIfd(uint32_t srcOffset, uint32_t& next, uint64_t& nextField) {
        LogContextExitor ctx(m_log, "readWriteIfd");
        // The caller makes this position even and points the header or the previous directory at
        // it.
        const uint64_t start = m_out.pos();
        m_log.LogDataLong("curOutputIfdLoc", static_cast<int32_t>(start));
        std::vector<Entry> entries;
        if (!readEntries(m_src, srcOffset, entries, next, m_log)) return false;
        if (entries.empty()) return Source::fail("A TIFF directory without entries cannot be rewritten.", m_log);
        m_log.LogDataLong("nextSrcIfdOffset", static_cast<int32_t>(next));
        for (const Entry& e : entries)
            if (isUnrelocatable(e.tag)) {
                m_log.LogError("The TIFF file holds data that cannot be relocated.");
                m_log.LogDataLong("tag", e.tag);
                return false;
            }
        // Has to run before the table is sized, since it marks entries to skip and inserts new
        // ones. The vector does not change afterwards, which lets strips and counts point into it.
        if (!assignPackets(entries, next == 0)) return false;

        size_t numOut = 0;
        for (const Entry& e : entries) numOut += e.skip ? 0 : 1;
        m_log.LogDataLong("numOutputEntries", static_cast<int32_t>(numOut));
        // The count field is 16 bits wide. A source directory cannot pass that by itself, but
        // added packets can.
        if (numOut > 0xFFFF) return Source::fail("Too many entries for one TIFF directory.", m_log);
        // The directory, then its data area.
        if (!m_out.zeros(2 + 12 * uint64_t(numOut) + 4, m_log) || !m_out.padEven(m_log)) return false;
        // The table was reserved as zeros because its offsets are known only once the data is
        // appended. With 10 entries it takes 2 + 120 + 4 = 126 bytes, so the data of a first
        // directory at 8 starts at 134.
        m_out.put16(start, static_cast<uint16_t>(numOut));
        const Entry* strips = nullptr;
        const Entry* counts = nullptr;
        uint64_t stripField = 0, exifField = 0, gpsField = 0;
        uint64_t field = start + 2;
        for (Entry& e : entries) {
            if (e.skip) continue;
            uint16_t type = e.type;
            uint32_t count = e.count;
            uint32_t value = 0;
            const unsigned char* raw = e.raw;
            unsigned char packetRaw[4] = {0, 0, 0, 0};
            if (e.item) {
                const StringBuffer& packet = e.item->m_packet;
                // One byte per value whatever type the source gave it.
                if (_lvTiff::getFieldSize(type) != 1) type = 7;
                count = packet.getSize();
                // Data of up to 4 bytes belongs in the value field itself, and packetRaw pads it
                // with zeros. A longer packet goes to the data area and value receives its offset.
                if (count <= 4) {
                    memcpy(packetRaw, packet.getString(), count);
                    raw = packetRaw;
                } else if (!placeData(packet.getString(), count, value)) {
                    return false;
                }
            } else if (e.tag == _lvTiff::kTagStripOffsets) {
                // LONG values, filled in once the strips have moved.
                uint64_t at = 0;
                // Checked before space is reserved, so an entry with a huge false count fails here
                // instead of claiming 4 output bytes per strip.
                if (!entryData(m_src, e, at, m_log)) return false;
                strips = &e;
                // A SHORT could not hold a strip offset above 65535, so the entry becomes LONG
                // whatever the source used.
                type = 4;
                // A single offset fits the value field, so stripField is that field. More offsets
                // need an array in the data area: 3 strips reserve 12 zero bytes, and stripField
                // is where they start.
                if (count <= 1) {
                    stripField = field + 8;
                    raw = nullptr;
                } else {
                    if (!m_out.padEven(m_log) || !m_out.offset32(m_out.pos(), value, m_log)) return false;
                    stripField = m_out.pos();
                    if (!m_out.zeros(4ull * count, m_log)) return false;
                }
            } else {
                if (e.tag == _lvTiff::kTagStripByteCounts) counts = &e;
                // Remembers where the new offset belongs. The entry is first written with its
                // source offset, which copySubIfd() replaces later. A value of 0 is not followed.
                if (e.tag == _lvTiff::kTagExifIfd && e.value) exifField = field + 8;
                if (e.tag == _lvTiff::kTagGpsIfd && e.value) gpsField = field + 8;
                uint64_t at = 0;
                if (!entryData(m_src, e, at, m_log)) return false;
                const uint64_t n = dataSize(e);
                if (n > 4 && !copyData(at, n, value)) return false;
            }
            // For a packet, count is its length in bytes; other entries go by dataSize(). Strip
            // offsets are left out because their source bytes would be stale in the output; they
            // get value instead, which is 0 for a single strip or the offset of the array.
            const bool inlineValue = !e.item ? (e.tag != _lvTiff::kTagStripOffsets && dataSize(e) <= 4) : count <= 4;
            m_out.put16(field, e.tag);
            m_out.put16(field + 2, type);
            m_out.put32(field + 4, count);
            if (inlineValue && raw)
                m_out.putBytes(field + 8, raw, 4);
            else
                m_out.put32(field + 8, value);
            field += 12;
        }
        // This is the 4-byte field behind the last entry. It stays 0 unless the caller links
        // another directory.
        nextField = field;
        // Must follow the loop: byte counts may come after the strip offsets, and the loop writes
        // 0 into the field of a single strip, which would undo the patch.
        if (!copyStrips(strips, counts, stripField)) return false;
        if (exifField && !copySubIfd(entries, _lvTiff::kTagExifIfd, exifField)) return false;
        if (gpsField && !copySubIfd(entries, _lvTiff::kTagGpsIfd, gpsField)) return false;
        return true;
    }

private:
    // Pairs the directory's XMP entries with the next live items; the last
    // directory also takes every item left, as new entries in tag order.
    bool assignPackets(std::vector<Entry>& entries, bool last) {
        for (Entry& e : entries) {
            if (e.tag != _lvTiff::kTagXmp) continue;
            e.item = nextLiveItem(m_items, m_itemPos);
            if (e.item && !renderPacket(*e.item, m_log))
                return Source::fail("The edited XMP packet cannot be written.", m_log);
            // Only this entry is left out of the output; the rest of the directory is still
            // written.
            if (!e.item || e.item->m_packet.getSize() == 0) {
                m_log.LogInfo("This IFD will be skipped because the XMP no longer exists.");
                e.item = nullptr;
                e.skip = true;
            }
        }
        // Leftover items wait for the last directory, because a later directory may still have XMP
        // entries that need them.
        if (!last) return true;
        int added = 0;
        while (_lvXmpItem* item = nextLiveItem(m_items, m_itemPos)) {
            if (!renderPacket(*item, m_log)) return Source::fail("The edited XMP packet cannot be written.", m_log);
            if (item->m_packet.getSize() == 0) continue;
            if (++added > _lvTiff::kMaxXmpPerIfd)
                return Source::fail("Too many XMP packets to add to one directory.", m_log);
            // count and srcPos stay 0. writeIfd() handles an entry with an item by the packet's
            // own length and does not read the source for it.
            Entry e;
            e.tag = _lvTiff::kTagXmp;
            e.type = 1;
            e.item = item;
            // TIFF entries are sorted by tag. Stepping past equal tags puts the new entry behind
            // existing XMP entries, so added packets keep their item order.
            size_t at = 0;
            while (at < entries.size() && entries[at].tag <= e.tag) ++at;
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), e);
        }
        m_log.LogDataLong("numExtraXmp", added);
        return true;
    }

    // Appends data at an even offset; value receives the offset.
    bool placeData(const void* data, uint64_t n, uint32_t& value) {
        // Padding comes first because value must be the position at which the data really starts.
        return m_out.padEven(m_log) && m_out.offset32(m_out.pos(), value, m_log) && m_out.append(data, n, m_log);
    }

    // Source bytes are copied once per reference; the budget stops a file
    // whose entries all point at one large block from multiplying it.
    bool copyData(uint64_t at, uint64_t n, uint32_t& value) {
        // The budget is shared by the strips and entry data of all directories, Exif and GPS
        // included. A source of 1,000,000 bytes allows 2,065,536 bytes to be copied. Packets go
        // straight to placeData() and are not charged.
        if (n > m_copyBudget) {
            m_log.LogError("The TIFF entries refer to more data than the file holds.");
            return false;
        }
        m_copyBudget -= n;
        return placeData(m_src.at(at), n, value);
    }

    // Copies each strip after the directory's data and writes the new
    // offsets; a file whose offsets and byte counts do not pair up fails.
    bool copyStrips(const Entry* strips, const Entry* counts, uint64_t stripField) {
        // A directory with neither entry has no strips to move, which is not an error.
        if (!strips && !counts) return true;
        std::vector<uint32_t> offsets, sizes;
        if (!strips || !counts || !readNumbers(m_src, *strips, offsets, m_log) ||
            !readNumbers(m_src, *counts, sizes, m_log) || offsets.size() != sizes.size() || offsets.empty()) {
            m_log.LogError("TIFF strip counts do not match!");
            return false;
        }
        m_log.LogDataLong("numStrips1", static_cast<int32_t>(sizes.size()));
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (!m_src.has(offsets[i], sizes[i])) {
                m_log.LogError("A TIFF strip runs past the end of the file.");
                m_log.LogDataLong("strip", static_cast<int32_t>(i));
                return false;
            }
            uint32_t moved = 0;
            if (!copyData(offsets[i], sizes[i], moved)) return false;
            // stripField is the entry's value field for one strip and the start of the reserved
            // array otherwise; the strip at index 2 is patched at stripField + 8.
            m_out.put32(stripField + 4ull * i, moved);
        }
        return true;
    }

    // An Exif or GPS directory: its entries' data follows it; the directories
    // it points to are not followed.
    bool copySubIfd(const std::vector<Entry>& entries, uint16_t tag, uint64_t field) {
        LogContextExitor ctx(m_log, "readWriteExifIfd");
        uint32_t srcOffset = 0;
        for (const Entry& e : entries)
            if (e.tag == tag) srcOffset = e.value;
        std::vector<Entry> sub;
        uint32_t ignored = 0;
        // The set is shared with the main chain, so an Exif or GPS offset that leads back to a
        // directory already visited is refused.
        if (!m_visited.insert(srcOffset).second) return Source::fail("A TIFF directory is referenced twice.", m_log);
        if (!readEntries(m_src, srcOffset, sub, ignored, m_log) || sub.empty())
            return Source::fail("Failed to read EXIF IFD entries.", m_log);
        // The entries below are copied without following them, so a nested directory offset would
        // still refer to the source's layout. Such a file fails instead.
        for (const Entry& e : sub)
            if (isUnrelocatable(e.tag) || e.tag == _lvTiff::kTagExifIfd || e.tag == _lvTiff::kTagGpsIfd) {
                m_log.LogError("The TIFF file holds data that cannot be relocated.");
                m_log.LogDataLong("tag", e.tag);
                return false;
            }
        if (!m_out.padEven(m_log)) return false;
        const uint64_t start = m_out.pos();
        uint32_t newOffset = 0;
        if (!m_out.offset32(start, newOffset, m_log)) return false;
        m_out.put32(field, newOffset);
        // The last 4 of these bytes stay 0, so the copy has no next directory whatever the source
        // field said.
        if (!m_out.zeros(2 + 12 * uint64_t(sub.size()) + 4, m_log)) return false;
        m_out.put16(start, static_cast<uint16_t>(sub.size()));
        uint64_t at = start + 2;
        for (const Entry& e : sub) {
            uint64_t from = 0;
            if (!entryData(m_src, e, from, m_log)) return false;
            m_out.put16(at, e.tag);
            m_out.put16(at + 2, e.type);
            m_out.put32(at + 4, e.count);
            // An XMP tag in here is copied like any other entry, because items are paired only
            // with directories of the main chain.
            if (dataSize(e) <= 4) {
                m_out.putBytes(at + 8, e.raw, 4);
            } else {
                uint32_t value = 0;
                if (!copyData(from, dataSize(e), value)) return false;
                m_out.put32(at + 8, value);
            }
            at += 12;
        }
        return true;
    }

public:
    // Directories already read, against chains that loop.
    std::set<uint32_t> m_visited;

private:
    const Source& m_src;
    Output& m_out;
    ExtPtrArray& m_items;
    LogBase& m_log;
    int m_itemPos = 0;
    // Has to be declared after m_src: members are initialized in declaration order, and this one
    // calls m_src.size().
    uint64_t m_copyBudget = 2ull * m_src.size() + (1u << 16);
};

}  // namespace

// Types without a case of their own, such as BYTE, ASCII and UNDEFINED, count as 1 byte per value,
// so the size is never 0.
unsigned _lvTiff::getFieldSize(uint16_t fieldType) {
    switch (fieldType) {
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11: return 4;
        case 5:
        case 10:
        case 12: return 8;
        default: return 1;
    }
}

// Checks the header only. Data that is not TIFF leaves an error in the log, and the directories
// are not looked at.
bool _lvTiff::isTiff(const unsigned char* data, size_t size, LogBase& log) {
    Source src(data, size);
    return src.readHeader(log);
}

// Reads the main chain only and does not descend into Exif or GPS directories. Items appended
// before a failure stay in the list.
bool _lvTiff::loadTiff(const unsigned char* data, size_t size, ExtPtrArray& items, LogBase& log) {
    LogContextExitor ctx(log, "loadTiff");
    Source src(data, size);
    if (!src.readHeader(log)) return false;
    uint32_t offset = 0;
    if (!src.u32(4, offset)) return Source::fail("Failed to input 1st IFD offset", log);
    if (!src.has(offset, 2)) return Source::fail("Failed to seek to 1st IFD offset", log);
    std::set<uint32_t> visited;
    for (;;) {
        LogContextExitor ifd(log, "readIfd");
        // Without this, a next offset that leads back to an earlier directory would keep the loop
        // running and append its packets again.
        if (!visited.insert(offset).second) return Source::fail("The TIFF directory chain loops.", log);
        if (static_cast<int>(visited.size()) > kMaxDirectories)
            return Source::fail("The TIFF file has too many directories.", log);
        std::vector<Entry> entries;
        uint32_t next = 0;
        if (!readEntries(src, offset, entries, next, log)) return false;
        // An empty directory ends the walk.
        if (entries.empty()) return true;
        if (next) log.LogDataLong("NextIfdOffset", static_cast<int32_t>(next));
        int numXmp = 0;
        for (const Entry& e : entries) {
            // The counter grows only for XMP entries, since || stops at a different tag. Entries
            // past the limit are ignored without an error.
            if (e.tag != kTagXmp || numXmp++ >= kMaxXmpPerIfd) continue;
            if (e.count > kMaxXmpSize) return Source::fail("Invalid XMP byte count", log);
            // count is used as a length in bytes whatever the entry's type. Up to 4 bytes are read
            // from the entry itself, more from the offset.
            const uint64_t at = e.count <= 4 ? e.srcPos + 8 : e.value;
            if (!src.has(at, e.count)) return Source::fail("Failed to read XMP data.", log);
            _lvXmpItem* item = _lvXmpItem::createNewObject();
            if (!item) return Source::fail("Failed to allocate XMP buffer", log);
            if (!item->m_packet.appendN(reinterpret_cast<const char*>(src.at(at)), e.count) ||
                !items.appendObject(item)) {
                delete item;
                return Source::fail("Failed to allocate XMP buffer", log);
            }
        }
        if (!next) return true;
        if (!src.has(next, 2)) return Source::fail("Failed to seek to next IFD offset", log);
        offset = next;
    }
}

bool _lvTiff::writeTiff(const unsigned char* data, size_t size, ExtPtrArray& items, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeTiff");
    log.LogDataLong("numXmpItems", items.getSize());
    for (int i = 0; i < items.getSize(); ++i) {
        const _lvXmpItem* item = static_cast<const _lvXmpItem*>(items.elementAt(i));
        if (!item) continue;
        log.LogDataLong("xmpItemSize", static_cast<int32_t>(item->m_packet.getSize()));
        log.LogDataBool("xmpItemRemoved", item->m_removed);
    }
    Source src(data, size);
    if (!src.readHeader(log)) return false;
    uint32_t offset = 0;
    if (!src.u32(4, offset)) return Source::fail("Failed to input 1st IFD offset", log);
    if (!src.has(offset, 2)) return Source::fail("Failed to seek to 1st IFD offset", log);
    Output output(out, src.littleEndian(), 0xFFFFFFFFull);
    // Repeating the source's first byte gives II or MM, and Output uses the same order for the
    // numbers it writes.
    const unsigned char order[2] = {data[0], data[0]};
    // The header takes 2 + 2 + 4 = 8 bytes and writeIfd() starts at the end of the output, so the
    // first directory lands at 8 as long as nothing is appended in between.
    if (!output.append(order, 2, log) || !output.u16(42, log) || !output.u32(8, log)) return false;
    Writer writer(src, output, items, log);
    for (;;) {
        if (!writer.m_visited.insert(offset).second) return Source::fail("The TIFF directory chain loops.", log);
        if (static_cast<int>(writer.m_visited.size()) > kMaxDirectories)
            return Source::fail("The TIFF file has too many directories.", log);
        uint32_t next = 0;
        uint64_t nextField = 0;
        if (!writer.writeIfd(offset, next, nextField)) return false;
        if (!next) return true;
        if (!src.has(next, 2)) return Source::fail("Failed to seek to next source IFD offset.", log);
        if (!output.padEven(log)) return false;
        uint32_t at = 0;
        if (!output.offset32(output.pos(), at, log)) return false;
        // The link can be filled in only now, after padding has settled where the next directory
        // starts. Until this point the field holds 0.
        output.put32(nextField, at);
        offset = next;
    }
}
