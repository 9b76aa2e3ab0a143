#include "windows/sfx/ExeImage.h"

#include <algorithm>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvOutput.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Optional header fields (PE32), by offset from its start.
constexpr unsigned kMagic = 0;
constexpr unsigned kSizeOfInitializedData = 8;
constexpr unsigned kSectionAlignment = 32;
constexpr unsigned kFileAlignment = 36;
constexpr unsigned kSizeOfImage = 56;
constexpr unsigned kCheckSum = 64;
constexpr unsigned kNumberOfRvaAndSizes = 92;
constexpr unsigned kDataDirectory = 96;
constexpr unsigned kResourceDirectory = kDataDirectory + 8 * 2;
constexpr unsigned kSecurityDirectory = kDataDirectory + 8 * 4;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint32_t kInitializedData = 0x40;

uint32_t alignUp(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }
bool isPowerOfTwo(uint32_t v) { return v && (v & (v - 1)) == 0; }

// A read-only view of a whole file.
struct Mapping {
#ifdef _WIN32
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE map = nullptr;
#endif
    const unsigned char* view = nullptr;
    size_t size = 0;

    bool open(XString& path, LogBase& log) {
#ifdef _WIN32
        file = CreateFileW(path.getWideStr(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER n;
        if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &n) || n.QuadPart <= 0 ||
            static_cast<uint64_t>(n.QuadPart) > SIZE_MAX) {
            log.LogError("Failed to open the executable.");
            log.LogDataX("path", path);
            return false;
        }
        size = static_cast<size_t>(n.QuadPart);
        map = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!map) {
            log.LogError("Failed to create file mapping");
            log.LogDataX("path", path);
            return false;
        }
        view = static_cast<const unsigned char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
#else
        const int fd = ::open(path.getUtf8(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
            if (fd >= 0) ::close(fd);
            log.LogError("Failed to open the executable.");
            log.LogDataX("path", path);
            return false;
        }
        size = static_cast<size_t>(st.st_size);
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        view = p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
#endif
        if (!view) {
            log.LogError("Failed to map view of file");
            log.LogDataX("path", path);
            return false;
        }
        return true;
    }

    ~Mapping() {
#ifdef _WIN32
        if (view) UnmapViewOfFile(view);
        if (map) CloseHandle(map);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
        if (view) munmap(const_cast<unsigned char*>(view), size);
#endif
    }
};

}  // namespace

uint32_t ExeImage::Section::virtualSize() const { return lvhash::loadLe32(header + 8); }
uint32_t ExeImage::Section::virtualAddress() const { return lvhash::loadLe32(header + 12); }
uint32_t ExeImage::Section::rawSize() const { return lvhash::loadLe32(header + 16); }
uint32_t ExeImage::Section::rawOffset() const { return lvhash::loadLe32(header + 20); }
void ExeImage::Section::set(unsigned at, uint32_t v) { lvhash::storeLe32(header + at, v); }
bool ExeImage::Section::isResource() const { return memcmp(header, ".rsrc", 5) == 0; }

ExeImage::ExeImage()
    : m_view(nullptr), m_size(0), m_mapping(nullptr), m_ntOffset(0), m_optionalSize(0), m_resourceIndex(-1),
      m_overlayOffset(0) {}

ExeImage::~ExeImage() {
    m_resources.reset();
    delete static_cast<Mapping*>(m_mapping);
}

ExeImage* ExeImage::loadFile(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "loadExeImage");
    std::unique_ptr<Mapping> mapping(new Mapping());
    if (!mapping->open(path, log)) return nullptr;
    std::unique_ptr<ExeImage> image(loadView(mapping->view, mapping->size, log));
    if (!image) {
        log.LogDataX("filename", path);
        return nullptr;
    }
    image->m_mapping = mapping.release();
    return image.release();
}

#ifdef _WIN32
ExeImage* ExeImage::loadOwnExe(LogBase& log) {
    wchar_t wide[32768];
    const DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    if (n == 0 || n >= sizeof wide / sizeof wide[0]) {
        log.LogError("Failed to get the path of this program.");
        return nullptr;
    }
    XString path;
    path.setFromWideStr(wide);
    return loadFile(path, log);
}
#endif

