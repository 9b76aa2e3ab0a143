// Compression of the crypto component: bzip2 data behind an 8-byte header,
// the little-endian magic number B394A7E1 and the uncompressed size.

#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "platform/CodecServices.h"
#include "core/LogBase.h"

namespace {

constexpr uint32_t kHeaderMagic = 0xB394A7E1u;

uint32_t readLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool compressWithHeader(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    out.clear();
    out.appendUint32_le(kHeaderMagic);
    out.appendUint32_le(in.getSize());
    return in.getSize() == 0 || lvcodec::bzip2(in, out, log);
}

bool inflateWithHeader(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    out.clear();
    if (in.getSize() < 8 || readLe32(in.getData2()) != kHeaderMagic) {
        log.LogError("The data is not compressed data of this component (no header).");
        return false;
    }
    const uint32_t declared = readLe32(in.getData2() + 4);
    if (declared == 0) return true;
    DataBuffer body;
    body.append(in.getData2() + 8, in.getSize() - 8);
    // The declared size bounds what the decoder may produce.
    if (!lvcodec::bunzip2(body, declared, out, log)) return false;
    if (out.getSize() != declared) {
        log.LogError("The decompressed size differs from the size in the header.");
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

bool ClsZorar2::CompressBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressBytes");
    const bool ok = compressWithHeader(in, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CompressBytesENC(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressBytesENC");
    out.clear();
    DataBuffer packed;
    const bool ok = compressWithHeader(in, packed, m_log) && encodeBinary(packed, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CompressString(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressString");
    out.clear();
    DataBuffer bytes;
    const bool ok = textToBytes(text, bytes, false) && compressWithHeader(bytes, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::CompressStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressStringENC");
    out.clear();
    DataBuffer bytes, packed;
    const bool ok = textToBytes(text, bytes, false) && compressWithHeader(bytes, packed, m_log) &&
                    encodeBinary(packed, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::InflateBytes(DataBuffer& in, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InflateBytes");
    const bool ok = inflateWithHeader(in, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::InflateBytesENC(XString& text, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InflateBytesENC");
    DataBuffer packed;
    decodeBinary(text, packed, false, m_log);
    const bool ok = inflateWithHeader(packed, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::InflateString(DataBuffer& in, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InflateString");
    out.clear();
    DataBuffer bytes;
    const bool ok = inflateWithHeader(in, bytes, m_log);
    if (ok) decryptedToText(bytes, out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::InflateStringENC(XString& text, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InflateStringENC");
    out.clear();
    DataBuffer packed, bytes;
    decodeBinary(text, packed, false, m_log);
    const bool ok = inflateWithHeader(packed, bytes, m_log);
    if (ok) decryptedToText(bytes, out);
    logSuccessFailure(ok);
    return ok;
}
