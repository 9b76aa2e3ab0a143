// A 32-bit Windows executable held through a read-only mapping: copies of
// its headers and section table, its resource tree, and a writer that puts
// the image out again with the resource section rebuilt.
//
// The resource section keeps its start; its sizes follow the rebuilt tree,
// and sections behind it move up or down, the data-directory entries that
// point into them with them. The optional header's SizeOfImage,
// SizeOfInitializedData and resource directory follow the new layout; the
// checksum becomes 0; a signature (security directory) no longer matches the
// bytes and is dropped, from the overlay too when it lies there. Bytes
// behind the last section (an appended archive, say) stay behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "windows/sfx/ExeResource.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;
class _lvOutput;

class ExeImage {
public:
    static constexpr unsigned kSectionHeaderSize = 40;
    static constexpr unsigned kFileHeaderSize = 20;
    static constexpr unsigned kOptionalHeaderSize = 224;

    ~ExeImage();
    ExeImage(const ExeImage&) = delete;
    ExeImage& operator=(const ExeImage&) = delete;

    // Null, logged, when the file is not a 32-bit image this class can
    // rebuild.
    static ExeImage* loadFile(XString& path, LogBase& log);
    // The same over bytes the caller keeps for the image's life.
    static ExeImage* loadView(const unsigned char* bytes, size_t size, LogBase& log);
#ifdef _WIN32
    static ExeImage* loadOwnExe(LogBase& log);
#endif

    // The file offset of n bytes at rva: false when no section holds them.
    bool rvaToOffset(uint32_t rva, uint32_t n, size_t& offset) const;
    ExeResource& resources() { return *m_resources; }

    bool replaceIcon(const DataBuffer& icoFile, unsigned groupIndex, LogBase& log);
    void addNamedResource(const char* name, XString& dataPath);
    void removeNamedResource(const char* name) { m_resources->removeNamed(name); }
    bool findNamedResource(const char* name, const unsigned char*& data, uint32_t& size, LogBase* log) const {
        return m_resources->findNamed(name, data, size, log);
    }

    bool writeTo(_lvOutput& out, ProgressMonitor* pm, LogBase& log);
    bool writeToFile(XString& path, ProgressMonitor* pm, LogBase& log);

private:
    struct Section {
        unsigned char header[kSectionHeaderSize];
        uint32_t virtualSize() const;
        uint32_t virtualAddress() const;
        uint32_t rawSize() const;
        uint32_t rawOffset() const;
        void set(unsigned at, uint32_t v);
        bool isResource() const;
    };

    ExeImage();
    bool parseHeaders(LogBase& log);
    uint32_t optional32(unsigned at) const;
    void setOptional32(unsigned at, uint32_t v);
    bool calcLayout(std::vector<Section>& sections, uint32_t& resourceSize, LogBase& log);

    const unsigned char* m_view;
    size_t m_size;
    void* m_mapping;  // the platform's mapping, released at destruction
    size_t m_ntOffset;
    uint32_t m_optionalSize;
    std::vector<unsigned char> m_ntHeaders;  // signature, file and optional header
    std::vector<Section> m_sections;
    int m_resourceIndex;
    size_t m_overlayOffset;
    std::unique_ptr<ExeResource> m_resources;
};
