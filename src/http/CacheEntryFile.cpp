#include "http/CacheEntryFile.h"

#include <cctype>
#include <cstring>

#include "core/LogBase.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"

namespace {

void putLe16(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)(v >> 8);
}

unsigned le16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

}  // namespace

bool CacheEntryFile::buildHeader(double expiry, const StringBuffer& etag, DataBuffer& out, LogBase& log) {
    out.clear();
    if (4 + kFixedFields + etag.getSize() + 1 > kMaxHeader) {
        log.LogError("The ETag is too long for a cache entry header.");
        log.LogDataUint32("etagLength", etag.getSize());
        return false;
    }
    unsigned char fixed[kFixedFields] = {0};
    putLe16(fixed, 1);
    fixed[2] = 0x9A;
    fixed[3] = 0xFE;
    uint64_t bits;
    memcpy(&bits, &expiry, 8);
    for (int i = 0; i < 8; ++i) fixed[6 + i] = (unsigned char)(bits >> (8 * i));
    putLe16(fixed + 14, etag.getSize());
    out.append(fixed, sizeof fixed);
    out.append(etag.getString(), etag.getSize());
    const unsigned char zero = 0;
    return out.append(&zero, 1);
}

bool CacheEntryFile::parseHeader(const DataBuffer& header, double& expiry, StringBuffer& etag) {
    const unsigned char* p = header.getData2();
    const unsigned n = header.getSize();
    if (n < kFixedFields) return false;
    if (!((p[2] == 0x9A && p[3] == 0xFE) || (p[2] == 0xFE && p[3] == 0x9A))) return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[6 + i];
    memcpy(&expiry, &bits, 8);
    const unsigned etagLength = le16(p + 14);
    if (etagLength > n - kFixedFields) return false;
    etag.clear();
    return etag.appendN((const char*)p + kFixedFields, etagLength);
}

bool CacheEntryFile::isEntryFileName(const char* name) {
    if (!name || strlen(name) != 36 || strcmp(name + 32, ".dat") != 0) return false;
    for (int i = 0; i < 32; ++i)
        if (!isxdigit((unsigned char)name[i]) || islower((unsigned char)name[i])) return false;
    return true;
}

bool CacheEntryFile::writeEntry(const char* path, const DataBuffer& header, const DataBuffer& data, LogBase& log) {
    StringBuffer dir(path), tmpPath;
    const char* slash = dir.findLastChar('/');
    dir.chopAt(slash ? (unsigned)(slash - dir.getString()) : 0);
    if (dir.getSize() == 0) dir.setString(".");
    LumvekHandle* h = FileSys::createTempFileExclusive(dir.getString(), "cacheentry", tmpPath, log);
    if (!h) return false;
    unsigned char length[4];
    const uint32_t total = 4 + header.getSize();
    for (int i = 0; i < 4; ++i) length[i] = (unsigned char)(total >> (8 * i));
    const bool written = FileSys::writeToOpenFile(*h, length, 4, log) &&
                         FileSys::writeToOpenFile(*h, header.getData2(), header.getSize(), log) &&
                         FileSys::writeToOpenFile(*h, data.getData2(), data.getSize(), log);
    delete h;
    if (written && FileSys::moveFileUtf8(tmpPath.getString(), path, log)) return true;
    FileSys::deleteFileUtf8(tmpPath.getString(), log);
    log.LogError("Failed to write the cache file.");
    log.LogData("cacheFilePath", path);
    return false;
}
