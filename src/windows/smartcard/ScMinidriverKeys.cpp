// Key containers: the container map, key generation and import (in the
// Windows key-blob forms), the containers' public keys, and signing with
// the padding service the minidriver calls back.
#include <atomic>
#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "keys/PublicKey.h"
#include "pubkey/EccKey.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/RsaKey.h"
#include "util/ClsBinData.h"
#include "windows/keys/MsKeyBlob.h"
#include "windows/smartcard/ClsScMinidriver.h"

namespace {

constexpr DWORD kCalgSha1 = 0x8004;
constexpr DWORD kCalgSha256 = 0x800C;
constexpr DWORD kCalgSha384 = 0x800D;
constexpr DWORD kCalgSha512 = 0x800E;

// The padding service gets only the signing record: the rest of the
// current RSA signature's parameters live here, owned by whoever set the
// busy flag.
std::atomic<bool> g_signing{false};
// Written by scSignData just before the card call and read by padData from inside it; the size
// goes back to 0 afterwards.
unsigned g_modulusBits = 0;
int g_paddingHash = 0;
int g_saltLen = -1;

// Must stay the inverse of hashOfCalg: scSignData puts this number in the signing record and
// padData turns it back into the hash id. A hash outside these four gives 0, which scSignData
// refuses.
DWORD calgOf(int hashId) {
    switch (hashId) {
        case _lvHash::kSha1: return kCalgSha1;
        case _lvHash::kSha256: return kCalgSha256;
        case _lvHash::kSha384: return kCalgSha384;
        case _lvHash::kSha512: return kCalgSha512;
        default: return 0;
    }
}

int hashOfCalg(DWORD calg) {
    switch (calg) {
        case kCalgSha1: return _lvHash::kSha1;
        case kCalgSha256: return _lvHash::kSha256;
        case kCalgSha384: return _lvHash::kSha384;
        case kCalgSha512: return _lvHash::kSha512;
        default: return 0;
    }
}

bool isNone(const char* name) {
    StringBuffer n(name ? name : "");
    n.trim2();
    return n.getSize() == 0 || n.equalsIgnoreCase("none");
}

// ECC key specs by curve size: P-384, P-521 (500 bits and more), else P-256.
DWORD eccKeySpec(unsigned bits, bool signature) {
    // Signature specs are 3, 4 and 5 for P-256, P-384 and P-521, and key exchange adds 3: a
    // 521-bit key gives 5 or 8. ImportCert relies on the ECC key exchange specs starting at 6.
    const DWORD base = bits == 384 ? 4 : bits < 500 ? 3 : 5;
    return signature ? base : base + 3;
}

// Writes magic, k, X, Y and the private number, the last three k bytes long each: 8 + 3 * 32 = 104
// bytes for P-256. When it fails, blob is left untouched.
bool encodeEccBlob(const _lvEccKey& key, bool keyExchange, DataBuffer& blob, LogBase& log) {
    const unsigned bits = key.get_ModulusBitLen();
    // 521 bits need 66 bytes, as 65 hold only 520. Other sizes give 0 and are refused here,
    // whereas eccKeySpec sorts any size into one of its three curves.
    const unsigned k = bits == 256 ? 32 : bits == 384 ? 48 : bits == 521 ? 66 : 0;
    if (k == 0) {
        log.LogError("Invalid ECC curve size");
        log.LogDataLong("curveSize", static_cast<int32_t>(bits));
        return false;
    }
    // "ECS2", "ECS4", "ECS6"; the ECDH magics are 0x80000 less.
    uint32_t magic = k == 32 ? 0x32534345 : k == 48 ? 0x34534345 : 0x36534345;
    // The subtraction lowers the third byte from 'S' (0x53) to 'K' (0x4B), so "ECS2" becomes
    // "ECK2".
    if (keyExchange) magic -= 0x80000;
    DataBuffer point;
    // The exported point has one format byte before X and Y, 65 bytes in all for P-256, and the
    // blob takes it from the second byte on. A private number longer than k would break the fixed
    // layout.
    if (!key.m_pub.exportEccPoint(k, point, log) || point.getSize() != 1 + 2 * k || key.m_d.getSize() > k) {
        log.LogError("The ECC key does not fit its curve.");
        return false;
    }
    blob.setSecure(true);
    blob.clear();
    blob.appendUint32_le(magic);
    blob.appendUint32_le(k);
    blob.append(point.getData2() + 1, 2 * k);
    // The private number may be shorter than k; a 31-byte one for P-256 gets one zero in front,
    // which keeps its value and fills its field.
    for (unsigned i = key.m_d.getSize(); i < k; ++i) blob.appendChar(0);
    blob.append(key.m_d);
    log.LogDataHexDb("importBlob", blob);
    log.LogDataLong("blobSize", static_cast<int32_t>(blob.getSize()));
    return true;
}

}  // namespace

