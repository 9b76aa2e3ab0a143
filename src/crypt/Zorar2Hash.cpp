// Digests, MACs and CRCs of the crypto component.

#include <cstring>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypt/Zorar2HashStreams.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/ZipCRC.h"
#include "crypto/poly1305.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "util/ClsBinData.h"

namespace {

constexpr int kMacPoly1305 = 2;
constexpr int kMacUmac = 3;

int havalBitsOf(int keyLength) {
    if (keyLength >= 256) return 256;
    if (keyLength >= 224) return 224;
    if (keyLength >= 192) return 192;
    if (keyLength >= 160) return 160;
    return 128;
}

bool isBlake2b(int id) { return id >= _lvHash::kBlake2b128 && id <= _lvHash::kBlake2b512; }

bool isCrc8Name(XString& name) { return name.equalsIgnoreCaseUtf8("crc8") || name.equalsIgnoreCaseUtf8("crc-8"); }

}  // namespace

// ---- Running digests ----

int Zorar2HashStreams::familyOf(int hashId) {
    if (hashId == _lvHash::kSha384 || hashId == _lvHash::kSha512) return _lvHash::kSha256;
    return hashId;
}

bool Zorar2HashStreams::start(int hashId, bool restart, int havalPasses, int havalBits, const DataBuffer& blakeKey) {
    const int family = familyOf(hashId);
    if (!restart && m_running.count(family)) return true;
    Running& r = m_running[family];
    r.haval.reset();
    r.blake.reset();
    if (hashId == _lvHash::kHaval) {
        r.haval.reset(new Haval2());
        r.haval->m_passes = havalPasses;
        r.haval->setNumBits(havalBits);
        r.haval->haval_start();
        return true;
    }
    if (isBlake2b(hashId)) {
        r.blake.reset(new _lvBlake2b());
        return r.blake->initialize(_lvHash::hashLen(hashId), blakeKey.getData2(), blakeKey.getSize());
    }
    return r.stream.begin(hashId);
}

void Zorar2HashStreams::feed(int hashId, const unsigned char* data, unsigned n) {
    auto it = m_running.find(familyOf(hashId));
    if (it == m_running.end() || n == 0) return;
    Running& r = it->second;
    if (r.haval)
        r.haval->haval_hash(data, n);
    else if (r.blake)
        r.blake->update(data, n);
    else
        r.stream.update(data, n);
}

bool Zorar2HashStreams::finish(int hashId, DataBuffer& out) {
    auto it = m_running.find(familyOf(hashId));
    if (it == m_running.end()) return true;
    Running& r = it->second;
    unsigned char digest[_lvHash::kMaxDigestLen];
    unsigned n = 0;
    bool ok = true;
    if (r.haval) {
        r.haval->haval_end(digest);
        n = static_cast<unsigned>(r.haval->getNumBits() / 8);
    } else if (r.blake) {
        n = r.blake->outLen();
        r.blake->final(digest);
    } else {
        n = r.stream.digestLen();
        ok = r.stream.finish(digest);
    }
    m_running.erase(it);
    if (ok) out.append(digest, n);
    lvhash::secureZero(digest, sizeof(digest));
    return ok;
}

// ---- Digests ----

bool ClsZorar2::checkHashSelected(LogBase& log) {
    if (m_hashAlgorithm != _lvHash::kUnknownHash && _lvHash::isComputable(m_hashAlgorithm)) return true;
    log.LogError("The hash algorithm is not known or not available here.");
    log.LogData("hashAlgorithm", m_hashAlgorithm == _lvHash::kUnknownHash ? m_hashName.getString() : "GOST R 34.11-94");
    return false;
}

bool ClsZorar2::hashBytes(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    if (!checkHashSelected(log)) return false;
    if (m_hashAlgorithm == _lvHash::kHaval) {
        Haval2 h;
        h.m_passes = m_havalRounds;
        h.setNumBits(havalBitsOf(m_sym.m_keyLength));
        unsigned char digest[32];
        h.haval_data(in.getData2(), in.getSize(), digest);
        return out.append(digest, static_cast<unsigned>(h.getNumBits() / 8));
    }
    if (isBlake2b(m_hashAlgorithm))
        return _lvBlake2b::blake2_db(in.getData2(), in.getSize(), m_sym.m_key.getData2(), m_sym.m_key.getSize(),
                                     _lvHash::hashLen(m_hashAlgorithm), out, log);
    if (!_lvHash::doHash(in.getData2(), in.getSize(), m_hashAlgorithm, out)) {
        log.LogError("The digest could not be computed.");
        return false;
    }
    return true;
}

bool ClsZorar2::HashBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashBytes");
    out.clear();
    return hashBytes(in, out, m_log);
}

