// The marker segments of a JPEG (JFIF or Exif) stream: the frame header's
// image size, the XMP packets of APP1 segments, and copies of the stream
// with its packets replaced, removed or added, or without XMP and Exif.
// Everything before the first start of scan is walked segment by segment;
// the scan and what follows are copied byte for byte.
//
// The operations work on the whole stream in memory and keep nothing
// between calls.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class ExtPtrArray;
class LogBase;

class _lvJpeg {
public:
    // The namespace that marks XMP APP1 segments (28 bytes).
    static constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

    // Width, height, bits per sample and component count of the first
    // frame header (any SOFn); false when there is none or it is cut off.
    static bool getJpegInfo(const unsigned char* data, size_t size, uint32_t& width, uint32_t& height,
                            uint32_t& bitsPerComponent, uint32_t& numComponents, LogBase& log);
    // Appends one _lvXmpItem per XMP-bearing APP1 segment, in stream order.
    static bool loadJpeg(const unsigned char* data, size_t size, ExtPtrArray& items, LogBase& log);
    // Appends the stream to out, the k-th packet of the source replaced by
    // the k-th item (left out when the item is removed or missing) and the
    // remaining items added as new segments before the first scan.
    static bool writeJpeg(const unsigned char* data, size_t size, ExtPtrArray& items, DataBuffer& out, LogBase& log);
    // Replaces out with the stream without its XMP and Exif segments.
    static bool writeJpegWithoutMetaData(const unsigned char* data, size_t size, DataBuffer& out, LogBase& log);
    // Splits an APP1 payload at its first NUL into namespace and data.
    static bool parseXmpData(const unsigned char* payload, size_t n, const char*& ns, size_t& nsLen,
                             const unsigned char*& packet, size_t& packetLen, LogBase& log);
};
