/*
 * Holds the settings of the crypto component and converts between the texts callers use and the
 * ids and buffers the cipher and hash code works with. Setters normalise a name and store the id
 * it selects; what happens to an unknown name differs by property, from keeping the old setting to
 * falling back to a default. Symmetric settings gather in m_sym, where the key and IV are marked
 * secure at construction and wiped in the destructor. The helpers at the end convert between text
 * and bytes in the component's charset, which put_Charset selects.
 */
#include "crypt/ClsZorar2.h"

#include <cstring>
#include <new>

#include "core/LumvekCritSec.h"
#include "crypt/Zorar2HashStreams.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

// About a second a hash on today's machines, where hashes are made at 10
// to 12: a higher cost from a stored hash is refused unless raised.
constexpr int kDefaultBcryptMaxCost = 14;

// A property text as the name rules read it: '-' (and, for modes, blanks)
// removed, trimmed, lower case.
void normaliseName(XString& in, bool dropBlanks, StringBuffer& out) {
    // Works on a copy, so the caller's text keeps its spelling. Blanks inside an algorithm name
    // are kept, so a name like "triple des" matches nothing, while "Triple-DES" becomes
    // "tripledes".
    out.setString(in.getUtf8());
    out.removeCharOccurances('-');
    if (dropBlanks) out.removeCharOccurances(' ');
    out.trim2();
    out.toLowerCase();
}

}  // namespace

// Expects a name already passed through normaliseName. Some tests are loose on purpose of matching
// families: "chacha20poly1305" is taken by its start, and "arc4" because it contains "rc4". The
// blowfish names must match whole, since "blowfish", "blowfish2" and "blowfish_old" select three
// different ids.
int ClsZorar2::cipherIdOfName(const StringBuffer& s) {
    const char* n = s.getString();
    if (s.equals("aes") || s.beginsWith("rijn") || s.beginsWith("rjin")) return _lvCrypt::kAes;
    if (s.equals("blowfish2")) return _lvCrypt::kBlowfish;
    if (s.equals("pbes1")) return kCipherPbes1;
    if (s.equals("pbes2")) return kCipherPbes2;
    if (s.equals("twofish")) return _lvCrypt::kTwofish;
    if (s.equals("des") || s.equals("3des") || s.equals("tripledes") || s.equals("tdes")) return _lvCrypt::kDes;
    if (s.equals("rc2")) return _lvCrypt::kRc2;
    if (s.beginsWith("chacha")) return _lvCrypt::kChaCha20;
    if (strstr(n, "rc4") || strstr(n, "arcfour")) return _lvCrypt::kArc4;
    if (s.equals("pki")) return kCipherPki;
    if (s.equals("none")) return _lvCrypt::kNone;
    if (s.equals("blowfish")) return kCipherLegacyBlowfish;
    if (s.equals("blowfish_old")) return _lvCrypt::kOldBlowfish;
    return 0;
}

ClsZorar2* ClsZorar2::createNewCls() { return new (std::nothrow) ClsZorar2(); }

// With both chunk flags true, a call handles a whole message until the caller says otherwise. The
// charset starts as the platform's ANSI code page.
ClsZorar2::ClsZorar2()
    : m_hashStreams(new Zorar2HashStreams()), m_bcryptWorkFactor(10), m_bcryptMaxCost(kDefaultBcryptMaxCost),
      m_macAlgorithm(1), m_cipherId(_lvCrypt::kAes), m_hashAlgorithm(_lvHash::kSha1), m_havalRounds(3),
      m_iterationCount(1024), m_firstChunk(true), m_lastChunk(true), m_ivSet(false), m_xtsKeySet(false),
      m_decryptCert(nullptr), m_lastDecryptCert(nullptr), m_includeCertChain(true), m_usePss(false),
      m_oaepPadding(false), m_pkcs7CryptAlg(_lvCrypt::kAes), m_oaepHash(_lvHash::kSha256),
      m_oaepMgfHash(_lvHash::kSha1) {
    // The two arrays own their items, which is why the destructor releases no signing or recipient
    // certificates itself.
    m_signingCerts.setOwnsObjects(true);
    m_encryptCerts.setOwnsObjects(true);
    setClassNumber(kClassNumber);
    m_pbesPassword.setSecureX(true);
    m_pbesAlgorithm.setFromUtf8("des");
    m_algorithmName.setString("aes");
    m_macKey.setSecure(true);
    m_secureStoreKey.setSecure(true);
    m_charset.setByCodePage(Psdk::getAnsiCodePage());
    m_sym.m_key.setSecure(true);
    m_sym.m_iv.setSecure(true);
    m_sym.m_keyLength = 256;
    m_sym.m_rc2EffectiveKeyBits = 128;
    m_sym.m_xtsTweakFromUnitNumber = true;
    m_sym.m_xtsDataUnitNumber = 0;
    memset(m_sym.m_xtsTweakKey, 0, sizeof(m_sym.m_xtsTweakKey));
}

