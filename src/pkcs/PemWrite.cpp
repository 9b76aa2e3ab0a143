// Writing the PEM component's items as one PEM text.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/_lvCrypt.h"
#include "keys/PublicKey.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"

namespace {

// Builds one PEM text from the lists a ClsPem holds: public keys, private keys, requests,
// revocation lists, then certificates. toPem holds the object's lock throughout, clears the output
// and appends to it item by item, so a failure midway leaves the earlier blocks in it. Requests
// and lists go through appendBlock, while keys and certificates write their own PEM. ensureLineEnd
// makes a BEGIN line start on a fresh line and adds nothing to an empty text.
void ensureLineEnd(StringBuffer& out) {
    if (out.getSize() && !out.endsWith("\r\n")) out.append("\r\n");
}

// A request or revocation list: its DER in base64 lines of 64.
bool appendBlock(const char* label, const std::string& b64, StringBuffer& out) {
    // Decoding first and encoding again gives even 64-column lines however the stored base64 was
    // broken up. Text that does not decode fails before anything is appended.
    DataBuffer der;
    if (!der.appendEncoded(b64.c_str(), "base64")) return false;
    ensureLineEnd(out);
    out.append("-----BEGIN ");
    out.append(label);
    out.append("-----\r\n");
    StringBuffer body;
    body.appendBase64(der.getData2(), der.getSize());
    for (unsigned i = 0; i < body.getSize(); i += 64) {
        // The last line takes what is left: a body of 100 characters gives lines of 64 and 36.
        out.appendN(body.getString() + i, body.getSize() - i < 64 ? body.getSize() - i : 64);
        out.append("\r\n");
    }
    out.append("-----END ");
    out.append(label);
    out.append("-----\r\n");
    return true;
}

}  // namespace

bool ClsPem::parseKeyEncryption(const char* name, int& cipherId, int& keyBits) {
    StringBuffer n(name);
    n.trim2();
    n.toLowerCase();
    // With case, hyphens and underscores gone, "AES-256-CBC" and "aes_256_cbc" both become
    // "aes256cbc".
    n.removeCharOccurances('-');
    n.removeCharOccurances('_');
    if (n.beginsWith("aes")) {
        cipherId = _lvCrypt::kAes;
        keyBits = n.beginsWith("aes128") ? 128 : n.beginsWith("aes192") ? 192 : n.beginsWith("aes256") ? 256 : 0;
        // Six characters is a bare "aes256"; anything longer must end in "cbc", so "aes256gcm" is
        // refused. The two outputs are set even when the name is refused.
        return keyBits != 0 && (n.getSize() == 6 || n.endsWith("cbc"));
    }
    cipherId = _lvCrypt::kDes;
    keyBits = 192;
    return n.equals("3des") || n.equals("des3") || n.equals("desede3") || n.equals("desede3cbc") ||
           n.equals("tripledes");
}

void ClsPem::modifyDnForPem(StringBuffer& dn) {
    static const char* const kNames[] = {"CN", "SN", "SERIALNUMBER", "C", "L", "ST", "S", "STREET", "O", "OU", "T",
                                         "G",  "E",  "UID",          "DC"};
    // Turns ", NAME=" separators into slashes: "CN=a, O=b, C=US" first becomes "CN=a, O=b/C=US"
    // and then "CN=a/O=b/C=US". Matching the name and equals sign too leaves an ordinary comma
    // inside a value alone.
    for (const char* name : kNames) {
        StringBuffer find(", ");
        find.append(name);
        find.append("=");
        const char* at = dn.findSubstr(find.getString());
        if (!at) continue;
        const unsigned pos = unsigned(at - dn.getString());
        StringBuffer rewritten;
        rewritten.appendN(dn.getString(), pos);
        rewritten.append("/");
        // Skips the comma and space but keeps the name. The new text is built apart because "at"
        // points into dn.
        rewritten.append(at + 2);
        dn.setString(rewritten);
    }
}

bool ClsPem::toPem(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, const char* encryptAlg,
                   XString& password, StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "toPem");
    out.clear();
    const bool encrypt = encryptAlg && *encryptAlg;
    int cipherId = 0, keyBits = 0;
    // Checked before any item is written, and even when keys are left out, so a bad name yields an
    // empty output.
    if (encrypt && !parseKeyEncryption(encryptAlg, cipherId, keyBits)) {
        log.LogError("Unsupported key encryption algorithm.");
        log.LogData("encryptAlg", encryptAlg);
        return false;
    }
    if (!noKeys) {
        log.LogDataLong("numPublicKeys", int32_t(m_publicKeys.size()));
        const bool pub1 = m_publicKeyFormat.equalsIgnoreCase("pkcs1");
        for (auto& k : m_publicKeys)
            if (!k->toPem(pub1, out, log)) return false;
        log.LogDataLong("numPrivateKeys", int32_t(m_privateKeys.size()));
        const bool priv1 = m_privateKeyFormat.equalsIgnoreCase("pkcs1");
        for (auto& e : m_privateKeys) {
            if (extendedAttrs) {
                SafeBagAttributes::exportPem(e->m_key.m_bagAttributes, out, log);
                e->m_key.exportPemKeyAttributes(out, log);
            }
            // The 16 or 8 is the cipher's block size in bytes, for AES and triple DES.
            const bool ok = encrypt ? e->m_key.toPrivateKeyEncryptedPem(priv1, password, cipherId, keyBits,
                                                                        cipherId == _lvCrypt::kAes ? 16 : 8, out, log)
                                    : e->m_key.toPrivateKeyPem(priv1, out, log);
            if (!ok) return false;
        }
    }
    log.LogDataLong("numCsrs", int32_t(m_csrs.size()));
    for (const std::string& s : m_csrs)
        if (!appendBlock("CERTIFICATE REQUEST", s, out)) return false;
    log.LogDataLong("numCrls", int32_t(m_crls.size()));
    for (const std::string& s : m_crls)
        if (!appendBlock("X509 CRL", s, out)) return false;
    if (noCerts) return true;
    log.LogDataLong("numCerts", int32_t(m_certs.size()));
    size_t n = m_certs.size();
    if (noCaCerts && n > 1) {
        log.LogInfo("Only exporting the client cert...");
        // Keeps the first certificate by position; no CA flag is looked at.
        n = 1;
    }
    for (size_t i = 0; i < n; ++i) {
        LogContextExitor ctx2(log, "certificate");
        Certificate* c = m_certs[i];
        if (extendedAttrs) {
            SafeBagAttributes::exportPem(c->m_bagAttributes, out, log);
            XString subject, issuer;
            c->getSubjectDN(subject, log);
            c->getIssuerDN(issuer, log);
            StringBuffer s(subject.getUtf8()), is(issuer.getUtf8());
            modifyDnForPem(s);
            modifyDnForPem(is);
            if (s.getSize()) {
                // The slash is written here because modifyDnForPem only replaces separators, and
                // the first name has none before it.
                out.append("subject=/");
                out.append(s);
                out.append("\r\n");
            }
            if (is.getSize() && !c->isIssuerSelf(log)) {
                out.append("issuer=/");
                out.append(is);
                out.append("\r\n");
            }
        }
        ensureLineEnd(out);
        if (!c->getPem(out, log)) return false;
    }
    return true;
}
