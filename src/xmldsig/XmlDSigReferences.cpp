// Reference checks: the data a Reference covers (part or all of the
// document, or external bytes), its transforms, and its digest.
#include <new>

#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFilePath.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigLocated.h"

namespace {

// Decides whether a Reference still matches its stored digest: it finds the bytes covered, applies
// the transforms, hashes the result and compares. verifyReferenceDigest parses the Reference and
// sends an external URI to verifyExternalReference, an empty or fragment URI to
// verifyInternalReference; unless a step fails first, both finish in compareDigest. The cause of a
// failure is kept in m_refFailReason, which also decides whether a second attempt is made.
// External bytes or paths are registered beforehand with the SetRefData methods, per selector and
// reference index, or looked up in the configured directories. The last two methods canonicalize
// text on request, without a signature.
constexpr const char* kRetrySortingBug = "XmlDsigRetrySortingBug";

// Same-document references by fragment: "#id" and the XPointer forms of
// the whole document and of one Id. False for an XPointer of another form.
bool fragmentOf(const StringBuffer& uri, StringBuffer& id) {
    id.clear();
    // Steps over the '#', so uri must not be empty and must start with one; verifyReferenceDigest
    // calls this only in that case.
    const char* p = uri.getString() + 1;
    if (strncmp(p, "xpointer(", 9) != 0) {
        id.append(p);
        return true;
    }
    StringBuffer x(p + 9);
    if (!x.endsWith(")")) return false;
    x.shorten(1);
    // "#xpointer(/)" succeeds with an empty id, which the callers read as the whole document.
    if (x.equals("/")) return true;
    x.removeCharOccurances(' ');
    if (x.equals("//*[@authenticate='true']")) {
        id.append(_clsXmlDSigBase::kAuthenticateFragment);
        return true;
    }
    if (x.beginsWith("id('") && x.endsWith("')")) {
        // The 6 is the four characters of id(' and the two of ') together: "id('abc')" has 9
        // characters, so 3 are taken from offset 4, giving "abc". An empty Id is refused.
        id.appendN(x.getString() + 4, x.getSize() - 6);
        return id.getSize() > 0;
    }
    return false;
}

// An external URI this verifier may read from a directory: a plain relative
// path that cannot climb out of it.
bool safeRelativeUri(const StringBuffer& uri) {
    if (uri.getSize() == 0 || uri.beginsWith("/") || uri.beginsWith("\\")) return false;
    // The ':' rules out drive letters as well as schemes such as http:. A '%' is refused because
    // an encoded "%2e%2e" would not be recognized as ".." by the test on the parts.
    if (uri.containsChar(':') || uri.containsChar('%') || uri.containsChar('\\')) return false;
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    uri.split(parts, '/', false, false);
    for (int i = 0; i < parts.getSize(); ++i) {
        const char* part = parts.strAt(i);
        // Only a whole part counts: "a/../b" is refused, while "a..b/c" is accepted.
        if (part && strcmp(part, "..") == 0) return false;
    }
    return true;
}

// Attributes named Id in any case or prefix whose value is id, counted in
// the text as written.
int countIdAttributes(const StringBuffer& text, const char* id) {
    int n = 0;
    for (const char quote : {'"', '\''}) {
        // Searches for the value with its equals sign and quotes, once per quote style, and then
        // looks back at the attribute's name. The quotes keep the Id "a1" from being found inside
        // "a12".
        StringBuffer want("=");
        want.appendChar(quote);
        want.append(id);
        want.appendChar(quote);
        const char* s = text.getString();
        for (const char* at = strstr(s, want.getString()); at; at = strstr(at + 1, want.getString())) {
            // For wsu:Id="x" the match is at the '=', with 'd', 'I' and ':' in front of it, and it
            // is counted. For grid="x" the third character back is 'r', so it is not. The distance
            // test keeps the look back inside the text.
            if (at - s < 3 || (at[-2] != 'I' && at[-2] != 'i') || (at[-1] != 'D' && at[-1] != 'd')) continue;
            const char before = at[-3];
            if (before == ' ' || before == ':' || before == '\t' || before == '\n' || before == '\r') ++n;
        }
    }
    return n;
}

}  // namespace

