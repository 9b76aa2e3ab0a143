// JWE creation and decryption: content encryption (RFC 7518 section 5),
// optional DEFLATE compression, and the three serializations.
#include <memory>

#include "core/StringBuffer.h"
#include "crypt/ClsJwe.h"
#include "platform/CodecServices.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "json/ClsJsonObject.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using namespace jose;

namespace jose {

namespace {

// The CEK of the AES-CBC with HMAC methods is two keys of equal length: for keyLen 32, bytes 0 to
// 15 are the MAC key and bytes 16 to 31 the AES key.
struct CbcHs {
    unsigned keyLen;  // CEK bytes: MAC key then encryption key
    int hashId;
};

// Names are matched exactly, case included. On false, out is left unset and must not be read.
bool cbcHsOf(const std::string& enc, CbcHs& out) {
    if (enc == "A128CBC-HS256")
        out = {32, _lvHash::kSha256};
    else if (enc == "A192CBC-HS384")
        out = {48, _lvHash::kSha384};
    else if (enc == "A256CBC-HS512")
        out = {64, _lvHash::kSha512};
    else
        return false;
    return true;
}

bool isGcm(const std::string& enc) { return enc == "A128GCM" || enc == "A192GCM" || enc == "A256GCM"; }

// Computes the tag over AAD, IV, ciphertext and the AAD length, in that order. Encryption and
// decryption both call it, so any change here alters both sides and breaks messages already made.
bool cbcTag(const CbcHs& p, const DataBuffer& cek, const DataBuffer& iv, const std::string& aad,
            const DataBuffer& ciphertext, DataBuffer& tag, LogBase& log) {
    // The length is counted in bits and written as 64 bits, high byte first. An AAD of 51 bytes
    // gives 408, or 0x198, so the last two bytes are 0x01 and 0x98 and the six before them are
    // zero.
    const uint64_t al = uint64_t(aad.size()) * 8;
    unsigned char alBytes[8];
    for (int k = 0; k < 8; ++k) alBytes[k] = static_cast<unsigned char>(al >> (56 - 8 * k));
    DataBuffer input;
    input.append(aad.data(), uint32_t(aad.size()));
    input.append(iv);
    input.append(ciphertext);
    input.append(alBytes, 8);
    DataBuffer mac;
    // Only the first half of the CEK keys the MAC; the other half belongs to aesCbc.
    if (!Hmac::doHMAC(input.getData2(), int(input.getSize()), cek.getData2(), int(p.keyLen / 2), p.hashId, mac, log))
        return false;
    tag.clear();
    // The tag is the front half of the MAC: 16 of 32 bytes for SHA-256, 24 of 48 for SHA-384, 32
    // of 64 for SHA-512.
    return tag.appendRange(mac, 0, p.keyLen / 2);
}

// keyLen is the length of the whole CEK, not of the AES key. The IV must be one AES block of 16
// bytes, which the callers see to.
bool aesCbc(bool encrypt, const DataBuffer& cek, unsigned keyLen, const DataBuffer& iv, const DataBuffer& in,
            DataBuffer& out, LogBase& log) {
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!cipher) return false;
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeCbc;
    s.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    // The key length is given in bits: a keyLen of 48 gives 48 / 2 * 8 = 192.
    s.setKeyLength(int(keyLen / 2 * 8), _lvCrypt::kAes);
    s.m_key.setSecure(true);
    // Takes the second half of the CEK. The buffer is marked secure before key bytes go in.
    s.m_key.appendRange(cek, keyLen / 2, keyLen / 2);
    s.setIV(iv);
    return encrypt ? cipher->encryptAll(s, in, out, log) : cipher->decryptAll(s, in, out, log);
}

// Everything after this check relies on the exact size: the halves taken in cbcTag and aesCbc
// would otherwise run past the CEK or split it in the wrong place.
bool cekFits(const std::string& enc, const DataBuffer& cek, LogBase& log) {
    const unsigned want = cekSizeForEnc(enc);
    if (want && cek.getSize() == want) return true;
    if (enc == "A128CBC-HS256")
        log.LogError("Need 32-byte CEK for A128CBC-HS256");
    else if (enc == "A192CBC-HS384")
        log.LogError("Need 48-byte CEK for A192CBC-HS384");
    else if (enc == "A256CBC-HS512")
        log.LogError("Need 64-byte CEK for A256CBC-HS512");
    else if (want)
        log.LogError("The CEK size does not match the enc algorithm.");
    else {
        log.LogError("Unsupported enc");
        log.LogData("enc", enc.c_str());
    }
    return false;
}

}  // namespace

