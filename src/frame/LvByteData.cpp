// LvByteData's members: thin forms of the DataBuffer operations, with the
// holder's rules for a missing buffer, sizes beyond 32 bits and the shared
// result buffer.
#include "lumvek/LvByteData.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvMem.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "frame/LvUtf8Default.h"
#include "lumvek/LvString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "text/EncodingConvert.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"

namespace {

constexpr unsigned long kMax32 = 0xFFFFFFFFul;

// A size or index from the interface as the 32-bit value the buffers use;
// a larger one stands for "past every end".
uint32_t clip32(unsigned long n) { return n > kMax32 ? 0xFFFFFFFFu : (uint32_t)n; }

// Bytes from i that are there, at most n.
uint32_t available(const DataBuffer* d, unsigned long i, unsigned long n) {
    if (!d || i >= d->getSize()) return 0;
    const uint32_t left = d->getSize() - (uint32_t)i;
    return n < left ? (uint32_t)n : left;
}

bool isEncodingMode(int codePage) { return codePage >= 1 && codePage <= 99 && codePage != 37; }

}  // namespace

// ---- Life cycle and access ----

LvByteData* LvByteData::createNew() {
    LvByteData* b = new (std::nothrow) LvByteData();
    if (b && !b->m_data) {
        delete b;
        return nullptr;
    }
    return b;
}

LvByteData::LvByteData()
    : m_data(DataBuffer::createNewObject()), m_utf8(lvNewHolderUtf8()), m_secureClear(false), m_resultBuffer(nullptr) {}

LvByteData::LvByteData(const LvByteData& other)
    : LvObject(other), m_data(DataBuffer::createNewObject()), m_utf8(other.m_utf8), m_secureClear(false),
      m_resultBuffer(nullptr) {
    if (m_data && other.m_data) m_data->append(*other.m_data);
}

LvByteData& LvByteData::operator=(const LvByteData& other) {
    if (&other == this) return *this;
    if (DataBuffer* d = data()) {
        if (m_secureClear) d->secureClear();
        d->clear();
        if (other.m_data) d->append(*other.m_data);
    }
    return *this;
}

// A secure buffer wipes its bytes when it is destroyed; borrowed bytes are
// never freed.
LvByteData::~LvByteData() {
    delete m_data;
    delete m_resultBuffer;
}

void LvByteData::setImpl(void* buffer) {
    if (!buffer) return;
    delete m_data;
    m_data = static_cast<DataBuffer*>(buffer);
    if (m_secureClear) m_data->setSecure(true);
}

bool LvByteData::get_Utf8() const { return m_utf8; }
void LvByteData::put_Utf8(bool utf8) { m_utf8 = utf8; }
bool LvByteData::get_SecureClear() const { return m_secureClear; }

void LvByteData::put_SecureClear(bool secure) {
    m_secureClear = secure;
    if (m_data) m_data->setSecure(secure);
}

unsigned long LvByteData::getSize() const { return m_data ? m_data->getSize() : 0; }

void LvByteData::clear() {
    if (m_data) m_data->clearWithDeallocate();
}

void LvByteData::dropData() {
    if (!m_data) return;
    if (m_secureClear) m_data->secureClear();
    m_data->clear();
}

unsigned char* LvByteData::removeData() {
    if (!m_data) return nullptr;
    if (m_data->isBorrowed()) {
        unsigned char* lent = m_data->getData2();
        m_data->dropData();
        return lent;
    }
    if (!m_data->getData2()) return nullptr;
    // The application releases what it gets with delete[], and the buffer's
    // own array is a byte block of the malloc family: hand out a copy (the
    // array is wiped on release when the secure option is on).
    const uint32_t n = m_data->getSize();
    unsigned char* out = lvNewUnsignedChar(n ? n : 1);
    if (!out) return nullptr;
    if (n) memcpy(out, m_data->getData2(), n);
    m_data->clearWithDeallocate();
    return out;
}

