#include "windows/sfx/IconFile.h"

#include "core/LogBase.h"
#include "crypto/HashWords.h"

namespace {

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kFileEntrySize = 16;
constexpr uint32_t kGroupEntrySize = 14;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool IconFile::load(const DataBuffer& bytes, LogBase& log) {
    m_file.clear();
    m_offsets.clear();
    m_sizes.clear();
    const uint32_t size = bytes.getSize();
    const unsigned char* p = bytes.getData2();
    if (size < kHeaderSize || le16(p) != 0 || le16(p + 2) != 1 || le16(p + 4) == 0) {
        log.LogError("Not an icon file.");
        return false;
    }
    const uint32_t count = le16(p + 4);
    if (count > (size - kHeaderSize) / kFileEntrySize) {
        log.LogError("Icon directory lies outside the file.");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = p + kHeaderSize + kFileEntrySize * i;
        const uint32_t n = lvhash::loadLe32(e + 8);
        const uint32_t at = lvhash::loadLe32(e + 12);
        if (n == 0 || at > size || n > size - at) {
            log.LogError("Icon image lies outside the file.");
            log.LogDataUint32("index", i);
            return false;
        }
        m_offsets.push_back(at);
        m_sizes.push_back(n);
    }
    return m_file.append(bytes);
}

void IconFile::buildGroup(const std::vector<uint16_t>& ids, DataBuffer& group) const {
    const unsigned char* p = m_file.getData2();
    group.clear();
    group.append(p, kHeaderSize);
    for (unsigned i = 0; i < count(); ++i) {
        // Width to bytes-in-resource as in the file, then the id.
        group.append(p + kHeaderSize + kFileEntrySize * i, 12);
        const unsigned char id[2] = {static_cast<unsigned char>(ids[i]), static_cast<unsigned char>(ids[i] >> 8)};
        group.append(id, 2);
    }
}

std::vector<uint16_t> IconFile::groupIconIds(const DataBuffer& group) {
    std::vector<uint16_t> ids;
    const uint32_t size = group.getSize();
    if (size < kHeaderSize) return ids;
    const unsigned char* p = group.getData2();
    const uint32_t count = le16(p + 4);
    for (uint32_t i = 0; i < count && kHeaderSize + kGroupEntrySize * (i + 1) <= size; ++i)
        ids.push_back(le16(p + kHeaderSize + kGroupEntrySize * i + 12));
    return ids;
}
