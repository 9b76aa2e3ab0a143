// The C functions of LvByteData: one null-guarded forward per member.
#include "lumvek/C_LvByteData.h"

#include <climits>

#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"

namespace {

// A negative index from C lies past every end; a negative count is none.
unsigned long atIndex(int i) { return i < 0 ? ULONG_MAX : (unsigned long)i; }
unsigned long byteCount(int n) { return n < 0 ? 0ul : (unsigned long)n; }

}  // namespace

LvByteData* LvByteData_CreateA(void) { return LvByteData::createNew(); }
void LvByteData_DisposeA(LvByteData* h) { delete h; }
int LvByteData_getSecureClear(LvByteData* h) { return h ? h->get_SecureClear() : 0; }
void LvByteData_putSecureClear(LvByteData* h, int secure) {
    if (h) h->put_SecureClear(secure != 0);
}

int LvByteData_getSize(LvByteData* h) { return h ? (int)h->getSize() : 0; }
void LvByteData_clear(LvByteData* h) {
    if (h) h->clear();
}
void LvByteData_dropData(LvByteData* h) {
    if (h) h->dropData();
}
unsigned char* LvByteData_removeData(LvByteData* h) { return h ? h->removeData() : nullptr; }
int LvByteData_ensureBuffer(LvByteData* h, int n) { return h ? h->ensureBuffer(byteCount(n)) : 0; }
int LvByteData_preAllocate(LvByteData* h, int n) { return h ? h->preAllocate(byteCount(n)) : 0; }
int LvByteData_borrowData(LvByteData* h, const void* p, int n) { return h ? h->borrowData(p, byteCount(n)) : 0; }

int LvByteData_append(LvByteData* h, LvByteData* other) { return (h && other) ? h->append(*other) : 0; }
int LvByteData_append2(LvByteData* h, const void* p, int n) { return h ? h->append2(p, byteCount(n)) : 0; }

int LvByteData_appendRange(LvByteData* h, LvByteData* src, int i, int n) {
    return (h && src) ? h->appendRange(*src, atIndex(i), byteCount(n)) : 0;
}

int LvByteData_appendChar(LvByteData* h, int c) { return h ? h->appendChar((char)c) : 0; }
int LvByteData_appendCharN(LvByteData* h, int c, int n) { return h ? h->appendCharN((char)c, n) : 0; }

int LvByteData_appendInt(LvByteData* h, int value, int littleEndian) {
    return h ? h->appendInt(value, littleEndian != 0) : 0;
}

int LvByteData_appendShort(LvByteData* h, short value, int littleEndian) {
    return h ? h->appendShort(value, littleEndian != 0) : 0;
}

int LvByteData_appendStr(LvByteData* h, const char* s) { return h ? h->appendStr(s) : 0; }

int LvByteData_appendStrW(LvByteData* h, const wchar_t* text, const wchar_t* charset) {
    return h ? h->appendStrW(text, charset) : 0;
}

int LvByteData_appendRandom(LvByteData* h, int n) { return h ? h->appendRandom(n) : 0; }

int LvByteData_appendEncoded(LvByteData* h, const char* encoded, const char* encoding) {
    return h ? h->appendEncoded(encoded, encoding) : 0;
}

int LvByteData_appendEncodedW(LvByteData* h, const wchar_t* encoded, const wchar_t* encoding) {
    return h ? h->appendEncodedW(encoded, encoding) : 0;
}

