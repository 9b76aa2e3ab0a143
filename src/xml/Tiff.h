// TIFF image file directories for the XMP container: reading collects the
// XMP packets (tag 700) of every directory; writing lays the file out
// afresh (header, then per directory its entries, their data, its strips
// and its Exif and GPS directories, then the next directory), with the XMP
// entries replaced by the rendered packets, dropped or added.
//
// Every size and offset from the file is checked in 64 bits against the
// source before it is used; a chain that loops or runs past a fixed number
// of directories is an error. A file whose data the writer cannot carry
// over (tiles, sub-directories, an Interoperability directory, JPEG
// interchange data, strips that do not match) fails the write rather than
// giving a damaged copy.
#pragma once

#include <cstddef>
#include <cstdint>

class DataBuffer;
class ExtPtrArray;
class LogBase;

class _lvTiff {
public:
    static constexpr uint16_t kTagXmp = 700;
    static constexpr uint16_t kTagStripOffsets = 273;
    static constexpr uint16_t kTagStripByteCounts = 279;
    static constexpr uint16_t kTagExifIfd = 34665;
    static constexpr uint16_t kTagGpsIfd = 34853;
    static constexpr uint32_t kMaxXmpSize = 5000000;
    static constexpr int kMaxXmpPerIfd = 256;
    static constexpr int kMaxDirectories = 1000;

    // "II" or "MM" (any first byte other than "I" is big-endian) and 42.
    static bool isTiff(const unsigned char* data, size_t size, LogBase& log);
    // Appends one _lvXmpItem per XMP entry, directory order, entry order.
    static bool loadTiff(const unsigned char* data, size_t size, ExtPtrArray& items, LogBase& log);
    // Appends the rewritten file to out; on failure out holds a partial
    // file that must not be used.
    static bool writeTiff(const unsigned char* data, size_t size, ExtPtrArray& items, DataBuffer& out, LogBase& log);
    // Bytes per value of a field type.
    static unsigned getFieldSize(uint16_t fieldType);
};
