// A certificate revocation list (RFC 5280 section 5) read far enough to
// describe it: the issuer, thisUpdate and the CRL number. The revoked
// entries and the signature are not read; callers that reference a list
// (by digest, issuer, time and number) need nothing more.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class Asn1;
class LogBase;

class _lvCrl : public NonRefCountedObj {
public:
    _lvCrl();
    ~_lvCrl() override;
    _lvCrl(const _lvCrl&) = delete;
    _lvCrl& operator=(const _lvCrl&) = delete;

    // Replaces every field with what the list holds; on failure the object
    // is left empty and the log holds "errorNum".
    bool loadCrlDer(const DataBuffer& der, LogBase& log);

    // The list decoded in full; null when nothing is loaded.
    Asn1* m_asn;
    DataBuffer m_crlDer;
    // GMT, as 2024-01-01T00:00:00.000Z.
    StringBuffer m_thisUpdate;
    // Attribute names, RDNs from last to first.
    StringBuffer m_issuerDn;
    // The low 32 bits of the CRL number; 0 when the list has none.
    uint32_t m_crlNumber;

private:
    void clear();
    bool fail(int errorNum, LogBase& log);
};