ExeImage* ExeImage::loadView(const unsigned char* bytes, size_t size, LogBase& log) {
    std::unique_ptr<ExeImage> image(new ExeImage());
    image->m_view = bytes;
    image->m_size = size;
    if (!image->parseHeaders(log)) return nullptr;
    return image.release();
}

uint32_t ExeImage::optional32(unsigned at) const {
    return lvhash::loadLe32(m_ntHeaders.data() + 4 + kFileHeaderSize + at);
}

void ExeImage::setOptional32(unsigned at, uint32_t v) {
    lvhash::storeLe32(m_ntHeaders.data() + 4 + kFileHeaderSize + at, v);
}

bool ExeImage::parseHeaders(LogBase& log) {
    if (m_size < 64 || m_view[0] != 'M' || m_view[1] != 'Z') {
        log.LogError("Failed to find DOS signature");
        return false;
    }
    m_ntOffset = lvhash::loadLe32(m_view + 60);
    if (m_ntOffset < 64 || m_ntOffset > m_size || m_size - m_ntOffset < 4 + kFileHeaderSize) {
        log.LogError("Failed to find NT header");
        return false;
    }
    const unsigned char* fileHeader = m_view + m_ntOffset + 4;
    const unsigned sectionCount = fileHeader[2] | (fileHeader[3] << 8);
    m_optionalSize = fileHeader[16] | (fileHeader[17] << 8);
    const size_t tableOffset = m_ntOffset + 4 + kFileHeaderSize + m_optionalSize;
    if (m_optionalSize < kDataDirectory || tableOffset > m_size ||
        (m_size - tableOffset) / kSectionHeaderSize < sectionCount || sectionCount == 0) {
        log.LogError("Headers or section table lie outside the file.");
        return false;
    }
    m_ntHeaders.assign(m_view + m_ntOffset, m_view + tableOffset);
    const uint32_t directories = optional32(kNumberOfRvaAndSizes);
    if ((optional32(kMagic) & 0xFFFF) != kPe32Magic || directories < 5 ||
        kDataDirectory + 8 * static_cast<uint64_t>(directories) > m_optionalSize) {
        log.LogError("Not a 32-bit image with a resource directory.");
        return false;
    }
    const uint32_t sectionAlignment = optional32(kSectionAlignment), fileAlignment = optional32(kFileAlignment);
    if (!isPowerOfTwo(sectionAlignment) || !isPowerOfTwo(fileAlignment) || sectionAlignment < 8 ||
        fileAlignment > sectionAlignment) {
        log.LogError("Image has unusable alignments.");
        return false;
    }
    size_t end = tableOffset + sectionCount * kSectionHeaderSize;
    for (unsigned i = 0; i < sectionCount; ++i) {
        Section s;
        memcpy(s.header, m_view + tableOffset + i * kSectionHeaderSize, kSectionHeaderSize);
        if (s.rawSize() && (s.rawOffset() > m_size || s.rawSize() > m_size - s.rawOffset())) {
            log.LogError("Section data lies outside the file.");
            return false;
        }
        if (s.rawSize() && s.rawOffset() < tableOffset + sectionCount * kSectionHeaderSize) {
            log.LogError("Section data overlaps the headers.");
            return false;
        }
        if (s.rawSize()) end = std::max(end, static_cast<size_t>(s.rawOffset()) + s.rawSize());
        m_sections.push_back(s);
    }
    m_overlayOffset = end;

    const uint32_t rva = optional32(kResourceDirectory);
    if (rva == 0) {
        log.LogError("rva is NULL");
        log.LogError("Failed to build resource tree..");
        return false;
    }
    size_t offset = 0;
    for (unsigned i = 0; i < sectionCount; ++i)
        if (m_sections[i].virtualAddress() == rva && m_sections[i].rawSize()) m_resourceIndex = static_cast<int>(i);
    if (m_resourceIndex < 0 || !rvaToOffset(rva, 16, offset)) {
        log.LogError("prd is NULL");
        log.LogError("Failed to build resource tree..");
        return false;
    }
    // The rebuild moves what follows the resource section: nothing of the
    // sections before it may lie behind its start, and no two overlap.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (unsigned i = 0; i < sectionCount; ++i) {
        const Section& s = m_sections[i];
        if (!s.rawSize()) continue;
        if (static_cast<int>(i) < m_resourceIndex &&
            s.rawOffset() + s.rawSize() > m_sections[m_resourceIndex].rawOffset()) {
            log.LogError("A section before the resources lies behind them.");
            return false;
        }
        ranges.emplace_back(s.rawOffset(), s.rawOffset() + s.rawSize());
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) {
            log.LogError("Sections overlap in the file.");
            return false;
        }
    }
    m_resources = ExeResource::parse(
        m_view, m_size, offset, [this](uint32_t r, uint32_t n, size_t& at) { return rvaToOffset(r, n, at); }, log);
    if (!m_resources) {
        log.LogError("Failed to build resource tree..");
        return false;
    }
    return true;
}

