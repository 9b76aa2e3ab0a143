/*
 * Maps NIST group numbers to curve names, and fills in a field's big-endian length once its
 * content has been appended.
 */
#include "tls/TlsWire.h"

const char* tlsGroupCurveName(unsigned group) {
    switch (group) {
        case kGroupP256: return "secp256r1";
        case kGroupP384: return "secp384r1";
        case kGroupP521: return "secp521r1";
        default: return nullptr;
    }
}

TlsField::TlsField(DataBuffer& out, unsigned lengthBytes)
    : m_out(out), m_at(out.getSize()), m_bytes(lengthBytes), m_ok(out.appendCharN(0, lengthBytes)) {}

bool TlsField::close() {
    if (!m_open) return m_ok;
    m_open = false;
    const uint64_t n = uint64_t(m_out.getSize()) - m_at - m_bytes;
    // With two length bytes 65535 passes, while 65536 >> 16 leaves 1 and the field fails.
    m_ok = m_ok && !(n >> (8 * m_bytes));
    if (!m_ok) return false;
    unsigned char* p = m_out.getDataAt2(m_at);
    for (unsigned i = 0; i < m_bytes; ++i) p[i] = (unsigned char)(n >> (8 * (m_bytes - 1 - i)));
    return true;
}
