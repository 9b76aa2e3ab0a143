/*
 * Walks the marker segments of a JPEG held in memory to read its image size and to load, replace,
 * add or drop the XMP packets in its APP1 segments. Each operation builds a Walker and calls
 * next() until it has what it needs or gets End or Error. Loading and writing have to agree on
 * what a packet segment is, because the writer pairs packets with items purely by order. After End
 * the last Segment still holds the EOI or SOS marker, which the writers emit before copying the
 * remaining bytes. Writers append as they go, so a failure can leave a partial stream in the
 * output.
 */
#include "xml/Jpeg.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "xml/XmpItem.h"

namespace {

constexpr unsigned char kSoi = 0xD8;
constexpr unsigned char kEoi = 0xD9;
constexpr unsigned char kSos = 0xDA;
constexpr unsigned char kApp1 = 0xE1;

// data points into the caller's buffer, so a Segment is usable only while that buffer lives.
// next() resets every field before filling it in.
struct Segment {
    unsigned char code = 0;
    unsigned fill = 0;    // extra 0xFF bytes before the code
    unsigned length = 0;  // the length field, 0 for SOI, EOI and SOS
    const unsigned char* data = nullptr;
    size_t available = 0;   // data bytes present, at most length - 2
    bool complete = false;  // all length - 2 data bytes are present
};

enum class Step { Segment, End, Error };

// One walk over the segments. Readers and writers word their errors apart;
// garbage between segments is skipped.
class Walker {
public:
    Walker(const unsigned char* data, size_t size, bool writer, bool logSkips, LogBase& log)
        : m_data(data), m_size(size), m_writer(writer), m_logSkips(logSkips), m_log(log) {}

    // The next segment (SOI too, without length or data). End stops at EOI
    // or SOS, the position just after the marker.
    Step next(Segment& seg) {
        seg = Segment();
        if (m_pos >= m_size) return fail(m_writer ? "JPEG parse error 1b" : "JPEG parse error 1");
        // Without a leading 0xFF, bytes are dropped up to and including the next 0xFF, which then
        // serves as the first byte of the marker. For 00 00 FF E1, skipped ends at 2 and the code
        // read below is E1.
        if (m_data[m_pos++] != 0xFF) {
            unsigned skipped = 0;
            for (;;) {
                if (m_pos >= m_size) return fail("JPEG parse error 1c");
                ++skipped;
                if (m_data[m_pos++] == 0xFF) break;
            }
            if (m_logSkips) m_log.LogDataLong("skipCount", static_cast<int32_t>(skipped));
        }
        // For FF FF E1 the first byte was consumed above, the second raises fill to 1 and E1
        // becomes the code. The count lets writeMarker() reproduce the extra bytes.
        for (;;) {
            if (m_pos >= m_size) return fail(m_writer ? "JPEG parse error 3b" : "JPEG parse error 3");
            seg.code = m_data[m_pos++];
            if (seg.code != 0xFF) break;
            ++seg.fill;
        }
        if (seg.code == kSoi) {
            if (!m_writer && m_logSkips) m_log.LogInfo("M_SOI.");
            seg.complete = true;
            return Step::Segment;
        }
        if (seg.code == kEoi || seg.code == kSos) return Step::End;
        if (m_size - m_pos < 2) return fail("JPEG parse error 4");
        seg.length = (static_cast<unsigned>(m_data[m_pos]) << 8) | m_data[m_pos + 1];
        m_pos += 2;
        // The length field counts its own two bytes, so 00 10 means 16 - 2 = 14 data bytes.
        // Lengths of 0 and 1 would wrap around when 2 is subtracted, so they are taken as no data
        // and the segment still counts as complete.
        const size_t want = seg.length > 2 ? seg.length - 2 : 0;
        seg.data = m_data + m_pos;
        seg.available = want <= m_size - m_pos ? want : m_size - m_pos;
        seg.complete = seg.available == want;
        m_pos += seg.available;
        return Step::Segment;
    }

    size_t position() const { return m_pos; }
    const unsigned char* rest() const { return m_data + m_pos; }
    size_t restSize() const { return m_size - m_pos; }

private:
    Step fail(const char* message) {
        m_log.LogError(message);
        return Step::Error;
    }

