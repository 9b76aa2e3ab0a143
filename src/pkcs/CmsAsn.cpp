#include "pkcs/CmsAsn.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/XString.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "frame/LvSettings.h"
#include "pubkey/Asn1.h"
#include "x509/LumvekX509.h"

namespace cmsasn {

bool algOid(const Asn1* seq, StringBuffer& out) {
    out.clear();
    return seq && seq->isSequence() && seq->getAsnPart(0) && seq->getAsnPart(0)->GetOid(out);
}

void appendHex(const DataBuffer& bytes, StringBuffer& out) {
    DataBuffer::toHexString2(bytes.getData2(), bytes.getSize(), false, out);
}

bool readIssuerAndSerial(const Asn1* seq, DataBuffer& issuerNameDer, StringBuffer& serialHex, StringBuffer& issuerCn,
                         LogBase& log) {
    LogContextExitor ctx(log, "IssuerAndSerialNumber");
    issuerNameDer.clear();
    serialHex.clear();
    issuerCn.clear();
    const Asn1* name = seq ? seq->getAsnPart(0) : nullptr;
    const Asn1* serial = seq ? seq->getAsnPart(1) : nullptr;
    if (!seq || !seq->isSequence() || !name || !name->isSequence() || !serial ||
        !serial->isUniversal(Asn1::kTagInteger) || serial->isConstructed())
        return false;
    DataBuffer serialBytes;
    if (!serial->getAsnContent(serialBytes) || serialBytes.empty() || !name->EncodeToDer(issuerNameDer, false, log))
        return false;
    appendHex(serialBytes, serialHex);
    for (int i = 0; i < name->numAsnParts() && issuerCn.getSize() == 0; ++i) {
        const Asn1* rdn = name->getAsnPart(i);
        for (int j = 0; rdn && j < rdn->numAsnParts(); ++j) {
            const Asn1* atv = rdn->getAsnPart(j);
            StringBuffer oid;
            const Asn1* value = atv ? atv->getAsnPart(1) : nullptr;
            if (atv && atv->getAsnPart(0) && atv->getAsnPart(0)->GetOid(oid) && oid.equals(lvoid::kCommonName) &&
                value && !value->isConstructed()) {
                DataBuffer v;
                value->getAsnContent(v);
                issuerCn.append(v);
                break;
            }
        }
    }
    log.LogDataSb("serialNumber", serialHex);
    if (issuerCn.getSize()) log.LogDataSb("issuerCN", issuerCn);
    return true;
}

Asn1* issuerAndSerial(LumvekX509& cert, LogBase& log) {
    Asn1Owner name(cert.getDnAsn(false, log));
    XString serialHex;
    DataBuffer serial;
    if (!name || !cert.get_SerialNumber(serialHex, log) || !serial.appendEncoded(serialHex.getUtf8(), "hex") ||
        serial.empty())
        return nullptr;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(name.release()) ||
        !seq->AppendPart(Asn1::newSignedInteger3(serial.getData2(), serial.getSize())))
        return nullptr;
    return seq.release();
}

bool attributesDer(const Asn1* block, DataBuffer& out, LogBase& log) {
    out.clear();
    if (!block->EncodeToDer(out, false, log) || out.empty()) {
        log.LogError("Failed to encode the attributes.");
        return false;
    }
    // [0] or [1] IMPLICIT SET OF Attribute, constructed: 0xA0 / 0xA1 becomes 0x31.
    out.getData2()[0] = 0x31;
    return true;
}

bool sortSetOf(Asn1& set, LogBase& log) {
    std::vector<std::pair<std::string, Asn1*>> parts;
    while (set.numAsnParts() > 0) {
        Asn1* p = set.removeAsnPart(0);
        DataBuffer der;
        if (!p->EncodeToDer(der, false, log)) {
            p->decRefCount();
            for (auto& e : parts) e.second->decRefCount();
            return false;
        }
        parts.emplace_back(std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize()), p);
    }
    // Octet-wise comparison; a shorter encoding that is a prefix sorts first.
    std::stable_sort(
        parts.begin(), parts.end(), [](const std::pair<std::string, Asn1*>& a, const std::pair<std::string, Asn1*>& b) {
            return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                                [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
        });
    bool ok = true;
    for (auto& e : parts) ok = set.AppendPart(e.second) && ok;
    return ok;
}

bool constructedContent(LogBase& log) {
    return LvSettings::m_usePkcsConstructedEncoding ||
           log.m_uncommonOptions.containsSubstringNoCase("UseConstructedOctets");
}

bool appendOctetChunks(Asn1& node, const DataBuffer& bytes) {
    const int32_t setting = LvSettings::m_pkcsConstructedChunkSize;
    const uint32_t chunk = setting < 16 ? 16u : setting > (1 << 20) ? uint32_t(1 << 20) : uint32_t(setting);
    for (uint32_t off = 0; off < bytes.getSize(); off += chunk) {
        const uint32_t n = bytes.getSize() - off < chunk ? bytes.getSize() - off : chunk;
        if (!node.AppendPart(Asn1::newOctetString(bytes.getData2() + off, n))) return false;
    }
    return true;
}

}  // namespace cmsasn