bool ExeImage::rvaToOffset(uint32_t rva, uint32_t n, size_t& offset) const {
    for (const Section& s : m_sections) {
        const uint32_t span = s.virtualSize() ? s.virtualSize() : s.rawSize();
        if (rva < s.virtualAddress() || rva - s.virtualAddress() >= span) continue;
        const uint32_t into = rva - s.virtualAddress();
        if (into > s.rawSize() || n > s.rawSize() - into) return false;
        offset = static_cast<size_t>(s.rawOffset()) + into;
        return true;
    }
    return false;
}

bool ExeImage::replaceIcon(const DataBuffer& icoFile, unsigned groupIndex, LogBase& log) {
    return m_resources->replaceIconGroup(icoFile, groupIndex, log);
}

void ExeImage::addNamedResource(const char* name, XString& dataPath) {
    m_resources->addNamedFile(name, dataPath.getUtf8());
}

bool ExeImage::calcLayout(std::vector<Section>& sections, uint32_t& resourceSize, LogBase& log) {
    sections = m_sections;
    if (!m_resources->serialisedSize(resourceSize, log)) return false;
    const uint32_t sectionAlignment = optional32(kSectionAlignment), fileAlignment = optional32(kFileAlignment);
    const size_t r = static_cast<size_t>(m_resourceIndex);
    const uint32_t virtualSize = alignUp(resourceSize, 8);
    sections[r].set(8, virtualSize);
    sections[r].set(16, alignUp(virtualSize, sectionAlignment));
    // The sections behind the resource section move with its end.
    uint32_t nextVa = alignUp(sections[r].virtualAddress() + virtualSize, sectionAlignment);
    uint32_t nextRaw = alignUp(sections[r].rawOffset() + sections[r].rawSize(), fileAlignment);
    const std::vector<unsigned char> original = m_ntHeaders;
    const uint32_t directories = optional32(kNumberOfRvaAndSizes);
    for (size_t i = r + 1; i < sections.size(); ++i) {
        Section& s = sections[i];
        const uint32_t oldVa = s.virtualAddress();
        const uint32_t span = s.virtualSize() ? s.virtualSize() : s.rawSize();
        s.set(12, nextVa);
        if (s.rawSize()) {
            s.set(20, nextRaw);
            nextRaw = alignUp(nextRaw + s.rawSize(), fileAlignment);
        }
        // Against the directories as they were, so that none moves twice.
        for (uint32_t d = 0; d < directories; ++d) {
            if (d == 4) continue;  // a file offset, not an RVA
            const uint32_t dirRva = lvhash::loadLe32(original.data() + 4 + kFileHeaderSize + kDataDirectory + 8 * d);
            if (dirRva >= oldVa && dirRva - oldVa < span)
                setOptional32(kDataDirectory + 8 * d, dirRva - oldVa + nextVa);
        }
        nextVa = alignUp(nextVa + span, sectionAlignment);
    }
    const Section& last = sections.back();
    setOptional32(
        kSizeOfImage,
        alignUp(last.virtualAddress() + (last.virtualSize() ? last.virtualSize() : last.rawSize()), sectionAlignment));
    if (lvhash::loadLe32(sections[r].header + 36) & kInitializedData)
        setOptional32(kSizeOfInitializedData,
                      optional32(kSizeOfInitializedData) - m_sections[r].rawSize() + sections[r].rawSize());
    setOptional32(kResourceDirectory, sections[r].virtualAddress());
    setOptional32(kResourceDirectory + 4, resourceSize);
    setOptional32(kCheckSum, 0);
    return true;
}

