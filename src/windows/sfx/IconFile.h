// An .ico file: a 6-byte header (reserved, type 1, image count), one
// 16-byte directory entry per image (width, height, colour count, reserved,
// planes, bit count, bytes in resource, image offset), then the images. In
// an executable the same images become icon resources and the directory an
// icon-group resource whose 14-byte entries end in an icon id instead of an
// offset.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"

class LogBase;

class IconFile {
public:
    // Refuses a header or an image that does not lie within the bytes.
    bool load(const DataBuffer& bytes, LogBase& log);
    unsigned count() const { return static_cast<unsigned>(m_offsets.size()); }
    const unsigned char* imageData(unsigned i) const { return m_file.getData2() + m_offsets[i]; }
    uint32_t imageSize(unsigned i) const { return m_sizes[i]; }
    // The icon-group resource of these images under the given ids.
    void buildGroup(const std::vector<uint16_t>& ids, DataBuffer& group) const;
    // The icon ids an icon-group resource names (as far as its bytes go).
    static std::vector<uint16_t> groupIconIds(const DataBuffer& group);

private:
    DataBuffer m_file;
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_sizes;
};