bool LvByteData::ensureBuffer(unsigned long n) {
    DataBuffer* d = data();
    return d && n <= kMax32 && d->ensureBuffer((uint32_t)n);
}

bool LvByteData::preAllocate(unsigned long n) { return ensureBuffer(n); }

bool LvByteData::borrowData(const void* p, unsigned long n) {
    DataBuffer* d = data();
    if (!d || n > kMax32) return false;
    return d->borrowData(const_cast<void*>(p), (uint32_t)n);
}

void LvByteData::takeByteData(LvByteData& other) {
    if (&other == this) return;
    clear();
    DataBuffer* mine = m_data;
    m_data = other.m_data;
    other.m_data = mine;
    if (other.m_secureClear) m_secureClear = true;
    if (m_data) m_data->setSecure(m_secureClear);
    if (other.m_data) other.m_data->setSecure(other.m_secureClear);
}

// ---- Appending ----

bool LvByteData::append(const LvByteData& other) {
    DataBuffer* d = data();
    if (!d) return false;
    return !other.m_data || d->append(*other.m_data);
}

bool LvByteData::append2(const void* p, unsigned long n) {
    if (!p || n == 0) return true;
    DataBuffer* d = data();
    return d && n <= kMax32 && d->append(p, (uint32_t)n);
}

bool LvByteData::appendRange(const LvByteData& src, unsigned long index, unsigned long n) {
    DataBuffer* d = data();
    if (!d || !src.m_data || index >= src.m_data->getSize()) return false;
    if (&src == this) {
        DataBuffer copy;
        return copy.append(d->getData2() + index, available(d, index, n)) && d->append(copy);
    }
    return d->appendRange(*src.m_data, (uint32_t)index, clip32(n));
}

bool LvByteData::appendChar(char c) {
    DataBuffer* d = data();
    return d && d->appendChar((unsigned char)c);
}

bool LvByteData::appendCharN(char c, int n) {
    if (n <= 0) return true;
    DataBuffer* d = data();
    return d && d->appendCharN((unsigned char)c, (uint32_t)n);
}

bool LvByteData::appendInt(int value, bool littleEndian) {
    const uint32_t v = (uint32_t)value;
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[littleEndian ? i : 3 - i] = (unsigned char)(v >> (8 * i));
    return append2(b, 4);
}

bool LvByteData::appendShort(short value, bool littleEndian) {
    const uint16_t v = (uint16_t)value;
    const unsigned char lo = (unsigned char)v, hi = (unsigned char)(v >> 8);
    const unsigned char b[2] = {littleEndian ? lo : hi, littleEndian ? hi : lo};
    return append2(b, 2);
}

bool LvByteData::appendStr(const char* s) {
    DataBuffer* d = data();
    return d && d->appendStr(s);
}

bool LvByteData::appendStrW(const wchar_t* text, const wchar_t* charset) {
    DataBuffer* d = data();
    if (!d) return false;
    if (!text) return true;
    XString t;
    t.setFromWideStr(text);
    XString name;
    name.setFromWideStr(charset);
    const char* cs = name.getUtf8();
    if (strcmp(cs, "utf-8") == 0) return d->append(t.getUtf8Sb());
    if (strcmp(cs, "ansi") == 0) return d->append(t.getAnsiSb());
    return t.getConverted(cs, *d);
}

bool LvByteData::appendRandom(int n) {
    if (n <= 0) return true;
    DataBuffer* d = data();
    return d && LumvekRand::randomBytes((unsigned)n, *d);
}

// A decoder that fails part way has appended what it read before: that part
// goes again, so a failure changes nothing.
bool LvByteData::appendEncoded(const char* encoded, const char* encoding) {
    if (!encoded) return true;
    DataBuffer* d = data();
    if (!d) return false;
    const uint32_t before = d->getSize();
    if (d->appendEncoded(encoded, encoding)) return true;
    d->shorten(d->getSize() - before);
    return false;
}