bool ClsZorar2::HashBytesENC(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashBytesENC");
    out.clear();
    DataBuffer digest;
    const bool ok = hashBytes(in, digest, m_log) && encodeBinary(digest, out, false, m_log);
    if (!ok) m_log.LogError("Failed.");
    return ok;
}

bool ClsZorar2::HashString(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashString");
    out.clear();
    DataBuffer bytes;
    return textToBytes(text, bytes, false) && hashBytes(bytes, out, m_log);
}

bool ClsZorar2::HashStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashStringENC");
    out.clear();
    DataBuffer bytes, digest;
    return textToBytes(text, bytes, false) && hashBytes(bytes, digest, m_log) &&
           encodeBinary(digest, out, false, m_log);
}

bool ClsZorar2::HashBdENC(ClsBinData& bd, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashBdENC");
    out.clear();
    DataBuffer digest;
    CritSecExitor csBd(&bd);
    return hashBytes(bd.m_data, digest, m_log) && encodeBinary(digest, out, false, m_log);
}

bool ClsZorar2::HashFile(XString& path, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HashFile");
    out.clear();
    m_log.LogDataX("filePath", path);
    bool ok = checkHashSelected(m_log);
    _lvFileDataSource src;
    ok = ok && src.openDataSourceFile(path, m_log);
    if (ok) {
        ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                               static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
        _lvHash::logHashName(m_hashAlgorithm, m_log);
        if (m_hashAlgorithm == _lvHash::kHaval) {
            Haval2 h;
            h.m_passes = m_havalRounds;
            h.setNumBits(havalBitsOf(m_sym.m_keyLength));
            unsigned char digest[32];
            ok = h.haval_dataSource(src, digest, pmp.getPm(), m_log) &&
                 out.append(digest, static_cast<unsigned>(h.getNumBits() / 8));
        } else {
            ok = _lvHash::hashDataSource(src, m_hashAlgorithm, nullptr, out, pmp.getPm(), m_log);
        }
        if (ok) pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::HashFileENC(XString& path, ProgressEvent* progress, XString& out) {
    out.clear();
    DataBuffer digest;
    if (!HashFile(path, progress, digest)) return false;
    CritSecExitor cs(this);
    return encodeBinary(digest, out, false, m_log);
}

bool ClsZorar2::HashBeginBytes(DataBuffer& in) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashBeginBytes");
    if (!checkHashSelected(m_log) ||
        !m_hashStreams->start(m_hashAlgorithm, true, m_havalRounds, havalBitsOf(m_sym.m_keyLength), m_sym.m_key))
        return false;
    m_hashStreams->feed(m_hashAlgorithm, in.getData2(), in.getSize());
    return true;
}

bool ClsZorar2::HashBeginString(XString& text) {
    DataBuffer bytes;
    {
        CritSecExitor cs(this);
        if (!textToBytes(text, bytes, false)) return false;
    }
    return HashBeginBytes(bytes);
}

bool ClsZorar2::HashMoreBytes(DataBuffer& in) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashMoreBytes");
    if (!checkHashSelected(m_log) ||
        !m_hashStreams->start(m_hashAlgorithm, false, m_havalRounds, havalBitsOf(m_sym.m_keyLength), m_sym.m_key))
        return false;
    m_hashStreams->feed(m_hashAlgorithm, in.getData2(), in.getSize());
    return true;
}

bool ClsZorar2::HashMoreString(XString& text) {
    DataBuffer bytes;
    {
        CritSecExitor cs(this);
        if (!textToBytes(text, bytes, false)) return false;
    }
    return HashMoreBytes(bytes);
}

bool ClsZorar2::HashFinal(DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HashFinal");
    out.clear();
    if (!checkHashSelected(m_log)) return false;
    return m_hashStreams->finish(m_hashAlgorithm, out);
}

bool ClsZorar2::HashFinalENC(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    DataBuffer digest;
    return HashFinal(digest) && encodeBinary(digest, out, false, m_log);
}

// ---- MACs ----

void ClsZorar2::setMacKey(const DataBuffer& key) {
    m_macKey.secureClear();
    m_macKey.append(key);
}

bool ClsZorar2::hmacBytes(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    if (!checkHashSelected(log)) return false;
    if (m_hashAlgorithm == _lvHash::kHaval || isBlake2b(m_hashAlgorithm)) {
        log.LogError("HMAC is not offered with this hash algorithm.");
        return false;
    }
    return Hmac::doHMAC(in.getData2(), static_cast<int>(in.getSize()), m_macKey.getData2(),
                        static_cast<int>(m_macKey.getSize()), m_hashAlgorithm, out, log);
}