bool DSigReference::parseReference(ClsXml& reference, LogBase& log) {
    // Returns true even when child elements are absent, leaving their fields empty. The caller
    // notices through the fields: a missing DigestMethod, for example, makes getHashAlg return -1.
    LogContextExitor ctx(log, "parseReference");
    reference.getAttrValue("Id", m_id);
    // XML Signature distinguishes an omitted URI from an empty one, so the absence is recorded
    // separately.
    m_uriOmitted = !reference.getAttrValue("URI", m_uri);
    ClsXml* t = reference.getChildWithTagUtf8("*:Transforms");
    if (t) {
        // The transforms are kept as XML text; the verify methods parse it again and apply the
        // children in document order.
        t->getXml(true, m_transforms, log);
        t->deleteSelf();
    }
    ClsXml* dm = reference.getChildWithTagUtf8("*:DigestMethod");
    if (dm) {
        dm->getAttrValue("Algorithm", m_digestMethod);
        dm->deleteSelf();
    }
    ClsXml* dv = reference.getChildWithTagUtf8("*:DigestValue");
    if (dv) {
        dv->getContentSb(m_digestValue);
        dv->deleteSelf();
    }
    // Signers may wrap the base64 over several lines, while compareDigest compares the text
    // exactly, so all white space has to go first.
    for (const char c : {' ', '\t', '\r', '\n'}) m_digestValue.removeCharOccurances(c);
    if (log.m_verboseLogging) {
        log.LogDataSb("URI", m_uri);
        log.LogDataSb("DigestMethod", m_digestMethod);
        log.LogDataSb("DigestValue", m_digestValue);
    }
    return true;
}

// Compares only the end of the identifier, because the part before the '#' differs between
// algorithms: xmldsig#sha1 but xmlenc#sha256. The '#' in each suffix keeps "#sha3-256" from
// matching the row for "#sha256".
int DSigReference::getHashAlg() const {
    static const struct {
        const char* suffix;
        int id;
    } kRows[] = {{"#sha1", _lvHash::kSha1},         {"#sha224", _lvHash::kSha224},
                 {"#sha256", _lvHash::kSha256},     {"#sha384", _lvHash::kSha384},
                 {"#sha512", _lvHash::kSha512},     {"#ripemd160", _lvHash::kRipemd160},
                 {"#sha3-256", _lvHash::kSha3_256}, {"#sha3-384", _lvHash::kSha3_384},
                 {"#sha3-512", _lvHash::kSha3_512}, {"#md5", _lvHash::kMd5}};
    for (const auto& r : kRows)
        if (m_digestMethod.endsWith(r.suffix)) return r.id;
    return -1;
}

bool ClsXmlDSig::splitRefDirs(ExtPtrArraySb& dirs, LogBase& log) {
    const StringBuffer& text = m_externalRefDirs.getUtf8Sb();
    log.LogDataSb("externalRefDirs", text);
    // An empty property leaves dirs empty, and verifyExternalReference then does no directory
    // search.
    if (text.getSize()) text.split(dirs, ';', true, true);
    log.LogDataLong("numExternalRefDirs", dirs.getSize());
    return true;
}

bool ClsXmlDSig::compareDigest(const DataBuffer& digest, const DSigReference& ref, LogBase& log) {
    StringBuffer calc;
    ContentCoding::encodeBase64_noCrLf(digest.getData2(), digest.getSize(), calc);
    log.LogDataSb("calculatedDigest", calc);
    log.LogDataSb("storedRefDigest", ref.m_digestValue);
    if (calc.equals(ref.m_digestValue)) {
        m_refFailReason = kRefOk;
        return true;
    }
    // Some signers write the digest in hexadecimal.
    DataBuffer stored;
    // The length tells the two notations apart: a SHA-256 digest of 32 bytes is 64 hexadecimal
    // digits but 44 base64 characters. The bytes are compared, so the case of the digits does not
    // matter.
    if (ref.m_digestValue.getSize() == 2 * digest.getSize() && ref.m_digestValue.isHexidecimal() &&
        ref.m_digestValue.hexStringToBinary(stored) && stored.equals(digest)) {
        log.LogInfo("The stored digest is hexadecimal and matches.");
        m_refFailReason = kRefOk;
        return true;
    }
    // This is the one reason after which verifyReferenceDigest may try again with the other
    // attribute order.
    m_refFailReason = kRefDigestMismatch;
    return false;
}

