/*
 * Computes and checks the hashes and RSA signatures of DKIM and DomainKeys header fields. For
 * signing, the caller gets a body hash, then a message digest over the canonical text, and passes
 * the digest to signCanonicalized. For verifying, both schemes read tags and key through
 * readSignature, rebuild the canonical text and end in verifyBytes, adding each finding to a JSON
 * report on the way. Signing and verifying must build exactly the same bytes, so they share the
 * canonicalization helpers, and a change to one of those affects both sides.
 */
#include "mail/LumvekDkim.h"

#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "mail/DkimFields.h"
#include "mime/MimeParser.h"
#include "net/DnsResponse.h"
#include "pubkey/Rsa2.h"
#include "text/ContentCoding.h"

namespace {

const char kNoHeaderEnd[] = "Failed to find end of MIME header (double-CRLF)";

// Gives no length: callers pair it with getSize().
const char* chars(const DataBuffer& b) { return reinterpret_cast<const char*>(b.getData2()); }

// Changes ASCII letters only and does not depend on the locale: "A" (0x41) becomes "a" (0x61), and
// bytes above 0x7F stay as they are.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return s;
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = strlen(tail);
    // The size test comes first because s.size() - n would wrap around for a tail longer than the
    // string.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The names of a ':'-separated list, spaces removed, trimmed, lowercased.
std::vector<std::string> headerNames(const char* list) {
    std::vector<std::string> names;
    std::string cur;
    // The end of the string acts as a last separator, so the final name is stored before the loop
    // breaks. "From : To::Cc" gives from, to, cc: the empty name is dropped. A name listed twice
    // stays twice, which matters when fields are picked. A null list gives no names.
    for (const char* p = list ? list : "";; ++p) {
        if (*p == ':' || *p == 0) {
            if (!cur.empty()) names.push_back(lowered(cur));
            cur.clear();
            if (!*p) break;
        } else if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            cur += *p;
        }
    }
    return names;
}

// RFC 6376 section 3.4: the canonical body. An empty simple body is one
// CRLF, and a simple body without a final line end gets one.
void canonBody(const char* body, size_t n, bool relaxed, DataBuffer& out) {
    out.clear();
    if (relaxed) {
        MimeParser::dkimRelaxedBodyCanon(body, static_cast<unsigned>(n), out);
        return;
    }
    // The helper copies nothing; it reports how many bytes to drop from the end. For "Hi" with
    // three line ends, 8 bytes, a cut of 4 leaves "Hi" and one CRLF.
    unsigned cut = 0;
    MimeParser::dkimSimpleBodyCanon(reinterpret_cast<const unsigned char*>(body), static_cast<unsigned>(n), cut);
    out.append(body, static_cast<uint32_t>(n - cut));
    const unsigned size = out.getSize();
    // The size test keeps the comparison from reading before the buffer, and lets an empty body
    // through to get its CRLF.
    if (size < 2 || memcmp(out.getData2() + size - 2, "\r\n", 2) != 0) out.append("\r\n", 2);
}

// One signed header field as the header canonicalization gives it.
std::string canonField(std::string field, bool relaxed) {
    // Simple canonicalization signs the field exactly as it stands, folding and case included.
    if (!relaxed) return field;
    StringBuffer sb;
    sb.appendN(field.data(), static_cast<unsigned>(field.size()));
    MimeParser::dkimRelaxedHeaderCanon2(sb);
    return std::string(sb.getString(), sb.getSize());
}

// A name with "256" in it, such as rsa-sha256, selects SHA-256. Any other name, and null, selects
// SHA-1.
int hashIdOf(const char* alg) { return strstr(alg ? alg : "", "256") ? _lvHash::kSha256 : _lvHash::kSha1; }

