// The standard security handler on opening a document: the /Encrypt
// dictionary, the file key from the passwords (ISO 32000-1 Algorithms 2 to
// 7 for revisions 2 to 4, ISO 32000-2 Algorithms 2.A, 2.B and 13 for
// revision 6), and the proof that the key is right.
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfEncrypt.h"
#include "pdf/_lvPdfObject.h"

namespace {

// The password padding string (ISO 32000-1 section 7.6.3.3, Algorithm 2 a).
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

void padPassword(const StringBuffer& password, unsigned char out[32]) {
    const uint32_t n = password.getSize() < 32 ? password.getSize() : 32;
    memcpy(out, password.getString(), n);
    memcpy(out + n, kPadding, 32 - n);
}

bool md5(const unsigned char* p, uint32_t n, unsigned char out[16]) {
    return _lvHash::doHash(p, n, _lvHash::kMd5, out);
}

// RC4 under key, XOR-ed with pass when pass is not 0.
bool rc4Pass(const unsigned char* key, uint32_t keyLen, unsigned pass, const DataBuffer& in, DataBuffer& out,
             LogBase& log) {
    unsigned char k[16];
    lvhash::WipeOnExit wipeKey(k, sizeof k);
    for (uint32_t i = 0; i < keyLen; ++i) k[i] = uint8_t(key[i] ^ pass);
    out.clear();
    return _lvPdfEncrypt::quickEncrypt(_lvPdfEncrypt::kRc4, k, keyLen, in.getData2(), in.getSize(), out, log);
}

// AES with no padding: CBC under iv (encrypting or decrypting), or ECB.
bool aesRaw(bool encrypt, int mode, const unsigned char* key, uint32_t keyLen, const unsigned char* iv,
            const DataBuffer& in, DataBuffer& out, LogBase& log) {
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!aes) return false;
    _lvSymSettings s;
    s.m_key.setSecure(true);
    s.m_key.append(key, keyLen);
    s.setKeyLength(int(keyLen * 8), _lvCrypt::kAes);
    s.m_cipherMode = mode;
    s.m_paddingScheme = _lvSymSettings::kPadZeros;  // the inputs are whole blocks
    if (iv) s.setIV2(iv, 16);
    return encrypt ? aes->encryptAll(s, in, out, log) : aes->decryptAll(s, in, out, log);
}

// A byte string of the dictionary, cut to size; logs when it is missing or
// of another size.
void readCryptString(_lvPdfDict& dict, const char* key, const char* dataName, uint32_t size, DataBuffer& out,
                     LogBase& log) {
    out.clear();
    const _lvPdfDictEntry* e = dict.findDictEntry(key);
    if (!e || !_lvPdfIndirectObj::unescapePdfString(e->m_value, e->m_value + e->m_valueLen - 1, out, log)) {
        StringBuffer msg(key);
        msg.append(" is missing.");
        log.LogError(msg.getString());
        return;
    }
    if (out.getSize() > size) out.shorten(out.getSize() - size);
    if (out.getSize() != size) {
        StringBuffer msg(key);
        msg.append(" is not the expected size.");
        log.LogError(msg.getString());
    }
    log.LogDataHexDb(dataName, out);
}

}  // namespace