// Zero means that the enc is not supported, and callers use it as that test. For the CBC methods
// the size covers both keys, so A128CBC-HS256 needs 32 bytes although its AES key has 16.
unsigned cekSizeForEnc(const std::string& enc) {
    CbcHs p;
    if (cbcHsOf(enc, p)) return p.keyLen;
    if (enc == "A128GCM") return 16;
    if (enc == "A192GCM") return 24;
    if (enc == "A256GCM") return 32;
    return 0;
}

// The IV must come from the caller and be new for each message under the same CEK. On success
// ciphertext and tag hold the two results; the tag is kept apart and not appended to the
// ciphertext.
bool encryptContent(const std::string& enc, const DataBuffer& cek, const DataBuffer& iv, const std::string& aad,
                    const DataBuffer& plain, DataBuffer& ciphertext, DataBuffer& tag, LogBase& log) {
    if (!cekFits(enc, cek, log)) return false;
    if (isGcm(enc)) return _lvCrypt::aesGcmEncrypt(cek, iv, bytes(aad), plain, ciphertext, tag, log);
    CbcHs p;
    // The result needs no test: cekFits has refused unknown names and the GCM ones have returned,
    // so only the three CBC names get here.
    cbcHsOf(enc, p);
    ciphertext.clear();
    // Encrypt-then-MAC: the tag covers the ciphertext, so the encryption must be done first.
    return aesCbc(true, cek, p.keyLen, iv, plain, ciphertext, log) && cbcTag(p, cek, iv, aad, ciphertext, tag, log);
}

// The inverse of encryptContent. It needs the same AAD byte for byte, or the tag check fails.
bool decryptContent(const std::string& enc, const DataBuffer& cek, const DataBuffer& iv, const std::string& aad,
                    const DataBuffer& ciphertext, const DataBuffer& tag, DataBuffer& plain, LogBase& log) {
    if (!cekFits(enc, cek, log)) return false;
    if (isGcm(enc)) {
        // Both sizes are fixed by RFC 7518. A tag cut to fewer bytes would be easier to hit by
        // chance, so it is refused before decryption.
        if (iv.getSize() != 12 || tag.getSize() != 16) {
            log.LogError("The AES GCM iv or tag has the wrong size.");
            return false;
        }
        return _lvCrypt::aesGcmDecrypt(cek, iv, bytes(aad), ciphertext, tag, plain, log);
    }
    CbcHs p;
    cbcHsOf(enc, p);
    DataBuffer expected;
    if (iv.getSize() != 16 || !cbcTag(p, cek, iv, aad, ciphertext, expected, log)) {
        log.LogError("The AES CBC iv has the wrong size.");
        return false;
    }
    // The tag is checked before anything is decrypted, so altered ciphertext is turned away here
    // and never gets as far as the padding check.
    if (tag.getSize() != expected.getSize() || !lvConstTimeEqualsDb(tag, expected)) {
        log.LogError("The HMAC auth tag does not match.");
        return false;
    }
    plain.clear();
    return aesCbc(false, cek, p.keyLen, iv, ciphertext, plain, log);
}

}  // namespace jose

// Writes the finished parts in the compact, flattened or general form and appends the text to out.
// The compact form reads keys[0], so there must be at least one entry.
bool ClsJwe::assemble(const std::string& protected64, const std::vector<DataBuffer>& keys, const DataBuffer& iv,
                      const DataBuffer& ciphertext, const DataBuffer& tag, std::string& out, LogBase& log) {
    // Holds the closing brace of the whole JSON object, so it has to be added last.
    const std::string tail =
        "\"iv\":\"" + b64url(iv) + "\",\"ciphertext\":\"" + b64url(ciphertext) + "\",\"tag\":\"" + b64url(tag) + "\"}";
    // The compact form has just five dot-separated fields, with no place for unprotected headers
    // or a separate AAD.
    if (compactChosen()) {
        log.LogInfo("Assembling Compact JWE...");
        out += protected64 + "." + b64url(keys[0]) + "." + b64url(iv) + "." + b64url(ciphertext) + "." + b64url(tag);
        return true;
    }
    std::string text = "{";
    if (!protected64.empty()) text += "\"protected\":\"" + protected64 + "\",";
    if (m_unprotected) {
        std::string json;
        if (!emitCompact(*m_unprotected, json, log)) return false;
        text += "\"unprotected\":" + json + ",";
    }
    const std::string aad = m_aad.getSize() ? "\"aad\":\"" + b64url(m_aad) + "\"," : std::string();
    // The flattened form has to be asked for and fits just one recipient; with m_preferFlattened
    // off, even a single recipient is written as a one-element "recipients" array.
    const bool flattened = keys.size() == 1 && m_recipientHeaders.size() <= 1 && m_preferFlattened;
    for (unsigned i = 0; i < keys.size(); ++i) {
        std::string header;
        ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
        if (h && *h) {
            std::string json;
            if (!emitCompact(**h, json, log)) return false;
            header = "\"header\":" + json + ",";
        }
        const std::string key = "\"encrypted_key\":\"" + b64url(keys[i]) + "\"";
        if (flattened) {
            log.LogInfo("Assembling Flattened JSON JWE...");
            text += header + key + ",";
        } else {
            if (i == 0) {
                log.LogInfo("Assembling General JSON JWE...");
                text += "\"recipients\":[";
            }
            // Each recipient is an object of its own: two of them give "recipients":[{...},{...}],
            // where the comma comes before every entry but the first.
            text += (i ? ",{" : "{") + header + key + "}";
        }
    }
    if (!flattened) text += "],";
    out += text + aad + tail;
    return true;
}

