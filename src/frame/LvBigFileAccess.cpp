// LvBigFileAccess over MemoryData, whose file mode reads at 64-bit
// positions and keeps the last run read as its window.
#include "lumvek/LvBigFileAccess.h"

#include "lumvek/LvByteData.h"
#include "core/LogBase.h"
#include "platform/MemoryData.h"

LvBigFileAccess::LvBigFileAccess() : m_reader(MemoryData::createNewObject()) {}

LvBigFileAccess::LvBigFileAccess(const LvBigFileAccess& other) : LvObject(other), m_reader(nullptr) {}

LvBigFileAccess& LvBigFileAccess::operator=(const LvBigFileAccess&) { return *this; }

LvBigFileAccess::~LvBigFileAccess() { delete m_reader; }

bool LvBigFileAccess::openFile(const char* path) {
    if (!m_reader || !path || !*path) return false;
    // Closed first, so a failed open leaves no file and no window of the
    // previous one behind.
    m_reader->clearMemoryData();
    LogNull quiet;
    return m_reader->setDataFromFileUtf8(path, false, quiet);
}

long long LvBigFileAccess::fileSize() {
    if (!m_reader || !m_reader->isFile()) return 0;
    const int64_t size = m_reader->getSize64();
    return size > 0 ? size : 0;
}

bool LvBigFileAccess::readBytes(long long offset, int numBytes, LvByteData& out) {
    if (!m_reader || !m_reader->isFile() || offset < 0 || numBytes <= 0) return false;
    // Checked against the file before the read reserves room for it.
    const int64_t size = m_reader->getSize64();
    if (offset > size || size - offset < numBytes) return false;
    LogNull quiet;
    const unsigned char* p = m_reader->getMemData64(offset, (unsigned)numBytes, quiet);
    return p && out.append2(p, (unsigned long)numBytes);
}

bool LvBigFileAccess::closeFile() {
    if (!m_reader) return false;
    delete m_reader;
    m_reader = nullptr;
    return true;
}
