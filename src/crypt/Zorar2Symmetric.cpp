// Symmetric encryption and decryption of the crypto component: whole
// messages, caller-driven chunks and files. Every in-memory form funnels into
// encryptBytesNew and decryptBytesNew.

#include <memory>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "keys/ClsSecureString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

const char kNoKey[] = "No secret key has been set.  Need a secret key for symmetric encryption algorithms";

bool isChaChaOrStream(int cipherId) { return cipherId == _lvCrypt::kChaCha20 || cipherId == _lvCrypt::kArc4; }

}  // namespace

void ClsZorar2::logLegacyBlowfish(LogBase& log) {
    log.LogError("Update your application's source code to use \"blowfish2\" instead of \"blowfish\"");
    log.LogError("See the v9. 5.0.55 release notes concerning blowfish at the library's release notes page.");
}

bool ClsZorar2::checkReady(const _lvSymSettings& settings, LogBase& log) {
    if (settings.m_key.getSize() == 0) {
        log.LogError(kNoKey);
        return false;
    }
    if (isChaChaOrStream(m_cipherId)) return true;
    // A zero IV or tweak key is never made up here: the same nonce under the
    // same key would give away the plaintext.
    if (settings.m_cipherMode == _lvSymSettings::kModeGcm && !m_ivSet) {
        log.LogError("GCM needs an IV: set one (IV, SetEncodedIV or RandomizeIV) before encrypting or decrypting.");
        return false;
    }
    if (settings.m_cipherMode == _lvSymSettings::kModeXts && !m_xtsKeySet) {
        log.LogError("XTS needs a tweak key: set one with XtsSetEncodedTweakKey first.");
        return false;
    }
    return true;
}

bool ClsZorar2::pbes(bool encrypt, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const bool v1 = m_cipherId == kCipherPbes1;
    const char* name = v1 ? (encrypt ? "encryptPbes1" : "decryptPbes1") : (encrypt ? "encryptPbes2" : "decryptPbes2");
    LogContextExitor ctx(log, name);
    out.clear();
    if (log.m_verboseLogging) {
        log.LogData("algorithm", v1 ? "pbes1" : "pbes2");
        log.LogDataX("pbesAlgorithm", m_pbesAlgorithm);
    }
    DataBuffer password;
    password.setSecure(true);
    if (!textToBytes(m_pbesPassword, password, true)) return false;
    if (password.getSize() == 0) {
        log.LogError("No PbesPassword has been set; password-based encryption needs one.");
        return false;
    }
    password.appendChar('\0');
    if (!checkHashSelected(log)) return false;
    XString hashName;
    get_HashAlgorithm(hashName);
    StringBuffer alg;
    alg.setString(m_pbesAlgorithm.getUtf8());
    alg.removeCharOccurances('-');
    alg.trim2();
    alg.toLowerCase();
    int cipherId = cipherIdOfName(alg);
    if (cipherId == 0) cipherId = _lvCrypt::kAes;
    const char* pw = reinterpret_cast<const char*>(password.getData2());
    bool ok;
    if (v1) {
        if (cipherId != _lvCrypt::kDes && cipherId != _lvCrypt::kRc2) {
            log.LogInfo("Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2.");
            cipherId = _lvCrypt::kRc2;
        }
        ok = encrypt ? Pkcs5::Pbes1Encrypt(pw, hashName.getUtf8(), cipherId, m_salt, m_iterationCount, in, out, log)
                     : Pkcs5::Pbes1Decrypt(pw, hashName.getUtf8(), cipherId, 0, m_salt, m_iterationCount, in, out, log);
    } else {
        ok = encrypt
                 ? Pkcs5::Pbes2Encrypt(pw, hashName.getUtf8(), cipherId, m_sym.m_keyLength, m_sym.m_rc2EffectiveKeyBits,
                                       m_salt, m_iterationCount, m_sym.m_iv, in, out, log)
                 : Pkcs5::Pbes2Decrypt(pw, hashName.getUtf8(), cipherId, m_sym.m_keyLength, m_sym.m_rc2EffectiveKeyBits,
                                       m_salt, m_iterationCount, m_sym.m_iv, in, out, log);
    }
    return ok;
}

