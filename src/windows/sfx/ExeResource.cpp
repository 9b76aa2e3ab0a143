#include "windows/sfx/ExeResource.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "platform/FileSys.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvOutput.h"
#include "windows/sfx/IconFile.h"

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
// Real trees have three levels; anything far deeper is hostile.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxNodes = 65536;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void putLe16(DataBuffer& out, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    out.append(b, 2);
}

void putLe32(DataBuffer& out, uint32_t v) {
    unsigned char b[4];
    lvhash::storeLe32(b, v);
    out.append(b, 4);
}

std::u16string utf16Of(const char* utf8) {
    XString x;
    x.setFromUtf8(utf8);
    DataBuffer bytes;
    x.getUtf16_xe(false, bytes);
    std::u16string s;
    for (uint32_t i = 0; i + 1 < bytes.getSize(); i += 2) s.push_back(le16(bytes.getData2() + i));
    return s;
}

char16_t foldAscii(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c; }

bool lessNoCase(const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return foldAscii(x) < foldAscii(y); });
}

struct Parser {
    const unsigned char* file;
    size_t size;
    size_t base;
    const ExeResource::RvaLookup& lookup;
    LogBase& log;
    std::set<uint32_t> seen;
    size_t nodes = 0;

    bool within(uint32_t offset, uint32_t n) const {
        return base <= size && offset <= size - base && n <= size - base - offset;
    }
};

}  // namespace

struct ExeResource::Reader {
    // Parses the directory at offset into node, one level deeper each time.
    static bool parseDirectory(Parser& p, ExeResource& node, uint32_t offset, int depth) {
        if (depth > kMaxDepth || !p.seen.insert(offset).second) {
            p.log.LogError("Resource directories refer back to themselves.");
            return false;
        }
        if (!p.within(offset, 16)) {
            p.log.LogError("Resource directory lies outside the file.");
            return false;
        }
        const unsigned char* d = p.file + p.base + offset;
        node.m_characteristics = lvhash::loadLe32(d);
        node.m_timeDateStamp = lvhash::loadLe32(d + 4);
        node.m_majorVersion = le16(d + 8);
        node.m_minorVersion = le16(d + 10);
        const uint32_t count = static_cast<uint32_t>(le16(d + 12)) + le16(d + 14);
        const uint32_t namedCount = le16(d + 12);
        if (!p.within(offset + 16, count * 8)) {
            p.log.LogError("Resource directory entries lie outside the file.");
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (++p.nodes > kMaxNodes) {
                p.log.LogError("Too many resources.");
                return false;
            }
            const unsigned char* e = d + 16 + 8 * i;
            const uint32_t nameField = lvhash::loadLe32(e);
            const uint32_t target = lvhash::loadLe32(e + 4);
            std::unique_ptr<ExeResource> child(new ExeResource());
            if (i < namedCount) {
                const uint32_t nameOffset = nameField & ~kHighBit;
                if (!p.within(nameOffset, 2) || !p.within(nameOffset + 2, 2u * le16(p.file + p.base + nameOffset))) {
                    p.log.LogError("Resource name lies outside the file.");
                    return false;
                }
                const unsigned char* s = p.file + p.base + nameOffset;
                const uint16_t len = le16(s);
                child->m_hasName = true;
                for (uint16_t k = 0; k < len; ++k) child->m_name.push_back(le16(s + 2 + 2 * k));
            } else {
                child->m_id = static_cast<uint16_t>(nameField);
            }
            if (target & kHighBit) {
                child->m_isDirectory = true;
                if (!parseDirectory(p, *child, target & ~kHighBit, depth + 1)) return false;
            } else if (!parseLeaf(p, *child, target)) {
                return false;
            }
            (i < namedCount ? node.m_named : node.m_numbered).push_back(std::move(child));
        }
        return true;
    }

    static bool parseLeaf(Parser& p, ExeResource& leaf, uint32_t offset) {
        if (!p.within(offset, 16)) {
            p.log.LogError("Resource data entry lies outside the file.");
            return false;
        }
        const unsigned char* e = p.file + p.base + offset;
        const uint32_t rva = lvhash::loadLe32(e);
        leaf.m_size = lvhash::loadLe32(e + 4);
        leaf.m_codePage = lvhash::loadLe32(e + 8);
        leaf.m_reserved = lvhash::loadLe32(e + 12);
        size_t at = 0;
        if (!p.lookup(rva, leaf.m_size, at)) {
            p.log.LogError("Resource data lies outside the file.");
            p.log.LogHex("rva", rva);
            return false;
        }
        leaf.m_data = p.file + at;
        return true;
    }
};