// ---- The container map ----

bool ClsScMinidriver::readCmapFile(DWORD& error, LogBase& log) {
    LogContextExitor ctx(log, "readCmapFile");
    DataBuffer bytes;
    // Only a successful read replaces the cached map. After a failure m_cmap keeps what it had,
    // and error tells the caller why, which ListCerts needs.
    if (!cardReadFile("mscp", "cmapfile", error, bytes, log)) return false;
    m_cmap.takeData(bytes);
    return true;
}

bool ClsScMinidriver::cmap(LogBase& log) {
    // The card is read only while nothing is cached, so a cmapfile changed from elsewhere stays
    // unseen until readCmapFile is called again.
    if (!m_cmap.empty()) return true;
    DWORD error = 0;
    return readCmapFile(error, log);
}

// ---- Keys into containers ----

bool ClsScMinidriver::importKeyBlob(int index, const _lvPublicKey& key, const char* keySpec, XString& pinId,
                                    DWORD& keySpecOut, DWORD& keySizeOut, LogBase& log) {
    // A leading "s" means signature; everything else, a null keySpec included, means key exchange.
    const bool signature = keySpec && (keySpec[0] == 's' || keySpec[0] == 'S');
    DataBuffer blob;
    blob.setSecure(true);
    if (const rsa_key* rsa = key.getRsaKey_careful()) {
        keySizeOut = rsa->get_ModulusBitLen();
        log.LogDataLong("rsaKeySize", static_cast<int32_t>(keySizeOut));
        log.LogDataLong("modulusBitLen", static_cast<int32_t>(keySizeOut));
        keySpecOut = signature ? 2 : 1;
        if (!MsKeyBlob::rsaToPrivateBlob(*rsa, signature ? MsKeyBlob::kAlgRsaSign : MsKeyBlob::kAlgRsaKeyx, blob, log))
            return false;
    } else if (const _lvEccKey* ecc = key.getEccKey_careful()) {
        const unsigned bits = ecc->get_ModulusBitLen();
        log.LogDataLong("eccKeySize", static_cast<int32_t>(bits));
        keySpecOut = eccKeySpec(bits, signature);
        // The ECC spec already tells the curve, so no size is passed with it.
        keySizeOut = 0;
        if (!encodeEccBlob(*ecc, !signature, blob, log)) return false;
    } else {
        log.LogError("Only ECC and RSA keys are supported for import to a smart card.");
        return false;
    }
    log.LogDataLong("dwKeySpec", static_cast<int32_t>(keySpecOut));
    log.LogDataLong("dwKeySize", static_cast<int32_t>(keySizeOut));
    log.LogDataLong("containerIndex", index);
    const BYTE i = static_cast<BYTE>(index);
    DWORD rv;
    // The Ex function is preferred because only it takes the PIN role; with the other one pinId
    // has no effect. A C++ exception from the card module becomes code 1, so the blob with the
    // private key is still wiped below.
    try {
        rv = m_cardData.pfnCardCreateContainerEx
                 ? m_cardData.pfnCardCreateContainerEx(&m_cardData, i, md::kCreateContainerKeyImport, keySpecOut,
                                                       keySizeOut, blob.getData2(), pinRole(pinId))
                 : m_cardData.pfnCardCreateContainer(&m_cardData, i, md::kCreateContainerKeyImport, keySpecOut,
                                                     keySizeOut, blob.getData2());
    } catch (...) {
        rv = 1;
    }
    blob.secureClear();
    return checkCode(rv, log);
}

