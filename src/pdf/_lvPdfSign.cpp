// Signature creation: the signature dictionary with its two placeholders,
// the catalog, /Info and field changes staged as pending objects, the file
// written once, and the detached CMS over the bytes outside /Contents
// written into the room reserved for it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/LumvekUuid.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"
#include "pdf/_lvPdfStaged.h"
#include "pdf/_lvPdfXrefSection.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "platform/lvDataSource.h"
#include "platform/lvDateParser.h"
#include "platform/lvMemoryDataSource.h"
#include "x509/CertPool.h"

namespace {

// Produces a signed copy of the loaded document by staging new objects, writing the file with
// random placeholders in the signature dictionary, and then patching that buffer in place. signPdf
// drives the steps: measureSignatureRoom settles the reserve, reserveSigContents builds the
// placeholders from it, and after the write fillByteRange finds them and writeSignatureContents
// signs around them. The order is fixed, because the reserve decides offsets that are themselves
// signed, and the /ByteRange text lies inside the signed bytes. The trial and the final signature
// share doSigning, the options object and the cades settings, so whatever the trial changes is put
// back.
constexpr uint32_t kMarkerLen = 36;
// Two brackets, 13 blanks and 48 digits (6 x 4 + 8 x 3) make 63. The final "[0 a b c]" needs at
// most 36 characters even with three ten-digit numbers, so it fits over the placeholder.
constexpr uint32_t kByteRangeLen = 63;
// Bytes added to a trial signature's size: the two markers, and room for
// a time-stamp token the trial did not ask for.
constexpr uint32_t kTrialMargin = 72;
// Counted in CMS bytes like the reserve itself, so it takes 14800 hex digits in the file.
constexpr uint32_t kTimestampMargin = 7400;

// Two byte ranges of one buffer read as one source: the signed bytes are
// hashed where they lie, never copied.
class ByteRangeSource : public _lvDataSource {
public:
    // Keeps the pointers alone, so both buffers must stay in place and unchanged in size until the
    // reading is done.
    ByteRangeSource(const unsigned char* first, uint32_t firstLen, const unsigned char* second, uint32_t secondLen)
        : m_parts{{first, firstLen}, {second, secondLen}} {}

    // One call can run over the seam between the parts. With parts of 10 and 5 bytes and maxBytes
    // 12, the first call copies 10 + 2 bytes, and the next copies the last 3 and reports the end.
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&, unsigned,
                     LogBase&) override {
        numRead = 0;
        while (numRead < maxBytes && m_part < 2) {
            const Part& part = m_parts[m_part];
            const uint32_t left = part.len - m_pos;
            const uint32_t n = left < maxBytes - numRead ? left : maxBytes - numRead;
            memcpy(into + numRead, part.data + m_pos, n);
            numRead += n;
            m_pos += n;
            // An empty part also ends here: nothing is copied, m_pos equals its length of 0, and
            // the loop moves on instead of spinning.
            if (m_pos == part.len) {
                ++m_part;
                m_pos = 0;
            }
        }
        // The end is reported together with the last bytes, so a reader needs no extra empty read
        // to learn of it.
        endOfStream = _endOfStream();
        return true;
    }
    bool _endOfStream() override { return m_part >= 2; }
    void _rewindDataSource() override { m_part = m_pos = 0; }

private:
    struct Part {
        const unsigned char* data;
        uint32_t len;
    };
    Part m_parts[2];
    // Index of the part being read; 2 means both are used up.
    uint32_t m_part = 0;
    // Offset within the current part, set back to 0 whenever m_part advances.
    uint32_t m_pos = 0;
};

// The options as the CMS signer's signed-attribute text, with
// "contentType" and "messageDigest" on unless the caller said otherwise;
// the caller's object is left as it was.
void emitSigningAttributes(ClsJsonObject& options, _clsCades& cades, LogBase& log) {
    LogNull quiet(log);
    // Presence is tested, not the value, so a caller's explicit 0 is kept. The two flags also
    // remember which members to delete again once the text has been emitted.
    const bool addContentType = !options.hasMember("contentType", quiet);
    const bool addDigest = !options.hasMember("messageDigest", quiet);
    if (addContentType) options.updateInt("contentType", 1, quiet);
    if (addDigest) options.updateInt("messageDigest", 1, quiet);
    StringBuffer json;
    options.emitToSb(json, quiet);
    cades.put_SigningAttributes(json.getString());
    if (addContentType) options.deleteMember("contentType", quiet);
    if (addDigest) options.deleteMember("messageDigest", quiet);
}