bool ClsXmlDSig::verifyReferenceDigest(Located& sig, int index, bool& extDataMissing, ExtPtrArraySb& dirs,
                                       LogBase& log) {
    LogContextExitor ctx(log, "verifyReferenceDigest");
    extDataMissing = false;
    // Preset so that a return below that names no reason of its own still reports a failure
    // instead of the outcome of an earlier reference.
    m_refFailReason = kRefOther;
    log.LogDataLong("index", index);
    DSigPtr<ClsXml> refXml(sig.signedInfo->getNthChildWithTagUtf8("*:Reference", index, log));
    if (!refXml) {
        log.LogError("No Reference at index");
        m_refFailReason = kRefNoSuchReference;
        return false;
    }
    DSigReference ref;
    ref.parseReference(*refXml, log);
    // Checked before any data is read, so the hash identifier the verify methods use further on
    // cannot be -1.
    if (ref.getHashAlg() < 0) {
        log.LogError("Unsupported DigestMethod.");
        log.LogDataSb("digestMethod", ref.m_digestMethod);
        return false;
    }
    StringBuffer uri(ref.m_uri);
    uri.trim2();
    // An empty or omitted URI does not enter this branch; it goes on with an empty fragment, which
    // means the whole document.
    if (uri.getSize() && !uri.beginsWith("#")) {
        log.LogDataSb("externalUri", uri);
        return verifyExternalReference(sig, index, ref, extDataMissing, dirs, log);
    }
    StringBuffer fragment;
    if (uri.getSize() && !fragmentOf(uri, fragment)) {
        log.LogError("Unsupported XPointer.");
        log.LogDataSb("uri", uri);
        return false;
    }
    if (fragment.getSize()) log.LogDataSb("sameDocumentUri", fragment);
    // Only the XPointer forms keep comments in what they select.
    const bool keepComments = uri.beginsWith("#xpointer(");
    if (verifyInternalReference(sig, fragment.getString(), keepComments, ref, log)) return true;
    // Another attribute order can only change a digest that was computed, so other failures are
    // final. m_forceSortingBug fixes the order and leaves nothing to try.
    if (m_refFailReason != kRefDigestMismatch || m_forceSortingBug) return false;
    // A profile's guess that its signers sort attributes wrongly is dropped
    // when the reference verifies without it. The wrong sort itself is tried
    // only when asked for, and never for profiles whose signers sort
    // correctly.
    if (!m_dupSortingBug && (m_noSortingRetry || !log.m_uncommonOptions.containsSubstringNoCase(kRetrySortingBug)))
        return false;
    // When the flag was set, the second attempt always runs, with the flag off. When it was clear,
    // this line is reached only if the uncommon options contain XmlDsigRetrySortingBug and
    // m_noSortingRetry is not set.
    m_dupSortingBug = !m_dupSortingBug;
    log.LogInfo(m_dupSortingBug ? "Retry with duplication of common XML canonicalization attribute sorting bug..."
                                : "Retry without duplication of common XML canonicalization attribute sorting bug...");
    const bool ok = verifyInternalReference(sig, fragment.getString(), keepComments, ref, log);
    // After a success the flag stays flipped, so later checks on this object begin with the order
    // that worked. After a failure it returns to its earlier value.
    if (!ok) m_dupSortingBug = !m_dupSortingBug;
    return ok;
}