    const unsigned char* m_data;
    size_t m_size;
    // Stays at or below m_size: reads check the bound first and the step over the data is clipped,
    // so m_size - m_pos cannot wrap.
    size_t m_pos = 0;
    bool m_writer;
    bool m_logSkips;
    LogBase& m_log;
};

bool isFrameHeader(unsigned char code) {
    // SOF0 to SOF15 but DHT, JPG and DAC, which share the range.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// "<?xpacket " at the start or "x:xmpmeta" anywhere, up to the first NUL.
bool looksLikePacket(const unsigned char* data, size_t n) {
    const void* nul = memchr(data, 0, n);
    if (nul) n = static_cast<size_t>(static_cast<const unsigned char*>(nul) - data);
    static const char kStart[] = "<?xpacket ";
    static const char kRoot[] = "x:xmpmeta";
    if (n >= sizeof kStart - 1 && memcmp(data, kStart, sizeof kStart - 1) == 0) return true;
    // Adding to i instead of subtracting from n keeps short text correct: with n = 5 the test 0 +
    // 9 <= 5 fails at once, where n - 9 would wrap to a huge value.
    for (size_t i = 0; i + sizeof kRoot - 1 <= n; ++i)
        if (memcmp(data + i, kRoot, sizeof kRoot - 1) == 0) return true;
    return false;
}

bool nsEquals(const char* ns, size_t nsLen, const char* word) {
    return nsLen == strlen(word) && memcmp(ns, word, nsLen) == 0;
}

// An APP1 segment that holds a packet: a namespace other than Exif and a
// packet-like text.
bool isPacketSegment(const Segment& seg, const char*& ns, size_t& nsLen) {
    const unsigned char* p = nullptr;
    size_t n = 0;
    LogNull quiet;
    if (!_lvJpeg::parseXmpData(seg.data, seg.available, ns, nsLen, p, n, quiet)) return false;
    // loadJpeg() applies the same two tests before it creates an item. Changing one place without
    // the other would pair later packets with the wrong items.
    return !nsEquals(ns, nsLen, "Exif") && looksLikePacket(p, n);
}

bool writeMarker(DataBuffer& out, const Segment& seg) {
    static const unsigned char kFill = 0xFF;
    for (unsigned i = 0; i < seg.fill; ++i)
        if (!out.append(&kFill, 1)) return false;
    const unsigned char marker[2] = {0xFF, seg.code};
    return out.append(marker, 2);
}

bool writeWholeSegment(DataBuffer& out, const Segment& seg) {
    if (seg.code == kSoi) return writeMarker(out, seg);
    // The original length is written back, high byte first, so the segment has to be complete;
    // both writers refuse incomplete ones before calling this.
    const unsigned char len[2] = {static_cast<unsigned char>(seg.length >> 8), static_cast<unsigned char>(seg.length)};
    return writeMarker(out, seg) && out.append(len, 2) && out.append(seg.data, static_cast<uint32_t>(seg.available));
}

// One APP1 segment of namespace and the item's (rendered) packet.
bool writePacketSegment(DataBuffer& out, const char* ns, size_t nsLen, _lvXmpItem& item, const char* tooLarge,
                        LogBase& log) {
    // An item whose document was never built keeps its packet as found; one
    // whose edits cannot be rendered fails the write rather than dropping
    // them.
    if (item.m_xml && !item.renderToXmpPacket(log)) return false;
    log.LogTextN("namespace", ns, static_cast<uint32_t>(nsLen));
    if (log.m_verboseLogging) log.LogDataSb("xmpXml", item.m_packet);
    // Measured after rendering, which can change the packet. The 3 covers the two length bytes and
    // the NUL after the namespace; the marker is not counted. With the 28-byte XMP namespace, a
    // 1000-byte packet gives 1031, stored as 04 07, and the largest packet that fits is 65535 - 31
    // = 65504 bytes.
    const size_t length = static_cast<size_t>(item.m_packet.getSize()) + nsLen + 3;
    if (length > 0xFFFF) {
        log.LogError(tooLarge);
        return false;
    }
    const unsigned char head[4] = {0xFF, kApp1, static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length)};
    static const unsigned char kNul = 0;
    return out.append(head, 4) && out.append(ns, static_cast<uint32_t>(nsLen)) && out.append(&kNul, 1) &&
           out.append(item.m_packet.getString(), item.m_packet.getSize());
}

_lvXmpItem* itemAt(ExtPtrArray& items, int i) { return static_cast<_lvXmpItem*>(items.elementAt(i)); }

bool finalCopy(DataBuffer& out, const Walker& walker) {
    return out.append(walker.rest(), static_cast<uint32_t>(walker.restSize()));
}

}  // namespace