// Reads one option as trimmed text. A missing option and one of blanks look the same: the result
// is false and out is empty, which callers use to try another spelling or fall back to a default.
bool optionText(ClsJsonObject& options, const char* member, StringBuffer& out, LogBase& log) {
    LogNull quiet(log);
    out.clear();
    options.sbOfPathUtf8(member, out, quiet);
    out.trim2();
    return out.getSize() != 0;
}

// A name option: a leading "/" added when missing.
void nameOption(StringBuffer& value) {
    // "Adobe.PPKLite" becomes "/Adobe.PPKLite"; an empty value stays empty so that the caller's
    // default still applies.
    if (value.getSize() && value.getString()[0] != '/') value.prepend("/");
}

// A marker in the form of a lower-case GUID, fresh for every signature, so
// no content of the document can be taken for a placeholder.
bool newMarker(StringBuffer& out) {
    out.clear();
    if (!LumvekUuid::appendUuid(out)) return false;
    out.toLowerCase();
    // The length is checked because the filler count in reserveSigContents and the offsets in
    // fillByteRange are computed from kMarkerLen, not from the text itself.
    return out.getSize() == kMarkerLen;
}

// A "[...]" text of fourteen random integers, exactly 63 characters long:
// six of four digits and eight of three.
bool newByteRangePlaceholder(StringBuffer& out) {
    DataBuffer random;
    // One random byte for each digit: 6 x 4 + 8 x 3 = 48.
    if (!LumvekRand::randomBytes(48, random)) return false;
    out.clear();
    out.appendChar('[');
    uint32_t r = 0;
    for (int i = 0; i < 14; ++i) {
        if (i) out.appendChar(' ');
        const int digits = i < 6 ? 4 : 3;
        // The digits run from 1 to 9, so no number starts with a zero. A random byte of 250 gives
        // 250 % 9 = 7 and so the digit 8.
        for (int d = 0; d < digits; ++d) out.appendChar(char('1' + random.getData2()[r++] % 9));
    }
    out.appendChar(']');
    return out.getSize() == kByteRangeLen;
}