bool _lvPdfEncrypt::loadEncryptDict(_lvPdf& pdf, _lvPdfDict& dict, LogBase& log) {
    dict.logDict("/Encrypt", log);
    if (!dict.getDictNameValue(pdf, "/Filter", m_filter, log) || m_filter.getSize() == 0) {
        log.LogError("No /Encrypt/Filter found.");
        return false;
    }
    log.LogDataSb("encryptFilter", m_filter);
    uint32_t u = 0;
    int v = 0;
    if (dict.getDictUint32(pdf, "/Length", u, log)) {
        m_keyLength = u;
        log.LogDataUint32("encryptKeyLength", u);
    } else {
        log.LogInfo("No /Encrypt/Length");
    }
    if (dict.getDictUint32(pdf, "/V", u, log)) {
        m_V = u;
        log.LogDataUint32("V", u);
    } else {
        log.LogInfo("No explicit /V");
    }
    if (dict.getDictUint32(pdf, "/R", u, log)) {
        m_revision = int(u);
        log.LogDataUint32("R", u);
    } else {
        log.LogInfo("No explicit /R");
    }
    if (dict.getDictInt(pdf, "/P", v, log)) {
        m_P = v;
        log.LogDataLong("P", v);
    } else {
        log.LogInfo("No explicit /P");
    }
    const uint32_t size = m_revision < 5 ? 32 : 48;
    readCryptString(dict, "/O", "hashedOwnerPassword", size, m_O, log);
    readCryptString(dict, "/U", "hashedUserPassword", size, m_U, log);
    if (m_revision > 4) {
        readCryptString(dict, "/OE", "OE", 32, m_OE, log);
        readCryptString(dict, "/UE", "UE", 32, m_UE, log);
        readCryptString(dict, "/Perms", "EncryptedPerms", 16, m_Perms, log);
    }
    if (m_V > 3) {
        bool encryptMetadata = true;
        if (dict.hasDictKey("/EncryptMetadata")) dict.getDictBool(pdf, "/EncryptMetadata", encryptMetadata, log);
        m_encryptMetadata = encryptMetadata;
    }
    _lvPdfDict cf, stdCf;
    if (dict.getSubDictionary(pdf, "/CF", cf, log) && cf.getSubDictionary(pdf, "/StdCF", stdCf, log)) {
        stdCf.getDictNameValue(pdf, "/CFM", m_cryptMethod, log);
        log.LogDataSb("StdCF_CFM", m_cryptMethod);
        if (stdCf.getDictUint32(pdf, "/Length", m_stdCfLength, log)) log.LogDataUint32("StdCF_Length", m_stdCfLength);
        stdCf.getDictNameValue(pdf, "/AuthEvent", m_authEvent, log);
        log.LogDataSb("StdCF_AuthEvent", m_authEvent);
    } else {
        log.LogInfo("No /CF/StdCF found.");
    }
    dict.getDictNameValue(pdf, "/StmF", m_stmF, log);
    dict.getDictNameValue(pdf, "/StrF", m_strF, log);
    log.LogDataSb("StmF", m_stmF);
    log.LogDataSb("StrF", m_strF);
    return true;
}

bool _lvPdfEncrypt::genFileEncryptionKey_Alg2(_lvPdf& pdf, const unsigned char* paddedUser, LogBase& log) {
    LogContextExitor ctx(log, "genFileEncryptionKey_Alg2");
    m_fileKey.secureClear();
    DataBuffer input;
    input.setSecure(true);
    input.append(paddedUser, 32);
    input.append(m_O);
    input.appendUint32_le(uint32_t(m_P));
    input.append(pdf.m_fileId1);
    if (m_revision >= 4 && !m_encryptMetadata) input.appendUint32_le(0xFFFFFFFF);
    unsigned char hash[16];
    lvhash::WipeOnExit wipeHash(hash, sizeof hash);
    if (!md5(input.getData2(), input.getSize(), hash)) return false;
    uint32_t n = 5;
    if (m_revision >= 3) {
        n = m_keyLength / 8;
        if (n > 16) {
            log.LogError("/Encrypt/Length > 128");
            return false;
        }
        for (int i = 0; i < 50; ++i)
            if (!md5(hash, n, hash)) return false;
    }
    m_fileKey.append(hash, n);
    return n > 0;
}

bool _lvPdfEncrypt::computeEncryptionDictU(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "computeEncryptionDictU");
    out.clear();
    if (m_fileKey.getSize() == 0) {
        log.LogError("No file encryption key yet computed.");
        return false;
    }
    const unsigned char* key = m_fileKey.getData2();
    const uint32_t n = m_fileKey.getSize();
    DataBuffer block;
    if (m_revision == 2) {
        block.append(kPadding, 32);
        return rc4Pass(key, n, 0, block, out, log);
    }
    if (m_revision == 3 || m_revision == 4) {
        unsigned char hash[16];
        block.append(kPadding, 32);
        block.append(pdf.m_fileId1);
        if (!md5(block.getData2(), block.getSize(), hash)) return false;
        DataBuffer a, b;
        a.append(hash, 16);
        for (unsigned pass = 0; pass < 20; ++pass) {
            if (!rc4Pass(key, n, pass, a, b, log)) return false;
            a.clear();
            a.append(b);
        }
        // The last 16 bytes are arbitrary; only the first 16 are compared.
        return out.append(a) && out.appendCharN(0, 16);
    }
    log.LogError("Unsupported R value.");
    return false;
}

bool _lvPdfEncrypt::userKeyMatches(_lvPdf& pdf, LogBase& log) {
    DataBuffer computed;
    if (!computeEncryptionDictU(pdf, computed, log)) return false;
    log.LogDataHexDb("computed_U", computed);
    if (computed.getSize() != 32) {
        log.LogError("Invalid size of computed U");
        return false;
    }
    return m_U.getSize() >= 16 && memcmp(computed.getData2(), m_U.getData2(), 16) == 0;
}