// Makes the CEK and encrypted keys, then the IV, compresses if asked, freezes the protected header
// and encrypts. The order matters because making the keys can still change the headers.
bool ClsJwe::createJwe(const DataBuffer& content, std::string& out, LogBase& log) {
    LogContextExitor ctx(log, "createJwe");
    log.LogDataUint32("numContentBytes", content.getSize());
    std::string alg, enc, zip;
    sharedParam("alg", alg, log);
    if (!sharedParam("enc", enc, log)) {
        log.LogError("The enc header param is missing.");
        return false;
    }
    enc = trimmed(enc);
    if (!cekSizeForEnc(enc)) {
        log.LogError("Unsupported enc");
        log.LogData("enc", enc.c_str());
        return false;
    }
    // The loaded JWE is dropped before the first step that can fail from here on, so after a
    // failed call too decryptJwe reports that none is loaded.
    m_loaded.reset();
    m_loadedRecipients = 0;
    m_loadedProtected.clear();

    SecretBytes cek;
    std::vector<DataBuffer> keys;
    // This must come before the protected header is serialized below: ECDH-ES writes its "epk"
    // into m_protected, and a header encoded earlier would leave the recipient without it.
    if (!encryptedKeys(alg, enc, cek.data, keys, log)) return false;

    DataBuffer iv;
    // GCM takes a 12-byte IV and CBC one AES block of 16. Taking the last three characters cannot
    // underflow, since the cekSizeForEnc test above let only known names through.
    if (!LumvekRand::randomBytes2(enc.compare(enc.size() - 3, 3, "GCM") == 0 ? 12 : 16, iv, log)) return false;

    const DataBuffer* plain = &content;
    DataBuffer packed;
    // Compression has to come before encryption, since ciphertext does not compress. The test
    // looks at the first three letters in lower case, so "DEF" and "deflate" both match.
    if (sharedParam("zip", zip, log) && lowerTrim(zip).compare(0, 3, "def") == 0) {
        log.LogInfo("Zip deflating content...");
        if (!lvcodec::deflate(false, content, 6, packed, log)) {
            log.LogError("Failed to zip deflate the data.");
            return false;
        }
        log.LogDataUint32("numCompressedContentBytes", packed.getSize());
        plain = &packed;
    }

    // Without a protected header this stays empty, and the AAD then begins with an empty string.
    std::string protected64;
    if (m_protected) {
        std::string json;
        if (!emitCompact(*m_protected, json, log)) return false;
        protected64 = b64url(json);
    }
    // What is authenticated is the base64url text and not the JSON behind it. With an extra AAD
    // the input becomes the header text, a dot and the encoded AAD.
    std::string aad = protected64;
    if (m_aad.getSize()) aad += "." + b64url(m_aad);
    DataBuffer ciphertext, tag;
    if (!encryptContent(enc, cek.data, iv, aad, *plain, ciphertext, tag, log)) return false;
    return assemble(protected64, keys, iv, ciphertext, tag, out, log);
}