// Appends to out. Each character becomes two digits, so a 36-character marker fills 72 digits of
// /Contents, the room of 36 CMS bytes.
void hexOf(const StringBuffer& text, StringBuffer& out) {
    DataBuffer::encodeDB2("hexlower", reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

}  // namespace

// Gives a PDF name with its slash, chosen at compile time, which sigPropBuild places inside the
// /OS array.
void _lvPdf::appendSigPropBuildOS(StringBuffer& out) {
#ifdef _WIN32
    out.append("/Win");
#else
    out.append("/Linux");
#endif
}

// Leaves the dictionary as it was when there is no object, no loaded dictionary, or no token for
// the text; the caller is not told. The dictionary must have been loaded beforehand, since nothing
// here loads it.
void _lvPdf::setDictStringEntry(_lvPdfIndirectObj3* obj, const char* key, const char* utf8, LogBase& log) {
    StringBuffer token;
    if (!obj || !obj->m_dict || !_lvPdfIndirectObj::appendTextStringToken(utf8, token, log)) return;
    obj->m_dict->addOrUpdateKeyValueStr(key, token.getString());
}

// A missing or blank option adds no entry, so no empty /Reason or /Location gets into the
// signature dictionary.
void _lvPdf::checkSetOptionalSigDictEntry(_lvPdfIndirectObj3* obj, const char* key, ClsJsonObject& options,
                                          const char* member, LogBase& log) {
    StringBuffer value;
    if (optionText(options, member, value, log)) setDictStringEntry(obj, key, value.getString(), log);
}

// Signs whatever the source delivers, be it the trial bytes or the two ranges of the written file.
// It also sets flags in cades that outlast the call, and cms is emptied first, so a refused option
// leaves no old signature in it.
bool _lvPdf::doSigning(ClsJsonObject& options, _lvDataSource& data, ExtPtrArray& signingCerts, _clsCades& cades,
                       SystemCerts& pool, DataBuffer& cms, LogBase& log) {
    LogContextExitor ctx(log, "doSigning");
    cms.clear();
    LogNull quiet(log);
    // Both the chain and the root certificate are embedded unless the options say otherwise, which
    // is why presence is tested before the value.
    const bool embedChain = options.hasMember("embedCertChain", quiet) ? options.boolOf("embedCertChain", quiet) : true;
    bool includeRoot = options.hasMember("includeRootCert", quiet) ? options.boolOf("includeRootCert", quiet) : true;
    // This profile leaves the root out even when includeRootCert asks for it, and keeps
    // m_onlyImmediateIssuer as the caller set it.
    if (cades.m_portugalCardProfile)
        includeRoot = false;
    else
        cades.m_onlyImmediateIssuer = options.boolOf("onlyImmediateIssuer", quiet);
    // Without this option the value already in cades stands.
    if (options.hasMember("signingCertAddedLast", quiet))
        cades.m_addSigningCertsLast = options.boolOf("signingCertAddedLast", quiet);
    cades.m_pdfSigning = true;
    StringBuffer text;
    optionText(options, "signingAlgorithm", text, log);
    // A case-blind substring test: "RSASSA-PSS" and "pss" both select PSS, while a missing or
    // different name does not.
    const bool pss = text.containsSubstringNoCase("pss");
    int hashAlg = _lvHash::kSha256;
    // No hashAlgorithm means SHA-256, but a name that is not recognized fails rather than quietly
    // signing with the default.
    if (optionText(options, "hashAlgorithm", text, log)) {
        hashAlg = _lvHash::hashId(text.getString());
        if (hashAlg == _lvHash::kUnknownHash) {
            log.LogError("Unknown hashAlgorithm.");
            log.LogDataSb("hashAlgorithm", text);
            return false;
        }
    }
    DataBuffer noDigest;
    if (!Pkcs7::createPkcs7Signature(data, noDigest, true, pss, hashAlg, embedChain, includeRoot, cades, signingCerts,
                                     pool, nullptr, cms, log)) {
        log.LogError("Failed to do PDF signature.");
        return false;
    }
    return true;
}

// The result in out may be used only when this returns true; the buffer is filled before the
// signature is made, so a late failure can leave placeholders in it.
bool _lvPdf::signPdf(ClsJsonObject& options, _lvPdfPage* page, ExtPtrArray& signingCerts, _clsCades& cades,
                     SystemCerts* pool, DataBuffer& out, LogBase& log, ProgressEvent* progress) {
    LogContextExitor ctx(log, "signPdf");
    LogNull quiet(log);
    out.clear();
    if (!pool) {
        log.LogError("No certificate pool.");
        return false;
    }
    if (!checkCanWrite(log)) return false;
    StagedObjects staged(*this);

    // The signer reads the attributes from this text, not from the options object, so it must be
    // set before the trial signature is measured.
    emitSigningAttributes(options, cades, log);
    const bool timestamp = options.boolOf("timestampToken.enabled", quiet);
    const bool docMdp = options.boolOf("docMDP.add", quiet);
    int permissions = 2;
    if (docMdp && !readDocMdpPermissions(options, permissions, log)) return false;

    _lvPdfDict root;
    if (!getTrailerDictionary("/Root", root, log)) {
        log.LogInfo("No /Root");
        return false;
    }
    if (!options.boolOf("noUpdateMetaData", quiet) && !signPdf_updateMetadata(root, log)) return false;

    const bool ltv = options.boolOf("ltvOcsp", quiet);
    log.LogDataBool("ltvOcsp", ltv);

    // Set when the catalog is already among the pending objects, for instance through an earlier
    // step; it decides below whether the copy still has to be added.
    bool rootPending = false;
    _lvPdfObjHolder catalogHolder(catalogCopy(rootPending, log));
    if (!catalogHolder) return false;
    _lvPdfIndirectObj3* catalog = static_cast<_lvPdfIndirectObj3*>(catalogHolder.get());
    if (!options.boolOf("noDss", quiet) && !log.m_uncommonOptions.containsSubstring("NO_ADD_DSS") &&
        !stageDss(ltv, log.m_uncommonOptions.containsSubstring("ADD_DSS_FOR_NEW_SIG"), signingCerts, cades, pool, root,
                  *catalog, log, progress))
        return false;
    stampCatalogVersion(*catalog, log);

    // A new, empty dictionary. The holder owns it through the early returns below, until release
    // hands it to the pending updates.
    _lvPdfObjHolder sigHolder(newPdfDataObject(kPdfDict, "<<>>", 4, log));
    _lvPdfIndirectObj3* sig = static_cast<_lvPdfIndirectObj3*>(sigHolder.get());
    if (!sig) return pdfParseError(14740, log);

    // The first certificate of the list is the signer: it supplies the name, the issuer and the
    // token check. The rest of the list goes to the CMS signer unexamined here.
    Certificate* signer = CertificateHolder::getNthCert(signingCerts, 0);
    if (!signer) {
        log.LogError("No signing certificates for PDF signature.");
        return false;
    }
    XString signerName, issuerCn;
    signer->getEmailAddress(signerName, quiet);
    // The e-mail address is preferred and the CN is the fallback. If both are empty,
    // setSigDictEntries leaves /Name out.
    if (signerName.isEmpty()) {
        log.LogInfo("No RFC822 name, getting CN...");
        signer->getSubjectPart("CN", signerName, quiet);
    }
    log.LogDataX("signerCertName", signerName);
    signer->getIssuerPart("CN", issuerCn, quiet);

    SigPlaceholders holders;
    if (!measureSignatureRoom(options, signingCerts, cades, *pool, *signer, issuerCn, ltv, timestamp, holders.reserve,
                              log))
        return false;
    // Must come before setSigDictEntries, which uses the dictionary loaded here without checking
    // it, and which would otherwise put entries ahead of the two placeholders.
    if (!reserveSigContents(*sig, holders, log)) return false;
    setSigDictEntries(options, *sig, cades, signerName, log);
    StringBuffer sigRef;
    sig->appendMyRef(sigRef);
    setCatalogSigEntries(options, *catalog, *sig, sigRef, docMdp, permissions, log);
    // Kept for the error log of fillByteRange, since the object is handed over on the next line.
    const uint32_t sigObjNum = sig->m_objNum;
    addPdfObjectToUpdates(sigHolder.release());

    if (page && !addVisualSignature(options, *page, *catalog, sigRef, *signer, log)) return pdfParseError(14644, log);
    // The catalog is handed over after the DSS, version, signature and visual steps have had their
    // turn at it. One that was already pending is not added a second time.
    if (!rootPending) addPdfObjectToUpdates(catalogHolder.release());
    // Runs after setSigDictEntries, which sets m_signingTime, so that /ModDate and the signature's
    // /M carry the same time.
    if (!log.m_uncommonOptions.containsSubstring("NoUpdatePdfInfo") && !updateInfoForSignature(options, log))
        return false;

    // The first signature too is an update appended to the file as loaded,
    // so that every byte the file had stays where it was.
    const uint32_t count = uint32_t(m_pendingUpdates.getSize()) + (m_newestXrefKind == 2 ? 1 : 0);
    // Sized from the pending list, so no object may be staged after the count: three pending
    // objects need 3 entries, or 4 when m_newestXrefKind is 2.
    std::vector<_lvXrefRewriteEntry> entries(count);
    if (!writeOriginalWithUpdates(out, entries.data(), count, log)) {
        log.LogError("Failed to write PDF with updates");
        return false;
    }
    uint32_t lt = 0, end = 0;
    // /ByteRange must be final before the signing below, because its text lies in the first signed
    // range. The patch keeps the buffer's length, so lt and end stay valid.
    if (!fillByteRange(holders, sigObjNum, out, lt, end, log)) return false;
    return writeSignatureContents(options, signingCerts, cades, *pool, holders.reserve, lt, end, out, log);
}

bool _lvPdf::readDocMdpPermissions(ClsJsonObject& options, int& permissions, LogBase& log) {
    LogNull quiet(log);
    // A 0 counts as not given and becomes 2; 3 is kept, and 4 is refused with the value logged.
    permissions = options.intOf("docMDP.accessPermissions", quiet);
    if (permissions == 0) permissions = 2;
    if (permissions < 1 || permissions > 3) {
        log.LogError("docMDP.accessPermissions must be 1, 2 or 3.");
        log.LogDataLong("accessPermissions", permissions);
        return false;
    }
    return true;
}

bool _lvPdf::measureSignatureRoom(ClsJsonObject& options, ExtPtrArray& signingCerts, _clsCades& cades,
                                  SystemCerts& pool, Certificate& signer, XString& issuerCn, bool ltv, bool timestamp,
                                  uint32_t& reserve, LogBase& log) {
    LogNull quiet(log);
    // The room for the CMS: what the application set, or a trial signature
    // measured with a margin for what the trial leaves out.
    if (m_sigAllocateSizeSet || log.m_uncommonOptions.containsSubstringNoCase("NoDummySig") ||
        issuerCn.containsSubstringUtf8("Assinatura Digital Qualificada do Cart") || ltv || signer.tokenSession()) {
        // No trial is made in these cases, so a key held on a token is not used for an extra
        // signature. The configured size and extra are simply added up.
        log.LogDataUint32("sigAllocateSize", m_sigAllocateSize);
        log.LogDataUint32("sigAllocateOcspExtra", m_sigAllocateExtra);
        reserve = m_sigAllocateSize + m_sigAllocateExtra;
        return true;
    }
    // The trial is made without a time-stamp token. Changing the option is not enough: the
    // attribute text in cades has to be emitted again for it to take effect.
    if (timestamp) {
        options.updateBool("timestampToken.enabled", false, quiet);
        emitSigningAttributes(options, cades, log);
    }
    // The content and length hardly matter, since a detached CMS carries a digest of the data and
    // not the data itself.
    static const char kTrialData[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    _lvMemoryDataSource trialData;
    trialData.initializeMemSource(kTrialData, 32);
    DataBuffer trial;
    bool ok;
    // Without verbose logging the details of the trial are dropped, so a reader of the log does
    // not take them for the real signature.
    if (log.m_verboseLogging) {
        ok = doSigning(options, trialData, signingCerts, cades, pool, trial, log);
    } else {
        LogNull trialLog(log);
        ok = doSigning(options, trialData, signingCerts, cades, pool, trial, trialLog);
    }
    // Put back before ok is looked at, so a failed trial also leaves the options and the attribute
    // text with the time stamp on.
    if (timestamp) {
        options.updateBool("timestampToken.enabled", true, quiet);
        emitSigningAttributes(options, cades, log);
    }
    if (!ok) {
        log.LogError("Signing (d) failed.");
        return false;
    }
    log.LogDataUint32("dummySigSize", trial.getSize());
    // Counted in CMS bytes, half the number of hex digits. A trial of 2000 bytes with a time stamp
    // gives 2000 + 72 + 7400 = 9472, or 18944 digits in the file.
    reserve = trial.getSize() + kTrialMargin + (timestamp ? kTimestampMargin : 0);
    return true;
}

bool _lvPdf::reserveSigContents(_lvPdfIndirectObj3& sig, SigPlaceholders& holders, LogBase& log) {
    if (!newMarker(holders.opening) || !newMarker(holders.closing) || !newByteRangePlaceholder(holders.range)) {
        log.LogError("No random bytes for the signature placeholders.");
        return false;
    }
    StringBuffer contents("<");
    hexOf(holders.opening, contents);
    // "30" is one filler byte in hex. With a reserve of 1000, 72 digits of marker, 928 fillers
    // (1856 digits) and 72 more digits make exactly 2000 between the brackets.
    for (uint32_t i = 0; i < holders.reserve - 2 * kMarkerLen; ++i) contents.append("30");
    hexOf(holders.closing, contents);
    contents.appendChar('>');
    if (!sig.checkCacheDict(*this, log) || !sig.m_dict) return pdfParseError(62840, log);
    // The writer puts no blank before "[" or "<", so the two values stand
    // right after their keys in the written file.
    sig.m_dict->addOrUpdateKeyValueStr("/ByteRange", holders.range.getString());
    // Has to follow /ByteRange directly, because fillByteRange expects the range text to end at
    // the very byte where /Contents begins.
    sig.m_dict->addOrUpdateKeyValueStr("/Contents", contents.getString());
    return true;
}

// Besides the entries, this sets m_signingTime and may turn on flags in cades, so it has to run
// before the final doSigning and before updateInfoForSignature.
void _lvPdf::setSigDictEntries(ClsJsonObject& options, _lvPdfIndirectObj3& sig, _clsCades& cades, XString& signerName,
                               LogBase& log) {
    LogNull quiet(log);
    StringBuffer value;
    // The profile can switch the flag on but never off; a flag the caller has set skips the test.
    if (!cades.m_icpBrasil && optionText(options, "policyId.profile", value, log) &&
        value.beginsWithIgnoreCase("PA_PAdES_AD_")) {
        log.LogInfo("Setting icpBrasil flag because of policyId.profile");
        log.LogDataSb("policyId.profile", value);
        cades.m_icpBrasil = true;
    }
    // "filter" wins over "Filter". When both are blank, the icpBrasil flag selects /PBAD_PAdES,
    // and without it /Adobe.PPKLite is written.
    if (!optionText(options, "filter", value, log)) optionText(options, "Filter", value, log);
    if (!value.getSize() && cades.m_icpBrasil) value.append("/PBAD_PAdES");
    nameOption(value);
    sig.m_dict->addOrUpdateKeyValueStr("/Filter", value.getSize() ? value.getString() : "/Adobe.PPKLite");
    checkSetOptionalSigDictEntry(&sig, "/Reason", options, "reason", log);
    checkSetOptionalSigDictEntry(&sig, "/Location", options, "location", log);
    checkSetOptionalSigDictEntry(&sig, "/ContactInfo", options, "contactInfo", log);

    // The clock is read once here, and /M, the build dates in /Prop_Build and /ModDate are derived
    // from this one value.
    m_signingTime.getCurrentLocal();
    if (!log.m_uncommonOptions.containsSubstring("NO_SIGDICT_M")) {
        StringBuffer date;
        _lvDateParser::generatePdfMDate(m_signingTime, date);
        setDictStringEntry(&sig, "/M", date.getString(), log);
    }
    if (!signerName.isEmpty()) setDictStringEntry(&sig, "/Name", signerName.getUtf8(), log);

    // Three spellings are tried in turn and the first that is not blank is used.
    if (!optionText(options, "subFilter", value, log) && !optionText(options, "subfilter", value, log))
        optionText(options, "SubFilter", value, log);
    nameOption(value);
    // PDF names are case-sensitive, so "etsi.cades.detached" is rewritten to the exact spelling.
    // The same choice switches the CMS signer to CAdES; other names pass through as given.
    if (value.equalsIgnoreCase("/ETSI.CAdES.detached")) {
        value.setString("/ETSI.CAdES.detached");
        cades.m_cadesEnabled = true;
    }
    sig.m_dict->addOrUpdateKeyValueStr("/SubFilter", value.getSize() ? value.getString() : "/adbe.pkcs7.detached");
    sig.m_dict->addOrUpdateKeyValueStr("/Type", "/Sig");
    if (!options.boolOf("noPropBuild", quiet)) {
        StringBuffer build;
        sigPropBuild(build);
        sig.m_dict->addOrUpdateKeyValueStr("/Prop_Build", build.getString());
    }
}

void _lvPdf::sigPropBuild(StringBuffer& build) {
    StringBuffer buildDate, version(m_versionText);
    _lvDateParser::generatePdfPropBuildDate(m_signingTime, buildDate);
    // /R takes a number, so the dots go: a version text of "1.2.3" gives /R 123, while /REx keeps
    // "(1.2.3)".
    version.removeCharOccurances('.');
    // The value is assembled as raw PDF text, with #20 standing for a blank inside a name. The
    // last append closes both /PubSec and the outer dictionary.
    build.append("<</App<</Name/Lumvek#20PDF#20Lib/OS[");
    appendSigPropBuildOS(build);
    build.append("]/R ");
    build.append(version);
    build.append("/REx(");
    build.append(m_versionText);
    build.append(")/TrustedMode true>>/Filter<</Date(");
    build.append(buildDate);
    build.append(")/Name/Adobe.PPKLite/R 131104/V 2>>/PubSec<</Date(");
    build.append(buildDate);
    build.append(")/NonEFontNoWarn true/R 131105>>>>");
}

void _lvPdf::setCatalogSigEntries(ClsJsonObject& options, _lvPdfIndirectObj3& catalog, _lvPdfIndirectObj3& sig,
                                  const StringBuffer& sigRef, bool docMdp, int permissions, LogBase& log) {
    StringBuffer value;
    if (optionText(options, "legalAttestation", value, log)) {
        // Kept as a text string: the attestation may be in any script.
        StringBuffer token, legal("<</Attestation");
        // When the text cannot be turned into a token, /Legal is left out and signing goes on.
        if (_lvPdfIndirectObj::appendTextStringToken(value.getString(), token, log)) {
            legal.append(token);
            legal.append(">>");
            catalog.m_dict->addOrUpdateKeyValueStr("/Legal", legal.getString());
        }
    }
    if (!docMdp) return;
    // The signature is still made, but as an ordinary one: neither /Reference nor /Perms is
    // written, and the requested permissions have no effect.
    if (catalog.m_dict->hasDictKey("/Perms")) {
        log.LogInfo("This PDF already has /Perms. Will not modify or add a DocMDP.");
        return;
    }
    char reference[160];
    // The permissions are a single digit here, 1 to 3, so the text stays below 100 characters and
    // fits the buffer.
    snprintf(reference, sizeof reference,
             "[<</TransformMethod/DocMDP/TransformParams<</P %d/Type/TransformParams/V/1.2>>/Type/SigRef>>]",
             permissions);
    // The two entries belong together: /Reference in the signature states the permissions, and
    // /Perms in the catalog points to that signature.
    sig.m_dict->addOrUpdateKeyValueStr("/Reference", reference);
    StringBuffer perms("<</DocMDP ");
    perms.append(sigRef);
    perms.append(">>");
    catalog.m_dict->addOrUpdateKeyValueStr("/Perms", perms.getString());
}

bool _lvPdf::updateInfoForSignature(ClsJsonObject& options, LogBase& log) {
    LogNull quiet(log);
    _lvPdfObjHolder info(getTrailerIndirectObject("/Info", quiet));
    // A missing or unusable /Info does not stop the signing, hence true. Failing to get an
    // editable copy of an existing one does.
    if (!info) {
        log.LogError("No /Info found in trailer.");
        return true;
    }
    if (info->m_kind != kPdfDict) {
        log.LogError("/Info is not a dictionary.");
        return true;
    }
    bool infoPending = false;
    // If an earlier step has already staged /Info, that pending copy is taken further and not
    // added again at the end.
    _lvPdfObjHolder copy(pendingOrNewCopy(*info.get(), infoPending, log));
    _lvPdfIndirectObj3* infoCopy = static_cast<_lvPdfIndirectObj3*>(copy.get());
    if (!infoCopy || !infoCopy->checkCacheDict(*this, log) || !infoCopy->m_dict) return pdfParseError(17662, log);
    StringBuffer date;
    _lvDateParser::generatePdfMDate(m_signingTime, date);
    setDictStringEntry(infoCopy, "/ModDate", date.getString(), log);
    ClsJsonObject* members = options.objectOf("info", quiet);
    for (int i = 0; members && i < members->get_Size(); ++i) {
        StringBuffer name, text;
        if (!members->nameValueAtUtf8(i, name, text)) continue;
        name.trim2();
        text.trim2();
        // /ModDate was set above from the signing time, so members named ModDate or CreationDate
        // are passed over along with nameless ones.
        if (!name.getSize() || name.equals("ModDate") || name.equals("CreationDate")) continue;
        StringBuffer key;
        DataBuffer nameBytes;
        nameBytes.append(name.getString(), name.getSize());
        if (name.getString()[0] != '/') key.appendChar('/');
        // The key is a PDF name: delimiters and blanks take #xx.
        StringBuffer encoded;
        _lvPdfIndirectObj::encodePdfName(nameBytes.getData2(), nameBytes.getSize(), encoded);
        key.append(encoded);
        setDictStringEntry(infoCopy, key.getString(), text.getString(), log);
    }
    // objectOf handed out a reference that has to be given back; it is null when the options have
    // no "info" object.
    if (members) members->decRefCount();
    if (!infoPending) addPdfObjectToUpdates(copy.release());
    return true;
}

bool _lvPdf::fillByteRange(const SigPlaceholders& holders, uint32_t sigObjNum, DataBuffer& out, uint32_t& lt,
                           uint32_t& end, LogBase& log) {
    // The placeholders: the opening pattern is random, so its only
    // occurrence is in the new signature dictionary; the /ByteRange
    // placeholder stands right before it and the closing marker exactly
    // 2 * reserve digits after the "<".
    StringBuffer pattern("/Contents<");
    hexOf(holders.opening, pattern);
    bool found = false;
    // k is the offset of the "/" of "/Contents", and the two checks that follow measure from it.
    const uint32_t k =
        out.findBytesIdx(reinterpret_cast<const unsigned char*>(pattern.getString()), pattern.getSize(), found, 0);
    if (!found) {
        log.LogError("Unable to find /Contents placeholder.");
        log.LogDataUint32("sigObjNum", sigObjNum);
        return pdfParseError(54730, log);
    }
    // "/Contents" has 9 characters, so lt is the offset of "<" and end is one past ">". With k =
    // 1000 and a reserve of 1000, lt is 1009 and end is 1009 + 2000 + 2 = 3011.
    lt = k + 9;
    end = lt + 2 * holders.reserve + 2;
    StringBuffer closingPattern("30");
    hexOf(holders.closing, closingPattern);
    closingPattern.appendChar('>');
    // The bound is tested first so that the comparison stays inside the buffer. A match proves
    // that the writer left the string at its planned length.
    if (end > out.getSize() ||
        memcmp(out.getData2() + end - closingPattern.getSize(), closingPattern.getString(), closingPattern.getSize()))
        return pdfParseError(54731, log);
    StringBuffer rangeKey("/ByteRange");
    rangeKey.append(holders.range);
    if (k < rangeKey.getSize() ||
        memcmp(out.getData2() + k - rangeKey.getSize(), rangeKey.getString(), rangeKey.getSize()))
        return pdfParseError(54732, log);

    char range[80];
    // The brackets of /Contents belong to the gap, not to the signed bytes. For lt 1009, end 3011
    // and a file of 5000 bytes the text is "[0 1009 3011 1989]".
    const int n = snprintf(range, sizeof range, "[0 %u %u %u]", lt, end, out.getSize() - end);
    if (n < 0 || n > int(kByteRangeLen)) return pdfParseError(54733, log);
    // Blanks fill what the shorter text leaves free, 45 of them after an 18-character text, so no
    // byte behind it moves and the offsets just written stay true.
    memset(out.getData2() + k - kByteRangeLen, ' ', kByteRangeLen);
    memcpy(out.getData2() + k - kByteRangeLen, range, size_t(n));
    return true;
}

bool _lvPdf::writeSignatureContents(ClsJsonObject& options, ExtPtrArray& signingCerts, _clsCades& cades,
                                    SystemCerts& pool, uint32_t reserve, uint32_t lt, uint32_t end, DataBuffer& out,
                                    LogBase& log) {
    // Reads straight from out, which therefore must not be resized before doSigning returns.
    ByteRangeSource signedBytes(out.getData2(), lt, out.getData2() + end, out.getSize() - end);
    DataBuffer cms;
    if (!doSigning(options, signedBytes, signingCerts, cades, pool, cms, log)) {
        log.LogError("Failed to sign byte ranges.");
        return false;
    }
    // A longer CMS cannot be fitted in afterwards, because the offsets of the gap are part of what
    // was signed. Nothing has been written to the room at this point.
    if (cms.getSize() > reserve) {
        log.LogError("Did not allocate enough space for the PDF signature.");
        log.LogError("Set the SigAllocateSize property to a value about 10% larger than the actualSigSize.");
        log.LogDataUint32("actualSigSize", cms.getSize());
        log.LogDataUint32("allocatedSize", reserve);
        return false;
    }
    StringBuffer hex;
    cms.encodeDB("hexlower", hex);
    // Skips the "<", which stays in place like the ">" at the end.
    unsigned char* room = out.getData2() + lt + 1;
    memcpy(room, hex.getString(), hex.getSize());
    // The rest of the room becomes zero digits, which also wipes what is left of the markers. A
    // CMS of 1800 bytes in a reserve of 2000 leaves 400 digits to fill.
    memset(room + hex.getSize(), '0', 2 * reserve - hex.getSize());
    return true;
}