bool _lvPdfEncrypt::recoverUserPassword_r4(unsigned char paddedUser[32], LogBase& log) {
    LogContextExitor ctx(log, "checkOwnerPassword_r4");
    if (m_revision > 4 || m_O.getSize() != 32) return false;
    unsigned char owner[32], hash[16];
    lvhash::WipeOnExit wipeOwner(owner, sizeof owner), wipeHash(hash, sizeof hash);
    padPassword(m_ownerPassword, owner);
    if (!md5(owner, 32, hash)) return false;
    uint32_t n = 5;
    if (m_revision >= 3) {
        for (int i = 0; i < 50; ++i)
            if (!md5(hash, 16, hash)) return false;
        n = m_keyLength / 8;
        if (n == 0 || n > 16) return false;
    }
    // /O is the padded user password encrypted under the owner key (once
    // for R 2, 20 times with XOR-ed keys from R 3): undo it, last pass first.
    DataBuffer a, b;
    a.setSecure(true);
    b.setSecure(true);
    a.append(m_O);
    for (int pass = m_revision >= 3 ? 19 : 0; pass >= 0; --pass) {
        if (!rc4Pass(hash, n, unsigned(pass), a, b, log)) return false;
        a.secureClear();
        a.append(b);
    }
    memcpy(paddedUser, a.getData2(), 32);
    return true;
}

bool _lvPdfEncrypt::computeHash_Alg2B(const DataBuffer& input, bool owner, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "computeHash_Alg2B");
    const StringBuffer& password = owner ? m_ownerPassword : m_userPassword;
    DataBuffer k, k1, e;
    k.setSecure(true);
    k1.setSecure(true);
    e.setSecure(true);
    if (!_lvHash::doHash(input.getData2(), input.getSize(), _lvHash::kSha256, k)) return false;
    for (unsigned round = 1;; ++round) {
        k1.clear();
        for (int i = 0; i < 64; ++i) {
            k1.append(password.getString(), password.getSize());
            k1.append(k);
            if (owner) k1.append(m_U.getData2(), 48);
        }
        // K1 is 64 copies, so a whole number of AES blocks.
        e.clear();
        if (!aesRaw(true, _lvSymSettings::kModeCbc, k.getData2(), 16, k.getData2() + 16, k1, e, log) ||
            e.getSize() < 16)
            return false;
        // The first 16 bytes as a big-endian number, modulo 3: 256 is 1
        // modulo 3, so it is the sum of the bytes modulo 3.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += e.getData2()[i];
        static const int kNext[3] = {_lvHash::kSha256, _lvHash::kSha384, _lvHash::kSha512};
        k.clear();
        if (!_lvHash::doHash(e.getData2(), e.getSize(), kNext[sum % 3], k)) return false;
        if (round >= 64 && e.lastByte() <= round - 32) break;
    }
    out.clear();
    return out.append(k.getData2(), 32);
}

bool _lvPdfEncrypt::decryptPermsToValidateFEK(LogBase& log) {
    LogContextExitor ctx(log, "decryptPermsToValidateFEK");
    m_decryptedPerms.secureClear();
    if (m_Perms.getSize() != 16 ||
        !aesRaw(false, _lvSymSettings::kModeEcb, m_fileKey.getData2(), 32, nullptr, m_Perms, m_decryptedPerms, log) ||
        m_decryptedPerms.getSize() < 12 || memcmp(m_decryptedPerms.getData2() + 9, "adb", 3) != 0) {
        log.LogError("Decrypting /Perms with computed file encryption key did not return the expected results.");
        return false;
    }
    const unsigned char* d = m_decryptedPerms.getData2();
    const uint32_t p = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
    if (p != uint32_t(m_P)) {
        log.LogError("Decrypting /Perms with computed file encryption key did not return the expected results (2).");
        log.LogDataQP2("decryptedPermsQP", d, m_decryptedPerms.getSize());
        return false;
    }
    return true;
}