bool ClsScMinidriver::GenerateKey(int containerIndex, XString& keySpec, XString& keyType, int keySize, XString& pinId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateKey");
    logCard(m_log);
    bool ok =
        need(m_cardData.pfnCardCreateContainerEx ? reinterpret_cast<const void*>(m_cardData.pfnCardCreateContainerEx)
                                                 : reinterpret_cast<const void*>(m_cardData.pfnCardCreateContainer),
             m_log);
    if (ok) {
        StringBuffer type(keyType.getUtf8()), spec(keySpec.getUtf8());
        type.trim2();
        type.toLowerCase();
        spec.trim2();
        spec.toLowerCase();
        const bool signature = spec.beginsWith("s");
        DWORD dwSpec = signature ? 2 : 1, dwSize = static_cast<DWORD>(keySize);
        // For ECC, keySize only picks the curve: 256 for a signature gives spec 3 and size 0,
        // while RSA 2048 for key exchange gives spec 1 and size 2048.
        if (type.beginsWith("e")) {
            dwSpec = eccKeySpec(static_cast<unsigned>(keySize), signature);
            dwSize = 0;
        }
        m_log.LogDataLong("dwKeySpec", static_cast<int32_t>(dwSpec));
        m_log.LogDataLong("dwKeySize", static_cast<int32_t>(dwSize));
        m_log.LogDataLong("containerIndex", containerIndex);
        const BYTE i = static_cast<BYTE>(containerIndex);
        ok = checkCode(m_cardData.pfnCardCreateContainerEx
                           ? m_cardData.pfnCardCreateContainerEx(&m_cardData, i, md::kCreateContainerKeyGen, dwSpec,
                                                                 dwSize, nullptr, pinRole(pinId))
                           : m_cardData.pfnCardCreateContainer(&m_cardData, i, md::kCreateContainerKeyGen, dwSpec,
                                                               dwSize, nullptr),
                       m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// Puts only the key into the container. The map record and certificate file that ImportCert writes
// after the same importKeyBlob call are not written here.
bool ClsScMinidriver::ImportKey(int containerIndex, XString& keySpec, ClsPrivateKey& key, XString& pinId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ImportKey");
    logCard(m_log);
    bool ok = false;
    if (key.key().isEmpty()) {
        m_log.LogError("The passed in private key object is empty.");
    } else if (need(m_cardData.pfnCardCreateContainerEx
                        ? reinterpret_cast<const void*>(m_cardData.pfnCardCreateContainerEx)
                        : reinterpret_cast<const void*>(m_cardData.pfnCardCreateContainer),
                    m_log)) {
        StringBuffer spec(keySpec.getUtf8());
        spec.trim2();
        spec.toLowerCase();
        DWORD dwSpec = 0, dwSize = 0;
        ok = importKeyBlob(containerIndex, key.key(), spec.getString(), pinId, dwSpec, dwSize, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::deleteKeyContainer(int index, LogBase& log) {
    LogContextExitor ctx(log, "deleteKeyContainer");
    return need(reinterpret_cast<const void*>(m_cardData.pfnCardDeleteContainer), log) &&
           checkCode(m_cardData.pfnCardDeleteContainer(&m_cardData, static_cast<BYTE>(index), 0), log);
}

bool ClsScMinidriver::DeleteKeyContainer(int containerIndex) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteKeyContainer");
    logCard(m_log);
    const bool ok = deleteKeyContainer(containerIndex, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Public keys ----

bool ClsScMinidriver::getContainerKeys(int index, _lvPublicKey& sig, _lvPublicKey& kex, LogBase& log) {
    LogContextExitor ctx(log, "getContainerKeys");
    // Cleared first, so a failure does not leave the caller with keys from an earlier call.
    sig.clearPublicKey();
    kex.clearPublicKey();
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardGetContainerInfo), log)) return false;
    md::CONTAINER_INFO info;
    memset(&info, 0, sizeof info);
    info.dwVersion = 1;
    if (!checkCode(m_cardData.pfnCardGetContainerInfo(&m_cardData, static_cast<BYTE>(index), 0, &info), log))
        return false;
    // A key that fails to load clears ok but does not stop the other one: each load call stands
    // before "&& ok", so it runs even after an earlier failure.
    bool ok = true;
    auto load = [&](PBYTE blob, DWORD size, _lvPublicKey& key) {
        // A missing blob means the container has no key of this kind. That is no error; the key
        // just stays empty.
        if (!blob || !size) return;
        DataBuffer bytes;
        cardfiles::BlobKeyType type;
        if (!cardfiles::decodePublicKeyBlob(blob, size, bytes, type, log))
            ok = false;
        else if (type == cardfiles::BlobKeyType::Rsa)
            ok = key.loadAnyDer(bytes, log) && ok;
        else
            ok = key.loadEccPublicRaw(bytes, log) && ok;
        // The blob comes from the card module, so it goes back through pfnCspFree, also when
        // decoding failed.
        m_cardData.pfnCspFree(blob);
    };
    load(info.pbSigPublicKey, info.cbSigPublicKey, sig);
    load(info.pbKeyExPublicKey, info.cbKeyExPublicKey, kex);
    return ok;
}

bool ClsScMinidriver::GetContainerKeys(int containerIndex, ClsPublicKey& sigKey, ClsPublicKey& kexKey) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetContainerKeys");
    logCard(m_log);
    const bool ok = getContainerKeys(containerIndex, sigKey.key(), kexKey.key(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Signing ----

bool ClsScMinidriver::scSignData(int index, const char* keySpec, const char* hashAlg, const DataBuffer& data,
                                 DataBuffer& sig, LogBase& log) {
    LogContextExitor ctx(log, "scSignData");
    log.LogInfo("Using ScMinidriver to sign...");
    logCard(log);
    sig.clear();
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardSignData), log)) return false;
    log.LogDataLong("containerIndex", index);
    log.LogData("keyspec", keySpec);
    log.LogData("hashAlg", hashAlg);
    log.LogDataUint32("inDataSize", data.getSize());

    _lvPublicKey sigKey, kexKey;
    if (!getContainerKeys(index, sigKey, kexKey, log)) {
        log.LogError("Unable to get information about the key container.");
        return false;
    }
    if (sigKey.isEmpty() && kexKey.isEmpty()) {
        log.LogError("The key container exists but does not contain any keys.");
        return false;
    }
    StringBuffer spec(keySpec ? keySpec : "");
    // A spec without "sig" asks for the key exchange key. If the key asked for is missing, the
    // container's other one signs; the check above made sure that one of them exists, so key is
    // not empty.
    bool useSig = spec.containsSubstringNoCase("sig");
    if (useSig && sigKey.isEmpty()) {
        useSig = false;
        log.LogInfo("Warning: This key container has only a key-exchange key, so it will be used.");
    } else if (!useSig && kexKey.isEmpty()) {
        useSig = true;
        log.LogInfo("Warning: This key container has only a signature key, so it will be used.");
    }
    const _lvPublicKey& key = useSig ? sigKey : kexKey;
    const bool rsa = key.isRsa();
    const unsigned bits = static_cast<unsigned>(key.getBitLength());

    // One hash serves the digest, the algorithm id and the DigestInfo: the
    // call's own, or RsaPaddingHash when the data is a digest already.
    const bool hashHere = !isNone(hashAlg);
    const char* paddingHashName = hashHere ? hashAlg : m_rsaPaddingHash.getUtf8();
    const int hashId = isNone(paddingHashName) ? 0 : _lvHash::hashId(paddingHashName);
    // Hash id 0 stands for no hash and is let through; only a known hash without an algorithm
    // number is refused.
    if (hashId != 0 && calgOf(hashId) == 0) {
        log.LogError("Unsupported hash algorithm for signing on a smart card.");
        log.LogData("hashAlg", paddingHashName);
        return false;
    }
    md::CARD_SIGNING_INFO info;
    // The zeroing matters for ECC, where the padding type and hash algorithm are not set below.
    memset(&info, 0, sizeof info);
    info.dwVersion = 1;
    info.bContainerIndex = static_cast<BYTE>(index);
    if (rsa) {
        info.dwKeySpec = useSig ? 2 : 1;
        log.LogDataX("rsaPaddingHash", m_rsaPaddingHash);
        log.LogDataX("rsaPaddingScheme", m_rsaPaddingScheme);
        info.aiHashAlg = calgOf(hashId);
        StringBuffer& scheme = m_rsaPaddingScheme.getUtf8Sb();
        info.dwPaddingType = scheme.containsSubstringNoCase("pss")    ? md::kPaddingPss
                             : scheme.containsSubstringNoCase("none") ? md::kPaddingNone
                                                                      : md::kPaddingPkcs1;
    } else {
        info.dwKeySpec = eccKeySpec(bits, useSig);
    }
    DataBuffer toSign;
    if (hashHere) {
        if (!_lvHash::doHash(data.getData2(), data.getSize(), hashId, toSign)) {
            log.LogError("Failed to hash the data.");
            return false;
        }
        log.LogDataLong("dataHashAlgId", hashId);
        log.LogDataUint32("hashSize", toSign.getSize());
    } else {
        toSign.append(data);
    }
    // The record points into toSign, which must live on unchanged until the card call returns.
    info.pbData = toSign.getData2();
    info.cbData = toSign.getSize();

    if (rsa) {
        bool expected = false;
        unsigned waited = 0;
        // The component's lock covers one component, but the padding globals serve the whole
        // process, so RSA signatures take turns here. A failed exchange overwrites expected, hence
        // the reset. At 50 ms each, the loop gives up after 201 waits, just over 10 seconds.
        while (!g_signing.compare_exchange_weak(expected, true)) {
            expected = false;
            if (waited > 10000) {
                log.LogError("Another thread may have been busy with RSA signing on a smart card.");
                log.LogError("Timed out in thread safety wait.");
                return false;
            }
            Sleep(50);
            waited += 50;
        }
        g_modulusBits = bits;
        g_paddingHash = hashId;
        g_saltLen = -1;
    }
    DWORD rv;
    // An exception must not skip the release of g_signing below, or later RSA signatures would
    // wait and time out.
    try {
        rv = m_cardData.pfnCardSignData(&m_cardData, &info);
    } catch (...) {
        rv = 1;
    }
    if (rsa) {
        // Reset before the flag is released: after the store another thread may already have set
        // its own size.
        g_modulusBits = 0;
        g_signing.store(false);
    }
    if (rv == md::kErrInvalidData) {
        log.LogError("An error occurred in the CspPadData callback function...");
        return false;
    }
    if (!checkCode(rv, log)) {
        if (rv == md::kCardNotAuthenticated) log.LogError("Did you forget to set the smartcard PIN?");
        return false;
    }
    if (!info.pbSignedData || !info.cbSignedData) {
        log.LogError("No pbSignedData and/or cbSignedData.");
        return false;
    }
    // An RSA signature leaves the card lowest byte first, while the usual form has the highest
    // first, so it is copied backwards. The loop test compares before it decrements, so the
    // unsigned index handles 0 and then stops.
    for (DWORD i = info.cbSignedData; i-- > 0;) sig.appendChar(info.pbSignedData[i]);
    m_cardData.pfnCspFree(info.pbSignedData);
    return true;
}

bool ClsScMinidriver::SignData(int containerIndex, XString& keySpec, XString& hashAlg, ClsBinData& data,
                               ClsBinData& sig) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignData");
    DataBuffer out;
    const bool ok = scSignData(containerIndex, keySpec.getUtf8(), hashAlg.getUtf8(), data.m_data, out, m_log);
    // sig is replaced only on success; after a failure it keeps its former bytes.
    if (ok) sig.m_data.takeData(out);
    logSuccessFailure(ok);
    return ok;
}

// Called by the card module while pfnCardSignData runs, to pad what scSignData put in the record.
// The key size and PSS hash come from the globals, so this works only during an RSA signature that
// holds g_signing.
DWORD WINAPI ClsScMinidriver::padData(md::CARD_SIGNING_INFO* info, DWORD, DWORD* size, PBYTE* out) {
    if (!info || !info->pbData || !size || !out) return md::kErrInvalidData;
    LogNull log;
    DataBuffer block;
    if (info->dwPaddingType == md::kPaddingPkcs1) {
        DataBuffer digestInfo;
        // 35 bytes is a finished SHA-1 DigestInfo (15 + 20) and 36 a raw MD5 and SHA-1 pair (16 +
        // 20); both are padded as they stand. Another length is taken as a bare digest, which
        // needs the hash from aiHashAlg to build its DigestInfo.
        if (info->cbData == 35 || info->cbData == 36) {
            digestInfo.append(info->pbData, info->cbData);
        } else {
            const int hashId = hashOfCalg(info->aiHashAlg);
            if (hashId == 0 || !Pkcs1::digestInfo(hashId, info->pbData, info->cbData, digestInfo))
                return md::kErrInvalidData;
        }
        if (!Pkcs1::v1_5_encode(digestInfo.getData2(), digestInfo.getSize(), 1, g_modulusBits, block, log))
            return md::kErrInvalidData;
    } else if (info->dwPaddingType == md::kPaddingPss) {
        if (!Pkcs1::pss_encode(info->pbData, info->cbData, g_paddingHash, g_saltLen, g_modulusBits, block, log))
            return md::kErrInvalidData;
    } else {
        // For other padding types nothing is produced, and *out and *size stay as they were.
        return 0;
    }
    if (block.empty()) return md::kErrInvalidData;
    const DWORD n = block.getSize();
    PBYTE p = static_cast<PBYTE>(malloc(n));
    if (!p) return 1;
    // The encoded block has its highest byte first and the card takes the lowest first, the mirror
    // of the copy in scSignData: a PKCS #1 block that starts with 00 01 ends in 01 00 here.
    for (DWORD i = 0; i < n; ++i) p[i] = block.getData2()[n - 1 - i];
    *out = p;
    *size = n;
    return 0;
}