// The members of the verification report, in the order they are added.
class Report {
public:
    // m_any tells appendJsonMember whether a member comes before the new one. The report may
    // arrive partly filled: after a lone "{" or in an empty buffer the next member is the first.
    explicit Report(StringBuffer& sb) : m_sb(sb), m_any(sb.getSize() > 0 && !sb.endsWith("{")) {}
    void add(const char* name, const std::string& value) {
        m_sb.appendJsonMember(m_any, name, value.c_str());
        m_any = true;
    }
    // A failure that ends the verification, with its reason.
    bool fail(const char* reason, LogBase& log, const char* error = nullptr) {
        if (error) log.LogError(error);
        add("reason", reason);
        return false;
    }
    // The end of a check that ran through: "verified" is written either way, and the reason only
    // for a no.
    bool verdict(bool ok, const char* reason) {
        add("verified", ok ? "yes" : "no");
        if (!ok) add("reason", reason);
        return ok;
    }

private:
    StringBuffer& m_sb;
    bool m_any;
};

// The verification key: pre-loaded, or from the selector's DNS record.
// owned holds a fetched key for this one verification.
_lvPublicKey* findKey(const std::string& selector, const std::string& domain, const DkimKeyMap& keys,
                      std::unique_ptr<_lvPublicKey>& owned, Report& report, LogBase& log) {
    // A pre-loaded key stays the property of the map, and owned stays empty. A fetched key belongs
    // to owned, so the returned pointer is valid only as long as that is.
    if (_lvPublicKey* k = LumvekDkim::checkPublicKeyHash(selector.c_str(), domain.c_str(), keys, log)) return k;
    StringBuffer name;
    // Selector s1 gives the name s1._domainkey. followed by the domain. Without a selector the
    // name starts at _domainkey.
    if (!selector.empty()) name.append2(selector.c_str(), ".");
    name.append2("_domainkey.", domain.c_str());
    StringBuffer record;
    if (!LumvekResolve::lv_dkimLookup(name, record, log, false)) {
        log.LogError("Failed to DNS lookup public key.");
        log.LogDataSb("fullDomain", name);
        report.fail("no key record", log);
        return nullptr;
    }
    DkimTags tags;
    if (!tags.parse(record.getString(), record.getSize())) {
        report.fail("malformed key record", log, "The key record is not a tag list.");
        return nullptr;
    }
    const std::string keyType = tags.get("k");
    // A record without k= counts as rsa; only a k= that names something else is refused.
    if (tags.has("k") && lowered(keyType) != "rsa") {
        log.LogData("keyType", keyType.c_str());
        report.fail("unsupported key type", log, "The key record's key type is not rsa.");
        return nullptr;
    }
    // Long keys are often split in the record, so white space is taken out before the value is
    // reported and decoded.
    const std::string p = dkimStripWhiteSpace(tags.get("p"));
    log.LogData("publicKey", p.c_str());
    report.add("publicKey", p);
    if (p.empty()) {
        report.fail("key revoked", log, "The key record has an empty p= tag: the key is revoked.");
        return nullptr;
    }
    DataBuffer der;
    owned.reset(new _lvPublicKey());
    // Decoding runs first because the load reads der. If either fails the key object is freed, so
    // no half-loaded key is left in owned.
    if (!dkimBase64Decode(p, der) || !owned->loadAnyFormat(false, der, log)) {
        owned.reset();
        report.fail("key does not load", log);
        return nullptr;
    }
    return owned.get();
}

// The field text with the value of its b= tag removed (RFC 6376 section
// 3.7), and the parsed tags of its value.
bool parseSignatureField(const std::string& field, DkimTags& tags, std::string& withoutB) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return false;
    if (!tags.parse(field.data() + colon + 1, field.size() - colon - 1)) return false;
    withoutB = field;
    // Tag positions count from the character after the colon, so colon + 1 is added. In "X: b=ab"
    // the colon is at 1 and the value runs from 3 to 5, so two characters go from position 5 and
    // "X: b=" is left. The rest of the field must stay byte for byte, as it is hashed.
    if (const DkimTags::Tag* b = tags.find("b")) withoutB.erase(colon + 1 + b->valueBegin, b->valueEnd - b->valueBegin);
    return true;
}

}  // namespace