// The wide text goes to appendEncoded in the form it reads: ANSI bytes for
// an encoding, UTF-8 for a charset, whose conversion starts from UTF-8.
bool LvByteData::appendEncodedW(const wchar_t* encoded, const wchar_t* encoding) {
    if (!encoded) return true;
    if (!encoding) return false;
    XString name, text;
    name.setFromWideStr(encoding);
    text.setSecureX(m_secureClear);
    text.setFromWideStr(encoded);
    const char* n = name.getAnsi();
    const bool isMode = _clsEncode::parseEncodingName(n) != 0;
    return appendEncoded(isMode ? text.getAnsi() : text.getUtf8(), n);
}

// ---- Reading ----

const unsigned char* LvByteData::getData() {
    DataBuffer* d = data();
    return d ? d->getDataSafe4() : nullptr;
}

const unsigned char* LvByteData::getBytes() { return getData(); }

const unsigned char* LvByteData::getDataAt(unsigned long i) const {
    return (m_data && i < m_data->getSize()) ? m_data->getDataAt2((uint32_t)i) : nullptr;
}

unsigned char LvByteData::getByte(unsigned long i) const {
    const unsigned char* p = getDataAt(i);
    return p ? *p : 0;
}

char LvByteData::getChar(unsigned long i) const { return (char)getByte(i); }

int LvByteData::getInt(unsigned long i) const { return (int)getUInt(i); }

unsigned int LvByteData::getUInt(unsigned long i) const {
    if (available(m_data, i, 4) < 4) return 0;
    uint32_t v;
    memcpy(&v, m_data->getData2() + i, 4);
    return v;
}

short LvByteData::getShort(unsigned long i) const { return (short)getUShort(i); }

unsigned short LvByteData::getUShort(unsigned long i) const {
    if (available(m_data, i, 2) < 2) return 0;
    uint16_t v;
    memcpy(&v, m_data->getData2() + i, 2);
    return v;
}

const char* LvByteData::to_s() {
    if (!m_data) return nullptr;
    DataBuffer* r = freshResult();
    if (!r || !r->append(*m_data) || !r->appendChar(0)) return nullptr;
    return reinterpret_cast<const char*>(r->getData2());
}

const char* LvByteData::getRange(unsigned long index, unsigned long n) {
    DataBuffer* r = freshResult();
    if (!r) return nullptr;
    const uint32_t count = available(m_data, index, n);
    if (count && !r->append(m_data->getData2() + index, count)) return nullptr;
    if (!r->appendChar(0)) return nullptr;
    return reinterpret_cast<const char*>(r->getData2());
}

const char* LvByteData::getRangeStr(unsigned long index, unsigned long n) { return getRange(index, n); }

const uint16_t* LvByteData::to_ws(const char* charset) {
    DataBuffer* r = freshResult();
    if (!r) return nullptr;
    if (m_data && m_data->getSize()) {
        _lvCharset cs;
        const int cp = cs.setByName(charset) ? cs.getCodePage() : 0;
        if (cp > 0 && !isEncodingMode(cp)) {
            EncodingConvert ec;
            LogNull quiet;
            ec.EncConvert(cp, 1200, m_data->getData2(), m_data->getSize(), *r, quiet);
        } else {
            r->append(*m_data);
        }
        // Copied bytes of an odd count still end in a whole zero unit.
        if (r->getSize() & 1) r->appendChar(0);
    }
    if (!r->appendChar2(0, 0)) return nullptr;
    return reinterpret_cast<const uint16_t*>(r->getData2());
}

const char* LvByteData::getXmlCharset() {
    DataBuffer* r = freshResult();
    if (!r) return nullptr;
    StringBuffer charset;
    if (m_data && m_data->getSize()) {
        if (!r->append(*m_data) || !r->appendChar(0)) return nullptr;
        DataBuffer::getXmlCharset2(reinterpret_cast<const char*>(r->getData2()), charset);
        r->clear();
    }
    if (charset.getSize() == 0) charset.setString("ansi");
    charset.toLowerCase();
    if (!r->append(charset) || !r->appendChar(0)) return nullptr;
    return reinterpret_cast<const char*>(r->getData2());
}