bool ExeImage::writeTo(_lvOutput& out, ProgressMonitor* pm, LogBase& log) {
    LogContextExitor ctx(log, "writeExeImage");
    const std::vector<unsigned char> savedHeaders = m_ntHeaders;
    std::vector<Section> sections;
    uint32_t resourceSize = 0;
    if (!calcLayout(sections, resourceSize, log)) {
        m_ntHeaders = savedHeaders;
        log.LogError("Failed to calculate load addrs");
        return false;
    }
    // A signature covers bytes that are about to change.
    const uint32_t signatureOffset = optional32(kSecurityDirectory);
    const uint32_t signatureSize = optional32(kSecurityDirectory + 4);
    setOptional32(kSecurityDirectory, 0);
    setOptional32(kSecurityDirectory + 4, 0);
    // A COFF symbol table behind the sections travels with the overlay.
    uint64_t newOverlay = 0;
    for (const Section& s : sections)
        if (s.rawSize()) newOverlay = std::max<uint64_t>(newOverlay, uint64_t(s.rawOffset()) + s.rawSize());
    const uint32_t symbols = lvhash::loadLe32(m_ntHeaders.data() + 4 + 8);
    if (symbols >= m_overlayOffset && symbols < m_size && (signatureSize == 0 || symbols < signatureOffset))
        lvhash::storeLe32(m_ntHeaders.data() + 4 + 8, static_cast<uint32_t>(symbols - m_overlayOffset + newOverlay));
    std::vector<unsigned char> headers(m_view, m_view + m_ntOffset);
    headers.insert(headers.end(), m_ntHeaders.begin(), m_ntHeaders.end());
    m_ntHeaders = savedHeaders;
    for (const Section& s : sections) headers.insert(headers.end(), s.header, s.header + kSectionHeaderSize);
    size_t firstRaw = m_overlayOffset;
    for (const Section& s : m_sections)
        if (s.rawSize()) firstRaw = std::min(firstRaw, static_cast<size_t>(s.rawOffset()));
    if (firstRaw > headers.size()) headers.insert(headers.end(), m_view + headers.size(), m_view + firstRaw);
    if (!out.writeUBytesPM(headers.data(), static_cast<unsigned>(headers.size()), pm, log)) {
        log.LogError("Failed to write headers");
        return false;
    }
    uint64_t position = headers.size();
    std::vector<size_t> order;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].rawSize()) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return sections[a].rawOffset() < sections[b].rawOffset(); });
    for (size_t i : order) {
        if (position > sections[i].rawOffset()) {
            log.LogError("Sections overlap in the file.");
            return false;
        }
        if (!out.writeFillPM(0, sections[i].rawOffset() - position, pm, log)) return false;
        position = sections[i].rawOffset();
        bool ok;
        if (static_cast<int>(i) == m_resourceIndex)
            ok = m_resources->writeSection(out, optional32(kSectionAlignment), sections[i].virtualAddress(), pm, log);
        else
            ok = out.writeUBytesPM(m_view + m_sections[i].rawOffset(), m_sections[i].rawSize(), pm, log);
        if (!ok) {
            log.LogError("Failed to write section data");
            StringBuffer name;
            name.appendN(reinterpret_cast<const char*>(sections[i].header),
                         static_cast<unsigned>(strnlen(reinterpret_cast<const char*>(sections[i].header), 8)));
            log.LogDataSb("section_name", name);
            return false;
        }
        position += sections[i].rawSize();
    }
    // The overlay, without a signature that lies in it.
    size_t cutFrom = m_size, cutTo = m_size;
    if (signatureSize && signatureOffset >= m_overlayOffset && signatureOffset <= m_size &&
        signatureSize <= m_size - signatureOffset) {
        cutFrom = signatureOffset;
        cutTo = signatureOffset + signatureSize;
    }
    if (!out.writeUBytesPM(m_view + m_overlayOffset, static_cast<unsigned>(cutFrom - m_overlayOffset), pm, log) ||
        !out.writeUBytesPM(m_view + cutTo, static_cast<unsigned>(m_size - cutTo), pm, log)) {
        log.LogError("Failed to write the overlay");
        return false;
    }
    return true;
}

bool ExeImage::writeToFile(XString& path, ProgressMonitor* pm, LogBase& log) {
    std::unique_ptr<OutputFile> out(OutputFile::createFileUtf8(path.getUtf8(), log));
    if (!out) {
        log.LogError("Failed to create the output file");
        log.LogDataX("filename", path);
        return false;
    }
    const bool ok = writeTo(*out, pm, log);
    out->closeHandle();
    return ok;
}