// Gives the base64 hash for the bh= tag. canonLen is the length of the whole canonical body and
// hashedLen the part that was hashed. On a message without a header end, b64 is empty and both
// lengths are 0.
bool LumvekDkim::computeBodyHash(const DataBuffer& mime, bool relaxed, const char* alg, unsigned limit,
                                 StringBuffer& b64, unsigned& hashedLen, unsigned& canonLen, LogBase& log) {
    LogContextExitor ctx(log, "computeBodyHash");
    b64.clear();
    hashedLen = canonLen = 0;
    DkimHeader header(chars(mime), mime.getSize());
    if (!header.hasBody()) {
        log.LogError(kNoHeaderEnd);
        return false;
    }
    DataBuffer body;
    canonBody(chars(mime) + header.bodyStart(), mime.getSize() - header.bodyStart(), relaxed, body);
    canonLen = body.getSize();
    // A limit of 0 means no limit. With limit 10, a canonical body of 25 bytes is hashed for 10
    // bytes, and one of 8 bytes for all 8.
    hashedLen = limit > 0 && canonLen >= limit ? limit : canonLen;
    const std::string a = lowered(alg ? alg : "");
    // SHA-1 is used only when the name asks for it; everything else, null included, gives SHA-256.
    const bool sha1 = a.find("sha1") != std::string::npos || a.find("sha-1") != std::string::npos;
    log.LogInfo(sha1 ? "Using SHA-1 to compute body hash." : "Using SHA256 to compute body hash.");
    DataBuffer digest;
    return _lvHash::doHash(body.getData2(), hashedLen, sha1 ? _lvHash::kSha1 : _lvHash::kSha256, digest) &&
           ContentCoding::encodeBase64_noCrLf(digest.getData2(), digest.getSize(), b64);
}

// Builds the text a DKIM signature covers: the listed fields in list order, then the signature
// field with an empty b=. verifyDkimSignedMime builds the same text from a received message, so
// order and line ends have to match there.
bool LumvekDkim::computeDkimMessageHash(const DataBuffer& mime, bool relaxed, const char* alg, const char* headerList,
                                        const StringBuffer& partialSig, DataBuffer& digest, LogBase& log) {
    LogContextExitor ctx(log, "computeDkimMessageHash");
    digest.clear();
    DkimHeader header(chars(mime), mime.getSize());
    // One picker serves the whole list, so that a name listed twice can ask for a further field of
    // that name.
    DkimHeader::Picker picker(header);
    std::string canon;
    for (const std::string& name : headerNames(headerList)) {
        if (const DkimHeader::Field* f = picker.next(name)) {
            const std::string text = canonField(header.text(*f), relaxed);
            log.LogData("headerValue", text.c_str());
            canon += text;
        } else {
            // A listed field that the message lacks adds nothing to the text and is not an error;
            // verification treats it in the same way.
            log.LogData("headerNotFound", name.c_str());
        }
    }
    canon += canonField(std::string(partialSig.getString(), partialSig.getSize()), relaxed);
    // The signature field is hashed without its final line end, so one CRLF is taken off.
    if (endsWith(canon, "\r\n")) canon.resize(canon.size() - 2);
    // Guards the form of partialSig: b= has to be its last tag and empty. A field ending in "b=;"
    // or in a filled b= stops here, before anything is signed.
    if (!endsWith(canon, "b=")) {
        log.LogError("Canonicalized message is incorrect.");
        return false;
    }
    log.LogData("canonHeader", canon.c_str());
    return _lvHash::doHash(canon.data(), static_cast<unsigned>(canon.size()), hashIdOf(alg), digest);
}