bool LvByteData::is7bit() const { return !m_data || m_data->is7bit(0); }

// ---- Encoding and hashing ----

// The encoder empties its output for an unknown name, so it writes into a
// text of its own before anything reaches the caller's.
bool LvByteData::encode(const char* encoding, LvString& out) const {
    XString* text = out.getImpl();
    if (!text) return false;
    StringBuffer encoded;
    encoded.setSecureBuf(m_secureClear);
    const bool ok = m_data ? m_data->encodeDB(encoding, encoded) : DataBuffer::encodeDB2(encoding, nullptr, 0, encoded);
    return text->appendUtf8N(encoded.getString(), encoded.getSize()) && ok;
}

bool LvByteData::encodeW(const wchar_t* encoding, LvString& out) const {
    XString name;
    name.setFromWideStr(encoding);
    return encode(name.getAnsi(), out);
}

const char* LvByteData::getEncoded(const char* encoding) {
    if (!m_data) return nullptr;
    return encodedResult(encoding, m_data->getData2(), m_data->getSize());
}

const wchar_t* LvByteData::getEncodedW(const wchar_t* encoding) {
    XString name;
    name.setFromWideStr(encoding);
    const char* encoded = getEncoded(name.getAnsi());
    if (!encoded) return nullptr;
    XString text;
    text.setFromUtf8(encoded);
    const wchar_t* wide = text.getWideStr();
    DataBuffer* r = freshResult();
    if (!r || !wide) return nullptr;
    static const unsigned char kZero[sizeof(wchar_t)] = {};
    if (!r->append(wide, (uint32_t)(wcslen(wide) * sizeof(wchar_t))) || !r->append(kZero, sizeof kZero)) return nullptr;
    return reinterpret_cast<const wchar_t*>(r->getData2());
}

const char* LvByteData::getEncodedRange(const char* encoding, unsigned long index, unsigned long n) {
    const uint32_t count = available(m_data, index, n);
    return encodedResult(encoding, count ? m_data->getData2() + index : nullptr, count);
}

const char* LvByteData::computeHash(const char* hashAlg, const char* encoding) {
    const int id = _lvHash::hashId(hashAlg);
    if (!_lvHash::isComputable(id)) return nullptr;
    DataBuffer digest;
    const unsigned char* p = m_data ? m_data->getData2() : nullptr;
    if (!_lvHash::doHash(p, m_data ? m_data->getSize() : 0, id, digest)) return nullptr;
    return encodedResult(encoding, digest.getData2(), digest.getSize());
}

// ---- Comparing and searching ----

bool LvByteData::equals(const LvByteData& other) const {
    if (!other.m_data) return getSize() == 0;
    return equals2(other.m_data->getData2(), other.m_data->getSize());
}

bool LvByteData::equals2(const void* p, unsigned long n) const {
    if (!m_data) return n == 0;
    return n <= kMax32 && m_data->equals2(p, (uint32_t)n);
}

bool LvByteData::beginsWith(const LvByteData& other) const {
    if (!other.m_data) return m_data && m_data->beginsWith(nullptr, 0);
    return beginsWith2(other.m_data->getData2(), other.m_data->getSize());
}

bool LvByteData::beginsWith2(const void* p, unsigned long n) const {
    return m_data && n <= kMax32 && m_data->beginsWith(p, (uint32_t)n);
}

int LvByteData::findBytes(const LvByteData& other) const {
    if (!other.m_data) return getSize() ? 0 : -1;
    return findBytes2(other.m_data->getData2(), other.m_data->getSize());
}

int LvByteData::findBytes2(const void* p, unsigned long n) const {
    if (!m_data || m_data->getSize() == 0) return -1;
    if (n == 0) return 0;
    if (!p || n > m_data->getSize()) return -1;
    bool found = false;
    const uint32_t at = m_data->findBytesIdx(p, (uint32_t)n, found, 0);
    return (found && at <= 0x7FFFFFFFu) ? (int)at : -1;
}

