// Traditional PKWARE encryption (APPNOTE 6.1): three 32-bit keys updated
// with every plaintext byte, a 12-byte header in front of the data whose
// last byte checks the password. One object serves one entry: its keys run
// on from the header into the data.
//
// The key update computes the CRC-32 step bit by bit instead of through a
// table, so no memory access depends on the password or the data.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "platform/DataTransform.h"

class LogBase;
class XString;

class PwdProtect : public DataTransform, public LumvekObject {
public:
    static constexpr unsigned kHeaderSize = 12;

    PwdProtect();
    ~PwdProtect() override;
    PwdProtect(const PwdProtect&) = delete;
    PwdProtect& operator=(const PwdProtect&) = delete;

    static PwdProtect* createNewObject();

    // The initial keys updated with the password's bytes in the charset;
    // false when the password cannot be converted.
    bool initKeys(const char* charset, XString& password, LogBase& log);
    // initKeys, then the encrypted 12-byte header: ten random bytes and the
    // CRC's bits 16 to 23 and 24 to 31. The keys then go on into the data.
    bool cryptHeader(const char* charset, XString& password, uint32_t crc, char* header12, LogBase& log);
    // After initKeys: decrypts the stored header and compares its last byte
    // with the CRC's high byte, or the DOS time's high byte when the entry
    // has a data descriptor. One wrong password in 256 passes.
    bool checkPassword(const unsigned char* header12, uint32_t dosTime, uint32_t crc, bool hasDataDescriptor,
                       LogBase& log);

    bool _transformEncode(unsigned char* data, unsigned length, LogBase& log) override;
    bool _transformDecode(unsigned char* data, unsigned length, LogBase& log) override;

    void updateKeys(char c);
    unsigned char decryptByte() const;
    void encode(char& c);
    void decode(char& c);
    void encodeBuffer(char* data, uint32_t n);
    void decodeBuffer(char* data, uint32_t n);

private:
    uint32_t m_keys[3];
};
