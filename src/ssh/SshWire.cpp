#include "ssh/SshWire.h"

#include "core/StringBuffer.h"

void sshPutU32(unsigned char* out, uint32_t v) {
    out[0] = (unsigned char)(v >> 24);
    out[1] = (unsigned char)(v >> 16);
    out[2] = (unsigned char)(v >> 8);
    out[3] = (unsigned char)v;
}

uint32_t sshGetU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

SshMessage& SshMessage::string(const StringBuffer& s) { return string(s.getString(), s.getSize()); }

SshMessage& SshMessage::u32(uint32_t v) {
    unsigned char b[4];
    sshPutU32(b, v);
    m_ok = m_ok && m_data.append(b, 4);
    return *this;
}

bool SshMessageReader::byte(unsigned char& b) {
    if (!m_ok || m_left < 1) return m_ok = false;
    b = *m_p++;
    --m_left;
    return true;
}

bool SshMessageReader::skip(uint32_t n) {
    if (!m_ok || m_left < n) return m_ok = false;
    m_p += n;
    m_left -= n;
    return true;
}

bool SshMessageReader::string(DataBuffer& out) {
    const unsigned char* s = nullptr;
    uint32_t n = 0;
    if (!string(s, n)) return false;
    out.clear();
    return m_ok = out.append(s, n);
}

bool SshMessageReader::boolean(bool& b) {
    unsigned char v = 0;
    if (!byte(v)) return false;
    b = v != 0;
    return true;
}

bool SshMessageReader::text(StringBuffer& out) {
    const unsigned char* s = nullptr;
    uint32_t n = 0;
    if (!string(s, n)) return false;
    out.clear();
    return out.appendN(reinterpret_cast<const char*>(s), n);
}