ExeResource::ExeResource()
    : m_isDirectory(false), m_characteristics(0), m_timeDateStamp(0), m_majorVersion(0), m_minorVersion(0),
      m_hasName(false), m_id(0), m_codePage(0), m_reserved(0), m_data(nullptr), m_size(0), m_directoryOffset(0),
      m_entryOffset(0), m_nameOffset(0), m_dataOffset(0) {}

ExeResource::~ExeResource() = default;

std::unique_ptr<ExeResource> ExeResource::parse(const unsigned char* file, size_t fileSize, size_t sectionOffset,
                                                const RvaLookup& lookup, LogBase& log) {
    Parser p{file, fileSize, sectionOffset, lookup, log, {}, 0};
    std::unique_ptr<ExeResource> root(new ExeResource());
    root->m_isDirectory = true;
    if (!Reader::parseDirectory(p, *root, 0, 0)) return nullptr;
    return root;
}

const unsigned char* ExeResource::leafData() const { return m_owned.getSize() ? m_owned.getData2() : m_data; }
uint32_t ExeResource::leafSize() const { return m_owned.getSize() ? m_owned.getSize() : m_size; }

void ExeResource::preOrder(std::vector<ExeResource*>& nodes) {
    nodes.push_back(this);
    for (auto& c : m_named) c->preOrder(nodes);
    for (auto& c : m_numbered) c->preOrder(nodes);
}

bool ExeResource::layout(uint32_t& total, LogBase& log) {
    std::vector<ExeResource*> nodes;
    preOrder(nodes);
    uint64_t at = 0;
    for (ExeResource* n : nodes) {
        if (!n->m_isDirectory) continue;
        n->m_directoryOffset = static_cast<uint32_t>(at);
        at += 16 + 8 * (n->m_named.size() + n->m_numbered.size());
    }
    for (ExeResource* n : nodes) {
        if (n->m_isDirectory) continue;
        n->m_entryOffset = static_cast<uint32_t>(at);
        at += 16;
    }
    for (ExeResource* n : nodes) {
        if (!n->m_hasName) continue;
        n->m_nameOffset = static_cast<uint32_t>(at);
        at += 2 + 2 * n->m_name.size();
    }
    for (ExeResource* n : nodes) {
        if (n->m_isDirectory) continue;
        if (!n->m_filePath.empty()) {
            bool ok = false;
            const int64_t size = FileSys::fileSizeUtf8_64(n->m_filePath.c_str(), &log, ok);
            if (!ok || size < 0 || size > 0x7FFFFFFF) {
                log.LogError("Failed to get the size of a resource file.");
                log.LogData("path", n->m_filePath.c_str());
                return false;
            }
            n->m_size = static_cast<uint32_t>(size);
        }
        n->m_dataOffset = static_cast<uint32_t>(at);
        at += n->leafSize();
        at = (at + 7) & ~uint64_t(7);
    }
    if (at > 0x7FFFFFFF) {
        log.LogError("Resource section is too large.");
        return false;
    }
    total = static_cast<uint32_t>(at);
    return true;
}

bool ExeResource::serialisedSize(uint32_t& size, LogBase& log) { return layout(size, log); }

bool ExeResource::writeSection(_lvOutput& out, uint32_t alignment, uint32_t sectionRva, ProgressMonitor* pm,
                               LogBase& log) {
    uint32_t total = 0;
    if (!layout(total, log)) return false;
    std::vector<ExeResource*> nodes;
    preOrder(nodes);
    DataBuffer tables;
    for (ExeResource* n : nodes) {
        if (!n->m_isDirectory) continue;
        putLe32(tables, n->m_characteristics);
        putLe32(tables, n->m_timeDateStamp);
        putLe16(tables, n->m_majorVersion);
        putLe16(tables, n->m_minorVersion);
        putLe16(tables, static_cast<uint16_t>(n->m_named.size()));
        putLe16(tables, static_cast<uint16_t>(n->m_numbered.size()));
        for (auto* list : {&n->m_named, &n->m_numbered}) {
            for (auto& c : *list) {
                putLe32(tables, c->m_hasName ? (c->m_nameOffset | kHighBit) : c->m_id);
                putLe32(tables, c->m_isDirectory ? (c->m_directoryOffset | kHighBit) : c->m_entryOffset);
            }
        }
    }
    for (ExeResource* n : nodes) {
        if (n->m_isDirectory) continue;
        putLe32(tables, sectionRva + n->m_dataOffset);
        putLe32(tables, n->leafSize());
        putLe32(tables, n->m_codePage);
        putLe32(tables, n->m_reserved);
    }
    for (ExeResource* n : nodes) {
        if (!n->m_hasName) continue;
        putLe16(tables, static_cast<uint16_t>(n->m_name.size()));
        for (char16_t c : n->m_name) putLe16(tables, c);
    }
    if (!out.writeDbPM(tables, pm, log)) return false;
    uint64_t written = tables.getSize();
    for (ExeResource* n : nodes) {
        if (n->m_isDirectory) continue;
        if (!n->m_filePath.empty()) {
            _lvFileDataSource src;
            if (!src.openDataSourceFileUtf8(n->m_filePath.c_str(), log) ||
                !src.copyNToOutputPM(out, n->m_size, pm, log) || src.getFileSize64(&log) != n->m_size) {
                log.LogError("Failed to copy a resource file.");
                log.LogData("path", n->m_filePath.c_str());
                return false;
            }
        } else if (!out.writeUBytesPM(n->leafData(), n->leafSize(), pm, log)) {
            return false;
        }
        written += n->leafSize();
        const unsigned pad = static_cast<unsigned>((8 - written % 8) % 8);
        if (!out.writeFillPM(0, pad, pm, log)) return false;
        written += pad;
    }
    return !alignment || written % alignment == 0 || out.writeFillPM('X', alignment - written % alignment, pm, log);
}