// ---- Changing in place ----

void LvByteData::removeChunk(unsigned long index, unsigned long n) {
    const uint32_t count = available(m_data, index, n);
    if (count == 0) return;
    const uint32_t from = (uint32_t)index;
    unsigned char* p = m_data->getData2();
    memmove(p + from, p + from + count, m_data->getSize() - from - count);
    m_data->shorten(count);
}

void LvByteData::shorten(unsigned long n) {
    if (m_data) m_data->shorten(clip32(n));
}

void LvByteData::replaceChar(unsigned char from, unsigned char to) {
    if (m_data) m_data->replaceChar(from, to);
}

void LvByteData::byteSwap4321() {
    if (m_data) m_data->byteSwap4321();
}

void LvByteData::pad(int blockSize, int paddingScheme) {
    if (DataBuffer* d = data()) d->padForEncryption(paddingScheme, blockSize);
}

// Padding that is not well formed, a count longer than the bytes included,
// is left as it is.
void LvByteData::unpad(int blockSize, int paddingScheme) {
    LogNull quiet;
    if (m_data) m_data->unpadAfterDecryption(paddingScheme, blockSize, quiet);
}

// ---- Files ----

bool LvByteData::loadFile(const char* path) {
    XString p;
    p.setFromDual(path, m_utf8);
    return loadFrom(p);
}

bool LvByteData::loadFileW(const wchar_t* path) {
    XString p;
    p.setFromWideStr(path);
    return loadFrom(p);
}

bool LvByteData::saveFile(const char* path) {
    XString p;
    p.setFromDual(path, m_utf8);
    return saveTo(p, false);
}

bool LvByteData::saveFileW(const wchar_t* path) {
    XString p;
    p.setFromWideStr(path);
    return saveTo(p, false);
}

bool LvByteData::appendFile(const char* path) {
    XString p;
    p.setFromDual(path, m_utf8);
    return saveTo(p, true);
}

bool LvByteData::appendFileW(const wchar_t* path) {
    XString p;
    p.setFromWideStr(path);
    return saveTo(p, true);
}

// ---- Private helpers ----

bool LvByteData::loadFrom(XString& path) {
    DataBuffer* d = data();
    if (!d) return false;
    LogNull quiet;
    if (DataBufferFile::loadFileX(*d, path, quiet)) return true;
    d->clearWithDeallocate();  // no part of a failed read stays
    return false;
}

bool LvByteData::saveTo(XString& path, bool append) {
    if (!m_data) return append;
    LogNull quiet;
    if (append) return FileSys::appendFileX(path, m_data->getData2(), m_data->getSize(), quiet);
    return !path.isEmpty() && FileSys::writeFileX(path, m_data->getData2(), m_data->getSize(), quiet);
}

DataBuffer* LvByteData::data() {
    if (!m_data) {
        m_data = DataBuffer::createNewObject();
        if (m_data) m_data->setSecure(m_secureClear);
    }
    return m_data;
}

const char* LvByteData::encodedResult(const char* encoding, const unsigned char* p, unsigned n) {
    DataBuffer* r = freshResult();
    if (!r) return nullptr;
    StringBuffer encoded;
    encoded.setSecureBuf(m_secureClear);
    DataBuffer::encodeDB2(encoding, p, n, encoded);
    if (!r->append(encoded) || !r->appendChar(0)) return nullptr;
    return reinterpret_cast<const char*>(r->getData2());
}

DataBuffer* LvByteData::freshResult() {
    if (!m_resultBuffer) {
        m_resultBuffer = DataBuffer::createNewObject();
        if (m_resultBuffer) m_resultBuffer->setSecure(m_secureClear);
        return m_resultBuffer;
    }
    if (m_resultBuffer->getSecure()) m_resultBuffer->secureClear();
    m_resultBuffer->clear();
    return m_resultBuffer;
}
