#include "windows/smartcard/CardFiles.h"

#include <cstring>

#include "compress/LumvekDeflate.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "windows/keys/MsKeyBlob.h"

namespace cardfiles {

namespace {

constexpr uint32_t kMinCertFile = 128;
constexpr unsigned kGuidUnits = kGuidBytes / 2;

struct EccMagic {
    uint32_t magic;
    unsigned coordSize;
    const char* name;
};
// The ECDH ("ECK") and ECDSA ("ECS") public-key blob magics.
const EccMagic kEccMagics[] = {
    {0x314B4345, 32, "ecdhe_p256"}, {0x31534345, 32, "ecdsa_p256"}, {0x334B4345, 48, "ecdhe_p384"},
    {0x33534345, 48, "ecdsa_p384"}, {0x354B4345, 66, "ecdhe_p521"}, {0x35534345, 66, "ecdsa_p521"},
};

}  // namespace

void ContainerRecord::guidText(StringBuffer& out) const {
    out.clear();
    for (unsigned i = 0; i < kGuidUnits; ++i) {
        const uint16_t unit = static_cast<uint16_t>(guid[2 * i] | (guid[2 * i + 1] << 8));
        if (unit == 0) break;
        // Container names are ASCII in practice; anything else is kept
        // visible as '?' rather than decoded as a surrogate half.
        out.appendChar(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
}

bool ContainerRecord::newGuid(LogBase& log) {
    unsigned char r[16];
    if (!LumvekRand::randomBytes(sizeof r, r)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    r[6] = static_cast<unsigned char>((r[6] & 0x0F) | 0x40);
    r[8] = static_cast<unsigned char>((r[8] & 0x3F) | 0x80);
    StringBuffer text("{");
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.appendChar('-');
        text.appendHex(r[i], true, 2);
    }
    text.appendChar('}');
    memset(guid, 0, sizeof guid);
    for (unsigned i = 0; i < text.getSize() && i < kGuidUnits - 1; ++i) guid[2 * i] = text.getString()[i];
    return true;
}

void ContainerMap::parse(const unsigned char* data, uint32_t size) {
    m_records.clear();
    if (!data) return;
    const unsigned n = size / kRecordSize;
    m_records.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char* p = data + i * kRecordSize;
        ContainerRecord& r = m_records[i];
        memcpy(r.guid, p, kGuidBytes);
        r.flags = p[80];
        r.reserved = p[81];
        r.sigKeySizeBits = static_cast<uint16_t>(p[82] | (p[83] << 8));
        r.kexKeySizeBits = static_cast<uint16_t>(p[84] | (p[85] << 8));
    }
}

void ContainerMap::serialize(DataBuffer& out) const {
    out.clear();
    for (const ContainerRecord& r : m_records) {
        out.append(r.guid, kGuidBytes);
        out.appendChar(r.flags);
        out.appendChar(r.reserved);
        out.appendUint16_le(r.sigKeySizeBits);
        out.appendUint16_le(r.kexKeySizeBits);
    }
}

void ContainerMap::extendTo(unsigned i) {
    if (i >= m_records.size()) m_records.resize(i + 1);
}

void certFileName(bool keyExchange, unsigned index, StringBuffer& out) {
    out.setString(keyExchange ? "kxc" : "ksc");
    out.appendHex(index & 0xFF, true, 2);
}

bool decodeCertFile(const DataBuffer& file, DataBuffer& der, LogBase& log) {
    der.clear();
    if (file.getSize() < kMinCertFile) {
        log.LogError("Card certificate file is too short.");
        log.LogDataUint32("fileSize", file.getSize());
        return false;
    }
    const unsigned char* p = file.getData2();
    if (p[0] != 0x01 || p[1] != 0x00) return der.append(file);
    DataBuffer stream;
    stream.append(p + 4, file.getSize() - 4);
    if (!LumvekDeflate::inflateDbPM(true, stream, der, false, nullptr, log) || der.empty()) {
        log.LogError("Failed to zlib inflate the certificate data.");
        der.clear();
        return false;
    }
    return true;
}

bool encodeCertFile(const DataBuffer& der, DataBuffer& file, LogBase& log) {
    file.clear();
    DataBuffer z;
    if (der.empty() || !LumvekDeflate::deflateDb(true, der, z, 6, nullptr, log)) {
        log.LogError("Failed to compress the certificate.");
        return false;
    }
    file.appendChar(0x01);
    file.appendChar(0x00);
    file.appendUint16_le(static_cast<uint16_t>(der.getSize() & 0xFFFF));
    return file.append(z);
}

bool decodePublicKeyBlob(const unsigned char* blob, uint32_t size, DataBuffer& key, BlobKeyType& type, LogBase& log) {
    LogContextExitor ctx(log, "decodeMsPublicKeyBlob");
    key.clear();
    type = BlobKeyType::None;
    if (!blob || size < 8) {
        log.LogError("Public key blob is too short.");
        log.LogDataUint32("blobSize", size);
        return false;
    }
    const uint32_t alg = lvhash::loadLe32(blob + 4);
    if (alg == MsKeyBlob::kAlgRsaKeyx || alg == MsKeyBlob::kAlgRsaSign) {
        if (!MsKeyBlob::publicBlobToRsaDer(blob, size, key, log)) return false;
        type = BlobKeyType::Rsa;
        return true;
    }
    const uint32_t magic = lvhash::loadLe32(blob);
    for (const EccMagic& m : kEccMagics) {
        if (m.magic != magic) continue;
        log.LogData("eccKeyType", m.name);
        if ((size - 8) / 2 != m.coordSize) {
            log.LogError("unexpected key data len");
            log.LogDataUint32("keyDataLen", size);
            return false;
        }
        key.appendChar(0x04);
        key.append(blob + 8, 2 * m.coordSize);
        type = BlobKeyType::Ec;
        return true;
    }
    log.LogError("unknown key type");
    log.LogHex("dwMagic", magic);
    return false;
}

bool cardGuidText(const unsigned char* data, uint32_t size, StringBuffer& out, LogBase& log) {
    out.clear();
    if (!data || size != 16) {
        log.LogError("GUID is not 16 bytes");
        log.LogDataUint32("guidLen", size);
        return false;
    }
    // Data1, Data2 and Data3 are little-endian words; the rest is bytes.
    const unsigned order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.appendChar('-');
        out.appendHex(data[order[i]], true, 2);
    }
    return true;
}

}  // namespace cardfiles
