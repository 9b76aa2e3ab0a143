/*
 * Encrypts and decrypts the data of one zip entry in place, byte by byte, with a key stream drawn
 * from three running keys. initKeys must come first: cryptHeader calls it itself, while the caller
 * of checkPassword has to do so. Both then run the 12 header bytes through the keys, which leaves
 * them ready for the entry's data in the transform methods. Data must pass in order and once only,
 * since each byte changes the keys for the next.
 */
#include "zip/PwdProtect.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"

namespace {

// One CRC-32 step (reflected polynomial 0xEDB88320) without a table.
inline uint32_t crcStep(uint32_t crc, uint8_t b) {
    crc ^= b;
    // The mask 0 - (crc & 1) is all ones for a set low bit and zero otherwise, which replaces a
    // branch: a crc of 1 becomes 0 ^ 0xEDB88320.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

}  // namespace

PwdProtect::PwdProtect() : m_keys{0, 0, 0} {}

PwdProtect::~PwdProtect() { lvhash::secureZero(m_keys, sizeof m_keys); }

PwdProtect* PwdProtect::createNewObject() { return new (std::nothrow) PwdProtect; }

// The order matters, as each key takes in the new value of the one before it. The 32-bit overflow
// of the multiplication is part of the cipher.
void PwdProtect::updateKeys(char c) {
    m_keys[0] = crcStep(m_keys[0], uint8_t(c));
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
    m_keys[2] = crcStep(m_keys[2], uint8_t(m_keys[1] >> 24));
}

// Leaves the keys unchanged. With 0x1234 in the low half of m_keys[2], t is 0x1236, and 0x1236 *
// 0x1237 shifted right by 8 gives the byte 0xB5.
unsigned char PwdProtect::decryptByte() const {
    const uint32_t t = (m_keys[2] | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

// The keys must take in the plaintext, so they are updated before c is overwritten; decode has to
// do it afterwards.
void PwdProtect::encode(char& c) {
    const unsigned char k = decryptByte();
    updateKeys(c);
    c = char(uint8_t(c) ^ k);
}

void PwdProtect::decode(char& c) {
    c = char(uint8_t(c) ^ decryptByte());
    updateKeys(c);
}

void PwdProtect::encodeBuffer(char* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) encode(data[i]);
}

void PwdProtect::decodeBuffer(char* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) decode(data[i]);
}

bool PwdProtect::initKeys(const char* charset, XString& password, LogBase& log) {
    m_keys[0] = 0x12345678;
    m_keys[1] = 0x23456789;
    m_keys[2] = 0x34567890;
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!password.getConverted(charset ? charset : "ansi", bytes)) {
        log.LogError("Cannot convert the password to its charset.");
        log.LogData("charset", charset ? charset : "ansi");
        return false;
    }
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    for (uint32_t i = 0; i < bytes.getSize(); ++i) updateKeys(p[i]);
    return true;
}

bool PwdProtect::cryptHeader(const char* charset, XString& password, uint32_t crc, char* header12, LogBase& log) {
    if (!header12 || !initKeys(charset, password, log)) return false;
    if (!LumvekRand::randomBytes(10, reinterpret_cast<unsigned char*>(header12))) {
        log.LogError("No random bytes for the encryption header.");
        return false;
    }
    header12[10] = char(uint8_t(crc >> 16));
    header12[11] = char(uint8_t(crc >> 24));
    encodeBuffer(header12, kHeaderSize);
    return true;
}

bool PwdProtect::checkPassword(const unsigned char* header12, uint32_t dosTime, uint32_t crc, bool hasDataDescriptor,
                               LogBase& log) {
    if (!header12) return false;
    char header[kHeaderSize];
    // Works on a copy, so the caller's header stays encrypted. The keys still move on, so another
    // password needs initKeys again.
    for (unsigned i = 0; i < kHeaderSize; ++i) header[i] = char(header12[i]);
    decodeBuffer(header, kHeaderSize);
    const uint8_t expected = hasDataDescriptor ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
    const bool ok = uint8_t(header[11]) == expected;
    lvhash::secureZero(header, sizeof header);
    if (!ok && log.m_verboseLogging) {
        log.LogDataBool("isDataDescriptor", hasDataDescriptor);
        log.LogHex("crc32", crc);
        log.LogDataHex("PwdProtectData", header12, kHeaderSize);
    }
    return ok;
}

bool PwdProtect::_transformEncode(unsigned char* data, unsigned length, LogBase&) {
    if (data && length) encodeBuffer(reinterpret_cast<char*>(data), length);
    return true;
}

bool PwdProtect::_transformDecode(unsigned char* data, unsigned length, LogBase&) {
    if (data && length) decodeBuffer(reinterpret_cast<char*>(data), length);
    return true;
}