bool ClsXmlDSig::verifyInternalReference(Located& sig, const char* fragmentId, bool keepComments, DSigReference& ref,
                                         LogBase& log) {
    LogContextExitor ctx(log, "verifyInternalReference");
    // The located signature's offsets, in the text being transformed.
    StringBuffer work;
    unsigned base = 0;
    // A profile may sign only one element, and work then holds that element alone. The signature's
    // offset has to move with it: at 5200 in the document, with the part starting at 1200, it is
    // at 4000 in work.
    profileView(m_xmlText, sig.sigLoc, work, base, log);
    const unsigned sigLoc = sig.sigLoc - base;
    StringBuffer frag(fragmentId);
    if (base && frag.getSize() && countIdAttributes(m_xmlText, frag.getString()) > 1) {
        // The part signed on its own cannot show a copy elsewhere.
        log.LogError("More than one element carries the fragment Id.");
        m_refFailReason = kRefCanonFailed;
        return false;
    }
    // These flags record what the transforms did. After the loop they decide whether the signature
    // still has to be cut out and whether the implied canonicalization is still due.
    bool original = true;  // the text is still the document as loaded
    bool enveloped = false, canonicalized = false, base64 = false;
    if (ref.m_transforms.getSize()) {
        DSigPtr<ClsXml> transforms(ClsXml::createNewCls());
        if (!transforms || !transforms->loadXml(ref.m_transforms, false, log)) return false;
        const int n = transforms->get_NumChildren();
        for (int i = 0; i < n; ++i) {
            DSigPtr<ClsXml> t(transforms->getChild(i));
            if (!t) return false;
            StringBuffer alg;
            t->getAttrValue("Algorithm", alg);
            log.LogDataSb("transformAlgorithm", alg);
            bool ok;
            // The base64 transform only sets a flag in this loop, and the decoding happens when
            // the digest is computed. A transform after it would therefore work on text not yet
            // decoded.
            if (base64) {
                log.LogError("Only a digest may follow the base64 transform.");
                ok = false;
            } else if (alg.equals("http://www.w3.org/2000/09/xmldsig#enveloped-signature")) {
                // Only the located signature leaves: what follows it stays.
                if (!original) {
                    log.LogError("The enveloped-signature transform must come before any that edits the text.");
                    return false;
                }
                // sigLoc is an offset into the unedited text, which is why original was tested
                // first: after an earlier edit the same offset could point at other bytes, and the
                // cut would remove those.
                work.removeChunk(sigLoc, sig.sigLen);
                original = false;
                enveloped = ok = true;
            } else if (canonModeOf(alg.getString())) {
                // References written as "" or "#id" select no comments, so even an identifier that
                // asks for comments is reduced to the form without them.
                if (!keepComments) dropWithComments(alg);
                ok = transformCanonicalize(t.get(), work, alg.getString(), frag.getString(), log);
                if (!ok) {
                    m_refFailReason = kRefCanonFailed;
                    return false;
                }
                // The fragment is now the whole text.
                frag.clear();
                // From here on document offsets mean nothing in work, so the branches that cut at
                // sigLoc are closed to the transforms that follow.
                original = false;
                canonicalized = true;
            } else if (alg.equals("http://www.w3.org/TR/1999/REC-xpath-19991116") ||
                       alg.equals("http://www.w3.org/2002/06/xmldsig-filter2")) {
                StringBuffer xpath;
                DSigPtr<ClsXml> x(t->getChildWithTagUtf8("*:XPath"));
                if (x) x->getContentSb(xpath);
                StringBuffer enclosing;
                // The call fills enclosing, and the branch after this one relies on it. The name
                // "Signature" cuts the located signature by its known offset, and another name
                // cuts the element of that name around it. An expression of a different form, or
                // one that comes after an edit, is left to transformXPath.
                if (x && original && enclosingXPathName(xpath, enclosing) && enclosing.equals("Signature")) {
                    // Excludes the signature that holds the expression: the
                    // located one, as the enveloped transform does.
                    work.removeChunk(sigLoc, sig.sigLen);
                    enveloped = ok = true;
                } else if (x && original && enclosing.getSize()) {
                    // The element of that name around the signature goes.
                    ok = removeEnclosing(work, sigLoc, enclosing.getString(), log);
                    // Set only when an element was cut, since the later step for whole-document
                    // references must not remove the signature a second time.
                    enveloped = ok;
                } else {
                    ok = x && transformXPath(*t, work, alg.getString(), xpath.getString(), log);
                }
                original = false;
            } else if (alg.equals("http://www.w3.org/2000/09/xmldsig#base64")) {
                base64 = ok = true;
            } else {
                log.LogError("unrecognizedTransform");
                log.LogDataSb("algorithm", alg);
                ok = false;
            }
            // A transform that is refused or fails ends the check. Skipping it would digest other
            // bytes than the signer did.
            if (!ok) return false;
        }
    }
    // The cut needs the unedited text, because sigLoc is an offset into it. A reference with a
    // fragment is left alone, since it may select an element that does not contain the signature.
    if (!enveloped && !canonicalized && frag.getSize() == 0 && original) {
        // A whole-document reference cannot cover its own signature value;
        // signers that leave out the transform mean it.
        work.removeChunk(sigLoc, sig.sigLen);
    }
    // A digest needs bytes, and XML Signature implies inclusive canonicalization when the
    // transforms do not end in any. The fragment is still set at this point if no canonicalization
    // ran, so this call is also what selects the element of a "#id" reference without transforms.
    if (!canonicalized) {
        // Invoices of the ZATCA form digest their properties exclusively.
        const char* implied = m_zatca && ref.m_transforms.getSize() == 0
                                  ? "http://www.w3.org/2001/10/xml-exc-c14n#"
                                  : "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
        if (!transformCanonicalize(nullptr, work, implied, frag.getString(), log)) {
            m_refFailReason = kRefCanonFailed;
            return false;
        }
    }
    // Runs after the last canonicalization and before the three ways of hashing below, so each of
    // them sees the same edited text.
    postProcessTransformedXml(work, log);
    const int hashId = ref.getHashAlg();
    DataBuffer digest;
    // The transform covers the element's text content, so the canonical text is parsed again to
    // get it, and the digest is taken over the decoded bytes rather than the base64 characters.
    if (base64) {
        LogContextExitor b64ctx(log, "base64Transform");
        DSigPtr<ClsXml> node(ClsXml::createNewCls());
        StringBuffer content;
        if (!node || !node->loadXml(work, false, log)) return false;
        node->getContentSb(content);
        DataBuffer decoded;
        if (!ContentCoding::decodeBase64ToDb(content.getString(), content.getSize(), decoded)) {
            log.LogError("base64 decoding failed.  Maybe this was not actually base64?");
            return false;
        }
        log.LogDataLong("decodedSize", (int)decoded.getSize());
        _lvHash::doHash(decoded.getData2(), decoded.getSize(), hashId, digest);
    } else if (m_zatca && work.containsSubstring("SignedProperties")) {
        // The ZATCA form: the properties with their first DigestMethod
        // written as an empty-element tag, and the hexadecimal text of
        // that digest taken as the digest.
        work.replaceFirstOccurance("></ds:DigestMethod>", "/>", false);
        DataBuffer raw;
        _lvHash::doHash(work.getString(), work.getSize(), hashId, raw);
        StringBuffer hex;
        raw.toHexString(hex);
        hex.toLowerCase();
        // The digest now consists of characters: for SHA-256 it is 64 bytes of hexadecimal text
        // instead of 32 raw bytes. compareDigest encodes those 64 bytes, so the stored value is
        // expected to have 88 base64 characters.
        digest.append(hex.getString(), hex.getSize());
    } else {
        _lvHash::doHash(work.getString(), work.getSize(), hashId, digest);
    }
    return compareDigest(digest, ref, log);
}

