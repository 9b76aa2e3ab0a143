// Encodings, charset conversions and small utilities of the crypto
// component.

#include <cstring>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/LumvekRand.h"
#include "crypto/LumvekUuid.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

constexpr int kMaxEncodedIntBytes = 1000000;

// After a decoding, the component keeps the uu settings of the temporary
// encoder when its own mode is uu.
void takeUuSettings(_clsEncode& from, _clsEncode& to, bool toIsUu) {
    if (!toIsUu) return;
    StringBuffer mode;
    from.get_UuMode(mode);
    to.put_UuMode(mode);
    XString name;
    from.get_UuFilename(name);
    to.put_UuFilename(name);
}

}  // namespace

bool ClsZorar2::Encode(DataBuffer& in, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Encode");
    out.clear();
    if (encoding.equalsUtf8("CanonicalizeITIDA")) {
        DataBuffer json;
        json.append(in);
        const int cp = json.detectObviousCodePage();
        if (cp > 0 && cp != 65001) {
            m_log.LogInfo("Converting to utf-8...");
            m_log.LogDataLong("fromCodePage", cp);
            XString text;
            text.setFromDb_cp(cp, json, nullptr);
            json.clear();
            text.getConverted_cp(65001, json);
        }
        DataBuffer canonical;
        if (!ContentCoding::canonicalizeItida(json, canonical, m_log)) return false;
        return out.takeFromUtf8Db(canonical);
    }
    _clsEncode enc;
    makeEncoder(encoding, enc);
    return enc.encodeBinary(in, out, false, m_log);
}

bool ClsZorar2::Decode(XString& text, XString& encoding, DataBuffer& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Decode");
    out.clear();
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    const bool ok = enc.decodeBinary(text, out, false, m_log);
    if (ok) takeUuSettings(enc, *this, m_encodingMode == _clsEncode::parseEncodingName("uu"));
    return ok;
}

bool ClsZorar2::EncodeString(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EncodeString");
    out.clear();
    if (m_log.m_verboseLogging) {
        m_log.LogData("charset", charset.getUtf8());
        m_log.LogDataX("encoding", encoding);
    }
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    enc.put_UuMode(m_uuMode);
    enc.put_UuFilename(m_uuFilename);
    return enc.encodeString(text, charset, false, out, m_log);
}

bool ClsZorar2::DecodeString(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DecodeString");
    out.clear();
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    const bool ok = enc.decodeString(text, charset, false, out, m_log);
    takeUuSettings(enc, *this, true);
    return ok;
}

bool ClsZorar2::ReEncode(XString& text, XString& fromEncoding, XString& toEncoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReEncode");
    out.clear();
    _clsEncode from, to;
    from.put_EncodingMode(fromEncoding);
    to.put_EncodingMode(toEncoding);
    DataBuffer bytes;
    const bool ok = from.decodeBinary(text, bytes, false, m_log) && to.encodeBinary(bytes, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::EncodeInt(int value, int numBytes, bool littleEndian, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EncodeInt");
    out.clear();
    if (numBytes < 1 || numBytes > kMaxEncodedIntBytes) {
        m_log.LogError("Invalid number of bytes");
        m_log.LogDataLong("numBytes", numBytes);
        return false;
    }
    DataBuffer bytes;
    if (!bytes.ensureBuffer(static_cast<unsigned>(numBytes) + 20)) {
        m_log.LogError("Memory alloc failure");
        return false;
    }
    bytes.appendCharN(0, static_cast<unsigned>(numBytes));
    unsigned char* p = bytes.getData2();
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4 && i < numBytes; ++i) {
        const unsigned char b = static_cast<unsigned char>(v >> (8 * i));
        p[littleEndian ? i : numBytes - 1 - i] = b;
    }
    _clsEncode enc;
    makeEncoder(encoding, enc);
    return enc.encodeBinary(bytes, out, false, m_log);
}

bool ClsZorar2::StringToBytes(XString& text, XString& charset, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StringToBytes");
    out.clear();
    const bool ok = xstringToDb(charset.getUtf8(), text, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::BytesToString(DataBuffer& in, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BytesToString");
    out.clear();
    DataBuffer bytes;
    const unsigned char* p = in.getData2();
    unsigned n = 0;
    while (n < in.getSize() && p[n] != 0) ++n;
    bytes.append(p, n);
    const bool ok = dbToXString(charset.getUtf8(), bytes, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::TrimEndingWith(XString& text, XString& suffix, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TrimEndingWith");
    StringBuffer s;
    s.setString(text.getUtf8());
    const char* tail = suffix.getUtf8();
    const unsigned n = static_cast<unsigned>(strlen(tail));
    while (n > 0 && s.getSize() >= n && memcmp(s.getString() + s.getSize() - n, tail, n) == 0) s.shorten(n);
    out.setFromSbUtf8(s);
    logSuccessFailure(true);
    return true;
}

bool ClsZorar2::ByteSwap4321(DataBuffer& in, DataBuffer& out) {
    if (&in != &out) {
        out.clear();
        out.append(in);
    }
    out.byteSwap4321();
    return true;
}

bool ClsZorar2::GenerateUuid(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateUuid");
    StringBuffer uuid;
    const bool ok = LumvekUuid::appendUuid(uuid) && out.setFromSbUtf8(uuid);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::GenRandomBytesENC(int numBytes, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenRandomBytesENC");
    out.clear();
    if (numBytes < 0) {
        m_log.LogError("The byte count is negative.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    const bool ok = (numBytes == 0 || LumvekRand::randomBytes2(static_cast<unsigned>(numBytes), bytes, m_log)) &&
                    encodeBinary(bytes, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::ReadFile(XString& path, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFile");
    const bool ok = DataBufferFile::loadFileUtf8(out, path.getUtf8(), &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::WriteFile(XString& path, DataBuffer& in) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteFile");
    const bool ok = DataBufferFile::saveToFileUtf8(in, path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}
