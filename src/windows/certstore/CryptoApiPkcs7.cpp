/*
 * Signs ready hashes, verifies signed messages, and encrypts and decrypts enveloped data through
 * CryptoAPI and the Crypt32 message functions. Signing can start with the key Windows acquires for
 * a certificate and drop back to the certificate's own CryptoSP; both routes hand over a PIN, load
 * the caller's hash into a HashObject and sign that. Verifying counts the signers a message
 * declares, then checks them by index until one fails. Decrypting tries CryptDecryptMessage first
 * and then takes the message apart to find the key container itself. The last PIN set and the
 * provider in use live in MsCertificate, so one signature can change how the next one runs.
 * Windows' last error carries failure reasons between steps, so the point where it is read
 * matters.
 */
#include "windows/certstore/CryptoApiPkcs7.h"

#include <string.h>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "platform/lvWin32.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/CryptoSP.h"

namespace {

// Both uses pass this name together with PROV_RSA_AES: the retry in msPadAndSignHash and the
// encryption in msLegacyEncrypt. Name and type have to stay a matching pair, because CryptoAPI
// refuses a provider asked for under another type.
constexpr const char kRsaAesProvider[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";
// The library's id of the TLS 1.0 MD5 and SHA-1 pair.
constexpr int kHashMd5Sha1 = 16;

// Text for the log alone. An id without a name here can still be hashed: id 4 logs as "unknown",
// while algIdFromHashId turns it into SHA-1.
const char* hashName(int hashId) {
    switch (hashId) {
        case 0: return "none";
        case 1: return "sha1";
        case 2: return "sha384";
        case 3: return "sha512";
        case 5: return "md5";
        case 7: return "sha256";
        case kHashMd5Sha1: return "md5sha1";
        default: return "unknown";
    }
}

// Decides whether a refused algorithm is worth a change of provider in msPadAndSignHash. For MD5
// or SHA-1 the refusal is final.
bool isSha2(int hashId) { return hashId == 7 || hashId == 2 || hashId == 3; }

// Gives the provider the smart-card PIN when it differs from the one last
// set on the key context (or always with "AlwaysSetCardPin"); false only
// when the provider refused it and the certificate's no-dialog setting is
// on. A PIN that goes on is remembered, accepted or not.
bool legacyPinStep(MsCertificate& cert, HCRYPTPROV prov, const CngCardPin* pin, const char* context, const char* info,
                   const char* failureTag, LogBase& log) {
    if (!pin || pin->pin.isEmpty()) return true;
    // Skipping a PIN that was already sent keeps a series of signatures from presenting it to the
    // card each time. The option turns this check off, so the PIN then goes out on every call.
    if (!log.m_uncommonOptions.containsSubstringNoCase("AlwaysSetCardPin") && cert.lastPinSet().matches(pin->pin))
        return true;
    LogContextExitor ctx(log, context ? context : "setSmartCardPin");
    log.LogInfo(info);
    // The provider takes the PIN as a null-terminated ANSI string, so a plain copy has to exist
    // for a moment. It is marked secure before the PIN goes in and wiped right after the call, on
    // success and failure alike.
    StringBuffer ansi;
    ansi.setSecureBuf(true);
    ansi.append(pin->pin.getAnsi());
    const BOOL set = CryptSetProvParam(prov, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(ansi.getString()), 0);
    // Read at once, because wiping the buffer or writing to the log could replace the last error
    // before it is reported.
    const DWORD err = set ? 0 : GetLastError();
    ansi.secureClear();
    if (!set) {
        log.LogError("CryptSetProvParam failed.");
        log.LogError(failureTag);
        lvLogWindowsError(err, log);
        log.LogInfo("Incorrect Smartcard PIN");
        // With dialogs allowed, a refused PIN does not stop the signing; control goes on to
        // remember the PIN and returns true.
        if (pin->noDialog) return false;
    }
    // A refused PIN that gets this far is stored too, so later calls with the same PIN stop at the
    // match above and do not use up another of the card's limited tries.
    cert.lastPinSet().remember(pin->pin);
    return true;
}

// A hash object holding the caller's value; destroyed with the object.
class HashObject {
public:
    ~HashObject() {
        if (m_hash) CryptDestroyHash(m_hash);
    }
    // May be called again after a failure, as msPadAndSignHash does with its second provider: the
    // handle is reset to 0, so nothing is left to destroy. After a success it must not be called
    // again, since the first handle would be overwritten. The error code is kept because the
    // caller chooses its retry by it.
    bool create(HCRYPTPROV prov, ALG_ID algId, int hashId, LogBase& log) {
        if (CryptCreateHash(prov, algId, 0, 0, &m_hash)) return true;
        m_error = GetLastError();
        m_hash = 0;
        log.LogData("hashAlg", hashName(hashId));
        log.LogHex("algId", algId);
        lvLogWindowsError(m_error, log);
        log.LogError("Failed to create HCRYPTHASH");
        return false;
    }
    // CryptSetHashParam takes no length. It reads as many bytes as the hash object's algorithm
    // produces, such as 32 for SHA-256 or 36 for CALG_SSL3_SHAMD5, so hash has to point to that
    // many. Nothing is hashed here; the value replaces the result the object would have computed.
    bool setValue(const unsigned char* hash, LogBase& log) {
        if (CryptSetHashParam(m_hash, HP_HASHVAL, hash, 0)) return true;
        lvLogLastWindowsError(log);
        log.LogError("Failed to CryptSetHashParam");
        return false;
    }
    // With the key Windows handed out: a value naming both kinds (some
    // providers report that for imported keys) tries the exchange key,
    // then the signature key.
    bool signWithAcquired(DWORD keySpec, DWORD flags, DataBuffer& out, DWORD& error) {
        if (keySpec == AT_KEYEXCHANGE || keySpec == AT_SIGNATURE) return sign(keySpec, flags, out, error);
        return sign(AT_KEYEXCHANGE, flags, out, error) || sign(AT_SIGNATURE, flags, out, error);
    }
    // The signature, byte-reversed into big-endian order.
    bool sign(DWORD keySpec, DWORD flags, DataBuffer& out, DWORD& error) {
        // 512 bytes hold the signature of a 4096-bit RSA key; a longer one makes CryptSignHashA
        // fail instead of being cut. size goes in as the capacity and comes back as the real
        // length, 256 for a 2048-bit key.
        BYTE sig[512];
        DWORD size = sizeof sig;
        if (!CryptSignHashA(m_hash, keySpec, nullptr, flags, sig, &size)) {
            error = GetLastError();
            return false;
        }
        out.clear();
        // CryptoAPI returns the number with its lowest byte first, while PKCS#1 and TLS expect the
        // highest first: 01 02 03 becomes 03 02 01. Counting from size down to 1 and reading i - 1
        // keeps the unsigned index from wrapping below zero.
        for (DWORD i = size; i > 0; --i) out.appendChar(sig[i - 1]);
        return true;
    }
    DWORD error() const { return m_error; }

private:
    HCRYPTHASH m_hash = 0;
    DWORD m_error = 0;
};

// Everything but the size and the encoding stays zero. With no callback for the signer's
// certificate, Windows looks for it in the message itself, and with no provider given it uses a
// default one. The check made with these parameters covers the signature and does not build a
// certificate chain.
CRYPT_VERIFY_MESSAGE_PARA verifyParameters() {
    CRYPT_VERIFY_MESSAGE_PARA para = {};
    para.cbSize = sizeof para;
    para.dwMsgAndCertEncodingType = kMsCertEncoding;
    return para;
}

// Adds nothing when Windows named no certificate, so signers can end up shorter than the number of
// signers, and a position in it need not equal a signer index.
void keepSigner(PCCERT_CONTEXT context, std::vector<std::unique_ptr<MsCertificate>>& signers) {
    if (!context) return;
    LogNull quiet;
    std::unique_ptr<MsCertificate> cert(new MsCertificate());
    cert->initializeCert(context, false, quiet);
    signers.push_back(std::move(cert));
}

// The number of signers the message declares; 0 when it does not decode.
DWORD signerCount(const DataBuffer& message, bool detached, LogBase& log) {
    HCRYPTMSG msg =
        crypt32CryptMsgOpenToDecode(kMsCertEncoding, detached ? CMSG_DETACHED_FLAG : 0, 0, 0, nullptr, nullptr, log);
    if (!msg) return 0;
    DWORD count = 0, size = sizeof count;
    // TRUE marks this as the last piece, so the whole message has to be in the one buffer. A
    // failure of either call sets count back to 0, whatever was written to it.
    if (!crypt32CryptMsgUpdate(msg, message.getData2(), message.getSize(), TRUE, log) ||
        !crypt32CryptMsgGetParam(msg, CMSG_SIGNER_COUNT_PARAM, 0, &count, &size, log))
        count = 0;
    crypt32CryptMsgClose(msg, log);
    return count;
}

// Verifies every signer the message declares. All of them must verify: one
// that fails after others verified fails the whole message.
template <typename VerifyOne>
bool verifyEverySigner(DWORD count, VerifyOne verifyOne, const char* verifiedText, LogBase& log) {
    // Without this test the loop would run zero times and a message with no signers would count as
    // verified. An undecodable message ends here too, since signerCount gives 0 for it.
    if (count == 0) {
        lvLogLastWindowsError(log);
        log.LogError("Failed to verify signature;");
        return false;
    }
    for (DWORD index = 0; index < count; ++index) {
        LogContextExitor ctx(log, "CryptVerifyDetachedMessageSignature");
        log.LogDataUint32("signerIndex", index);
        if (!verifyOne(index)) {
            lvLogLastWindowsError(log);
            log.LogError("Failed to verify signature;");
            return false;
        }
        log.LogInfo(verifiedText);
    }
    log.LogInfo("No more signers...");
    return true;
}

// A row matches only when name and key length both agree. The IV length is the cipher's block size
// in bytes. DES lengths include the parity bits, hence 64 for one key and 3 x 64 = 192 for three;
// asking for "des" with 56 finds no row.
struct ContentCipher {
    const char* name;
    int bits;
    const char* oid;
    unsigned ivLen;
};

// The content ciphers of enveloped data, each at the lengths it has.
constexpr ContentCipher kContentCiphers[] = {
    {"aes", 128, lvoid::kAes128Cbc, 16},  {"aes", 192, lvoid::kAes192Cbc, 16}, {"aes", 256, lvoid::kAes256Cbc, 16},
    {"3des", 192, lvoid::kDesEde3Cbc, 8}, {"des", 64, lvoid::kDesCbc, 8},
};

// The DER of the cipher's parameters with a random IV: an OCTET STRING,
// or for RC2 its version (from the key length, RFC 8018 B.2.3) and IV.
bool encodeCipherParameters(const char* oid, int keyBits, unsigned ivLen, DataBuffer& out, LogBase& log) {
    // ivLen must not exceed 16, the largest in the cipher table. For RC2 it must be 8, the amount
    // copied into the RC2 structure below.
    BYTE iv[16];
    if (!LumvekRand::randomBytes(ivLen, iv)) {
        log.LogError("Failed to generate a random IV.");
        return false;
    }
    CRYPT_RC2_CBC_PARAMETERS rc2 = {};
    CRYPT_DATA_BLOB octets = {ivLen, iv};
    const bool isRc2 = !strcmp(oid, lvoid::kRc2Cbc);
    if (isRc2) {
        rc2.dwVersion = keyBits == 128  ? CRYPT_RC2_128BIT_VERSION
                        : keyBits == 64 ? CRYPT_RC2_64BIT_VERSION
                        : keyBits == 56 ? CRYPT_RC2_56BIT_VERSION
                                        : CRYPT_RC2_40BIT_VERSION;
        rc2.fIV = TRUE;
        memcpy(rc2.rgbIV, iv, 8);
    }
    // type tells the encoder how to read value, so the two choices must agree: an RC2 structure
    // for RC2, a length and pointer pair for the rest. A mismatch would have the encoder read the
    // wrong layout.
    const char* type = isRc2 ? PKCS_RC2_CBC_PARAMETERS : X509_OCTET_STRING;
    const void* value = isRc2 ? static_cast<const void*>(&rc2) : static_cast<const void*>(&octets);
    DWORD size = 0;
    // Encodes twice: the call without a buffer only reports the length, the second writes the
    // bytes. A 16-byte IV gives 18 bytes, tag 04, length 10 in hex and the IV itself. The steps
    // stop at the first failure, so nothing is written into a buffer that could not be allocated.
    bool ok = crypt32CryptEncodeObject(kMsCertEncoding, type, value, nullptr, &size, log) && out.ensureBuffer(size) &&
              crypt32CryptEncodeObject(kMsCertEncoding, type, value, out.getData2(), &size, log);
    if (ok) {
        out.setDataSize_CAUTION(size);
    } else {
        lvLogLastWindowsError(log);
        log.LogError("CryptEncodeObject failed.");
    }
    return ok;
}

}  // namespace

// Id 16, the MD5 and SHA-1 pair, would fall to the SHA-1 default here; msPadAndSignHash and
// msCalcSslCertVerify pick CALG_SSL3_SHAMD5 for it before they call this.
ALG_ID algIdFromHashId(int hashId) {
    switch (hashId) {
        case 0: return 0;
        case 2: return CALG_SHA_384;
        case 3: return CALG_SHA_512;
        case 5: return CALG_MD5;
        case 7: return CALG_SHA_256;
        default: return CALG_SHA1;
    }
}

bool hashOidFromAlgId(ALG_ID algId, StringBuffer& oid) {
    const char* text = nullptr;
    switch (algId) {
        case CALG_MD2: text = lvoid::kMd2; break;
        case CALG_MD5: text = lvoid::kMd5; break;
        case CALG_SHA1: text = lvoid::kSha1; break;
        case CALG_SHA_256: text = lvoid::kSha256; break;
        case CALG_SHA_384: text = lvoid::kSha384; break;
        case CALG_SHA_512: text = lvoid::kSha512; break;
        // Returns before oid is written, so the caller's previous text stays in place.
        default: return false;
    }
    return oid.setString(text);
}

bool msPadAndSignHash(MsCertificate& cert, int hashId, const unsigned char* hash, unsigned hashLen,
                      bool preferSignatureKey, const CngCardPin* pin, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msPadAndSignHash");
    if (!hash || hashLen == 0 || hashLen > 128) return false;
    log.LogData("hashAlg", hashName(hashId));
    out.clear();
    CryptoSP* provider = cert.getCryptoSP(false, log);
    log.LogDataSb("cert_key_container", cert.keyInfo().containerName);
    log.LogDataSb("cert_def_provider", cert.keyInfo().providerName);
    if (!provider) return false;
    // Has to come before signing, since that is when the provider needs the card's PIN. A false
    // result ends the call before a hash object exists.
    if (!legacyPinStep(cert, provider->handle(), pin, nullptr, "setting smart card pin...",
                       "Failed to set the smartcard PIN. (2)", log))
        return false;
    const ALG_ID algId = hashId == kHashMd5Sha1 ? CALG_SSL3_SHAMD5 : algIdFromHashId(hashId);
    HashObject h;
    if (!h.create(provider->handle(), algId, hashId, log)) {
        // Only one refusal leads to a second try: the provider does not know the algorithm and the
        // hash is SHA-2. Any other reason would not be cured by another provider. The cast is
        // needed because NTE_BAD_ALGID is a signed HRESULT and the stored error is unsigned.
        if (h.error() != static_cast<DWORD>(NTE_BAD_ALGID) || !isSha2(hashId)) return false;
        // The provider predates SHA-2; the key sits in the one that has it.
        LogContextExitor retry(log, "retryWithEnhancedRsaAesCsp");
        // The switch is made on the certificate, so it lasts beyond this call. The provider is
        // fetched again afterwards because the earlier pointer belongs to the provider that was
        // replaced.
        cert.switchProvider(kRsaAesProvider, PROV_RSA_AES);
        provider = cert.getCryptoSP(false, log);
        if (!provider || !h.create(provider->handle(), algId, hashId, log)) return false;
    }
    if (!h.setValue(hash, log)) return false;
    DWORD first = preferSignatureKey ? AT_SIGNATURE : AT_KEYEXCHANGE;
    DWORD second = preferSignatureKey ? AT_KEYEXCHANGE : AT_SIGNATURE;
    DWORD err = 0;
    // A container can hold an exchange key, a signature key or both, and the caller only states
    // which to try first. If the first signs, the second is not touched. If both fail, err and the
    // logged key kind are those of the second.
    if (!h.sign(first, 0, out, err) && !h.sign(second, 0, out, err)) {
        lvLogWindowsError(err, log);
        msLogKeyKind("failedToSignWith", second, log);
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("cryptSigSize", out.getSize());
    return true;
}

// Several failures here are not final: a missing acquire function, no usable key, a CNG key, a
// hash object that cannot be set up or a failed signature all lead to msPadAndSignHash, which then
// tries the signature key first. A bad hash argument or a refused PIN with dialogs off returns
// false at once.
bool msPadAndSignHashV2(MsCertificate& cert, int hashId, const unsigned char* hash, unsigned hashLen,
                        const CngCardPin* pin, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msPadAndSignHashV2");
    if (!hash || hashLen == 0 || hashLen > 256) return false;
    if (log.m_verboseLogging) log.LogData("hashAlg", hashName(hashId));
    if (!loadCryptAcquireCertificatePrivateKey(log)) {
        log.LogInfo("Unable to acquire private key function.");
        return msPadAndSignHash(cert, hashId, hash, hashLen, true, pin, out, log);
    }
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    // The code below treats the handle as an HCRYPTPROV, which a CNG key handle is not, so such a
    // key must leave here before the cast.
    if (!cert.msCapiAcquireCertPrivateKey(key, keySpec, log) || !key || cert.isCngKey())
        return msPadAndSignHash(cert, hashId, hash, hashLen, true, pin, out, log);
    if (!legacyPinStep(cert, static_cast<HCRYPTPROV>(key), pin, "setSmartCardPin5", "setting smart card pin..",
                       "Failed to set the smartcard PIN. (3)", log))
        return false;
    ALG_ID algId = algIdFromHashId(hashId);
    if (hashId == 0 &&
        (cert.keyInfo().providerName.equals("VinRCSP") || cert.keyInfo().providerName.equals("EVOLIUM REDTRUST CSP")))
        algId = CALG_SHA_256;
    HashObject h;
    DWORD err = 0;
    if (!h.create(static_cast<HCRYPTPROV>(key), algId, hashId, log) || !h.setValue(hash, log))
        return msPadAndSignHash(cert, hashId, hash, hashLen, true, pin, out, log);
    // For hash id 0 the flag keeps the hash algorithm's OID out of the PKCS#1 padding, because the
    // caller named no algorithm that the signature could state.
    if (!h.signWithAcquired(keySpec, hashId == 0 ? CRYPT_NOHASHOID : 0, out, err)) {
        lvLogWindowsError(err, log);
        log.LogError("CryptSignHash failed.");
        return msPadAndSignHash(cert, hashId, hash, hashLen, true, pin, out, log);
    }
    if (log.m_verboseLogging) log.LogDataUint32("cryptSigSize", out.getSize());
    return true;
}

bool msCalcSslCertVerify(MsCertificate& cert, const unsigned char* hash, unsigned hashLen, int hashId,
                         const CngCardPin* pin, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msCalcSslCertVerify");
    if (!hash || hashLen == 0 || hashLen > 128) return false;
    if (log.m_verboseLogging) log.LogData("hashAlg", hashName(hashId));
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD keySpec = 0;
    if (loadCryptAcquireCertificatePrivateKey(log)) {
        cert.msCapiAcquireCertPrivateKey(key, keySpec, log);
        msLogKeyKind("dwKeySpec", keySpec, log);
    }
    // Two cases share this exit: no key was acquired, or the handle is a CNG one that the
    // CryptoAPI calls below cannot take.
    if (!key || keySpec == MsCertificate::kCngKeySpec)
        return msPadAndSignHash(cert, hashId, hash, hashLen, true, pin, out, log);
    if (!legacyPinStep(cert, static_cast<HCRYPTPROV>(key), pin, "setSmartCardPin6", "setting smart card pin...",
                       "Failed to set the smartcard PIN. (4)", log))
        return false;
    ALG_ID algId = hashId == kHashMd5Sha1 ? CALG_SSL3_SHAMD5 : algIdFromHashId(hashId);
    if (hashId == 0) algId = CALG_SHA1;
    // The TLS 1.0 pair, whatever id came with it.
    if (hashLen == 36) algId = CALG_SSL3_SHAMD5;
    HashObject h;
    DWORD err = 0;
    // From here on a failure is final, unlike in msPadAndSignHashV2: the call does not turn to
    // msPadAndSignHash once the acquired key is in use.
    if (!h.create(static_cast<HCRYPTPROV>(key), algId, hashId, log) || !h.setValue(hash, log)) return false;
    if (!h.signWithAcquired(keySpec, hashId == 0 ? CRYPT_NOHASHOID : 0, out, err)) {
        lvLogWindowsError(err, log);
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("cryptSigSize", out.getSize());
    return true;
}

bool msLegacyVerifySignature(const DataBuffer& message, DataBuffer& content,
                             std::vector<std::unique_ptr<MsCertificate>>& signers, LogBase& log) {
    LogContextExitor ctx(log, "msLegacyVerifySignature");
    if (message.getSize() == 0) {
        log.LogError("input message is empty.");
        return false;
    }
    // Earlier content is dropped here and the new content is added only after every signer has
    // verified. A failure after this point therefore leaves content empty, while an empty message
    // returns before it and leaves content as it was.
    content.clear();
    CRYPT_VERIFY_MESSAGE_PARA para = verifyParameters();
    DWORD size = 0;
    // Without an output buffer this call reports how long the content of signer 0's message is,
    // which sizes the buffer below.
    if (!crypt32CryptVerifyMessageSignature(&para, 0, message.getData2(), message.getSize(), nullptr, &size, nullptr,
                                            log)) {
        lvLogLastWindowsError(log);
        log.LogError("CryptVerifyMessageSignature failed (1)");
        return false;
    }
    DataBuffer decoded;
    if (!decoded.ensureBuffer(size + 32)) {
        log.LogError("Failed to allocate memory for decoded signature");
        return false;
    }
    const bool ok = verifyEverySigner(
        signerCount(message, false, log),
        [&](DWORD index) {
            // n starts as the full capacity and comes back as the real length: a reported size of
            // 1000 gives a buffer of 1032 bytes and n = 1032. The content is the same for all
            // signers, so only index 0 asks for it; later signers pass null and leave decoded
            // alone.
            DWORD n = size + 32;
            PCCERT_CONTEXT signer = nullptr;
            const BOOL verified = crypt32CryptVerifyMessageSignature(
                &para, index, message.getData2(), message.getSize(), index == 0 ? decoded.getData2() : nullptr,
                index == 0 ? &n : nullptr, &signer, log);
            // Saved and put back around keepSigner, whose work on the certificate may change the
            // last error that verifyEverySigner logs. The certificate is kept before the result is
            // looked at, so signers can include one whose signature failed.
            const DWORD err = GetLastError();
            keepSigner(signer, signers);
            if (verified && index == 0) decoded.setDataSize_CAUTION(n);
            SetLastError(err);
            return verified != FALSE;
        },
        "Opaque signature verified.", log);
    if (ok) {
        log.LogDataUint32("decodedMsgSize", decoded.getSize());
        content.append(decoded);
    }
    if (log.m_verboseLogging) log.LogDataBool("verified", ok);
    return ok;
}

bool msLegacyVerifyDetachedSignature(const DataBuffer& signature, const unsigned char* content, unsigned contentLen,
                                     std::vector<std::unique_ptr<MsCertificate>>& signers, LogBase& log) {
    LogContextExitor ctx(log, "msLegacyVerifyDetachedSignature");
    // Each bad argument gets its own log line before the common return, so a call with several of
    // them reports them all.
    if (!content) log.LogError("signed data is null");
    if (contentLen == 0) log.LogError("length of signed data is 0");
    if (signature.getSize() == 0) log.LogError("signature is empty");
    if (!content || contentLen == 0 || signature.getSize() == 0) return false;
    CRYPT_VERIFY_MESSAGE_PARA para = verifyParameters();
    // The function accepts content in several pieces; here it is one, and the 1 passed below has
    // to match the length of both arrays.
    const BYTE* parts[1] = {content};
    DWORD partSizes[1] = {contentLen};
    return verifyEverySigner(
        signerCount(signature, true, log),
        [&](DWORD index) {
            PCCERT_CONTEXT signer = nullptr;
            const BOOL verified = crypt32CryptVerifyDetachedMessageSignature(
                &para, index, signature.getData2(), signature.getSize(), 1, parts, partSizes, &signer, log);
            const DWORD err = GetLastError();
            keepSigner(signer, signers);
            SetLastError(err);
            return verified != FALSE;
        },
        "Signature verified (2)", log);
}

bool msLegacyEncrypt(const char* cipher, int keyBits, const unsigned char* data, unsigned dataLen, DataBuffer& out,
                     const std::vector<const MsCertificate*>& recipients, LogBase& log) {
    LogContextExitor ctx(log, "msLegacyEncrypt");
    if (!data || dataLen == 0) {
        log.LogError("Nothing to encrypt, data size is zero");
        return false;
    }
    std::vector<PCCERT_CONTEXT> contexts;
    {
        LogContextExitor certs(log, "msEncryptCerts");
        for (const MsCertificate* cert : recipients) {
            // One unusable entry fails the whole call, so data is not enveloped to fewer
            // recipients than were asked for.
            if (!cert || !cert->context()) {
                log.LogError("Internal error with certificate array.");
                return false;
            }
            log.LogDataSb("certSubjectDN", cert->subjectDN());
            // These are the certificates' own context pointers, not freed here, so the recipients
            // must stay alive until both encrypt calls are done.
            contexts.push_back(cert->context());
        }
    }
    if (contexts.empty()) {
        log.LogError("Must encrypt with at least one certificate.");
        return false;
    }
    log.LogDataUint32("numCerts", (uint32_t)contexts.size());
    // The requested cipher or none: never a substitute.
    const char* oid = nullptr;
    unsigned ivLen = 8;
    // A null cipher becomes an empty name, which matches no cipher and ends as unsupported. Names
    // are compared in lower case, so "AES" works as well.
    StringBuffer name(cipher ? cipher : "");
    name.toLowerCase();
    // RC2 is tested apart from the table because it takes a range of key lengths. Its IV length is
    // the default of 8 set above. Asking for "aes" with 256 instead finds its row and raises ivLen
    // to 16.
    if (name.equals("rc2") && keyBits >= 40 && keyBits <= 128) oid = lvoid::kRc2Cbc;
    for (const ContentCipher& c : kContentCiphers) {
        if (name.equals(c.name) && keyBits == c.bits) {
            oid = c.oid;
            ivLen = c.ivLen;
        }
    }
    log.LogData("alg_name", name.getString());
    log.LogDataLong("alg_bits", keyBits);
    if (!oid) {
        log.LogError("Unsupported encryption algorithm.");
        return false;
    }
    log.LogData("encryptOid", oid);
    DataBuffer parameters;
    if (!encodeCipherParameters(oid, keyBits, ivLen, parameters, log)) return false;
    // The provider with every content cipher; no key of it is used.
    std::unique_ptr<CryptoSP> provider = acquireCSP(kRsaAesProvider, PROV_RSA_AES, "", false, true, log);
    if (!provider) {
        log.LogError("Unable to get the certificate's storage provider (CSP)");
        return false;
    }
    // para only points to the OID, the encoded parameters and the provider handle. All three have
    // to outlive the second encrypt call, which is why they are locals of the whole function.
    CRYPT_ENCRYPT_MESSAGE_PARA para = {};
    para.cbSize = sizeof para;
    para.dwMsgEncodingType = kMsCertEncoding;
    para.hCryptProv = provider->handle();
    para.ContentEncryptionAlgorithm.pszObjId = const_cast<char*>(oid);
    para.ContentEncryptionAlgorithm.Parameters.cbData = parameters.getSize();
    para.ContentEncryptionAlgorithm.Parameters.pbData = parameters.getData2();
    CMSG_RC2_AUX_INFO rc2Aux = {sizeof rc2Aux, static_cast<DWORD>(keyBits)};
    // An RC2 OID does not fix the key length, so it travels in this extra structure; the other
    // ciphers name theirs by OID. Comparing pointers is enough because oid was assigned from this
    // same constant.
    if (oid == lvoid::kRc2Cbc) para.pvEncryptionAuxInfo = &rc2Aux;
    DWORD size = 0;
    if (!crypt32CryptEncryptMessage(&para, (DWORD)contexts.size(), contexts.data(), data, dataLen, nullptr, &size,
                                    log)) {
        lvLogLastWindowsError(log);
        return false;
    }
    log.LogDataUint32("expectedEncryptedSize", size);
    DataBuffer encrypted;
    // The first call reported the space needed; this one writes the message and sets size to the
    // length really used. The result goes to a separate buffer, so out keeps its earlier bytes
    // when this fails and is extended only on success.
    if (!encrypted.ensureBuffer(size + 4) ||
        !crypt32CryptEncryptMessage(&para, (DWORD)contexts.size(), contexts.data(), data, dataLen, encrypted.getData2(),
                                    &size, log)) {
        lvLogLastWindowsError(log);
        return false;
    }
    encrypted.setDataSize_CAUTION(size);
    return out.append(encrypted);
}

namespace {

// A system store opened read-only for a decryption, or none (logged).
HCERTSTORE openReadOnlyMy(const char* context, const char* info, DWORD location, LogBase& log) {
    LogContextExitor ctx(log, context);
    if (log.m_verboseLogging) log.LogInfo(info);
    HCERTSTORE store =
        crypt32CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location | CERT_STORE_READONLY_FLAG, L"MY", log);
    if (!store) lvLogLastWindowsError(log);
    return store;
}

// A decoded message, closed with its owner.
class DecodedMessage {
public:
    explicit DecodedMessage(LogBase& log) : m_log(log) {}
    ~DecodedMessage() {
        if (m_msg) crypt32CryptMsgClose(m_msg, m_log);
    }
    DecodedMessage(const DecodedMessage&) = delete;
    DecodedMessage& operator=(const DecodedMessage&) = delete;

    // Meant to be called once per object, since a second call would overwrite the open handle.
    // When the update fails, the handle stays set and the destructor closes it.
    bool decode(const DataBuffer& in) {
        m_msg = crypt32CryptMsgOpenToDecode(kMsCertEncoding, 0, 0, 0, nullptr, nullptr, m_log);
        if (m_msg && crypt32CryptMsgUpdate(m_msg, in.getData2(), in.getSize(), TRUE, m_log)) return true;
        lvLogLastWindowsError(m_log);
        m_log.LogError("CryptMsgOpenToDecode failed.");
        return false;
    }
    // A parameter's length, then its value into out; each failure logs
    // its own text.
    bool param(DWORD type, DWORD index, DataBuffer& out, const char* lengthFailure, const char* valueFailure) {
        DWORD size = 0;
        out.clear();
        if (!crypt32CryptMsgGetParam(m_msg, type, index, nullptr, &size, m_log)) {
            lvLogLastWindowsError(m_log);
            m_log.LogError(lengthFailure);
            return false;
        }
        if (size == 0) return true;
        if (!out.ensureBuffer(size) || !crypt32CryptMsgGetParam(m_msg, type, index, out.getData2(), &size, m_log)) {
            lvLogLastWindowsError(m_log);
            m_log.LogError(valueFailure);
            return false;
        }
        out.setDataSize_CAUTION(size);
        return true;
    }
    HCRYPTMSG get() const { return m_msg; }

private:
    LogBase& m_log;
    HCRYPTMSG m_msg = nullptr;
};

}  // namespace

bool msDecryptInner(const DataBuffer& enveloped, DataBuffer& out, std::unique_ptr<MsCertificate>* recipient,
                    LogBase& log) {
    LogContextExitor ctx(log, "msDecryptInner");
    out.clear();
    if (recipient) recipient->reset();
    HCERTSTORE stores[2];
    DWORD count = 0;
    // Either store alone is enough. count moves only when a store opens, so the array has no gaps:
    // if the current user's store is missing, the machine's takes slot 0.
    if (HCERTSTORE cu = openReadOnlyMy("CertOpenStoreCU", "Opening current-user cert store...",
                                       CERT_SYSTEM_STORE_CURRENT_USER, log))
        stores[count++] = cu;
    if (HCERTSTORE lm = openReadOnlyMy("CertOpenStoreLM", "Opening local machine cert store...",
                                       CERT_SYSTEM_STORE_LOCAL_MACHINE, log))
        stores[count++] = lm;
    if (count == 0) {
        lvLogLastWindowsError(log);
        log.LogError("Failed to open Windows certificate stores.");
        return false;
    }
    CRYPT_DECRYPT_MESSAGE_PARA para = {sizeof para, kMsCertEncoding, count, stores};
    bool ok = false;
    // One call is enough because the plaintext is not longer than the envelope around it. For 1000
    // bytes in, Windows is told 3048 while the buffer holds 3080. On success size becomes the
    // plaintext length.
    DWORD size = enveloped.getSize() + 2048;
    PCCERT_CONTEXT cert = nullptr;
    if (out.ensureBuffer(enveloped.getSize() + 2080)) {
        LogContextExitor step(log, "CryptDecryptMessage2");
        if (log.m_verboseLogging) log.LogInfo("CryptDecryptMessage to decrypt...");
        ok = crypt32CryptDecryptMessage(&para, enveloped.getData2(), enveloped.getSize(), out.getData2(), &size,
                                        recipient ? &cert : nullptr, log) != FALSE;
        if (ok && log.m_verboseLogging) log.LogDataUint32("CryptDecryptMessage_decryptedSize", size);
    }
    if (ok) {
        out.setDataSize_CAUTION(size);
        // Windows hands over a certificate context that this function must pass on or free. On
        // success the new MsCertificate takes it; if that object cannot be created or initialized,
        // the context is freed here. The decryption still counts as a success, with recipient left
        // empty.
        if (cert) {
            LogNull quiet;
            std::unique_ptr<MsCertificate> held(new (std::nothrow) MsCertificate());
            if (held && held->initializeCert(cert, false, quiet))
                *recipient = std::move(held);
            else
                crypt32CertFreeCertificateContext(cert, quiet);
        }
    } else {
        lvLogLastWindowsError(log);
        log.LogError("cryptoAPI decrypt failed (2)");
        out.clear();
    }
    // Reached on success and failure alike, once decryption no longer needs the stores. Only the
    // first count slots were filled.
    for (DWORD i = 0; i < count; ++i) crypt32CertCloseStore(stores[i], 0, log);
    return ok;
}

bool msDecryptInnerAlt(const DataBuffer& enveloped, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "msDecryptInnerAlt");
    if (log.m_verboseLogging) log.LogInfo("Trying alternative MS Crypto methods for decrypting...");
    out.clear();
    DecodedMessage msg(log);
    if (!msg.decode(enveloped)) return false;
    DWORD type = 0, size = sizeof type;
    if (!crypt32CryptMsgGetParam(msg.get(), CMSG_TYPE_PARAM, 0, &type, &size, log)) {
        lvLogLastWindowsError(log);
        log.LogError("CryptMsgGetParam CMSG_TYPE_PARAM failed.");
        return false;
    }
    // The later steps ask for recipients and decrypt with a key, which only enveloped data
    // supports, so signed or plain messages stop here.
    if (type != CMSG_ENVELOPED) {
        log.LogError("Not a PKCS7 enveloped message.");
        return false;
    }
    DataBuffer inner, recipientInfo;
    if (!msg.param(CMSG_INNER_CONTENT_TYPE_PARAM, 0, inner, "CryptMsgGetParam CMSG_INNER_CONTENT_TYPE_PARAM failed.",
                   "CryptMsgGetParam CMSG_INNER_CONTENT_TYPE_PARAM(2) failed."))
        return false;
    if (inner.getSize() == 0) {
        log.LogInfo("Inner content is 0-length.");
        return true;
    }
    if (!msg.param(CMSG_RECIPIENT_INFO_PARAM, 0, recipientInfo, "CryptMsgGetParam CMSG_RECIPIENT_INFO_PARAM failed.",
                   "CryptMsgGetParam CMSG_RECIPIENT_INFO_PARAM(2) failed."))
        return false;
    log.LogDataUint32("CertRecipientInfoSize", recipientInfo.getSize());
    std::unique_ptr<CertificateStore> my = CertificateStore::openCurrentUserMy(true, log);
    if (!my) {
        log.LogError("Failed to open current-user cert store.");
        return false;
    }
    // The recipient info is read as a CERT_INFO, of which the search uses the issuer and serial
    // number. Its pointers lead into recipientInfo, so that buffer must not change before this
    // call returns.
    PCCERT_CONTEXT cert = crypt32CertGetSubjectCertificateFromStore(
        my->handle(), kMsCertEncoding, reinterpret_cast<PCERT_INFO>(recipientInfo.getData2()), log);
    if (!cert) {
        lvLogLastWindowsError(log);
        log.LogError("CertGetSubjectCertificateFromStore failed.");
        return false;
    }
    DataBuffer provInfo;
    DWORD infoSize = 0;
    // Asks for the length, allocates, then reads the property; a failure at one step skips the
    // rest.
    bool gotInfo =
        crypt32CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &infoSize, log) &&
        provInfo.ensureBuffer(infoSize) &&
        crypt32CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, provInfo.getData2(), &infoSize, log);
    // Logged before the context is freed, as freeing it could change the last error. The context
    // is no longer needed either way, because the property was copied into provInfo.
    if (!gotInfo) lvLogLastWindowsError(log);
    crypt32CertFreeCertificateContext(cert, log);
    if (!gotInfo) {
        log.LogError("CertGetCertificateContextProperty failed.");
        return false;
    }
    // The container and provider names are pointers into provInfo, which therefore has to live
    // until the key context is acquired.
    const CRYPT_KEY_PROV_INFO* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(provInfo.getData2());
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                              info->dwFlags & (CRYPT_MACHINE_KEYSET | CRYPT_SILENT))) {
        lvLogLastWindowsError(log);
        log.LogError("CryptAcquireContext failed.");
        return false;
    }
    // The final 0 is the recipient index and must agree with the index used for the recipient info
    // above, since the key found belongs to that recipient.
    CMSG_CTRL_DECRYPT_PARA para = {sizeof para, {prov}, info->dwKeySpec, 0};
    bool ok = crypt32CryptMsgControl(msg.get(), 0, CMSG_CTRL_DECRYPT, &para, log) != FALSE;
    if (!ok) {
        lvLogLastWindowsError(log);
        log.LogError("CryptMsgControl failed.");
    } else if (!(ok = msg.param(CMSG_CONTENT_PARAM, 0, out, "CryptMsgControl failed.", "CryptMsgControl failed."))) {
        out.clear();
    }
    CryptReleaseContext(prov, 0);
    return ok;
}

bool msDecrypt(const DataBuffer& enveloped, DataBuffer& out, std::unique_ptr<MsCertificate>* recipient, LogBase& log) {
    LogContextExitor ctx(log, "msDecrypt");
    if (msDecryptInner(enveloped, out, recipient, log)) return true;
    // The second route does not fill recipient, so a true result can come with it empty. Callers
    // have to check it before use.
    out.clear();
    return msDecryptInnerAlt(enveloped, out, log);
}