// ---- External references ----

bool ClsXmlDSig::externalFile(const StringBuffer& uri, ExtPtrArraySb& dirs, XString& path, LogBase& log) {
    log.LogDataSb("externalRefFileName", uri);
    if (!safeRelativeUri(uri)) {
        log.LogError("Refusing an external URI that is not a plain relative path.");
        return false;
    }
    // The directories are tried in their listed order and the first acceptable path wins. One that
    // cannot be resolved, or whose file would lie outside it, is passed over and the next is
    // tried.
    for (int i = 0; i < dirs.getSize(); ++i) {
        XString dir, rel, joined, realDir, realFile;
        dir.appendUtf8(dirs.strAt(i));
        rel.appendUtf8(uri.getString());
        log.LogDataX("externalRefDir", dir);
        _lvFilePath::CombineDirAndFilepath(dir, rel, joined);
        // Links cannot lead out of the directory either.
        if (!_lvFilePath::getFullPathname_x(dir, realDir, &log) ||
            !_lvFilePath::getFullPathname_x(joined, realFile, &log))
            continue;
        const StringBuffer& dirText = realDir.getUtf8Sb();
        const StringBuffer& fileText = realFile.getUtf8Sb();
        // A common prefix alone is not enough: "/data/ref2/x" begins with "/data/ref", but the
        // character after the prefix is '2', not a separator, so it does not count as lying below
        // that directory. For "/data/ref/x" it is '/'.
        const char next = (char)fileText.charAt(dirText.getSize());
        const bool below = dirText.getSize() > 0 && fileText.beginsWith(dirText.getString()) &&
                           (next == '/' || next == '\\' || dirText.endsWith("/") || dirText.endsWith("\\")) &&
                           fileText.getSize() > dirText.getSize() + 1;
        if (!below) {
            log.LogError("The external file lies outside its directory.");
            continue;
        }
        log.LogDataX("usingFile", realFile);
        // Hands back the resolved path rather than the joined one, so the path opened later is the
        // one that was compared.
        path.copyFromX(realFile);
        return true;
    }
    return false;
}

