// The card-file layout a minidriver card keeps in its "mscp" directory:
// the container map "cmapfile" (86-byte records), the certificate files
// "kxcNN" / "kscNN" (plain DER or a zlib form with a 4-byte header), and
// the public-key blobs a minidriver hands out for a container. Plain code:
// everything here reads bytes that come from the card.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"

class LogBase;
class StringBuffer;

namespace cardfiles {

constexpr unsigned kRecordSize = 86;
constexpr unsigned kGuidBytes = 80;
constexpr unsigned char kFlagValid = 0x01;
constexpr unsigned char kFlagDefault = 0x02;

// One CONTAINER_MAP_RECORD.
struct ContainerRecord {
    unsigned char guid[kGuidBytes] = {};  // UTF-16LE, zero-terminated
    unsigned char flags = 0;
    unsigned char reserved = 0;
    uint16_t sigKeySizeBits = 0;
    uint16_t kexKeySizeBits = 0;

    bool valid() const { return (flags & kFlagValid) != 0; }
    bool isDefault() const { return (flags & kFlagDefault) != 0; }
    bool hasKeys() const { return sigKeySizeBits != 0 || kexKeySizeBits != 0; }
    bool guidEmpty() const { return guid[0] == 0 && guid[1] == 0; }
    // The name up to its terminator (at most 40 units), as UTF-8.
    void guidText(StringBuffer& out) const;
    // Zeroes the name and writes "{" + a random version-4 UUID + "}".
    bool newGuid(LogBase& log);
};

// The container map: whole records only (a trailing fragment is ignored).
class ContainerMap {
public:
    void parse(const unsigned char* data, uint32_t size);
    void serialize(DataBuffer& out) const;
    unsigned count() const { return static_cast<unsigned>(m_records.size()); }
    ContainerRecord& at(unsigned i) { return m_records[i]; }
    const ContainerRecord& at(unsigned i) const { return m_records[i]; }
    // Appends zero records so that index i exists.
    void extendTo(unsigned i);

private:
    std::vector<ContainerRecord> m_records;
};

// "kxc%02x" for the key-exchange key's certificate, "ksc%02x" otherwise.
void certFileName(bool keyExchange, unsigned index, StringBuffer& out);

// A certificate file as read from the card to DER: at most 127 bytes is no
// certificate; 0x01 0x00 starts the compressed form (a 16-bit length, then
// a zlib stream); anything else is DER as it stands.
bool decodeCertFile(const DataBuffer& file, DataBuffer& der, LogBase& log);
// The compressed form the component always writes (zlib at level 6).
bool encodeCertFile(const DataBuffer& der, DataBuffer& file, LogBase& log);

enum class BlobKeyType { None, Rsa, Ec };
// A container's public-key blob: RSA (PUBLICKEYBLOB) to the PKCS#1
// RSAPublicKey DER, ECC (the "ECK1".."ECS5" public blobs) to the
// uncompressed point 04 || X || Y.
bool decodePublicKeyBlob(const unsigned char* blob, uint32_t size, DataBuffer& key, BlobKeyType& type, LogBase& log);

// The 16 bytes of a card identifier in the Windows GUID layout to
// 8-4-4-4-12 lower-case hex. False when it is not 16 bytes long.
bool cardGuidText(const unsigned char* data, uint32_t size, StringBuffer& out, LogBase& log);

}  // namespace cardfiles