// Gives back the references held on the two decryption certificates, then wipes passwords, keys
// and the IV while their buffers still exist; the members' own destructors run after this body.
ClsZorar2::~ClsZorar2() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_hashStreams.reset();
    if (m_decryptCert) m_decryptCert->decRefCount();
    if (m_lastDecryptCert) m_lastDecryptCert->decRefCount();
    m_decryptKey.secureClear();
    m_pbesPassword.secureClear();
    m_macKey.secureClear();
    m_keyPassword.secureClear();
    m_sym.m_key.secureClear();
    m_sym.m_iv.secureClear();
    // A plain memset just before the object ends may be dropped by the optimiser as a dead store,
    // so the tweak key is cleared with secureZero.
    lvhash::secureZero(m_sym.m_xtsTweakKey, sizeof(m_sym.m_xtsTweakKey));
}

// ---- Symmetric settings ----

void ClsZorar2::get_CryptAlgorithm(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CryptAlgorithm");
    out.setFromUtf8(m_algorithmName.getString());
    logSuccessFailure(true);
}

// An unknown name changes nothing and is not reported, so the previous cipher stays selected. The
// id and the name are set together to keep them in step. The normalised text is stored, not one
// fixed name per cipher: after "3DES" the getter returns "3des", after "Triple-DES" it returns
// "tripledes", though both select the same id.
void ClsZorar2::put_CryptAlgorithm(XString& name) {
    CritSecExitor cs(this);
    StringBuffer s;
    normaliseName(name, false, s);
    const int id = cipherIdOfName(s);
    if (id == 0) return;
    m_cipherId = id;
    m_algorithmName.setString(s);
}

void ClsZorar2::get_CipherMode(XString& out) {
    const char* name = "ecb";
    switch (m_sym.m_cipherMode) {
        case _lvSymSettings::kModeCbc: name = "cbc"; break;
        case _lvSymSettings::kModeCfb: name = "cfb"; break;
        case _lvSymSettings::kModeCtr: name = "ctr"; break;
        case _lvSymSettings::kModeOfb: name = "ofb"; break;
        case _lvSymSettings::kModeGcm: name = "gcm"; break;
        case _lvSymSettings::kModeAead: name = "aead"; break;
        case _lvSymSettings::kModeXts: name = "xts"; break;
        default: break;
    }
    out.setFromUtf8(name);
}

// Blanks and hyphens are dropped before matching. ECB is the starting value, so "ecb" needs no
// test of its own, and a name that matches nothing also selects ECB instead of keeping the old
// mode.
void ClsZorar2::put_CipherMode(XString& name) {
    CritSecExitor cs(this);
    StringBuffer s;
    normaliseName(name, true, s);
    int mode = _lvSymSettings::kModeEcb;
    if (s.beginsWith("cb"))
        mode = _lvSymSettings::kModeCbc;
    else if (s.equals("cfb"))
        mode = _lvSymSettings::kModeCfb;
    else if (s.equals("ofb"))
        mode = _lvSymSettings::kModeOfb;
    else if (s.equals("xts"))
        mode = _lvSymSettings::kModeXts;
    else if (s.equals("gcm"))
        mode = _lvSymSettings::kModeGcm;
    else if (s.equals("aead"))
        mode = _lvSymSettings::kModeAead;
    else if (s.equals("ctr"))
        mode = _lvSymSettings::kModeCtr;
    m_sym.m_cipherMode = mode;
}