bool ClsZorar2::symmetric(bool encrypt, _lvSymSettings& settings, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    if (m_firstChunk && m_lastChunk) {
        // A whole message: its own cipher object; the chunk state is not touched.
        std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(m_cipherId));
        if (!cipher) {
            log.LogError("Cannot use the current encryption method.");
            return false;
        }
        if (log.m_verboseLogging) log.LogDataLong("keyLength", settings.m_keyLength);
        return encrypt ? cipher->encryptAll(settings, in, out, log) : cipher->decryptAll(settings, in, out, log);
    }
    if (m_firstChunk || !m_chunk.m_chunkCipher) {
        // A message begins; the key, IV and cipher are taken now.
        m_chunk.resetContext();
        _lvCrypt* cipher = _lvCrypt::createNewCrypt(m_cipherId);
        if (!cipher) {
            log.LogError("Cannot use the current encryption method.");
            return false;
        }
        m_chunk.m_chunkCipher = cipher;
        m_chunk.loadInitialIv(static_cast<int>(cipher->m_blockSize), settings);
        if (!cipher->startChunkedRun(encrypt, &m_chunk, settings, log)) {
            m_chunk.resetContext();
            return false;
        }
    }
    const bool last = m_lastChunk && !m_firstChunk;
    _lvCrypt* cipher = m_chunk.m_chunkCipher;
    return encrypt ? cipher->encryptChunk(&m_chunk, settings, last, in, out, log)
                   : cipher->decryptChunk(&m_chunk, settings, last, in, out, log);
}

bool ClsZorar2::encryptBytesNew(const DataBuffer& in, DataBuffer& out, ProgressMonitor*, LogBase& log) {
    out.clear();
    if (m_cipherId == kCipherPki) return encryptPki(in, out, log);
    if (m_cipherId == kCipherPbes1 || m_cipherId == kCipherPbes2) return pbes(true, in, out, log);
    if (m_cipherId == kCipherLegacyBlowfish) {
        logLegacyBlowfish(log);
        return false;
    }
    LogContextExitor ctx(log, "encryptBytesNew");
    if (m_firstChunk) m_chunk.resetContext();
    // A first or middle chunk of nothing has nothing to give yet; a final
    // call always goes on, so the padding block is never lost.
    if (in.getSize() == 0 && !m_sym.isAeadMode() && !m_lastChunk) return true;
    if (m_cipherId == _lvCrypt::kNone) {
        if (log.m_verboseLogging) log.LogData("algorithm", "none");
        return out.append(in);
    }
    if (!checkReady(m_sym, log)) return false;
    return symmetric(true, m_sym, in, out, log);
}

bool ClsZorar2::checkSaltedHeader(const DataBuffer& in, _lvSymSettings& settings, DataBuffer& body, bool& used,
                                  LogBase& log) {
    used = false;
    static const unsigned char kMagic[8] = {'S', 'a', 'l', 't', 'e', 'd', '_', '_'};
    if (!in.beginsWith(kMagic, 8)) return true;
    LogContextExitor ctx(log, "checkOpenSslEnc");
    if (log.m_verboseLogging) log.LogInfo("Detected openssl Salted__ header.");
    if (in.getSize() < 16) {
        log.LogError("Not enough bytes for the salt.");
        return false;
    }
    DataBuffer password;
    password.setSecure(true);
    if (!m_keyPassword.isEmpty() && !m_keyPassword.getSecBytesUtf8(m_secureStoreKey, password, log)) return false;
    if (password.getSize() == 0) {
        log.LogError("Salted input needs the password given with SetSecretKeyViaPassword.");
        return false;
    }
    if (!checkHashSelected(log)) return false;
    const int blockSize = get_BlockSize();
    unsigned keyLen = m_sym.m_key.getSize();
    if (keyLen == 0) keyLen = static_cast<unsigned>(m_sym.m_keyLength / 8);
    // The derived key and IV serve this input only: the component's own key
    // and IV stay as the caller set them.
    settings.copySymSettings(m_sym);
    DataBuffer key, iv;
    key.setSecure(true);
    iv.setSecure(true);
    bytesToKey(m_hashAlgorithm, keyLen, blockSize > 0 ? static_cast<unsigned>(blockSize) : 0, in.getData2() + 8,
               password.getData2(), password.getSize(), key, iv);
    settings.m_key.secureClear();
    settings.m_key.append(key);
    settings.setIV(iv);
    if (log.m_verboseLogging) log.LogInfo("Generated openssl key/iv from password and salt.");
    body.append(in.getData2() + 16, in.getSize() - 16);
    used = true;
    return true;
}