bool ClsXmlDSig::verifyExternalReference(Located&, int index, DSigReference& ref, bool& extDataMissing,
                                         ExtPtrArraySb& dirs, LogBase& log) {
    // Looks up without creating: an empty entry made here would count as data supplied by the
    // application and keep the directories from being searched.
    DSigRefExternalData* ext = getExtRef(index, false, log);
    XString path;
    // Bytes in memory take precedence, and the path is used only when there are none.
    if (ext && ext->m_data.getSize() == 0) path.copyFromX(ext->m_path);
    StringBuffer uri(ref.m_uri);
    uri.trim2();
    if (!ext && dirs.getSize()) externalFile(uri, dirs, path, log);
    // Reached with no data when there is neither an entry nor a file found in the directories, or
    // when the entry has neither bytes nor a path.
    if ((!ext || ext->m_data.getSize() == 0) && path.isEmpty()) {
        log.LogError("No external data defined for this reference.");
        log.LogInfo(
            "Hint 1: Set the IgnoreExternalRefs property to verify without checking digests for external file "
            "references.");
        log.LogInfo(
            "Hint 2: Set the ExternalRefDirs property to specify a set of directories to look for the referenced "
            "file.");
        // Lets the caller tell data that was not supplied from a digest that does not match.
        extDataMissing = true;
        m_refFailReason = kRefNoExternalData;
        return false;
    }
    const int hashId = ref.getHashAlg();
    DataBuffer digest;
    // Without transforms the bytes are hashed exactly as they are, with no implied
    // canonicalization as for references into the document. A file is hashed through a data source
    // instead of being loaded whole.
    if (ref.m_transforms.getSize() == 0) {
        if (ext && ext->m_data.getSize()) {
            _lvHash::doHash(ext->m_data.getData2(), ext->m_data.getSize(), hashId, digest);
        } else {
            _lvFileDataSource src;
            if (!src.openDataSourceFile(path, log)) return false;
            if (!_lvHash::hashDataSource(src, hashId, nullptr, digest, nullptr, log)) {
                log.LogError("Failed to hash the external file data.");
                m_refFailReason = kRefNoExternalData;
                return false;
            }
        }
        return compareDigest(digest, ref, log);
    }
    // Transforms are applied to external data too: canonicalization of XML
    // and base64 decoding; anything else is refused, not skipped.
    DataBuffer bytes;
    if (ext && ext->m_data.getSize())
        bytes.append(ext->m_data);
    else if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &log))
        return false;
    DSigPtr<ClsXml> transforms(ClsXml::createNewCls());
    if (!transforms || !transforms->loadXml(ref.m_transforms, false, log)) return false;
    // Each transform reads bytes and puts its result back there, so the next one works on that
    // result and the digest covers what the last one leaves.
    for (int i = 0; i < transforms->get_NumChildren(); ++i) {
        DSigPtr<ClsXml> t(transforms->getChild(i));
        StringBuffer alg;
        if (t) t->getAttrValue("Algorithm", alg);
        log.LogDataSb("transformAlgorithm", alg);
        if (canonModeOf(alg.getString())) {
            StringBuffer text;
            text.appendN((const char*)bytes.getData2(), bytes.getSize());
            // The empty fragment selects the whole external document. The identifier is used as
            // written, so a form with comments keeps them here.
            if (!transformCanonicalize(t.get(), text, alg.getString(), "", log)) {
                m_refFailReason = kRefCanonFailed;
                return false;
            }
            bytes.clear();
            bytes.append(text.getString(), text.getSize());
        } else if (alg.equals("http://www.w3.org/2000/09/xmldsig#base64")) {
            DataBuffer decoded;
            // Leaves the reason at the kRefOther that verifyReferenceDigest preset, so this is not
            // reported as a digest mismatch.
            if (!ContentCoding::decodeBase64ToDb((const char*)bytes.getData2(), bytes.getSize(), decoded)) return false;
            bytes.clear();
            bytes.append(decoded);
        } else {
            log.LogError("Unsupported transform for an external reference.");
            log.LogDataSb("algorithm", alg);
            return false;
        }
    }
    _lvHash::doHash(bytes.getData2(), bytes.getSize(), hashId, digest);
    return compareDigest(digest, ref, log);
}

