#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pubkey/LumvekBignum.h"
#include "pubkey/LumvekMp.h"
#include "ssh/SshWire.h"

namespace {

// The one bounds check of the string readers: the length field and the
// bytes it announces must be there, and the length within the limit.
// Error numbers name the step that failed (1 nothing left, 2 no length
// field, 3 over the limit, 4 fewer bytes than announced).
int takeString(const DataBuffer& in, uint32_t& idx, uint32_t limit, const unsigned char*& p, uint32_t& n) {
    const uint32_t size = in.getSize();
    if (idx >= size) return 1;
    if (size - idx < 4) return 2;
    n = sshGetU32(in.getData2() + idx);
    if (n > limit) return 3;
    if (size - idx - 4 < n) return 4;
    p = in.getData2() + idx + 4;
    idx += 4 + n;
    return 0;
}

}  // namespace

bool SshMessage::pack_bool(bool b, DataBuffer& out) { return out.appendChar(b ? 1 : 0); }
bool SshMessage::pack_uint32(uint32_t v, DataBuffer& out) { return out.appendUint32_be(v); }
bool SshMessage::pack_int64(int64_t v, DataBuffer& out) { return out.appendInt64_be(v); }

bool SshMessage::pack_string(const char* text, DataBuffer& out) {
    return pack_binString(reinterpret_cast<const unsigned char*>(text), text ? uint32_t(strlen(text)) : 0, out);
}

bool SshMessage::pack_sb(const StringBuffer& s, DataBuffer& out) {
    return pack_binString(reinterpret_cast<const unsigned char*>(s.getString()), s.getSize(), out);
}

bool SshMessage::pack_db(const DataBuffer& b, DataBuffer& out) {
    return pack_binString(b.getData2(), b.getSize(), out);
}

bool SshMessage::pack_binString(const unsigned char* p, uint32_t n, DataBuffer& out) {
    return out.appendUint32_be(n) && (n == 0 || out.append(p, n));
}

bool SshMessage::pack_bignumBytes(const unsigned char* p, uint32_t n, DataBuffer& out) {
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (n == 0) return out.appendUint32_be(0);
    // A set high bit would read as negative: one zero byte in front.
    if (*p & 0x80) return out.appendUint32_be(n + 1) && out.appendChar(0) && out.append(p, n);
    return out.appendUint32_be(n) && out.append(p, n);
}

bool SshMessage::pack_bignum(const LumvekBignum& v, DataBuffer& out) {
    DataBuffer body;
    return !v.isEmpty() && v.ssh2_mpint_fmt(body) && pack_db(body, out);
}

bool SshMessage::pack_filename(XString& name, const StringBuffer& charset, DataBuffer& out) {
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("utf-8")) return pack_sb(name.getUtf8Sb(), out);
    if (charset.equalsIgnoreCase("ansi")) return pack_sb(name.getAnsiSb(), out);
    DataBuffer converted;
    return name.getConverted(charset.getString(), converted) && pack_db(converted, out);
}

bool SshMessage::parseByte(const DataBuffer& in, uint32_t& idx, unsigned char& out) {
    if (idx >= in.getSize()) return false;
    out = in.getData2()[idx++];
    return true;
}

bool SshMessage::parseBool(const DataBuffer& in, uint32_t& idx, bool& out) {
    unsigned char b = 0;
    if (!parseByte(in, idx, b)) return false;
    out = b != 0;
    return true;
}

bool SshMessage::parseUint32(const DataBuffer& in, uint32_t& idx, uint32_t& out) {
    out = 0;
    if (idx >= in.getSize() || in.getSize() - idx < 4) return false;
    out = sshGetU32(in.getData2() + idx);
    idx += 4;
    return true;
}

bool SshMessage::parseInt64(const DataBuffer& in, uint32_t& idx, int64_t& out) {
    out = 0;
    if (idx >= in.getSize() || in.getSize() - idx < 8) return false;
    const unsigned char* p = in.getData2() + idx;
    uint64_t v = (uint64_t(sshGetU32(p)) << 32) | sshGetU32(p + 4);
    out = int64_t(v);
    idx += 8;
    return true;
}

bool SshMessage::parseBytes(const DataBuffer& in, uint32_t& idx, uint32_t n, DataBuffer& out) {
    out.clear();
    // An empty field may end the buffer: idx at the end is fine for n == 0.
    if (idx > in.getSize() || in.getSize() - idx < n) return false;
    if (n && !out.append(in.getData2() + idx, n)) return false;
    idx += n;
    return true;
}

bool SshMessage::parseString(const DataBuffer& in, uint32_t& idx, StringBuffer& out) {
    out.clear();
    const unsigned char* p = nullptr;
    uint32_t n = 0;
    uint32_t at = idx;
    if (takeString(in, at, kMaxTextString, p, n) != 0) return false;
    if (n && !out.appendN(reinterpret_cast<const char*>(p), n)) return false;
    idx = at;
    return true;
}

bool SshMessage::parseUtf8(const DataBuffer& in, uint32_t& idx, XString& out) {
    out.clear();
    StringBuffer s;
    return parseString(in, idx, s) && out.appendUtf8N(s.getString(), s.getSize());
}

bool SshMessage::parseBinaryString(const DataBuffer& in, uint32_t& idx, DataBuffer& out, LogBase& log) {
    const unsigned char* p = nullptr;
    uint32_t n = 0;
    uint32_t at = idx;
    switch (takeString(in, at, kMaxBinaryString, p, n)) {
        case 0: break;
        case 1: log.LogError("Error 1 parsing binary string"); return false;
        case 2:
            log.LogError("Error 2 parsing binary string");
            log.LogDataUint32("sz", in.getSize());
            return false;
        case 3: log.LogError("Error 3 parsing binary string"); return false;
        default:
            log.LogError("Error 4 parsing binary string");
            log.LogDataUint32("sz", in.getSize());
            log.LogDataUint32("sLen", n);
            log.LogDataUint32("idx", idx + 4);
            return false;
    }
    if (n && !out.append(p, n)) return false;
    idx = at;
    return true;
}

bool SshMessage::parseMpInt(const DataBuffer& in, uint32_t& idx, mp_int& out, LogBase& log) {
    DataBuffer bytes;
    return parseBinaryString(in, idx, bytes, log) &&
           LumvekMp::mpint_from_bytes(out, bytes.getData2(), int(bytes.getSize()));
}