bool ClsZorar2::decryptBytesNew(const DataBuffer& in, DataBuffer& out, ProgressMonitor*, LogBase& log) {
    out.setSecure(true);
    out.secureClear();
    if (m_cipherId == kCipherPki) return decryptPki(in, out, log);
    if (m_cipherId == kCipherPbes1 || m_cipherId == kCipherPbes2) return pbes(false, in, out, log);
    if (m_cipherId == kCipherLegacyBlowfish) {
        logLegacyBlowfish(log);
        return false;
    }
    LogContextExitor ctx(log, "decryptBytesNew");
    _lvSymSettings salted;
    DataBuffer body;
    bool usedSalt = false;
    // Only the start of a message can carry the header.
    if (m_firstChunk && !checkSaltedHeader(in, salted, body, usedSalt, log)) {
        log.LogError(
            "Unable to decrypt OpenSSL enc encrypted data. Check the password and the digest "
            "(HashAlgorithm) that the data was made with.");
        return false;
    }
    const DataBuffer& data = usedSalt ? body : in;
    _lvSymSettings& settings = usedSalt ? salted : m_sym;
    if (m_firstChunk) m_chunk.resetContext();
    if (data.getSize() == 0 && !settings.isAeadMode()) {
        if (m_firstChunk) return true;
        if (!m_lastChunk || m_chunk.m_pending.getSize() == 0) return true;
    }
    if (m_cipherId == _lvCrypt::kNone) return out.append(data);
    if (!checkReady(settings, log)) return false;
    bool ok = symmetric(false, settings, data, out, log);
    if (usedSalt) {
        // An authentication tag the engine computed belongs to the caller.
        m_sym.m_tag.clear();
        m_sym.m_tag.append(salted.m_tag);
    }
    if (!ok) out.secureClear();
    return ok;
}

// ---- In memory ----

void ClsZorar2::logCryptDetails(size_t dataSize) {
    if (!m_log.m_verboseLogging) return;
    LogContextExitor ctx(m_log, "cryptDetails");
    m_log.LogData("algorithm", m_algorithmName.getString());
    m_log.LogDataLong("keyLength", m_sym.m_keyLength);
    m_log.LogDataLong("paddingScheme", m_sym.m_paddingScheme);
    XString s;
    get_CipherMode(s);
    m_log.LogDataX("cipherMode", s);
    get_EncodingMode(s);
    m_log.LogDataX("encodingMode", s);
    m_log.LogData("charset", m_charset.getName());
    m_log.LogDataLong("secretKeyLen", static_cast<int>(m_sym.m_key.getSize()));
    m_log.LogDataHex("iv", m_sym.m_iv.getData2(), m_sym.m_iv.getSize() < 16 ? m_sym.m_iv.getSize() : 16);
    m_log.LogDataLong("dataNumBytes", static_cast<int>(dataSize));
}

