/*
 * Converts between unsigned big-endian r and s and their DER signature, going through an Asn1 tree
 * both ways. Leading zeros are dropped in each direction, so a caller needing fixed widths must
 * pad.
 */
#include "pubkey/DsaSigDer.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

bool unsignedContent(const Asn1* node, DataBuffer& out) {
    if (!node || !node->isUniversal(Asn1::kTagInteger) || node->isConstructed()) return false;
    const DataBuffer* c = node->contentBytes();
    // A set top bit would make the INTEGER negative. The content 00 80 passes and comes out as 80.
    if (!c || c->empty() || (c->byteAt(0) & 0x80)) return false;
    uint32_t skip = 0;
    while (skip < c->getSize() && c->byteAt(skip) == 0) ++skip;
    // A zero INTEGER leaves out empty.
    out.clear();
    return out.append(c->getData2() + skip, c->getSize() - skip);
}

}  // namespace

bool dsaSigToDer(const unsigned char* r, unsigned rLen, const unsigned char* s, unsigned sLen, DataBuffer& out,
                 LogBase& log) {
    // The last byte stays, so zero is still one byte long.
    while (rLen > 1 && *r == 0) {
        ++r;
        --rLen;
    }
    while (sLen > 1 && *s == 0) {
        ++s;
        --sLen;
    }
    Asn1Owner seq(Asn1::newSequence());
    return seq && seq->AppendPart(Asn1::newUnsignedInteger2(r, rLen)) &&
           seq->AppendPart(Asn1::newUnsignedInteger2(s, sLen)) && seq->EncodeToDer(out, false, log);
}

bool dsaSigFromDer(const unsigned char* der, unsigned n, DataBuffer& r, DataBuffer& s, LogBase& log) {
    if (!der || n == 0) return false;
    uint32_t consumed = 0;
    LogNull quiet(log);
    Asn1Owner seq(Asn1::DecodeToAsnStrict(der, n, consumed, quiet));
    // Comparing consumed with n rejects bytes after the SEQUENCE.
    if (!seq || consumed != n || !seq->isSequence() || seq->numAsnParts() != 2 ||
        !unsignedContent(seq->getAsnPart(0), r) || !unsignedContent(seq->getAsnPart(1), s)) {
        log.LogError("Not a DER signature of two integers.");
        return false;
    }
    return true;
}