bool ClsZorar2::macBytes(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    if (m_macAlgorithm == kMacPoly1305) {
        if (m_macKey.getSize() != 32) {
            log.LogError("Poly1305 mac key must be 32 bytes (256 bits)");
            return false;
        }
        unsigned char tag[16];
        if (!lv_poly1305(m_macKey.getData2(), in.getData2(), in.getSize(), tag)) return false;
        return out.append(tag, 16);
    }
    if (m_macAlgorithm == kMacUmac) {
        log.LogError("UMAC is not available.");
        return false;
    }
    return hmacBytes(in, out, log);
}

bool ClsZorar2::HmacBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HmacBytes");
    out.clear();
    return hmacBytes(in, out, m_log);
}

bool ClsZorar2::HmacBytesENC(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HmacBytesENC");
    out.clear();
    DataBuffer mac;
    return hmacBytes(in, mac, m_log) && encodeBinary(mac, out, false, m_log);
}

bool ClsZorar2::HmacString(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HmacString");
    out.clear();
    DataBuffer bytes;
    return textToBytes(text, bytes, false) && hmacBytes(bytes, out, m_log);
}

bool ClsZorar2::HmacStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HmacStringENC");
    out.clear();
    DataBuffer bytes, mac;
    if (!textToBytes(text, bytes, false)) return false;
    m_log.LogData("Charset", m_charset.getName());
    XString name;
    get_HashAlgorithm(name);
    m_log.LogDataX("hashAlg", name);
    m_log.LogDataLong("hmacKeySize", static_cast<int>(m_macKey.getSize()));
    m_log.LogDataLong("numBytesToHash", static_cast<int>(bytes.getSize()));
    return hmacBytes(bytes, mac, m_log) && encodeBinary(mac, out, false, m_log);
}

bool ClsZorar2::SetHmacKeyBytes(DataBuffer& key) { return SetMacKeyBytes(key); }
bool ClsZorar2::SetHmacKeyString(XString& key) { return SetMacKeyString(key); }
bool ClsZorar2::SetHmacKeyEncoded(XString& key, XString& encoding) { return SetMacKeyEncoded(key, encoding); }

bool ClsZorar2::SetMacKeyBytes(DataBuffer& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetMacKeyBytes");
    key.setSecure(true);
    setMacKey(key);
    return true;
}

bool ClsZorar2::SetMacKeyString(XString& key) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetMacKeyString");
    DataBuffer bytes;
    if (!textToBytes(key, bytes, true)) return false;
    setMacKey(bytes);
    return true;
}

bool ClsZorar2::SetMacKeyEncoded(XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetMacKeyEncoded");
    key.setSecureX(true);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    bytes.setSecure(true);
    const bool ok = enc.decodeBinary(key, bytes, false, m_log);
    setMacKey(bytes);
    if (!ok) m_log.LogError("The key text does not decode in the named encoding.");
    return ok;
}

bool ClsZorar2::MacBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MacBytes");
    out.clear();
    return macBytes(in, out, m_log);
}

bool ClsZorar2::MacBytesENC(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MacBytesENC");
    out.clear();
    DataBuffer mac;
    return macBytes(in, mac, m_log) && encodeBinary(mac, out, false, m_log);
}

bool ClsZorar2::MacString(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MacString");
    out.clear();
    DataBuffer bytes;
    return textToBytes(text, bytes, false) && macBytes(bytes, out, m_log);
}

bool ClsZorar2::MacStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MacStringENC");
    out.clear();
    DataBuffer bytes, mac;
    return textToBytes(text, bytes, false) && macBytes(bytes, mac, m_log) && encodeBinary(mac, out, false, m_log);
}

bool ClsZorar2::MacBdENC(ClsBinData& bd, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MacBdENC");
    out.clear();
    DataBuffer mac;
    CritSecExitor csBd(&bd);
    return macBytes(bd.m_data, mac, m_log) && encodeBinary(mac, out, false, m_log);
}

// ---- CRCs ----

uint32_t ClsZorar2::CrcBytes(XString& algorithm, DataBuffer& in) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CrcBytes");
    if (m_log.m_verboseLogging) m_log.LogDataUint32("numBytes", in.getSize());
    if (isCrc8Name(algorithm)) {
        unsigned char crc = 0;
        _lvCrc8::calc_crc8(in.getData2(), in.getSize(), &crc);
        return crc;
    }
    return ZipCRC::getCRC(in.getData2(), in.getSize());
}

uint32_t ClsZorar2::CrcFile(XString& algorithm, XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CrcFile");
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(path, &m_log, ok);
    if (!ok) return 0;
    if (m_log.m_verboseLogging) m_log.LogDataInt64("numBytes", size);
    if (isCrc8Name(algorithm)) {
        DataBuffer bytes;
        if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log)) return 0;
        unsigned char crc = 0;
        _lvCrc8::calc_crc8(bytes.getData2(), bytes.getSize(), &crc);
        return crc;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), size);
    ZipCRC crc;
    return crc.fileCRC(path, pmp.getPm(), m_log);
}