const unsigned char* LvByteData_getData(LvByteData* h) { return h ? h->getData() : nullptr; }
const unsigned char* LvByteData_getBytes(LvByteData* h) { return h ? h->getBytes() : nullptr; }
const unsigned char* LvByteData_getDataAt(LvByteData* h, int i) { return h ? h->getDataAt(atIndex(i)) : nullptr; }
unsigned char LvByteData_getByte(LvByteData* h, int i) { return h ? h->getByte(atIndex(i)) : 0; }
char LvByteData_getChar(LvByteData* h, int i) { return h ? h->getChar(atIndex(i)) : 0; }
int LvByteData_getInt(LvByteData* h, int i) { return h ? h->getInt(atIndex(i)) : -1; }
unsigned int LvByteData_getUInt(LvByteData* h, int i) { return h ? h->getUInt(atIndex(i)) : 0; }
short LvByteData_getShort(LvByteData* h, int i) { return h ? h->getShort(atIndex(i)) : -1; }
unsigned short LvByteData_getUShort(LvByteData* h, int i) { return h ? h->getUShort(atIndex(i)) : 0; }

const char* LvByteData_getRange(LvByteData* h, int i, int n) {
    return h ? h->getRange(atIndex(i), byteCount(n)) : nullptr;
}

const uint16_t* LvByteData_to_ws(LvByteData* h, const char* charset) { return h ? h->to_ws(charset) : nullptr; }
int LvByteData_is7bit(LvByteData* h) { return h ? h->is7bit() : 0; }

int LvByteData_encode(LvByteData* h, const char* encoding, LvString* out) {
    return (h && out) ? h->encode(encoding, *out) : 0;
}

int LvByteData_encodeW(LvByteData* h, const wchar_t* encoding, LvString* out) {
    return (h && out) ? h->encodeW(encoding, *out) : 0;
}

const wchar_t* LvByteData_getEncodedW(LvByteData* h, const wchar_t* encoding) {
    return h ? h->getEncodedW(encoding) : nullptr;
}

int LvByteData_equals(LvByteData* h, LvByteData* other) { return (h && other) ? h->equals(*other) : 0; }
int LvByteData_equals2(LvByteData* h, const void* p, int n) { return h ? h->equals2(p, byteCount(n)) : 0; }
int LvByteData_beginsWith(LvByteData* h, LvByteData* other) { return (h && other) ? h->beginsWith(*other) : 0; }
int LvByteData_beginsWith2(LvByteData* h, const void* p, int n) { return h ? h->beginsWith2(p, byteCount(n)) : 0; }
int LvByteData_findBytes(LvByteData* h, LvByteData* other) { return (h && other) ? h->findBytes(*other) : -1; }
int LvByteData_findBytes2(LvByteData* h, const void* p, int n) { return h ? h->findBytes2(p, byteCount(n)) : -1; }

void LvByteData_removeChunk(LvByteData* h, int i, int n) {
    if (h) h->removeChunk(atIndex(i), byteCount(n));
}
void LvByteData_shorten(LvByteData* h, int n) {
    if (h) h->shorten(byteCount(n));
}
void LvByteData_replaceChar(LvByteData* h, int from, int to) {
    if (h) h->replaceChar((unsigned char)from, (unsigned char)to);
}
void LvByteData_byteSwap4321(LvByteData* h) {
    if (h) h->byteSwap4321();
}

void LvByteData_pad(LvByteData* h, int blockSize, int paddingScheme) {
    if (h) h->pad(blockSize, paddingScheme);
}

void LvByteData_unpad(LvByteData* h, int blockSize, int paddingScheme) {
    if (h) h->unpad(blockSize, paddingScheme);
}

int LvByteData_loadFile(LvByteData* h, const char* path) { return h ? h->loadFile(path) : 0; }
int LvByteData_loadFileW(LvByteData* h, const wchar_t* path) { return h ? h->loadFileW(path) : 0; }
int LvByteData_saveFile(LvByteData* h, const char* path) { return h ? h->saveFile(path) : 0; }
int LvByteData_saveFileW(LvByteData* h, const wchar_t* path) { return h ? h->saveFileW(path) : 0; }
int LvByteData_appendFile(LvByteData* h, const char* path) { return h ? h->appendFile(path) : 0; }
int LvByteData_appendFileW(LvByteData* h, const wchar_t* path) { return h ? h->appendFileW(path) : 0; }