ExeResource* ExeResource::newDirectory(bool named, uint16_t id, const std::u16string& name) {
    ExeResource* d = new ExeResource();
    d->m_isDirectory = true;
    d->m_hasName = named;
    d->m_id = id;
    d->m_name = name;
    return d;
}

std::unique_ptr<ExeResource> ExeResource::newLeafCopy(uint16_t language, const unsigned char* data, unsigned n) {
    std::unique_ptr<ExeResource> leaf(new ExeResource());
    leaf->m_id = language;
    leaf->m_owned.append(data, n);
    leaf->m_size = n;
    return leaf;
}

ExeResource* ExeResource::numberedChild(uint16_t id) const {
    for (auto& c : m_numbered)
        if (c->m_id == id) return c.get();
    return nullptr;
}

void ExeResource::removeNumberedChild(uint16_t id) {
    m_numbered.erase(std::remove_if(m_numbered.begin(), m_numbered.end(),
                                    [id](const std::unique_ptr<ExeResource>& c) { return c->m_id == id; }),
                     m_numbered.end());
}

const ExeResource* ExeResource::firstLanguageLeaf() const {
    const ExeResource* n = this;
    for (int depth = 0; n && n->m_isDirectory && depth < kMaxDepth; ++depth) {
        if (!n->m_numbered.empty())
            n = n->m_numbered.front().get();
        else if (!n->m_named.empty())
            n = n->m_named.front().get();
        else
            return nullptr;
    }
    return n && !n->m_isDirectory ? n : nullptr;
}