bool LumvekDkim::signCanonicalized(const DataBuffer& digest, _lvPublicKey& key, const char* alg, StringBuffer& b64,
                                   LogBase& log) {
    LogContextExitor ctx(log, "signCanonicalized");
    b64.clear();
    // Signing needs an RSA key with its private part; the two cases get separate messages so that
    // the log tells which one was missing.
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    if (!key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    DataBuffer sig;
    // The hash id goes into the signature along with the digest, so alg must be the same name that
    // the digest was computed with.
    return Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), 1, hashIdOf(alg), 0, *rsa, 1, false, sig, log) &&
           ContentCoding::encodeBase64_noCrLf(sig.getData2(), sig.getSize(), b64);
}

// Puts the wanted names in the order in which their fields stand in the message, which need not be
// the order of headerList. Names without a field are left out.
void LumvekDkim::getDomainKeysHdrFieldOrder(const DataBuffer& mime, const char* headerList, StringBuffer& ordered) {
    ordered.clear();
    // Each name stands between colons, so that "to" cannot match inside "reply-to".
    std::string wanted = ":";
    for (const std::string& n : headerNames(headerList)) wanted += n + ":";
    DkimHeader header(chars(mime), mime.getSize());
    for (const DkimHeader::Field& f : header.fields()) {
        // White space can stand between a field's name and its colon; it is removed so that the
        // name still matches the list.
        const std::string name = dkimStripWhiteSpace(f.lowerName);
        if (name.empty()) continue;
        const size_t at = wanted.find(":" + name + ":");
        if (at == std::string::npos) continue;
        if (ordered.getSize()) ordered.appendChar(':');
        ordered.append(name.c_str());
        // Uses up one mention and keeps the closing colon for the next name: taking "from" out of
        // ":from:to:" leaves ":to:". A name listed once therefore matches one field, the first
        // from the top, and one listed twice matches two.
        wanted.erase(at, name.size() + 1);
    }
}

namespace {

// The DomainKeys form of one header field (RFC 4870 section 3.4).
std::string domainKeyField(std::string field, bool nofws) {
    // The nofws form loses all white space, folds and line ends included. The simple form loses
    // only the line ends at its end.
    if (nofws) return dkimStripWhiteSpace(field);
    while (endsWith(field, "\r\n")) field.resize(field.size() - 2);
    return field;
}

void appendDomainKeyField(const std::string& field, bool nofws, std::string& out, LogBase& log) {
    const std::string text = domainKeyField(field, nofws);
    log.LogData("headerValue", text.c_str());
    // Exactly one CRLF follows each field in both forms, whatever line ends the field had before.
    out += text + "\r\n";
}

// The canonical DomainKeys text after the header fields: the separator and
// the body, or nothing at all for an empty body.
bool appendDomainKeyBody(const DataBuffer& mime, const DkimHeader& header, bool nofws, std::string& canon,
                         LogBase& log) {
    if (!header.hasBody()) {
        log.LogError(kNoHeaderEnd);
        return false;
    }
    std::string body(chars(mime) + header.bodyStart(), mime.getSize() - header.bodyStart());
    // Returns before the separator is added, so a message without body text is signed over its
    // header fields alone.
    if (body.empty() || body == "\r\n") return true;
    if (nofws) {
        // Only blanks and tabs go at first; line ends are still needed to find empty lines at the
        // end. Because blanks go first, a last line of spaces turns into an empty line and is
        // trimmed too: "a b", CRLF, space, CRLF becomes "ab" with one CRLF.
        std::string squeezed;
        for (char c : body)
            if (c != ' ' && c != '\t') squeezed += c;
        body.swap(squeezed);
        while (endsWith(body, "\r\n\r\n")) body.resize(body.size() - 2);
    } else {
        unsigned cut = 0;
        MimeParser::dkimSimpleBodyCanon(reinterpret_cast<const unsigned char*>(body.data()),
                                        static_cast<unsigned>(body.size()), cut);
        // As in canonBody, cut counts the bytes to drop from the end. Blanks inside the body are
        // kept in this form.
        body.resize(body.size() - cut);
    }
    // A body of empty lines is an empty body: the signer and the verifier
    // (which each add a line end) then hash the same bytes.
    if (!body.empty() && body != "\r\n") canon += "\r\n" + body;
    return true;
}

}  // namespace