DSigRefExternalData* ClsXmlDSig::getExtRef(int index, bool create, LogBase& log) {
    // Both indexes are checked before either array is touched, since they come from the
    // application.
    if (index < 0 || index > kMaxRefIndex || m_selector < 0 || m_selector > kMaxSelector) {
        log.LogError("Reference index out of range.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    // The data is kept in two levels, first by selector and then by reference index: reference 0
    // of signature 1 is a different entry from reference 0 of signature 0. The selector must
    // therefore be set before the data is supplied and be the same when it is verified.
    DSigExternalData* sigData = static_cast<DSigExternalData*>(m_extData.elementAt(m_selector));
    if (!sigData) {
        if (!create) return nullptr;
        sigData = new (std::nothrow) DSigExternalData();
        // The array owns the new object only once it has been stored; until then it is deleted
        // here. Deleting null does nothing, so a failed allocation can share this branch.
        if (!sigData || !m_extData.setAt(m_selector, sigData)) {
            delete sigData;
            return nullptr;
        }
    }
    DSigRefExternalData* r = static_cast<DSigRefExternalData*>(sigData->m_refs.elementAt(index));
    if (!r && create) {
        r = new (std::nothrow) DSigRefExternalData();
        if (r && !sigData->m_refs.setAt(index, r)) {
            delete r;
            r = nullptr;
        }
    }
    // Null stands for an entry that does not exist when create is false, and for a failed
    // allocation or store when it is true.
    return r;
}

// ---- Public members ----

bool ClsXmlDSig::VerifyReferenceDigest(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyReferenceDigest");
    m_log.LogDataSb("uncommonOptions", m_log.m_uncommonOptions);
    // Comes before the check because verifyInternalReference reads m_zatca to choose the implied
    // canonicalization and the form of the digest.
    checkSetZatca(m_log);
    Located sig;
    if (!locateSelected(sig, m_log)) {
        // verifyReferenceDigest, which normally sets the reason, is not reached on this path, so
        // without this line the reason of an earlier call would remain.
        m_refFailReason = kRefOther;
        return false;
    }
    ExtPtrArraySb dirs;
    dirs.setOwnsObjects(true);
    splitRefDirs(dirs, m_log);
    bool extMissing = false;
    // extMissing is not passed on; the same information stays in m_refFailReason as
    // kRefNoExternalData.
    const bool ok = verifyReferenceDigest(sig, index, extMissing, dirs, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlDSig::ReferenceUri(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReferenceUri");
    out.clear();
    ClsXml* sig = selectedSignature();
    DSigPtr<ClsXml> ref(sig ? getReference(*sig, index, m_log) : nullptr);
    // False means there is no signature or no such reference. A reference that omits its URI gives
    // true with out left empty.
    if (!ref) return false;
    StringBuffer uri;
    ref->getAttrValue("URI", uri);
    out.appendUtf8(uri.getString());
    return true;
}

bool ClsXmlDSig::IsReferenceExternal(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsReferenceExternal");
    ClsXml* sig = selectedSignature();
    DSigPtr<ClsXml> ref(sig ? getReference(*sig, index, m_log) : nullptr);
    if (!ref) return false;
    StringBuffer uri;
    ref->getAttrValue("URI", uri);
    uri.trim2();
    // The same test on the trimmed URI as in verifyReferenceDigest, so the answer agrees with the
    // path the verification takes. False is also the answer for an index without a reference.
    return uri.getSize() > 0 && !uri.beginsWith("#");
}

bool ClsXmlDSig::SetRefDataFile(int index, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRefDataFile");
    DSigRefExternalData* r = getExtRef(index, true, m_log);
    if (r) {
        // The file is not opened until the reference is verified. Bytes from an earlier call have
        // to be cleared, because verifyExternalReference would prefer them to the path.
        r->m_path.copyFromX(path);
        r->m_data.clear();
    }
    logSuccessFailure(r != nullptr);
    return r != nullptr;
}

bool ClsXmlDSig::SetRefDataBd(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRefDataBd");
    if (!checkClsArg(&bd, m_log)) return false;
    DSigRefExternalData* r = getExtRef(index, true, m_log);
    if (r) {
        // Holds the other object's lock while its bytes are read, so another thread cannot change
        // them halfway.
        CritSecExitor other(&bd);
        // A path from an earlier call must go, or an empty bd would make the verification read
        // that file instead.
        r->m_path.clear();
        r->m_data.clear();
        r->m_data.append(bd.m_data);
    }
    logSuccessFailure(r != nullptr);
    return r != nullptr;
}

bool ClsXmlDSig::SetRefDataSb(int index, ClsStringBuilder& sb, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRefDataSb");
    if (!checkClsArg(&sb, m_log)) return false;
    DSigRefExternalData* r = getExtRef(index, true, m_log);
    bool ok = r != nullptr;
    if (r) {
        CritSecExitor other(&sb);
        r->m_path.clear();
        // The digest is over bytes, so charset has to be the encoding the signer used: "é" is one
        // byte in iso-8859-1 and two in utf-8, which gives different digests.
        ok = ClsBase::xstringToDb(charset.getUtf8(), sb.m_str, r->m_data, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsXmlDSig::get_ExternalRefDirs(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_externalRefDirs);
}

void ClsXmlDSig::put_ExternalRefDirs(XString& dirs) {
    CritSecExitor cs(this);
    // The value is a list separated by semicolons. It is only stored here and split at
    // verification, so a change takes effect with the next check.
    m_externalRefDirs.copyFromX(dirs);
}

// ---- Canonicalization on request ----

bool ClsXmlDSig::CanonicalizeXml(XString& xml, XString& canonName, bool withComments, XString& out) {
    // One empty string serves as both the fragment and the prefix list, which selects the whole
    // document and adds no inclusive prefixes.
    XString none;
    return CanonicalizeFragment(xml, none, canonName, none, withComments, out);
}

bool ClsXmlDSig::CanonicalizeFragment(XString& xml, XString& fragmentId, XString& canonName, XString& prefixList,
                                      bool withComments, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, fragmentId.isEmpty() ? "CanonicalizeXml" : "CanonicalizeFragment");
    out.clear();
    StringBuffer name(canonName.getUtf8());
    name.trim2();
    name.toLowerCase();
    XmlCanon canon;
    // The name was trimmed and lowercased, so " EXCL_C14N " also selects the exclusive form. Every
    // other name gives the inclusive one.
    canon.m_mode = name.equals("excl_c14n") ? XML_CANON_EXCL_C14N : XML_CANON_C14N;
    canon.m_withComments = withComments;
    // A prefix list has a meaning only in exclusive canonicalization, where it names the prefixes
    // to be treated by the inclusive rules, so it is ignored in the other mode.
    if (canon.m_mode == XML_CANON_EXCL_C14N) canon.setInclusivePrefixes(prefixList.getUtf8());
    StringBuffer result;
    const bool ok = canon.xmlCanonicalize(xml.getUtf8Sb(), fragmentId.getUtf8(), 0, result, m_log);
    // out was cleared at the start and is filled only here, so after a failure it is empty and
    // holds no partial result.
    if (ok) out.appendUtf8N(result.getString(), result.getSize());
    logSuccessFailure(ok);
    return ok;
}