// ns and packet point into payload, nothing is copied. On failure the four outputs are left
// untouched.
bool _lvJpeg::parseXmpData(const unsigned char* payload, size_t n, const char*& ns, size_t& nsLen,
                           const unsigned char*& packet, size_t& packetLen, LogBase& log) {
    LogContextExitor ctx(log, "parseXmpData");
    const void* nul = n ? memchr(payload, 0, n) : nullptr;
    const size_t index = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - payload) : n;
    // A NUL in last place is refused too, so packetLen is at least 1 on success. For "Exif"
    // followed by two NULs, n is 6, index is 4 and one packet byte remains.
    if (!nul || index + 1 >= n) {
        log.LogError("Did not find null-terminated namespace.");
        return false;
    }
    ns = reinterpret_cast<const char*>(payload);
    nsLen = index;
    if (log.m_verboseLogging) log.LogTextN("namespace", ns, static_cast<uint32_t>(nsLen));
    packet = payload + index + 1;
    packetLen = n - index - 1;
    return true;
}

// Stops at the first frame header, so later segments are not checked. The outputs are zeroed at
// the start and stay 0 on failure.
bool _lvJpeg::getJpegInfo(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height,
                          uint32_t& bitsPerComponent, uint32_t& numComponents, LogBase& log) {
    LogContextExitor ctx(log, "getJpegInfo");
    width = height = bitsPerComponent = numComponents = 0;
    Walker walker(data, size, false, false, log);
    Segment seg;
    for (;;) {
        const Step step = walker.next(seg);
        if (step == Step::Error) return false;
        if (step == Step::Segment && seg.code == kSoi) continue;
        if (step == Step::End || !seg.complete) {
            // Every frame header comes before the scan; none means no size.
            log.LogError("Unable to get JPEG info");
            log.LogError("No frame header before the image data.");
            return false;
        }
        if (!isFrameHeader(seg.code)) continue;
        if (seg.available < 6) {
            log.LogError("Unable to get JPEG info");
            return false;
        }
        // The data starts with one byte of precision, two of height, two of width and one of
        // component count. The bytes 08 01 E0 02 80 03 give 8 bits, height 480, width 640 and 3
        // components.
        bitsPerComponent = seg.data[0];
        height = (static_cast<uint32_t>(seg.data[1]) << 8) | seg.data[2];
        width = (static_cast<uint32_t>(seg.data[3]) << 8) | seg.data[4];
        numComponents = seg.data[5];
        return true;
    }
}

bool _lvJpeg::loadJpeg(const unsigned char* data, size_t size, ExtPtrArray& items, LogBase& log) {
    LogContextExitor ctx(log, "loadJpeg");
    Walker walker(data, size, false, true, log);
    Segment seg;
    for (;;) {
        const Step step = walker.next(seg);
        if (step == Step::Error) return false;
        if (step == Step::End) return true;
        if (seg.code == kSoi) continue;
        // Such a length does not even cover the length field. The walker took the segment as
        // empty, so the walk resumes right behind that field.
        if (seg.length < 2) {
            log.LogError("Segment size is too small.");
            continue;
        }
        if (!seg.complete) {
            log.LogDataLong("segDataSize", static_cast<int32_t>(seg.length - 2));
            log.LogDataLong("numReceived", static_cast<int32_t>(seg.available));
            if (seg.code == kApp1) log.LogInfo("Skipping unterminated APP1 segment...");
            // A stream cut off inside a segment still counts as loaded, with the packets found so
            // far. writeJpeg() refuses the same stream.
            return true;
        }
        if (seg.code != kApp1) continue;
        LogContextExitor app1(log, "APP1_segment");
        log.LogInfo("Checking APP1 segment for XMP...");
        const char* ns = nullptr;
        size_t nsLen = 0;
        const unsigned char* packet = nullptr;
        size_t packetLen = 0;
        if (!parseXmpData(seg.data, seg.available, ns, nsLen, packet, packetLen, log)) continue;
        if (nsEquals(ns, nsLen, "Exif")) {
            log.LogInfo("This segment contains Exif data, not XMP...");
            continue;
        }
        if (!looksLikePacket(packet, packetLen)) {
            log.LogInfo(nsEquals(ns, nsLen, kXmpNamespace) ? "XMP does not begin with xpacket."
                                                           : "This may not be an XMP packet...");
            log.LogTextN("startOfXmp", reinterpret_cast<const char*>(packet),
                         static_cast<uint32_t>(packetLen < 100 ? packetLen : 100));
            continue;
        }
        _lvXmpItem* item = _lvXmpItem::createNewObject();
        if (!item) continue;
        if (!item->m_packet.appendN(reinterpret_cast<const char*>(packet), static_cast<unsigned>(packetLen)) ||
            !items.appendObject(item)) {
            // The list has not taken the item, so it is freed here, and loading goes on with the
            // next segment.
            delete item;
            continue;
        }
    }
}