// Appends to out without clearing it. Signing and the h= branch of verification both come through
// here, so their header text is built alike. Names without a field are logged and skipped.
void LumvekDkim::addDomainKeyHeaders(const DataBuffer& mime, bool nofws, const char* headerList, StringBuffer& out,
                                     LogBase& log) {
    DkimHeader header(chars(mime), mime.getSize());
    DkimHeader::Picker picker(header);
    std::string canon;
    for (const std::string& name : headerNames(headerList)) {
        if (const DkimHeader::Field* f = picker.next(name))
            appendDomainKeyField(header.text(*f), nofws, canon, log);
        else
            log.LogData("headerNotFound", name.c_str());
    }
    out.appendN(canon.data(), static_cast<unsigned>(canon.size()));
}

// Hashes the listed fields and then the body in one digest, as DomainKeys has no separate body
// hash. The order of orderedHeaders changes the result, so the h= tag has to list the names in
// that same order.
bool LumvekDkim::computeDomainKeyMessageHash(const DataBuffer& mime, bool nofws, const char* alg,
                                             const char* orderedHeaders, DataBuffer& digest, LogBase& log) {
    digest.clear();
    StringBuffer headers;
    addDomainKeyHeaders(mime, nofws, orderedHeaders, headers, log);
    std::string canon(headers.getString(), headers.getSize());
    DkimHeader header(chars(mime), mime.getSize());
    // Fails only when the header has no end; digest is then still empty.
    if (!appendDomainKeyBody(mime, header, nofws, canon, log)) return false;
    const bool ok = _lvHash::doHash(canon.data(), static_cast<unsigned>(canon.size()), hashIdOf(alg), digest);
    log.LogDataUint32("hashSize", digest.getSize());
    return ok;
}

// Hashes data and checks sig against that hash, first in the ordinary way and then with PSS
// padding. Returns true only if one of the two accepts the signature.
bool LumvekDkim::verifyBytes(const char* hashName, const unsigned char* data, unsigned n, const DataBuffer& sig,
                             _lvPublicKey& key, LogBase& log) {
    LogContextExitor ctx(log, "dkimVerifyBytes");
    rsa_key* rsa = key.getRsaKey_careful();
    if (!rsa) {
        log.LogError("Not an RSA public key..");
        return false;
    }
    log.LogDataUint32("DataSize", n);
    log.LogDataUint32("SignatureSize", sig.getSize());
    const int id = _lvHash::hashId(hashName);
    DataBuffer digest;
    if (!_lvHash::doHash(data, n, id, digest)) return false;
    log.LogDataUint32("hashSize", digest.getSize());
    log.LogDataHexDb("hashToVerify", digest);
    bool valid = false;
    // The return value and valid are two different answers. When the call returns true, valid is
    // the final result, even if it is false; only a call that returns false leads to the PSS
    // attempt.
    if (Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), id, 1, id, valid, *rsa, 0,
                         log))
        return valid;
    log.LogInfo("Retry with PSS padding...");
    return Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(), id, id, *rsa, log);
}

_lvPublicKey* LumvekDkim::checkPublicKeyHash(const char* selector, const char* domain, const DkimKeyMap& keys,
                                             LogBase& log) {
    LogContextExitor ctx(log, "checkPublicKeyHash");
    // The map key is selector, dot, domain, without the _domainkey part of the DNS name. Keys have
    // to be stored under that form to be found. Neither argument may be null, as both go into a
    // std::string.
    const std::string k = std::string(selector) + "." + domain;
    log.LogInfo("Checking pre-loaded public keys...");
    log.LogData("hashKey", k.c_str());
    const auto it = keys.find(k);
    if (it == keys.end()) {
        log.LogInfo("Pre-loaded public key not found, DNS lookup will be used.");
        return nullptr;
    }
    log.LogInfo("Using pre-loaded public key.  No DNS lookup necessary.");
    // The map keeps ownership, so it has to outlive the use of this pointer.
    return it->second.get();
}

