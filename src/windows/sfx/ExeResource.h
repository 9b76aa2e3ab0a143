// The resource section of a Windows executable as a tree: directory tables
// (16-byte header, then 8-byte entries, named ones first), 16-byte data
// entries, length-prefixed UTF-16 names and the data blocks. Offsets inside
// the section are relative to its start; a data entry gives an RVA.
//
// Parsed leaves point into the mapped image; new leaves own their bytes or
// name a file whose contents are copied only while the section is written.
// Names stay in UTF-16 as read, so nothing is lost on the way through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"

class LogBase;
class ProgressMonitor;
class _lvOutput;

class ExeResource {
public:
    static constexpr uint16_t kTypeIcon = 3;
    static constexpr uint16_t kTypeRcData = 10;
    static constexpr uint16_t kTypeGroupIcon = 14;
    static constexpr uint16_t kFirstGroupId = 201;
    static constexpr uint16_t kLanguageUsEnglish = 1033;

    // Where the bytes of an RVA are in the mapped file: false when no
    // section holds all n of them.
    using RvaLookup = std::function<bool(uint32_t rva, uint32_t n, size_t& fileOffset)>;

    ExeResource();
    ~ExeResource();
    ExeResource(const ExeResource&) = delete;
    ExeResource& operator=(const ExeResource&) = delete;

    // A new root parsed from the section at sectionOffset of the file;
    // null, logged, when any offset leads outside the file or the tables
    // refer back to themselves.
    static std::unique_ptr<ExeResource> parse(const unsigned char* file, size_t fileSize, size_t sectionOffset,
                                              const RvaLookup& lookup, LogBase& log);

    // The section size before padding; false when a file-backed leaf's file
    // cannot be measured.
    bool serialisedSize(uint32_t& size, LogBase& log);
    // Lays the tree out for a section at sectionRva and writes it, padded
    // with "X" to a multiple of alignment.
    bool writeSection(_lvOutput& out, uint32_t alignment, uint32_t sectionRva, ProgressMonitor* pm, LogBase& log);

    // Replaces the icon group at index (numbered groups first, then named)
    // by the images of an .ico file; the tree is unchanged on failure.
    bool replaceIconGroup(const DataBuffer& icoFile, unsigned index, LogBase& log);
    // An RCDATA resource named name (UTF-8), language 1, holding the file.
    void addNamedFile(const char* name, const std::string& path);
    void addNamedData(const char* name, const unsigned char* data, unsigned n);
    // Every named child of that name, anywhere in the tree, goes.
    void removeNamed(const char* name);
    // The first language leaf below the resource of that name; data points
    // into the mapped image for parsed leaves.
    bool findNamed(const char* name, const unsigned char*& data, uint32_t& size, LogBase* log) const;
    void sortTree();

    // Read access for tests and the fuzz target.
    bool isDirectory() const { return m_isDirectory; }
    bool hasName() const { return m_hasName; }
    uint16_t id() const { return m_id; }
    const std::u16string& name() const { return m_name; }
    const std::vector<std::unique_ptr<ExeResource>>& namedChildren() const { return m_named; }
    const std::vector<std::unique_ptr<ExeResource>>& numberedChildren() const { return m_numbered; }
    const unsigned char* leafData() const;
    uint32_t leafSize() const;

private:
    struct Reader;
    static ExeResource* newDirectory(bool named, uint16_t id, const std::u16string& name);
    static std::unique_ptr<ExeResource> newLeafCopy(uint16_t language, const unsigned char* data, unsigned n);
    void preOrder(std::vector<ExeResource*>& nodes);
    bool layout(uint32_t& total, LogBase& log);
    ExeResource* numberedChild(uint16_t id) const;
    const ExeResource* firstLanguageLeaf() const;
    void removeNumberedChild(uint16_t id);

    bool m_isDirectory;
    uint32_t m_characteristics;
    uint32_t m_timeDateStamp;
    uint16_t m_majorVersion;
    uint16_t m_minorVersion;
    bool m_hasName;
    std::u16string m_name;
    uint16_t m_id;
    std::vector<std::unique_ptr<ExeResource>> m_named;
    std::vector<std::unique_ptr<ExeResource>> m_numbered;
    // Leaf data: in the image, owned, or a file's contents.
    uint32_t m_codePage;
    uint32_t m_reserved;
    const unsigned char* m_data;
    uint32_t m_size;
    DataBuffer m_owned;
    std::string m_filePath;
    // Layout results, section-relative.
    uint32_t m_directoryOffset;
    uint32_t m_entryOffset;
    uint32_t m_nameOffset;
    uint32_t m_dataOffset;
};