bool ClsZorar2::EncryptBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptBytes");
    if (m_log.m_verboseLogging) m_log.LogDataLong("numBytes", static_cast<int>(in.getSize()));
    DataBuffer result;
    const bool ok = encryptBytesNew(in, result, nullptr, m_log);
    out.clear();
    if (ok) out.takeData(result);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptBytesENC(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptBytesENC");
    out.clear();
    DataBuffer result;
    bool ok = encryptBytesNew(in, result, nullptr, m_log);
    m_log.LogDataLong("numEncryptedBytes", static_cast<int>(result.getSize()));
    ok = ok && encodeBinary(result, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptString(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptString");
    out.clear();
    DataBuffer bytes;
    const bool ok = textToBytes(text, bytes, true) && encryptBytesNew(bytes, out, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptStringENC");
    out.clear();
    DataBuffer bytes, result;
    bool ok = textToBytes(text, bytes, true);
    logCryptDetails(bytes.getSize());
    ok = ok && encryptBytesNew(bytes, result, nullptr, m_log) && encodeBinary(result, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptSecureENC(ClsSecureString& secure, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptSecureENC");
    out.clear();
    XString text;
    text.setSecureX(true);
    DataBuffer bytes, result;
    bool ok = secure.getSecStringX(text, m_log) && textToBytes(text, bytes, true);
    logCryptDetails(bytes.getSize());
    ok = ok && encryptBytesNew(bytes, result, nullptr, m_log) && encodeBinary(result, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptEncoded(XString& encoded, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptEncoded");
    out.clear();
    DataBuffer bytes, result;
    decodeBinary(encoded, bytes, false, m_log);
    const bool ok = encryptBytesNew(bytes, result, nullptr, m_log) && encodeBinary(result, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptSb(ClsStringBuilder& sb, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptSb");
    DataBuffer bytes;
    bool ok;
    {
        CritSecExitor csSb(&sb);
        ok = textToBytes(sb.m_str, bytes, true);
    }
    CritSecExitor csBd(&bd);
    bd.m_data.clear();
    ok = ok && encryptBytesNew(bytes, bd.m_data, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncryptBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptBd");
    CritSecExitor csBd(&bd);
    DataBuffer result;
    const bool ok = encryptBytesNew(bd.m_data, result, nullptr, m_log);
    if (ok) bd.m_data.takeData(result);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptBytes");
    DataBuffer result;
    const bool ok = decryptBytesNew(in, result, nullptr, m_log);
    out.setSecure(true);
    out.clear();
    if (ok) out.takeData(result);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptBytesENC(XString& encoded, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptBytesENC");
    out.clear();
    DataBuffer bytes;
    decodeBinary(encoded, bytes, false, m_log);
    const bool ok = decryptBytesNew(bytes, out, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptEncoded(XString& encoded, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptEncoded");
    out.clear();
    DataBuffer bytes, result;
    decodeBinary(encoded, bytes, false, m_log);
    const bool ok = decryptBytesNew(bytes, result, nullptr, m_log) && encodeBinary(result, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptString(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptString");
    out.clear();
    DataBuffer result;
    const bool ok = decryptBytesNew(in, result, nullptr, m_log);
    if (ok) decryptedToText(result, out);
    logSuccessFailure(ok);
    return ok;
}

// The decoding check of the encoded-text decryptions: text that does not
// decode is logged, and the (empty) result is decrypted all the same.
static void decodeChecked(_clsEncode& enc, XString& encoded, DataBuffer& bytes, LogBase& log) {
    if (log.m_verboseLogging) {
        StringBuffer head;
        head.appendN(encoded.getUtf8(), encoded.getSizeUtf8() < 256 ? encoded.getSizeUtf8() : 256);
        log.LogDataSb("encodedEncryptedData", head);
    }
    enc.decodeBinary(encoded, bytes, false, log);
    if (log.m_verboseLogging) log.LogDataLong("sizeAfterDecoding", static_cast<int>(bytes.getSize()));
    if (bytes.getSize() == 0) {
        if (!encoded.isEmpty()) {
            log.LogError("Input string does not conform to EncodingMode");
            if (encoded.getSizeUtf8() < 1000) log.LogDataX("InStr", encoded);
        }
        enc.logEncodingMode(log);
    }
}

bool ClsZorar2::DecryptStringENC(XString& encoded, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptStringENC");
    out.clear();
    if (m_log.m_verboseLogging) m_log.LogDataLong("encryptionMethod", m_cipherId);
    DataBuffer bytes, result;
    decodeChecked(*this, encoded, bytes, m_log);
    const bool ok = decryptBytesNew(bytes, result, nullptr, m_log);
    if (ok) {
        if (m_log.m_verboseLogging) {
            m_log.LogDataLong("decryptedSizeInBytes", static_cast<int>(result.getSize()));
            m_log.LogDataLong("codePage", m_charset.getCodePage());
        }
        logCryptDetails(bytes.getSize());
        decryptedToText(result, out);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptSecureENC(XString& encoded, ClsSecureString& secure) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptSecureENC");
    DataBuffer bytes, result;
    decodeChecked(*this, encoded, bytes, m_log);
    bool ok = decryptBytesNew(bytes, result, nullptr, m_log);
    if (ok) {
        XString text;
        text.setSecureX(true);
        decryptedToText(result, text);
        ok = secure.appendX(text, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptSb(ClsBinData& bd, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptSb");
    CritSecExitor csBd(&bd);
    DataBuffer result;
    const bool ok = decryptBytesNew(bd.m_data, result, nullptr, m_log);
    if (ok) {
        CritSecExitor csSb(&sb);
        decryptedToText(result, sb.m_str);
        bd.m_data.takeData(result);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::DecryptBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DecryptBd");
    CritSecExitor csBd(&bd);
    DataBuffer result;
    const bool ok = decryptBytesNew(bd.m_data, result, nullptr, m_log);
    if (ok) bd.m_data.takeData(result);
    logSuccessFailure(ok);
    return ok;
}

// ---- Files ----

bool ClsZorar2::encDecFile(XString& inPath, XString& outPath, bool encrypt, ProgressEvent* progress) {
    LogContextExitor ctx(m_log, "lvEncDecFile");
    if (m_cipherId == kCipherLegacyBlowfish) {
        logLegacyBlowfish(m_log);
        return false;
    }
    m_log.LogBracketed("inputFile", inPath.getUtf8());
    m_log.LogBracketed("outputFile", outPath.getUtf8());
    m_log.LogData("encryptionMethod", m_algorithmName.getString());
    bool sizeOk = false;
    const int64_t size = FileSys::fileSizeX_64(inPath, &m_log, sizeOk);
    if (!sizeOk) return false;
    m_log.LogDataInt64("inFileSize", size);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), size);

    if (m_cipherId == kCipherPki || m_cipherId == kCipherPbes1 || m_cipherId == kCipherPbes2) {
        DataBuffer in, out;
        if (!DataBufferFile::loadFileUtf8(in, inPath.getUtf8(), &m_log)) return false;
        const bool saveFirst = m_firstChunk, saveLast = m_lastChunk;
        m_firstChunk = m_lastChunk = true;
        bool ok = encrypt ? encryptBytesNew(in, out, pmp.getPm(), m_log) : decryptBytesNew(in, out, pmp.getPm(), m_log);
        m_firstChunk = saveFirst;
        m_lastChunk = saveLast;
        return ok && DataBufferFile::saveToFileUtf8(out, outPath.getUtf8(), m_log);
    }
    if (m_cipherId != _lvCrypt::kNone && !checkReady(m_sym, m_log)) return false;
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(m_cipherId));
    if (!cipher) {
        m_log.LogError("Cannot use the current encryption method.");
        return false;
    }
    _lvFileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) return false;
    // Each chunk read counts as progress and polls for an abort.
    src.m_consumeProgress = pmp.getPm() != nullptr;
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(outPath.getUtf8(), m_log));
    if (!file) return false;
    _lvIoParams io(pmp.getPm());
    const bool ok = encrypt ? cipher->encryptSourceToOutput(m_sym, src, size, *file, io, m_log)
                            : cipher->decryptSourceToOutput(m_sym, src, size, *file, io, m_log);
    file.reset();
    if (!ok && !encrypt) {
        // Output that failed to decrypt or to authenticate is never left
        // behind as if it were the plaintext.
        LogNull quiet;
        FileSys::deleteFileUtf8(outPath.getUtf8(), quiet);
        m_log.LogInfo("The partial output file was removed.");
    }
    if (ok) pmp.consumeRemaining(m_log);
    return ok;
}

bool ClsZorar2::LvEncryptFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LvEncryptFile");
    const bool ok = encDecFile(inPath, outPath, true, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::LvDecryptFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LvDecryptFile");
    const bool ok = encDecFile(inPath, outPath, false, progress);
    logSuccessFailure(ok);
    return ok;
}