namespace {

// What both schemes read first from signature field number index: the tags,
// the domain, selector and key, the canonicalization and algorithm, and the
// signature value. label is the field's name as written.
struct SignatureStart {
    // Points into the DkimHeader passed to readSignature, which therefore has to live as long as
    // this struct.
    const DkimHeader::Field* field = nullptr;
    DkimTags tags;
    std::string withoutB;
    // Owns a key that came from DNS and stays empty for a pre-loaded one. The key pointer below
    // serves both cases and must not be deleted.
    std::unique_ptr<_lvPublicKey> fetched;
    _lvPublicKey* key = nullptr;
    std::string canon;
    std::string alg;
    std::string b;
};

bool readSignature(const DkimHeader& header, const char* label, int index, Report& r, const DkimKeyMap& keys,
                   SignatureStart& sig, LogBase& log) {
    const std::string scheme(label);
    // Field names are compared in lower case, while messages keep the label as written. If there
    // is no such field the report gets no member at all, unlike the failures after this.
    sig.field = header.nth(lowered(scheme), index);
    if (!sig.field) return false;
    if (!parseSignatureField(header.text(*sig.field), sig.tags, sig.withoutB))
        return r.fail("malformed signature", log, ("The " + scheme + " field is not a tag list.").c_str());
    const std::string domain = sig.tags.get("d");
    // The domain is required, since it names the key. An empty selector is let through and handled
    // in findKey.
    if (domain.empty()) return r.fail("no domain", log, ("No domain found in " + scheme + " header.").c_str());
    log.LogData("domain", domain.c_str());
    r.add("domain", domain);
    const std::string selector = sig.tags.get("s");
    log.LogData("selector", selector.c_str());
    r.add("selector", selector);
    // The key comes before canonicalization and algorithm, so when the key cannot be had the
    // report holds domain and selector but not those two.
    sig.key = findKey(selector, domain, keys, sig.fetched, r, log);
    if (!sig.key) return false;
    sig.canon = sig.tags.get("c");
    sig.alg = lowered(sig.tags.get("a"));
    log.LogData("canonicalization", sig.canon.empty() ? "default" : sig.canon.c_str());
    // "default" is only the reported word; sig.canon and sig.alg stay empty, and each scheme
    // decides what an empty value means.
    r.add("canonicalization", sig.canon.empty() ? "default" : sig.canon);
    log.LogData("algorithm", sig.alg.empty() ? "default" : sig.alg.c_str());
    r.add("algorithm", sig.alg.empty() ? "default" : sig.alg);
    if (!sig.tags.has("b"))
        return r.fail("no signature", log, ("No signature found in " + scheme + " header.").c_str());
    // The value may be folded over several lines, so white space goes before decoding.
    sig.b = dkimStripWhiteSpace(sig.tags.get("b"));
    return true;
}

}  // namespace

