// The two signing procedures of the DKIM component and the folding of the
// signature value.
#include <string>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "mail/ClsDkim.h"
#include "mail/DkimFields.h"

namespace {

// The field with its folded signature value and final CRLF, then the message.
void assemble(StringBuffer& field, StringBuffer& sig, const DataBuffer& work, DataBuffer& out, LogBase& log) {
    // Folding happens here, after the hashes are taken, so the line breaks inside the value are no
    // part of what was signed.
    ClsDkim::foldSig(sig, 70);
    field.append(sig);
    field.append("\r\n");
    log.LogDataSb("signature", field);
    // The field already ends in CRLF, so the message's own first header line starts on a fresh
    // line right behind it.
    out.append(field);
    out.append(work);
}

// The settings a signing run uses, and a warning when its domain is empty.
void logSettings(LogBase& log, XString& alg, XString& canon, XString& domain, XString& headers, XString& selector,
                 const char* emptyDomainWarning) {
    log.LogDataX("hashAlgorithm", alg);
    log.LogDataX("canonicalization", canon);
    log.LogDataX("domain", domain);
    log.LogDataX("headers", headers);
    log.LogDataX("selector", selector);
    // An empty domain only produces the warning; signing goes on and the field then carries an
    // empty d= value.
    if (domain.isEmpty()) log.LogInfo(emptyDomainWarning);
}

// A header whose first line begins with white space would fold that line
// into the signature field put in front of it.
bool refuseFoldedStart(const DataBuffer& work, LogBase& log) {
    const unsigned char* p = work.getData2();
    // The size is tested first, so the first byte of an empty buffer is not read; an empty message
    // passes this check.
    if (work.getSize() == 0 || (p[0] != ' ' && p[0] != '\t')) return false;
    log.LogError("The message header begins with a folded (white space) line.");
    return true;
}

}  // namespace

// Cuts the text into pieces and puts CRLF and a space between them, the form of a folded header
// line. With width 70, a value of 344 characters becomes pieces of 68, 70, 70, 70 and 66.
void ClsDkim::foldSig(StringBuffer& text, unsigned width) {
    // Below 3 the first piece would be empty, or width - 2 would wrap round to a huge unsigned
    // number.
    if (text.getSize() == 0 || width < 3) return;
    const std::string s(text.getString(), text.getSize());
    StringBuffer out;
    size_t pos = 0;
    // The first piece follows " b=" (three characters), the later ones a single space, so with
    // width 70 both kinds of line come to 71 characters.
    size_t piece = width - 2;
    while (pos < s.size()) {
        if (pos) out.append("\r\n ");
        const size_t n = s.size() - pos < piece ? s.size() - pos : piece;
        out.appendN(s.data() + pos, static_cast<unsigned>(n));
        pos += n;
        piece = width;
    }
    text.clear();
    text.append(out);
}