// The size follows from the selected cipher alone, not from the mode. Stream ciphers and "none"
// report 1, and the ids that name a scheme rather than a cipher, such as PBES and PKI, report 0.
int ClsZorar2::get_BlockSize() {
    switch (m_cipherId) {
        case _lvCrypt::kAes:
        case _lvCrypt::kTwofish: return 16;
        case _lvCrypt::kDes:
        case _lvCrypt::kBlowfish:
        case _lvCrypt::kOldBlowfish:
        case kCipherLegacyBlowfish:
        case _lvCrypt::kRc2: return 8;
        case _lvCrypt::kNone:
        case _lvCrypt::kArc4:
        case _lvCrypt::kChaCha20: return 1;
        default: return 0;
    }
}

void ClsZorar2::get_Charset(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_charset.getName());
}

void ClsZorar2::put_Charset(XString& name) {
    CritSecExitor cs(this);
    StringBuffer s;
    s.setString(name.getUtf8());
    s.trim2();
    s.toLowerCase();
    // The tests run left to right: "ansi" skips the lookup, and the code page is read only after
    // setByName has succeeded. An unknown name, or one that gives code page 0, falls back to the
    // ANSI code page, so the previous charset is not kept.
    if (s.equals("ansi") || !m_charset.setByName(s.getString()) || m_charset.getCodePage() == 0)
        m_charset.setByCodePage(Psdk::getAnsiCodePage());
}

void ClsZorar2::get_PbesAlgorithm(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_pbesAlgorithm);
}

void ClsZorar2::put_PbesAlgorithm(XString& name) {
    CritSecExitor cs(this);
    m_pbesAlgorithm.copyFromX(name);
}

void ClsZorar2::get_PbesPassword(XString& out) {
    CritSecExitor cs(this);
    // The caller's string is marked secure before the password is copied into it; the setter
    // likewise marks the string it is given.
    out.setSecureX(true);
    out.copyFromX(m_pbesPassword);
}

void ClsZorar2::put_PbesPassword(XString& password) {
    CritSecExitor cs(this);
    password.setSecureX(true);
    m_pbesPassword.copyFromX(password);
}

void ClsZorar2::get_Salt(DataBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    out.append(m_salt);
}

void ClsZorar2::put_Salt(DataBuffer& salt) {
    CritSecExitor cs(this);
    m_salt.clear();
    m_salt.append(salt);
}

void ClsZorar2::get_SecretKey(DataBuffer& out) {
    CritSecExitor cs(this);
    out.setSecure(true);
    out.clear();
    out.append(m_sym.m_key);
}

void ClsZorar2::put_SecretKey(DataBuffer& key) {
    CritSecExitor cs(this);
    key.setSecure(true);
    // The old key is wiped before the new one is stored. The length is not compared with KeyLength
    // here.
    m_sym.m_key.secureClear();
    m_sym.m_key.append(key);
}

// Returns the stored block, not the bytes as given: after put_IV with 12 bytes the result is 16
// bytes, the last four zero.
void ClsZorar2::get_IV(DataBuffer& out) {
    out.clear();
    const unsigned n = m_sym.m_iv.getSize() < 16 ? m_sym.m_iv.getSize() : 16;
    out.append(m_sym.m_iv.getData2(), n);
}

void ClsZorar2::put_IV(DataBuffer& iv) {
    CritSecExitor cs(this);
    storeIv(iv.getData2(), iv.getSize());
}

void ClsZorar2::storeIv(const unsigned char* bytes, unsigned n) {
    // Always 16 bytes: the first 16 given, or all of them zero-extended; the
    // given count is what GCM takes as its nonce length.
    unsigned char block[16] = {};
    memcpy(block, bytes, n < 16 ? n : 16);
    m_sym.m_iv.secureClear();
    m_sym.m_iv.append(block, 16);
    m_sym.m_ivLength = static_cast<int>(n);
    // An empty IV still stores 16 zero bytes, so this flag is what tells "no IV given" from an IV
    // of zeros.
    m_ivSet = n > 0;
    memset(block, 0, sizeof(block));
}