bool LumvekDkim::verifyDkimSignedMime(int index, const DataBuffer& mime, StringBuffer& report, const DkimKeyMap& keys,
                                      LogBase& log) {
    LogContextExitor ctx(log, "verifyDkimSignedMime");
    Report r(report);
    DkimHeader header(chars(mime), mime.getSize());
    SignatureStart sig;
    // On failure the reason is already in the report, so nothing is added here.
    if (!readSignature(header, "DKIM-Signature", index, r, keys, sig, log)) return false;
    const DkimTags& tags = sig.tags;
    const std::string& canon = sig.canon;
    const std::string& alg = sig.alg;
    _lvPublicKey* key = sig.key;

    unsigned long long limit = 0;
    if (tags.has("l")) {
        const std::string l = tags.get("l");
        // Checked by hand because strtoull would also take leading blanks, a sign or trailing
        // text. A number too large for the type becomes its maximum, which is longer than the body
        // and so acts as no limit.
        if (l.empty() || l.size() > 76 || l.find_first_not_of("0123456789") != std::string::npos)
            return r.fail("malformed l= tag", log, "The l= tag is not a decimal number.");
        limit = strtoull(l.c_str(), nullptr, 10);
        log.LogData("bodyLengthCount", l.c_str());
    }

    // c= gives header and body forms around a slash. "relaxed/simple" relaxes the header only,
    // "simple/relaxed" the body only. A lone "relaxed" relaxes the header and leaves the body
    // simple, and an empty c= makes both simple.
    const bool headerRelaxed = !canon.empty() && canon.compare(0, 6, "simple") != 0;
    const bool bodyRelaxed = !canon.empty() && canon.find('/') != std::string::npos && !endsWith(canon, "/simple");

    if (!tags.has("h")) return r.fail("no h= tag", log, "Missing DKIM-Signature 'h' sub-header.");
    const std::string h = tags.get("h");
    r.add("signedHeaders", h);
    const std::vector<std::string> names = headerNames(h.c_str());
    bool fromSigned = false;
    // headerNames has already lowered the names, so a plain comparison finds From in any spelling.
    for (const std::string& n : names) fromSigned = fromSigned || n == "from";
    // RFC 6376 section 6.1.1: the From field must be signed, and section
    // 8.15: a second From field would let the displayed author differ from
    // the signed one.
    if (!fromSigned) return r.fail("From not signed", log, "The signed header fields do not include From.");
    if (header.count("from") != 1)
        return r.fail("not one From field", log, "The message does not have exactly one From field.");

    // The two suffixes are tested apart so that SHA-1 gets its own reason in the report. A missing
    // a= leaves alg empty, which matches neither and counts as unknown.
    const bool sha256 = endsWith(alg, "-sha256");
    if (!sha256 && !endsWith(alg, "-sha1")) return r.fail("unknown algorithm", log, "Unrecognized hash algorithm");
    // RFC 8301: rsa-sha1 and RSA keys under 1024 bits are no longer accepted.
    if (!sha256) return r.fail("rsa-sha1 is not accepted", log, "rsa-sha1 signatures are not accepted (RFC 8301).");
    if (key->getBitLength() < kMinRsaBits) {
        log.LogDataLong("keyBits", key->getBitLength());
        return r.fail("key shorter than 1024 bits", log, "The RSA key is shorter than 1024 bits (RFC 8301).");
    }

    DkimHeader::Picker picker(header);
    std::string canonHeader;
    // Fields are taken in the order of h=, as in computeDkimMessageHash. A listed field that is
    // absent adds nothing, so adding one after signing changes the text and breaks the signature.
    for (const std::string& n : names)
        if (const DkimHeader::Field* f = picker.next(n)) canonHeader += canonField(header.text(*f), headerRelaxed);
    // The signature field comes last, with its b= value emptied and without its final CRLF, which
    // is the state it was signed in.
    std::string sigText = canonField(sig.withoutB, headerRelaxed);
    if (endsWith(sigText, "\r\n")) sigText.resize(sigText.size() - 2);
    canonHeader += sigText;

    if (!header.hasBody()) return r.fail("no header end", log, kNoHeaderEnd);
    DataBuffer body;
    canonBody(chars(mime) + header.bodyStart(), mime.getSize() - header.bodyStart(), bodyRelaxed, body);
    unsigned hashed = body.getSize();
    // With l=100 and a canonical body of 120 bytes, 100 are hashed and the report shows 20 as
    // unsigned. An l= at or above the body length hashes everything. The cast cannot lose digits,
    // since limit is below an unsigned value here.
    if (limit > 0 && limit < hashed) {
        hashed = static_cast<unsigned>(limit);
        r.add("unsignedBodyLength", std::to_string(body.getSize() - hashed));
    }
    DataBuffer bodyDigest;
    StringBuffer bodyHash;
    if (!_lvHash::doHash(body.getData2(), hashed, _lvHash::kSha256, bodyDigest) ||
        !ContentCoding::encodeBase64_noCrLf(bodyDigest.getData2(), bodyDigest.getSize(), bodyHash))
        return false;
    log.LogDataSb("computedBodyHash", bodyHash);
    // The body is compared before the RSA step, so the report can tell a changed body from a
    // changed header. The body is bound to the signature because bh= is part of the signed field.
    // White space from folding is removed first.
    if (dkimStripWhiteSpace(tags.get("bh")) != bodyHash.getString()) return r.verdict(false, "body hash mismatch");

    log.LogInfo("Verifying canonicalized message...");
    DataBuffer sigBytes;
    dkimBase64Decode(sig.b, sigBytes);
    const bool ok = verifyBytes("sha256", reinterpret_cast<const unsigned char*>(canonHeader.data()),
                                static_cast<unsigned>(canonHeader.size()), sigBytes, *key, log);
    return r.verdict(ok, "signature mismatch");
}