bool _lvPdfEncrypt::genFileEncryptionKey_Alg2A(bool tryOwner, bool tryUser, LogBase& log) {
    LogContextExitor ctx(log, "genFileEncryptionKey_Alg2A");
    m_fileKey.secureClear();
    m_keyValid = false;
    if (m_O.getSize() != 48) {
        log.LogError("O string is not 48 bytes in size.");
        return false;
    }
    if (m_U.getSize() != 48) {
        log.LogError("U string is not 48 bytes in size.");
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        const bool owner = side == 0;
        if ((owner && !tryOwner) || (!owner && !tryUser)) continue;
        const StringBuffer& password = owner ? m_ownerPassword : m_userPassword;
        const DataBuffer& stored = owner ? m_O : m_U;
        DataBuffer input, h;
        input.setSecure(true);
        input.append(password.getString(), password.getSize());
        input.append(stored.getData2() + 32, 8);  // validation salt
        if (owner) input.append(m_U);
        if (!computeHash_Alg2B(input, owner, h, log)) continue;
        if (memcmp(h.getData2(), stored.getData2(), 32) != 0) {
            log.LogError(owner ? "The owner password is incorrect." : "The user password is incorrect.");
            continue;
        }
        log.LogInfo(owner ? "The owner password is correct." : "The user password is correct.");
        input.clear();
        input.append(password.getString(), password.getSize());
        input.append(stored.getData2() + 40, 8);  // key salt
        if (owner) input.append(m_U);
        DataBuffer k;
        k.setSecure(true);
        const DataBuffer& wrapped = owner ? m_OE : m_UE;
        static const unsigned char kZeroIv[16] = {0};
        if (!computeHash_Alg2B(input, owner, k, log) || wrapped.getSize() != 32 ||
            !aesRaw(false, _lvSymSettings::kModeCbc, k.getData2(), 32, kZeroIv, wrapped, m_fileKey, log))
            continue;
        LogContextExitor check(log, owner ? "validateOwnerComputedFEK" : "validateUserComputedFEK");
        if (m_fileKey.getSize() == 32 && decryptPermsToValidateFEK(log)) {
            m_keyValid = true;
            log.LogInfo("The computed file encryption key seems to be valid.");
            return true;
        }
        m_fileKey.secureClear();
    }
    return false;
}

bool _lvPdf::initEncrypt(LogBase& log) {
    LogContextExitor ctx(log, "initEncrypt");
    m_readCrypt.clearPdfEncryption();
    m_writeCrypt.clearPdfEncryption();
    // The /Encrypt dictionary, by reference as usual, or written directly
    // into the trailer.
    _lvPdfDict dict;
    LogNull quiet(log);
    DataBuffer raw;
    if (!getTrailerEntryRawData("/Encrypt", raw, quiet)) {
        log.LogInfo("No /Encrypt dictionary.  This PDF is not encrypted.");
        return true;
    }
    m_encryptDictObjNum = getTrailerDictObjNum("/Encrypt", log);
    if (!getTrailerDictionary("/Encrypt", dict, log)) return pdfParseError(25190, log);
    _lvPdfEncrypt& h = m_readCrypt;
    if (!h.loadEncryptDict(*this, dict, log)) return false;

    const bool haveOwner = h.m_ownerPassword.getSize() != 0;
    bool opened = false;
    if (h.m_revision >= 2 && h.m_revision <= 4) {
        h.m_cipher = (h.m_cryptMethod.getSize() == 0 || h.m_cryptMethod.equals("/V2")) ? _lvPdfEncrypt::kRc4
                                                                                       : _lvPdfEncrypt::kAes;
        unsigned char padded[32];
        // The owner password alone opens the document: /O holds the user
        // password under it. A wrong one falls back to the user password.
        if (haveOwner && h.recoverUserPassword_r4(padded, log) && h.genFileEncryptionKey_Alg2(*this, padded, log) &&
            h.userKeyMatches(*this, log)) {
            log.LogInfo("Owner password is correct.");
            opened = true;
        } else {
            if (haveOwner) log.LogInfo("Owner password is not correct.");
            unsigned char user[32];
            padPassword(h.m_userPassword, user);
            opened = h.genFileEncryptionKey_Alg2(*this, user, log) && h.userKeyMatches(*this, log);
            lvhash::secureZero(user, sizeof user);
            log.LogInfo(opened ? "User password is correct." : "User password is not correct.");
        }
        lvhash::secureZero(padded, sizeof padded);
    } else if (h.m_revision == 6) {
        opened = h.genFileEncryptionKey_Alg2A(haveOwner, true, log);
    } else {
        log.LogDataLong("R", h.m_revision);
        log.LogError("This revision of the standard security handler is not supported.");
        return false;
    }
    if (!opened) {
        // Loading it anyway would hand out encrypted bytes as if they were
        // the document's text.
        h.clearPdfEncryption();
        log.LogError("The password is not correct: the document cannot be decrypted.");
        return false;
    }
    h.m_keyValid = true;
    h.m_inEffect = true;
    m_writeCrypt.copyPdfEncryptFrom(h);
    return true;
}