void ClsZorar2::get_HashAlgorithm(XString& out) {
    CritSecExitor cs(this);
    // For a name that selected no hash, the text the caller set is returned unchanged; otherwise
    // the name is made from the id and may be spelled differently from what was set.
    if (m_hashAlgorithm == _lvHash::kUnknownHash) {
        out.setFromUtf8(m_hashName.getString());
        return;
    }
    StringBuffer name;
    CryptDefs::hashAlg_intToStr(m_hashAlgorithm, name);
    out.setFromUtf8(name.getString());
}

void ClsZorar2::put_HashAlgorithm(XString& name) {
    CritSecExitor cs(this);
    // A name that selects no hash is kept as given, and every hashing member
    // then fails rather than silently computing some other digest.
    m_hashAlgorithm = CryptDefs::hashAlg_strToInt(name.getUtf8());
    m_hashName.setString(name.getUtf8());
}

void ClsZorar2::get_MacAlgorithm(XString& out) {
    StringBuffer name;
    CryptDefs::macAlg_intToStr(m_macAlgorithm, name);
    out.setFromUtf8(name.getString());
}

void ClsZorar2::put_MacAlgorithm(XString& name) { m_macAlgorithm = CryptDefs::macAlg_strToInt(name.getUtf8()); }

// ---- Shared helpers ----

bool ClsZorar2::textToBytes(XString& text, DataBuffer& out, bool secret) {
    // Both buffers are marked secure before the conversion, so the bytes of a secret are not
    // written to an unmarked buffer.
    if (secret) {
        out.setSecure(true);
        text.setSecureX(true);
    }
    out.clear();
    // Empty text is a success with empty output and does not reach the converter.
    if (text.isEmpty()) return true;
    if (!text.getConverted(m_charset, out)) {
        m_log.LogError("The text cannot be converted to the charset.");
        m_log.LogData("charset", m_charset.getName());
        return false;
    }
    return true;
}

void ClsZorar2::bytesToText(const DataBuffer& bytes, XString& out) {
    out.clear();
    // The input is const and has to stay whole, so the cut at the first zero byte is made on a
    // copy.
    DataBuffer copy;
    copy.append(bytes);
    const unsigned char* p = copy.getData2();
    for (unsigned i = 0; i < copy.getSize(); ++i) {
        if (p[i] == 0) {
            // shorten takes the number of bytes to drop: with 5 bytes and a zero at i = 2 it drops
            // 3 and keeps the first 2.
            copy.shorten(copy.getSize() - i);
            break;
        }
    }
    out.setFromDb_cp(m_charset.getCodePage(), copy, &m_log);
}

// Adds to out without clearing it, unlike bytesToText, so a caller that wants only this text must
// clear out first. The bytes are tried in three ways: as binary to encode, as text in the charset,
// and last as ANSI text.
void ClsZorar2::decryptedToText(DataBuffer& bytes, XString& out) {
    bytes.setSecure(true);
    out.setSecureX(true);
    const int cp = m_charset.getCodePage();
    if (cp >= 1 && cp <= 99) {
        // The charset names an encoding: the bytes are written in it.
        _clsEncode enc;
        enc.put_EncodingModeInt(cp);
        LogNull quiet;
        enc.encodeBinary(bytes, out, true, quiet);
        return;
    }
    // Converted into a separate string first, so that a failed or empty conversion adds nothing to
    // out before the ANSI fallback runs.
    XString text;
    text.setSecureX(true);
    if (text.setFromDb_cp(cp, bytes, nullptr) && !text.isEmpty()) {
        out.appendX(text);
        return;
    }
    // No bytes means nothing to add; otherwise the fallback copies up to the first zero byte or
    // the end of the data, whichever comes first.
    if (bytes.getSize() == 0) return;
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    unsigned n = 0;
    while (n < bytes.getSize() && p[n] != 0) ++n;
    out.appendAnsiN(p, n);
}

void ClsZorar2::makeEncoder(XString& encoding, _clsEncode& enc) {
    // The mode is set on the encoder passed in, so a one-off encoding named in a call does not
    // replace the component's own encoding setting.
    enc.put_EncodingMode(encoding);
    if (m_encodingMode == _clsEncode::parseEncodingName("uu")) {
        enc.put_UuMode(m_uuMode);
        enc.put_UuFilename(m_uuFilename);
    }
}