// Follows the same path as the DKIM check, but a single digest covers header and body, so any
// change shows up as a signature mismatch.
bool LumvekDkim::verifyDomainKeySignedMime(int index, const DataBuffer& mime, StringBuffer& report,
                                           const DkimKeyMap& keys, LogBase& log) {
    LogContextExitor ctx(log, "verifyDomainKeySignedMime");
    Report r(report);
    DkimHeader header(chars(mime), mime.getSize());
    SignatureStart sig;
    if (!readSignature(header, "DomainKey-Signature", index, r, keys, sig, log)) return false;
    log.LogData("signature", sig.b.c_str());
    // Only the word simple, in any case, selects the simple form; every other value, and a missing
    // c=, is read as nofws.
    const bool nofws = lowered(sig.canon) != "simple";

    std::string canonText;
    if (sig.tags.has("h")) {
        const std::string h = sig.tags.get("h");
        log.LogData("signedHeaders", h.c_str());
        r.add("signedHeaders", h);
        StringBuffer headers;
        addDomainKeyHeaders(mime, nofws, h.c_str(), headers, log);
        canonText.assign(headers.getString(), headers.getSize());
    } else {
        // Without h=, every field below the signature is signed, in order.
        std::string all;
        // Turns true after the signature field has been passed, so that field and those above it
        // stay out. With Received, DomainKey-Signature, From and To, the signed list is from:to.
        bool below = false;
        for (const DkimHeader::Field& f : header.fields()) {
            if (below) {
                if (!all.empty()) all += ':';
                all += f.lowerName;
                appendDomainKeyField(header.text(f), nofws, canonText, log);
            }
            // Compares addresses, so f has to be a reference into the same header object that
            // sig.field points into; a loop over copies would never match.
            below = below || &f == sig.field;
        }
        log.LogData("signedHeaders", all.c_str());
        r.add("signedHeaders", all);
    }
    // Goes on from the same canonText, since the body has to follow the header text directly. It
    // fails only if the header has no end.
    if (!appendDomainKeyBody(mime, header, nofws, canonText, log)) return r.fail("no header end", log);

    DataBuffer sigBytes;
    dkimBase64Decode(sig.b, sigBytes);
    // SHA-256 is used only for an algorithm ending in -sha256; any other value, and a missing a=,
    // is checked with SHA-1.
    const bool ok = verifyBytes(endsWith(sig.alg, "-sha256") ? "sha256" : "sha1",
                                reinterpret_cast<const unsigned char*>(canonText.data()),
                                static_cast<unsigned>(canonText.size()), sigBytes, *sig.key, log);
    return r.verdict(ok, "signature mismatch");
}