bool _lvJpeg::writeJpeg(const unsigned char* data, size_t size, ExtPtrArray& items, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeJpeg");
    Walker walker(data, size, true, true, log);
    Segment seg;
    int k = 0;
    for (;;) {
        const Step step = walker.next(seg);
        if (step == Step::Error) return false;
        if (step == Step::End) break;
        if (!seg.complete) {
            // A cut-off segment would be copied damaged: the write fails.
            log.LogError("JPEG parse error 5b");
            return false;
        }
        const char* ns = nullptr;
        size_t nsLen = 0;
        if (seg.code == kApp1 && isPacketSegment(seg, ns, nsLen)) {
            // k advances for a removed or missing item as well, which keeps later packets paired:
            // with item 0 removed, the second packet segment still gets item 1.
            _lvXmpItem* item = itemAt(items, k++);
            if (!item || item->m_removed) continue;
            LogContextExitor rewrite(log, "rewriteXmpPacket");
            if (!writePacketSegment(out, ns, nsLen, *item,
                                    "New XMP segment is too large.  JPG segments are 64K maximum.", log))
                return false;
            continue;
        }
        if (seg.code == kApp1 && log.m_verboseLogging && seg.available) log.LogInfo("Not an XMP packet.");
        // Bytes the walker skipped between segments belong to no Segment, so they do not reach the
        // output.
        if (!writeWholeSegment(out, seg)) return false;
    }
    // New packets go after the header segments, before the scan or, in a
    // file without one, before its end.
    {
        if (log.m_verboseLogging) {
            log.LogDataLong("numXmpItems", items.getSize());
            log.LogDataLong("curXmpIdx", k);
        }
        log.LogDataLong("numXmpsRemainingToWrite", items.getSize() - k);
        for (int i = k; i < items.getSize(); ++i) {
            _lvXmpItem* item = itemAt(items, i);
            if (!item || item->m_removed) continue;
            LogContextExitor append(log, "appendXmpPacket");
            const size_t nsLen = strlen(kXmpNamespace);
            if (!writePacketSegment(out, kXmpNamespace, nsLen, *item, "XMP is too large for a JPG segment.", log))
                return false;
        }
    }
    if (!writeMarker(out, seg)) return false;
    return finalCopy(out, walker);
}

bool _lvJpeg::writeJpegWithoutMetaData(const unsigned char* data, size_t size, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeJpegWithoutMetaData");
    // Clearing happens before the source is read, so data must not point into out.
    out.clear();
    Walker walker(data, size, true, false, log);
    Segment seg;
    for (;;) {
        const Step step = walker.next(seg);
        if (step == Step::Error) return false;
        if (step == Step::End) break;
        if (!seg.complete) {
            log.LogError("JPEG parse error 5b");
            return false;
        }
        if (seg.code == kApp1) {
            const char* ns = nullptr;
            size_t nsLen = 0;
            const unsigned char* packet = nullptr;
            size_t packetLen = 0;
            LogNull quiet;
            // One match is enough to drop the segment. The XMP namespace counts even when the text
            // does not look like a packet, which is broader than isPacketSegment(). Other APP1
            // segments are kept, including those whose payload does not split.
            if (parseXmpData(seg.data, seg.available, ns, nsLen, packet, packetLen, quiet) &&
                (nsEquals(ns, nsLen, kXmpNamespace) || nsEquals(ns, nsLen, "Exif") ||
                 looksLikePacket(packet, packetLen)))
                continue;
        }
        if (!writeWholeSegment(out, seg)) return false;
    }
    return writeMarker(out, seg) && finalCopy(out, walker);
}