// Builds the signature field up to an empty b=, hashes the message together with that field, signs
// the digest and only then adds the value. mime and out must be different buffers, because out is
// emptied before mime is read.
bool ClsDkim::addDkimSig(const DataBuffer& mime, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addDkimSig");
    out.clear();
    DataBuffer work;
    dkimTravellingForm(mime, work);
    logSettings(log, m_dkimAlg, m_dkimCanon, m_dkimDomain, m_dkimHeaders, m_dkimSelector,
                "Warning: The DkimDomain is empty.  Make sure to set the DkimDomain property (not the "
                "DomainKeyDomain property)");
    // This check and the From count return before anything is written, so out stays empty on these
    // two failures, unlike a failure in hashing or signing.
    if (refuseFoldedStart(work, log)) return false;
    // RFC 6376 section 6.1.1: a verifier, ours among them, refuses a
    // signature unless exactly one From field is there to be signed.
    const size_t froms = DkimHeader(reinterpret_cast<const char*>(work.getData2()), work.getSize()).count("from");
    if (froms != 1) {
        log.LogError("The message does not have exactly one From field.");
        log.LogDataUint32("numFromFields", static_cast<uint32_t>(froms));
        return false;
    }
    log.LogDataUint32("maxBodyLen", m_dkimBodyLengthCount);
    // Only the exact word "simple" selects the simple form. The one choice serves header and body
    // alike, which is why c= names the same word twice.
    const bool relaxed = !m_dkimCanon.equalsUtf8("simple");
    const char* alg = m_dkimAlg.getUtf8();

    StringBuffer bodyHash;
    unsigned hashed = 0, canonLen = 0;
    bool ok = LumvekDkim::computeBodyHash(work, relaxed, alg, m_dkimBodyLengthCount, bodyHash, hashed, canonLen, log);
    if (!ok) log.LogError("Failed to compute body hash.");

    const char* canon = relaxed ? "relaxed" : "simple";
    StringBuffer field;
    field.append("DKIM-Signature: v=1; a=rsa-sha");
    // Any algorithm text containing "256" is announced as rsa-sha256, any other as rsa-sha1.
    field.append(m_dkimAlg.containsSubstringUtf8("256") ? "256" : "1");
    field.append3("; c=", canon, "/");
    field.append(canon);
    field.append3("; q=dns/txt;\r\n d=", m_dkimDomain.getUtf8(), "; s=");
    field.append2(m_dkimSelector.getUtf8(), ";\r\n h=");
    field.append2(m_dkimHeaders.getUtf8(), ";\r\n");
    if (m_dkimBodyLengthCount > 0) {
        field.append(" l=");
        // l= gives the count computeBodyHash reported, not the configured limit, since a verifier
        // must hash exactly that many bytes to reach the same bh=. With a limit of 0 the tag is
        // left out.
        field.append(hashed);
        field.append(";");
    }
    field.append3(" bh=", bodyHash.getString(), ";\r\n b=");
    log.LogDataSb("dkimHeader", field);

    DataBuffer digest;
    // The call stands before "&& ok", so the message hash is computed even after a failed body
    // hash; signing below is skipped once either has failed.
    ok = LumvekDkim::computeDkimMessageHash(work, relaxed, alg, m_dkimHeaders.getUtf8(), field, digest, log) && ok;
    StringBuffer sig;
    ok = ok && LumvekDkim::signCanonicalized(digest, m_dkimKey, alg, sig, log);
    // Runs on failure too: out then holds the message under a field without a usable signature, so
    // callers must go by the return value.
    assemble(field, sig, work, out, log);
    return ok;
}

// Follows the same path as addDkimSig, but there is no body hash tag, no From count, and the
// signature field itself is not handed to the hash.
bool ClsDkim::addDomainKeySig(const DataBuffer& mime, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addDomainKeySig");
    out.clear();
    DataBuffer work;
    dkimTravellingForm(mime, work);
    logSettings(log, m_domainKeyAlg, m_domainKeyCanon, m_domainKeyDomain, m_domainKeyHeaders, m_domainKeySelector,
                "Warning: The DomainKeyDomain is empty.  Make sure to set the DomainKeyDomain property (not the "
                "DkimDomain property)");
    if (refuseFoldedStart(work, log)) return false;
    const bool nofws = !m_domainKeyCanon.equalsUtf8("simple");

    StringBuffer ordered;
    // The same ordered list goes into h= and into the hash below, so the field names the headers
    // just as they were hashed.
    LumvekDkim::getDomainKeysHdrFieldOrder(work, m_domainKeyHeaders.getUtf8(), ordered);
    log.LogDataX("UnorderedHeaders", m_domainKeyHeaders);
    log.LogDataSb("OrderedHeaders", ordered);

    StringBuffer field;
    field.append2("DomainKey-Signature: q=dns; a=rsa-sha1; c=", m_domainKeyCanon.getUtf8());
    field.append3(";\r\n d=", m_domainKeyDomain.getUtf8(), "; s=");
    field.append2(m_domainKeySelector.getUtf8(), ";\r\n h=");
    field.append2(ordered.getString(), ";\r\n b=");
    log.LogDataSb("domainKeyHeader", field);

    DataBuffer digest;
    bool ok = LumvekDkim::computeDomainKeyMessageHash(work, nofws, m_domainKeyAlg.getUtf8(), ordered.getString(),
                                                      digest, log);
    log.LogDataHexDb("messageHash", digest);
    StringBuffer sig;
    ok = ok && LumvekDkim::signCanonicalized(digest, m_domainKeyKey, m_domainKeyAlg.getUtf8(), sig, log);
    assemble(field, sig, work, out, log);
    return ok;
}
