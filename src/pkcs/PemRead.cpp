// Reading PEM text and PKCS #7 certificate bundles into the PEM component.
#include <new>

#include "core/RcRef.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "keys/PemBlock.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "pubkey/Asn1.h"

namespace {

// The "Bag Attributes" lines of a block's preamble, given to the reader
// with the "-----" that ends them.
bool applyBagAttributes(const StringBuffer& preamble, KeyBagAttributes& attrs, LogBase& log) {
    const char* at = preamble.findSubstr("Bag Attributes");
    if (!at) return true;
    StringBuffer text(at);
    text.append("\n-----");
    return SafeBagAttributes::loadPem(attrs, text.getString(), log);
}

}  // namespace

bool ClsPem::loadPem(const StringBuffer& text, XString& password, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "clsLoadPem");
    if (!m_appendMode) clearPem();
    std::vector<PemBlock> blocks;
    if (!PemBlock::parseAll(text.getString(), text.getSize(), blocks, log)) return false;
    if (blocks.empty()) return addBareKey(text, log);
    bool result = true;
    for (const PemBlock& b : blocks) {
        log.LogDataSb("itemType", b.m_label);
        if (!addPemItem(b, password, log)) {
            log.LogError("Failed to add PEM item.");
            result = false;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("Aborted by application.");
            return false;
        }
    }
    return result;
}

bool ClsPem::addBareKey(const StringBuffer& text, LogBase& log) {
    DataBuffer der;
    der.setSecure(true);
    std::unique_ptr<UnshroudedKey2> e(new (std::nothrow) UnshroudedKey2());
    if (!e || !der.appendEncoded(text.getString(), "base64") || der.empty() || !e->m_key.loadAnyDer(der, log)) {
        log.LogError("No PEM block and no base64 key.");
        return false;
    }
    if (e->m_key.isPrivateKey()) {
        m_privateKeys.push_back(std::move(e));
    } else {
        std::unique_ptr<_lvPublicKey> pub(new (std::nothrow) _lvPublicKey());
        if (!pub || !pub->copyFromPubKey(e->m_key, log)) return false;
        m_publicKeys.push_back(std::move(pub));
    }
    return true;
}

bool ClsPem::addPemItem(const PemBlock& block, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "addPemItem");
    const StringBuffer& label = block.m_label;
    StringBuffer b64;
    if (label.containsSubstringNoCase("PRIVATE KEY")) {
        std::unique_ptr<UnshroudedKey2> e(new (std::nothrow) UnshroudedKey2());
        if (!e || !e->m_key.loadPemBlock(block, password, log) || !e->m_key.isPrivateKey()) {
            log.LogError("Failed to load private key...");
            return false;
        }
        applyBagAttributes(block.m_preamble, e->m_key.m_bagAttributes, log);
        m_privateKeys.push_back(std::move(e));
        return true;
    }
    if (label.containsSubstringNoCase("CERTIFICATE REQUEST") || label.equalsIgnoreCase("X509 CRL")) {
        b64.appendBase64(block.m_der.getData2(), block.m_der.getSize());
        (label.equalsIgnoreCase("X509 CRL") ? m_crls : m_csrs).emplace_back(b64.getString());
        return true;
    }
    if (label.equalsIgnoreCase("CERTIFICATE")) {
        // Held here until the PEM object takes its own reference.
        const RcRef<Certificate> c = RcRef<Certificate>::share(
            Certificate::createFromDer2(block.m_der.getData2(), block.m_der.getSize(), nullptr, log));
        if (!c) {
            log.LogError("Failed to load certificate.");
            return false;
        }
        applyBagAttributes(block.m_preamble, c->m_bagAttributes, log);
        return addCert(c.get(), log);
    }
    if (label.equalsIgnoreCase("PKCS7")) return loadP7b(block.m_der, true, nullptr, log);
    if (label.equalsIgnoreCase("PUBLIC KEY") || label.equalsIgnoreCase("RSA PUBLIC KEY")) {
        std::unique_ptr<_lvPublicKey> k(new (std::nothrow) _lvPublicKey());
        if (!k || !k->loadAnyDer(block.m_der, log)) {
            log.LogError("Failed to load public key");
            return false;
        }
        m_publicKeys.push_back(std::move(k));
        return true;
    }
    return true;
}

bool ClsPem::loadP7b(const DataBuffer& der, bool fromPemText, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadP7b");
    if (!m_appendMode && !fromPemText) clearPem();
    uint32_t used = 0;
    Asn1Owner ci(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    const Asn1* first = ci && ci->isSequence() ? ci->getAsnPart(0) : nullptr;
    if (!first || !first->isOid()) {
        log.LogError("ASN.1 does not seem to be PKCS7 (p7b)");
        return false;
    }
    // ContentInfo [0] SignedData: its first context-specific field is the
    // certificates.
    const Asn1* explicit0 = ci->getAsnPart(1);
    const Asn1* sd =
        explicit0 && explicit0->getAsnClass() == Asn1::kContextSpecific ? explicit0->getAsnPart(0) : nullptr;
    const Asn1* certs = nullptr;
    for (int i = 0; sd && sd->isSequence() && i < sd->numAsnParts() && !certs; ++i) {
        const Asn1* p = sd->getAsnPart(i);
        if (p->getAsnClass() == Asn1::kContextSpecific) certs = p;
    }
    if (!certs || certs->getAsnTag() != 0 || !certs->isConstructed()) {
        log.LogError("ASN.1 does not seem to be PKCS7 (p7b).");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataLong("numPkcs7Certs", certs->numAsnParts());
    for (int i = 0; i < certs->numAsnParts(); ++i) {
        DataBuffer certDer;
        if (!certs->getAsnPart(i)->EncodeToDer(certDer, false, log)) {
            log.LogError("Failed to convert cert XML to DER");
            return false;
        }
        Certificate* c = Certificate::createFromDer2(certDer.getData2(), certDer.getSize(), nullptr, log);
        if (!c) {
            log.LogError("Failed to create cert from DER.");
            return false;
        }
        addCert(c, log);
        if (pm && pm->abortCheck(log)) {
            log.LogError("Aborted by application.");
            return false;
        }
    }
    return true;
}