bool ExeResource::replaceIconGroup(const DataBuffer& icoFile, unsigned index, LogBase& log) {
    ExeResource* groupType = numberedChild(kTypeGroupIcon);
    std::vector<const ExeResource*> groupNodes;
    if (groupType) {
        for (auto& c : groupType->m_numbered) groupNodes.push_back(c.get());
        for (auto& c : groupType->m_named) groupNodes.push_back(c.get());
    }
    if (index >= groupNodes.size()) {
        log.LogError("Failed to find icon group");
        log.LogDataUint32("index", index);
        return false;
    }
    IconFile ico;
    if (!ico.load(icoFile, log)) {
        log.LogError("Failed to load icon file");
        return false;
    }
    // Every group and icon as bytes; the new group takes the old one's place.
    std::vector<DataBuffer> groups(groupNodes.size());
    for (size_t i = 0; i < groupNodes.size(); ++i) {
        const ExeResource* leaf = groupNodes[i]->firstLanguageLeaf();
        if (leaf) groups[i].append(leaf->leafData(), leaf->leafSize());
    }
    struct Icon {
        uint16_t id;
        const unsigned char* data;
        uint32_t size;
    };
    std::vector<Icon> icons;
    if (ExeResource* iconType = numberedChild(kTypeIcon)) {
        for (auto& c : iconType->m_numbered) {
            const ExeResource* leaf = c->firstLanguageLeaf();
            if (leaf) icons.push_back({c->m_id, leaf->leafData(), leaf->leafSize()});
        }
    }
    std::set<uint16_t> used;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i == index) continue;
        for (uint16_t id : IconFile::groupIconIds(groups[i])) used.insert(id);
    }
    icons.erase(std::remove_if(icons.begin(), icons.end(), [&](const Icon& c) { return !used.count(c.id); }),
                icons.end());
    DataBuffer newGroup;
    std::vector<uint16_t> newIds;
    uint16_t next = 1;
    for (unsigned i = 0; i < ico.count(); ++i) {
        while (used.count(next)) ++next;
        newIds.push_back(next);
        used.insert(next);
    }
    ico.buildGroup(newIds, newGroup);
    groups[index].clear();
    groups[index].append(newGroup);

    std::unique_ptr<ExeResource> groupDir(newDirectory(false, kTypeGroupIcon, {}));
    for (size_t i = 0; i < groups.size(); ++i) {
        ExeResource* g = newDirectory(false, static_cast<uint16_t>(kFirstGroupId + i), {});
        g->m_numbered.push_back(newLeafCopy(kLanguageUsEnglish, groups[i].getData2(), groups[i].getSize()));
        groupDir->m_numbered.emplace_back(g);
    }
    std::unique_ptr<ExeResource> iconDir(newDirectory(false, kTypeIcon, {}));
    for (const Icon& c : icons) {
        ExeResource* d = newDirectory(false, c.id, {});
        d->m_numbered.push_back(newLeafCopy(kLanguageUsEnglish, c.data, c.size));
        iconDir->m_numbered.emplace_back(d);
    }
    for (unsigned i = 0; i < ico.count(); ++i) {
        ExeResource* d = newDirectory(false, newIds[i], {});
        d->m_numbered.push_back(newLeafCopy(kLanguageUsEnglish, ico.imageData(i), ico.imageSize(i)));
        iconDir->m_numbered.emplace_back(d);
    }
    removeNumberedChild(kTypeGroupIcon);
    removeNumberedChild(kTypeIcon);
    m_numbered.push_back(std::move(groupDir));
    m_numbered.push_back(std::move(iconDir));
    sortTree();
    return true;
}

void ExeResource::addNamedData(const char* name, const unsigned char* data, unsigned n) {
    addNamedFile(name, std::string());
    ExeResource* leaf = numberedChild(kTypeRcData)->m_named.back()->m_numbered.front().get();
    leaf->m_owned.append(data, n);
    leaf->m_size = n;
}

void ExeResource::addNamedFile(const char* name, const std::string& path) {
    ExeResource* type = numberedChild(kTypeRcData);
    if (!type) {
        type = newDirectory(false, kTypeRcData, {});
        m_numbered.emplace_back(type);
    }
    ExeResource* dir = newDirectory(true, 0, utf16Of(name));
    std::unique_ptr<ExeResource> leaf(new ExeResource());
    leaf->m_id = 1;
    leaf->m_filePath = path;
    dir->m_numbered.push_back(std::move(leaf));
    type->m_named.emplace_back(dir);
}

void ExeResource::removeNamed(const char* name) {
    const std::u16string wanted = utf16Of(name);
    m_named.erase(std::remove_if(m_named.begin(), m_named.end(),
                                 [&](const std::unique_ptr<ExeResource>& c) { return c->m_name == wanted; }),
                  m_named.end());
    for (auto* list : {&m_named, &m_numbered})
        for (auto& c : *list) c->removeNamed(name);
}

bool ExeResource::findNamed(const char* name, const unsigned char*& data, uint32_t& size, LogBase* log) const {
    const std::u16string wanted = utf16Of(name);
    const ExeResource* match = nullptr;
    for (auto& c : m_named)
        if (!match && c->m_name == wanted) match = c.get();
    for (auto& type : m_numbered)
        for (auto& c : type->m_named)
            if (!match && c->m_name == wanted) match = c.get();
    const ExeResource* leaf = match ? match->firstLanguageLeaf() : nullptr;
    if (!leaf || !leaf->m_filePath.empty()) {
        if (log) {
            log->LogError("Failed to find named resource");
            log->LogData("resourceName", name);
        }
        return false;
    }
    data = leaf->leafData();
    size = leaf->leafSize();
    return true;
}

void ExeResource::sortTree() {
    std::stable_sort(
        m_numbered.begin(), m_numbered.end(),
        [](const std::unique_ptr<ExeResource>& a, const std::unique_ptr<ExeResource>& b) { return a->m_id < b->m_id; });
    std::stable_sort(m_named.begin(), m_named.end(),
                     [](const std::unique_ptr<ExeResource>& a, const std::unique_ptr<ExeResource>& b) {
                         return lessNoCase(a->m_name, b->m_name);
                     });
    for (auto* list : {&m_named, &m_numbered})
        for (auto& c : *list) c->sortTree();
}