// Recovers the CEK for one recipient, decodes the three binary parts, authenticates and decrypts,
// then inflates if "zip" says so. out is appended to, and only once all of that has succeeded.
bool ClsJwe::decryptJwe(int index, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "decryptJwe");
    if (!indexOk(index, log)) return false;
    if (!m_loaded) {
        log.LogError("No JWE has been loaded.");
        return false;
    }
    // Only a "recipients" array sets this bound. With three recipients the indexes 0 to 2 pass.
    if (m_loaded->hasMember("recipients", log) && index >= m_loadedRecipients) {
        log.LogError("No such recipient in the loaded JWE.");
        log.LogDataLong("index", index);
        return false;
    }
    std::string alg, enc, zip;
    // The result is not tested, because the alg may stand in a recipient's own header; decryptCek
    // refuses if none is found.
    sharedParam("alg", alg, log);
    if (!sharedParam("enc", enc, log)) {
        log.LogError("The enc header param is missing.");
        return false;
    }
    enc = trimmed(enc);

    SecretBytes cek;
    if (!decryptCek(unsigned(index), alg, enc, cek.data, log)) return false;

    DataBuffer parts[3];
    // The order of the names fixes the slots used below: parts[0] is the tag, parts[1] the IV and
    // parts[2] the ciphertext.
    static const char* const kNames[] = {"tag", "iv", "ciphertext"};
    for (int k = 0; k < 3; ++k) {
        std::string text;
        if (!loadedMember(kNames[k], text, log)) {
            log.LogError("A JWE parameter is missing.");
            log.LogData("paramName", kNames[k]);
            return false;
        }
        if (!unb64url(text, parts[k])) {
            log.LogError("A JWE parameter is not valid base64url.");
            log.LogData("paramName", kNames[k]);
            return false;
        }
    }
    // Uses the header text kept from the loaded JWE. Serializing the header again could change
    // spacing or member order, and the tag would no longer match.
    std::string aad = m_loadedProtected;
    if (m_aad.getSize()) aad += "." + b64url(m_aad);
    SecretBytes plain;
    if (!decryptContent(enc, cek.data, parts[1], aad, parts[2], parts[0], plain.data, log)) return false;

    // Inflating comes after the tag check, so the decompressor sees only authenticated data.
    if (sharedParam("zip", zip, log) && lowerTrim(zip).compare(0, 3, "def") == 0) {
        DataBuffer inflated;
        if (!lvcodec::inflate(false, plain.data, m_inflateLimit, inflated, log)) {
            log.LogError("Failed to zip inflate the data.");
            return false;
        }
        return out.append(inflated);
    }
    return out.append(plain.data);
}

// ---- Public members ----

bool ClsJwe::Encrypt(XString& content, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Encrypt");
    out.clear();
    DataBuffer bytes;
    // The charset decides which bytes get encrypted, so Decrypt must be given the same one to
    // return the same text.
    bool ok = content.getConverted(charset.getUtf8(), bytes);
    if (!ok) {
        m_log.LogError("Failed to convert input string to charset");
        m_log.LogDataX("charset", charset);
    }
    std::string jwe;
    ok = ok && createJwe(bytes, jwe, m_log) && out.appendUtf8N(jwe.data(), unsigned(jwe.size()));
    logSuccessFailure(ok);
    return ok;
}

// Unlike Encrypt, this adds the JWE to whatever out already holds.
bool ClsJwe::EncryptSb(ClsStringBuilder& content, XString& charset, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptSb");
    bool ok = checkClsArg(&content, m_log) && checkClsArg(&out, m_log);
    DataBuffer bytes;
    if (ok) {
        // The builder is locked just while its text is converted; the encryption then works on the
        // private copy in bytes.
        CritSecExitor sbLock(&content);
        ok = content.m_str.getConverted(charset.getUtf8(), bytes);
        if (!ok) m_log.LogError("Failed to convert input string to charset");
    }
    std::string jwe;
    ok = ok && createJwe(bytes, jwe, m_log);
    if (ok) {
        CritSecExitor sbLock(&out);
        ok = out.m_str.appendUtf8N(jwe.data(), unsigned(jwe.size()));
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwe::EncryptBd(ClsBinData& content, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptBd");
    bool ok = checkClsArg(&content, m_log) && checkClsArg(&out, m_log);
    std::string jwe;
    if (ok) {
        // The data is passed by reference and not copied, so the lock has to last for the whole
        // encryption.
        CritSecExitor bdLock(&content);
        ok = createJwe(content.m_data, jwe, m_log);
    }
    if (ok) {
        CritSecExitor sbLock(&out);
        ok = out.m_str.appendUtf8N(jwe.data(), unsigned(jwe.size()));
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwe::Decrypt(int index, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Decrypt");
    // Cleared first, so that a failed decryption does not leave an earlier result in place.
    out.clear();
    SecretBytes plain;
    bool ok = decryptJwe(index, plain.data, m_log);
    if (ok && !out.appendFromEncodingDb(plain.data, charset.getUtf8())) {
        m_log.LogError("Decrypted bytes did not concur with the charset.");
        m_log.LogDataX("charset", charset);
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// The plaintext stays in a local buffer until decryption has succeeded, and out is locked only for
// the append.
bool ClsJwe::DecryptSb(int index, XString& charset, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptSb");
    SecretBytes plain;
    bool ok = checkClsArg(&out, m_log) && decryptJwe(index, plain.data, m_log);
    if (ok) {
        CritSecExitor sbLock(&out);
        ok = out.m_str.appendFromEncodingDb(plain.data, charset.getUtf8());
        if (!ok) m_log.LogError("Decrypted bytes did not concur with the charset.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwe::DecryptBd(int index, ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptBd");
    bool ok = checkClsArg(&out, m_log);
    if (ok) {
        CritSecExitor bdLock(&out);
        // Decrypts straight into the caller's data. Existing bytes stay in front of the plaintext,
        // and a missing key or a bad tag leaves them unchanged.
        ok = decryptJwe(index, out.m_data, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
