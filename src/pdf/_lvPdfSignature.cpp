// Signature fields of the AcroForm: the search over the field tree, the
// reports on them, the signed byte ranges and the CMS verification of each
// signature, with the signer's trust judged apart from the match.
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/Sha1.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/LastSignerCerts.h"
#include "pkcs/Pkcs7.h"
#include "platform/lvDataSource.h"
#include "pubkey/Asn1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"

namespace {

// Field trees nest no deeper than this, and no search visits more fields.
constexpr int kMaxFieldDepth = 32;
// Counted over the whole walk, not per level, since every level increments the same counter.
constexpr int kMaxFields = 100000;

// The signed bytes of a checked /ByteRange [0 a b c], read in place from
// the file image: the part before the /Contents string, then the part after.
class SignedRangeSource : public _lvDataSource {
public:
    // range[0] is not kept, because getCheckedByteRange has already required it to be 0. The image
    // is borrowed and must outlive the source.
    SignedRangeSource(const unsigned char* image, const uint32_t range[4])
        : m_image(image), m_firstLen(range[1]), m_secondOff(range[2]), m_secondLen(range[3]), m_pos(0) {}

    // A call stops at the end of the current part, so a short read does not mean the end. For [0
    // 100 300 50] and maxBytes 120 the first call gives 100 bytes and the second gives 50 with
    // endOfStream set.
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&, unsigned,
                     LogBase&) override {
        numRead = 0;
        uint32_t avail = 0;
        const unsigned char* p = at(avail);
        const unsigned n = avail < maxBytes ? avail : maxBytes;
        if (n) memcpy(into, p, n);
        m_pos += n;
        numRead = n;
        endOfStream = _endOfStream();
        return true;
    }
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams&, unsigned maxBytes, unsigned,
                       LogBase&) override {
        // A maxBytes of 0 stands for no wish of the caller and becomes 64 KB. The bytes are
        // appended, so what the buffer already holds is kept.
        if (maxBytes == 0) maxBytes = 65536;
        uint32_t avail = 0;
        const unsigned char* p = at(avail);
        const unsigned n = avail < maxBytes ? avail : maxBytes;
        if (n && !into.append(p, n)) return false;
        m_pos += n;
        endOfStream = _endOfStream();
        return true;
    }
    // Added in 64 bits, so two large 32-bit lengths cannot wrap round.
    bool _endOfStream() override { return m_pos >= uint64_t(m_firstLen) + m_secondLen; }
    // Counts signed bytes, without the gap: for [0 100 300 50], position 100 is file offset 300.
    int64_t _getCurIdx64() override { return int64_t(m_pos); }
    void _rewindDataSource() override { m_pos = 0; }

private:
    // The bytes from the current position to the end of its part.
    const unsigned char* at(uint32_t& avail) const {
        if (m_pos < m_firstLen) {
            avail = uint32_t(m_firstLen - m_pos);
            return m_image + m_pos;
        }
        // For [0 100 300 50] and position 120, inSecond is 20, which gives file offset 320 with 30
        // bytes left. At the end avail becomes 0, and the readers then touch no memory.
        const uint64_t inSecond = m_pos - m_firstLen;
        avail = inSecond < m_secondLen ? uint32_t(m_secondLen - inSecond) : 0;
        return m_image + m_secondOff + inSecond;
    }

    const unsigned char* m_image;
    uint32_t m_firstLen, m_secondOff, m_secondLen;
    uint64_t m_pos;
};

// The length of the DER element at the start of bytes (the CMS before the
// zero bytes that fill the reserved room); 0 when it cannot be read.
uint32_t derElementLength(const DataBuffer& bytes) {
    const unsigned char* p = bytes.getData2();
    const uint32_t n = bytes.getSize();
    // 0x30 is the SEQUENCE tag with which a CMS begins; anything else is reported as unreadable.
    if (n < 2 || p[0] != 0x30) return 0;
    uint32_t len = p[1], header = 2;
    if (len & 0x80) {
        // In the long form the low seven bits tell how many length bytes follow. A count of 0 is
        // the indefinite form, which carries no length to return, and more than 4 would not fit
        // into 32 bits.
        const uint32_t k = len & 0x7F;
        if (k == 0 || k > 4 || n < 2 + k) return 0;
        len = 0;
        // The length bytes are big-endian: 30 82 07 D0 gives k = 2 and len = 0x07D0 = 2000, so
        // with a header of 4 the element takes 2004 bytes.
        for (uint32_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
        header += k;
    }
    // Compared by subtraction, which cannot go below zero after the checks above, whereas header +
    // len could overflow for a huge length.
    return len <= n - header ? header + len : 0;
}

// The signer chains to a trusted root over verified signatures and the
// path checks, is not its own issuer, is within its validity and, when it
// states key usage, may sign.
bool signerIsTrusted(Certificate& signer, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "signerTrust");
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedRoot = false;
    // A chain that was built but ended before a trusted root is refused as well, so both results
    // are needed.
    if (!pool.buildCertChain(signer, true, false, chain, reachedRoot, log) || !reachedRoot) {
        log.LogInfo("The signer does not chain to a trusted root.");
        return false;
    }
    // A chain of one is the signer alone, even when it is itself one of the trusted roots.
    if (chain.getSize() < 2) {
        log.LogInfo("The signer is self-signed: a signature cannot vouch for its own signer.");
        return false;
    }
    if (signer.getX509()->isCertExpired(log)) {
        log.LogInfo("The signer certificate is expired or not yet valid.");
        return false;
    }
    uint32_t usage = 0;
    // A certificate that states no key usage passes. One that does needs at least one of the two
    // lowest bits.
    if (signer.getX509()->getKeyUsage(usage, log) && (usage & 0x3) == 0) {
        log.LogInfo("The signer certificate's key usage does not allow signing.");
        return false;
    }
    return true;
}

// Bytes after the signed range were added later (an update): they are
// reported, and the signature covers only the revision it signed.
void reportCoverage(_lvPdf& pdf, const uint32_t range[4], LogBase& log) {
    // Expects a range accepted by getCheckedByteRange, so the subtraction stays at or above zero.
    // A file of 5000 bytes with a second range of 1500 at 3011 has 489 bytes after it. The figure
    // is reported and does not change the verdict.
    const uint32_t after = pdf.fileSize() - range[2] - range[3];
    log.LogDataUint32("bytesAfterSignedRange", after);
    log.updateLastJsonInt("bytesAfterSignedRange", int(after));
    log.updateLastJsonBool("signedRangeCoversFile", after == 0);
}

}  // namespace

// ---- The search ----

void _lvPdf::clearSignatures() {
    // The lists are parallel and indexed together, so they are emptied together with their counts.
    // Signer certificates from earlier verifications go too, which ends the life of pointers given
    // out by lastSignerCerts.
    m_lastSignerCerts.clear();
    m_sigObjNums.clear();
    m_sigGenNums.clear();
    m_unsignedObjNums.clear();
    m_unsignedGenNums.clear();
    m_unsignedPageObjNums.clear();
    m_unsignedPageGenNums.clear();
    m_unsignedNames.clear();
    m_numSignatures = 0;
    m_numUnsignedFields = 0;
    m_sigSearched = false;
}

// Type and name are handed down from parent to child. A false result means a limit was hit and
// ends the whole walk, while a single broken field sets failed and lets the walk go on.
bool _lvPdf::walkSignatureFields(const ExtIntArray& nums, const ExtIntArray& gens, int depth, const StringBuffer& ft,
                                 const std::string& parentName, int& visited, bool& failed, LogBase& log) {
    if (depth > kMaxFieldDepth) {
        log.LogError("The field tree nests too deeply.");
        failed = true;
        return false;
    }
    for (int i = 0; i < nums.getSize(); ++i) {
        // Counts each reference before it is looked at, so missing objects and repeated ones use
        // up the limit too.
        if (++visited > kMaxFields) {
            log.LogError("Too many fields.");
            failed = true;
            return false;
        }
        LogContextExitor ctx(log, "Field");
        const uint32_t num = uint32_t(nums.elementAt(i)), gen = uint32_t(gens.elementAt(i));
        _lvPdfObjHolder field(fetchPdfObject(num, gen, log));
        // A dangling reference is skipped and is no failure.
        if (!field) {
            log.LogInfo("Indirect object reference to non-existent PDF object.");
            continue;
        }
        if (field->m_kind != kPdfDict) continue;
        if (!field->checkCacheDict(*this, log)) {
            pdfParseError(8691, log);
            // The siblings are still searched, so the readable signatures are found even though
            // findSignatures will return false.
            failed = true;
            continue;
        }
        _lvPdfDict& dict = *field->m_dict;
        StringBuffer type;
        // The field's own /FT wins; otherwise the type handed down from the parent counts.
        if (dict.hasDictKey("/FT"))
            dict.getDictNameValue(*this, "/FT", type, log);
        else
            type.append(ft);
        StringBuffer partial;
        std::string name = parentName;
        // Partial names are joined with dots: "sig1" under "form" becomes "form.sig1". A field
        // without /T keeps its parent's name.
        if (dict.hasDictKey("/T") && field->getDecodedDictString(*this, "/T", false, partial, log)) {
            if (!name.empty()) name += '.';
            name += partial.getString();
        }
        // Kids that carry a name, a type or kids of their own are fields;
        // the others are the widgets of this one.
        ExtIntArray kidNums, kidGens, fieldNums, fieldGens;
        // /Kids may stand in the dictionary or be a reference to an array; both forms are read.
        if (dict.getDictKeyObjectType("/Kids") == kPdfArray || dict.getDictKeyObjectType("/Kids") == kPdfRef) {
            LogNull quiet(log);
            dict.getDictArrayRefValues(*this, "/Kids", kidNums, kidGens, quiet);
        }
        for (int k = 0; k < kidNums.getSize(); ++k) {
            LogNull quiet(log);
            _lvPdfObjHolder kid(fetchPdfObject(uint32_t(kidNums.elementAt(k)), uint32_t(kidGens.elementAt(k)), quiet));
            if (!kid || kid->m_kind != kPdfDict || !kid->checkCacheDict(*this, quiet)) continue;
            if (kid->m_dict->hasDictKey("/T") || kid->m_dict->hasDictKey("/FT") || kid->m_dict->hasDictKey("/Kids")) {
                fieldNums.append(kidNums.elementAt(k));
                fieldGens.append(kidGens.elementAt(k));
            }
        }
        // A field with child fields is not counted itself; its children are searched with its type
        // and name.
        if (fieldNums.getSize()) {
            if (!walkSignatureFields(fieldNums, fieldGens, depth + 1, type, name, visited, failed, log)) return false;
            continue;
        }
        if (!type.equals("/Sig")) continue;
        uint32_t vNum, vGen;
        // Counted as signed when /V is a reference to an object that exists. With no /V, a direct
        // value or a dangling reference, the field goes on to the unsigned case.
        if (dict.getDictKeyObjectType("/V") == kPdfRef && dict.getDictIndirectObjRefNums("/V", vNum, vGen, log) &&
            fetchPdfObjectType(vNum, vGen, log) != kPdfNothing) {
            ++m_numSignatures;
            // The numbers stored are those of the field; getSignatureObject follows /V from there
            // when the signature is needed.
            m_sigObjNums.append(int(num));
            m_sigGenNums.append(int(gen));
            continue;
        }
        // The page of an unsigned field: its own /P, or its first widget's.
        uint32_t pNum = 0, pGen = 0;
        bool havePage =
            dict.getDictKeyObjectType("/P") == kPdfRef && dict.getDictIndirectObjRefNums("/P", pNum, pGen, log);
        for (int k = 0; !havePage && k < kidNums.getSize() && k < 1; ++k) {
            LogNull quiet(log);
            _lvPdfObjHolder kid(fetchPdfObject(uint32_t(kidNums.elementAt(k)), uint32_t(kidGens.elementAt(k)), quiet));
            havePage = kid && kid->checkCacheDict(*this, quiet) && kid->m_dict->getDictKeyObjectType("/P") == kPdfRef &&
                       kid->m_dict->getDictIndirectObjRefNums("/P", pNum, pGen, quiet);
        }
        // A field whose page cannot be told is logged and left out of the unsigned lists and their
        // count.
        if (!havePage) {
            log.LogInfo("Did not find /P containing indirect object refnums.");
            continue;
        }
        // The five lists below grow in step, so one index names the same field in each.
        ++m_numUnsignedFields;
        m_unsignedObjNums.append(int(num));
        m_unsignedGenNums.append(int(gen));
        m_unsignedPageObjNums.append(int(pNum));
        m_unsignedPageGenNums.append(int(pGen));
        m_unsignedNames.push_back(name);
    }
    return true;
}

bool _lvPdf::findSignatures(LogBase& log) {
    // The lists are kept from the first search, and a later call returns at once. clearSignatures
    // makes the next call search anew.
    if (m_sigSearched) return true;
    LogContextExitor ctx(log, "findPdfSignatures");
    clearSignatures();
    // Set after clearSignatures, because that resets the flag.
    m_sigSearched = true;
    _lvPdfObjHolder root(getTrailerIndirectObject("/Root", log));
    if (!root) {
        log.LogError("/Root not found.");
        return false;
    }
    if (!root->checkCacheDict(*this, log) || !root->m_dict) {
        log.LogError("/Root not a dictionary.");
        return false;
    }
    _lvPdfDict acroForm;
    LogNull quiet(log);
    // A document without a form, or with a form without fields, is a normal result: true, with no
    // signatures counted.
    if (!root->m_dict->hasDictKey("/AcroForm") ||
        !root->m_dict->getSubDictionary(*this, "/AcroForm", acroForm, quiet)) {
        log.LogInfo("This PDF is not signed.");
        return true;
    }
    ExtIntArray nums, gens;
    if (!acroForm.hasDictKey("/Fields") || !acroForm.getDictArrayRefValues(*this, "/Fields", nums, gens, quiet)) {
        log.LogInfo("This PDF is not signed..");
        return true;
    }
    log.LogDataLong("numAcroFormFields", nums.getSize());
    bool failed = false;
    int visited = 0;
    StringBuffer noType;
    // The return value can be ignored, since failed is set in the limit cases as well as for
    // broken fields.
    walkSignatureFields(nums, gens, 0, noType, std::string(), visited, failed, log);
    log.LogDataUint32("numSignatures", m_numSignatures);
    // One slot for each signature, empty until verifySignature fills it. The size has to match the
    // count, because verifySignature refuses an index without a slot.
    if (m_numSignatures) m_lastSignerCerts.resize(m_numSignatures);
    return !failed;
}

// ---- Reports ----

bool _lvPdf::getSignaturesJson(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getSignaturesJson");
    if (!m_sigSearched && !findSignatures(log)) return false;
    out.append("{ \"signatures\": [");
    bool first = true;
    for (uint32_t i = 0; i < m_numSignatures; ++i) {
        LogContextExitor sig(log, "signature");
        const uint32_t num = uint32_t(m_sigObjNums.elementAt(int(i))), gen = uint32_t(m_sigGenNums.elementAt(int(i)));
        log.LogDataUint32("objNum", num);
        log.LogDataUint32("genNum", gen);
        _lvPdfObjHolder field(fetchPdfObject(num, gen, log));
        if (!field) {
            log.LogError("Failed to fetch indirect object.");
            continue;
        }
        // Taken before the comma, so a field whose JSON fails is removed together with its
        // separator. If out grew from 20 to 75 characters, the last 55 are cut off.
        const uint32_t mark = out.getSize();
        if (!first) out.appendChar(',');
        if (field->toJson(*this, nullptr, true, false, 1, 0, out, log))
            first = false;
        else
            out.shorten(out.getSize() - mark);
    }
    out.append("]}");
    return true;
}

// Reports what findSignatures has collected and starts no search of its own.
bool _lvPdf::getUnsignedSigFields(ClsJsonObject& json, LogBase& log) {
    LogContextExitor ctx(log, "getUnsignedSigFields");
    log.LogDataUint32("numUnsignedSignatureFields", m_numUnsignedFields);
    int written = 0;
    for (size_t i = 0; i < m_unsignedNames.size(); ++i) {
        // Fields without a name are passed over without using up an index, so the entries in the
        // JSON array stay consecutive.
        if (m_unsignedNames[i].empty()) continue;
        // Sets the j that "[j]" in the path below refers to. It advances after a successful
        // update, so a failed one leaves no hole.
        json.put_J(written);
        if (json.updateString("unsignedSigField[j]", m_unsignedNames[i].c_str(), log)) ++written;
    }
    return true;
}

// Goes from the position in the list of signed fields to the signature dictionary behind /V. The
// callers put the result into a holder and so own it; null means that the failure has been logged.
_lvPdfIndirectObj* _lvPdf::getSignatureObject(int index, LogBase& log) {
    LogContextExitor ctx(log, "getSignatureObject");
    if (index < 0 || uint32_t(index) >= m_numSignatures) {
        log.LogError("index out of range.");
        log.LogDataLong("index", index);
        log.LogDataUint32("numSignatures", m_numSignatures);
        return nullptr;
    }
    _lvPdfObjHolder field(
        fetchPdfObject(uint32_t(m_sigObjNums.elementAt(index)), uint32_t(m_sigGenNums.elementAt(index)), log));
    if (!field) {
        log.LogInfo("Indirect object reference to non-existent PDF object.");
        return nullptr;
    }
    if (!field->checkCacheDict(*this, log) || !field->m_dict) {
        pdfParseError(86091, log);
        return nullptr;
    }
    // /FT may come from a parent field; the search checked it there.
    if (field->m_dict->hasDictKey("/FT") && !field->m_dict->dictKeyValueEquals("/FT", "/Sig")) {
        pdfParseError(86092, log);
        return nullptr;
    }
    _lvPdfIndirectObj* sig = field->m_dict->getDictIndirectObjRef(*this, "/V", log);
    if (!sig) {
        // Logs the field's dictionary, so that the log shows what stood in place of a usable /V.
        field->m_dict->logDict("existingSigDict", log);
        pdfParseError(86093, log);
    }
    return sig;
}

bool _lvPdf::getSignatureDictString(int index, const char* key, StringBuffer& out, LogBase& log) {
    out.clear();
    if (!m_sigSearched && !findSignatures(log)) return false;
    _lvPdfObjHolder sig(getSignatureObject(index, log));
    if (!sig || !sig->checkCacheDict(*this, log) || !sig->m_dict) return false;
    if (sig->m_dict->getDictKeyObjectType(key) == kPdfRef) return false;
    // Any other type is logged and still gives true with out empty, so a caller has to look at out
    // as well. A reference is not followed and gives false.
    if (sig->m_dict->getDictKeyObjectType(key) != kPdfName) {
        pdfParseError(6744, log);
        return true;
    }
    return sig->m_dict->getDictNameValue(*this, key, out, log);
}

// Returns the whole /Contents string, including the zero bytes after the CMS. It relies on an
// earlier findSignatures, without which the index is out of range.
bool _lvPdf::getSignatureContent(int index, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getSignatureContent");
    log.LogDataLong("sigIndex", index);
    out.clear();
    if (index < 0 || uint32_t(index) >= m_numSignatures) {
        log.LogError("sigIndex out of range.");
        log.LogDataUint32("numSignatures", m_numSignatures);
        return false;
    }
    _lvPdfObjHolder sig(getSignatureObject(index, log));
    if (!sig) {
        log.LogError("No PDF signature object found.");
        return false;
    }
    return sig->getPdfSignatureContents(*this, out, log);
}

_clsLastSignerCerts* _lvPdf::lastSignerCerts(int index) const {
    // The object stays owned by this document. Null also stands for a signature that has not been
    // verified yet, since its slot is still empty.
    if (index < 0 || size_t(index) >= m_lastSignerCerts.size()) return nullptr;
    return m_lastSignerCerts[size_t(index)].get();
}

// ---- Contents and byte ranges ----

bool _lvPdfIndirectObj::getPdfSignatureContents(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getPdfSignatureContents");
    out.clear();
    // Meant for the signature dictionary itself, not for the field that refers to it through /V.
    if (!checkCacheDict(pdf, log) || !m_dict) {
        log.LogError("Not a signature dictionary.");
        log.LogData("pdfObjType", kindName(m_kind));
        return false;
    }
    // The CMS is stored as written, also in an encrypted document.
    if (!getDecodedDictStringBytes(pdf, *m_dict, "/Contents", true, out, log)) {
        log.LogError("Failed to get signature /Contents.");
        return _lvPdf::pdfParseError(12005, log);
    }
    return true;
}

// Accepts a range when the unsigned gap is this signature's own /Contents and nothing more. The
// checks build on one another, each making the next one's pointer arithmetic valid. range is
// filled before the last checks, so it counts only after a true result.
bool _lvPdfIndirectObj::getCheckedByteRange(_lvPdf& pdf, uint32_t range[4], LogBase& log) {
    LogContextExitor ctx(log, "checkByteRange");
    if (!checkCacheDict(pdf, log) || !m_dict) return _lvPdf::pdfParseError(12006, log);
    ExtIntArray ints;
    if (!m_dict->getDictArrayIntValues(pdf, "/ByteRange", ints, log)) {
        log.LogError("Failed to get /ByteRange integer values.");
        return false;
    }
    // Exactly two ranges: from the file's start to the /Contents string,
    // and from its end on.
    if (ints.getSize() != 4 || ints.elementAt(0) < 0 || ints.elementAt(1) < 0 || ints.elementAt(2) < 0 ||
        ints.elementAt(3) < 0) {
        log.LogError("/ByteRange is not four non-negative integers.");
        return _lvPdf::pdfParseError(12010, log);
    }
    for (int i = 0; i < 4; ++i) range[i] = uint32_t(ints.elementAt(i));
    log.LogDataUint32("offset", range[0]);
    log.LogDataUint32("length", range[1]);
    log.LogDataUint32("offset", range[2]);
    log.LogDataUint32("length", range[3]);
    if (range[0] != 0) {
        log.LogError("/ByteRange does not begin at the start of the file.");
        return _lvPdf::pdfParseError(12011, log);
    }
    // Besides demanding a gap, this ensures a byte in front of it, which the backward search for
    // the key relies on.
    if (range[1] == 0 || range[2] <= range[1]) {
        log.LogError("/ByteRange ranges overlap or leave no room for /Contents.");
        return _lvPdf::pdfParseError(12012, log);
    }
    const uint32_t size = pdf.fileSize();
    // Tested in this order and by subtraction, so that offset plus length is never added up and
    // cannot wrap.
    if (range[2] > size || range[3] > size - range[2]) {
        log.LogError("/ByteRange exceeded PDF size.");
        return false;
    }
    // The gap must be exactly this dictionary's /Contents string: the key
    // before it, one string token filling it, the same bytes as /Contents.
    const _lvPdfObject2* fileObj = dynamic_cast<const _lvPdfObject2*>(this);
    const unsigned char* image = pdf.fileStart();
    const unsigned char* gap = image + range[1];
    const unsigned char* gapEnd = image + range[2];  // one past the gap
    // m_valueOffset is compared with offsets in the file image, so an object from an object stream
    // is refused. The dictionary has to start before the gap, and the gap has to open like a hex
    // or literal string.
    bool ok =
        fileObj && !(m_flags & kPdfFlagInObjStm) && fileObj->m_valueOffset < range[1] && (*gap == '<' || *gap == '(');
    if (ok) {
        // One string has to end exactly at the end of the gap. A shorter one would leave further
        // bytes unsigned, and a longer one would mean that the gap cuts through it.
        const unsigned char* q = gap;
        ok = pdf.parseDirectObject(q, pdf.fileEnd(), 0, 0, _lvPdf::kCryptNone, nullptr, nullptr, log) && q == gapEnd;
    }
    if (ok) {
        // Steps back over white space to the last character of the key. k then points at the final
        // "s" and k - 8 at the slash; the distance test keeps the comparison inside the file.
        const unsigned char* k = gap - 1;
        while (k > image && lvpdf::isWhite(*k)) --k;
        ok = k - image >= 8 && memcmp(k - 8, "/Contents", 9) == 0;
    }
    if (ok) {
        // Parsing the dictionary from its start has to reach the end of the gap or go beyond it.
        // Together with the start offset tested above, this puts the gap inside this dictionary
        // and not in a later object.
        const unsigned char* v = image + fileObj->m_valueOffset;
        ok = pdf.parseDirectObject(v, pdf.fileEnd(), 0, 0, _lvPdf::kCryptNone, nullptr, nullptr, log) && v >= gapEnd;
    }
    // The string in the gap and the /Contents value used for verification are compared after
    // decoding, so the bytes left out of the hash are the very ones that get verified.
    DataBuffer inGap, contents;
    ok = ok && unescapePdfString(gap, gapEnd - 1, inGap, log) && getPdfSignatureContents(pdf, contents, log) &&
         inGap.equals(contents);
    if (!ok) {
        log.LogError("The /ByteRange gap is not this signature's /Contents string.");
        return _lvPdf::pdfParseError(12013, log);
    }
    return true;
}

bool _lvPdfIndirectObj::getByteRangeData(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getByteRangeData");
    out.clear();
    uint32_t range[4];
    if (!getCheckedByteRange(pdf, range, log)) return false;
    // The sum cannot overflow: the first range ends before the second begins, and the second ends
    // within the file.
    if (!out.ensureBuffer(range[1] + range[3])) return false;
    return out.append(pdf.fileStart(), range[1]) && out.append(pdf.fileStart() + range[2], range[3]);
}

// ---- Verification ----

bool _lvPdf::verifySignature(int index, _lvPdfIndirectObj* vri, StringBuffer* vriKey, StringBuffer& sigJson,
                             SystemCerts* pool, LogBase& log) {
    // The result tells whether the signature matches; trust in the signer is reported separately
    // as "signerTrusted". The index refers to the list filled by findSignatures, which has to have
    // run.
    LogContextExitor ctx(log, "verifySignature");
    sigJson.clear();
    log.LogDataLong("sigIndex", index);
    if (index < 0 || uint32_t(index) >= m_numSignatures) {
        log.LogError("sigIndex out of range.");
        log.LogDataUint32("numSignatures", m_numSignatures);
        return false;
    }
    _lvPdfObjHolder sig(getSignatureObject(index, log));
    if (!sig) {
        log.LogError("No pSigObj!");
        return false;
    }
    // The report is a by-product: if it fails, sigJson is emptied and the verification still goes
    // ahead.
    if (!sig->toJson(*this, nullptr, true, false, 0, 0, sigJson, log)) sigJson.clear();
    bool valid = false;
    if (!pool || m_lastSignerCerts.size() <= size_t(index)) {
        log.LogError("No sysCerts or no lastSignerCerts.");
    } else {
        std::unique_ptr<_clsLastSignerCerts>& slot = m_lastSignerCerts[size_t(index)];
        // A later verification of the same signature uses the slot again. If no memory is
        // available the slot stays null, and the signature counts as not valid.
        if (!slot) slot.reset(new (std::nothrow) _clsLastSignerCerts());
        valid = slot && sig->verifyPdfSignature(*this, vri, vriKey, *pool, *slot, log);
    }
    log.LogDataLong("signatureValid", valid ? 1 : 0);
    return valid;
}

bool _lvPdfIndirectObj::verifyPdfSignature(_lvPdf& pdf, _lvPdfIndirectObj* vri, StringBuffer* vriKey, SystemCerts& pool,
                                           _clsLastSignerCerts& signers, LogBase& log) {
    LogContextExitor ctx(log, "verifyPdfSignature");
    // Written first, so that each early return below leaves a definite false in the report.
    log.updateLastJsonBool("signerTrusted", false);
    if (!checkCacheDict(pdf, log) || !m_dict) {
        log.LogError("Not a signature dictionary.");
        log.LogData("pdfObjType", kindName(m_kind));
        return false;
    }
    DataBuffer contents;
    if (!getPdfSignatureContents(pdf, contents, log)) {
        log.LogError("Failed to get signature /Contents.");
        return false;
    }
    // The key is "/" and the SHA-1 of /Contents as 40 upper-case hex digits. It covers the whole
    // string with its zero fill, so it has to be computed before contents is cut down to the CMS.
    // Whether the key exists is logged and does not affect the result.
    if (vri || vriKey) {
        LogContextExitor vctx(log, "vriCheck");
        if (vri && (!vri->checkCacheDict(pdf, log) || !vri->m_dict)) return _lvPdf::pdfParseError(91730, log);
        DataBuffer digest;
        _lvSha1::sha1_db(contents, digest);
        StringBuffer key;
        key.appendChar('/');
        digest.encodeDB("hex", key);
        key.toUpperCase();
        log.LogData("contents_sha1_hash", key.getString());
        if (vriKey) vriKey->setString(key);
        if (vri) log.LogDataLong("vriKeyExists", vri->m_dict->hasDictKey(key.getString()) ? 1 : 0);
    }
    StringBuffer subFilter;
    // A missing /SubFilter, or one that is not a name, leaves the text empty and leads to the CMS
    // path.
    if (m_dict->getDictKeyObjectType("/SubFilter") == kPdfName)
        m_dict->getDictNameValue(pdf, "/SubFilter", subFilter, log);
    if (log.m_verboseLogging) log.LogData("/SubFilter", subFilter.getString());
    // In this form /Contents holds a bare RSA signature value and the certificate is in /Cert, so
    // none of the CMS steps below apply.
    if (subFilter.equals("/adbe.x509.rsa_sha1")) return verifyRsaSha1(pdf, contents, pool, log);

    // The DER element alone: the zero bytes after it only fill the room.
    const uint32_t derLen = derElementLength(contents);
    // With 4000 bytes of contents and an element of 2004, the last 1996 go. A length of 0 means it
    // could not be read; the contents then stay whole, and the loader below decides.
    if (derLen) contents.shorten(contents.getSize() - derLen);
    Pkcs7 p7;
    bool platformFallback = false;
    if (!p7.loadPkcs7Der(contents, nullptr, Pkcs7::kSignedData, platformFallback, &pool, log)) {
        if (!platformFallback) log.LogError("Failed to create PKCS7 from /Contents DER.");
        return false;
    }
    uint32_t range[4];
    // Required before anything is hashed, as SignedRangeSource does no bounds checks against the
    // file.
    if (!getCheckedByteRange(pdf, range, log)) {
        log.LogError("Failed to get /ByteRange data.");
        return false;
    }
    reportCoverage(pdf, range, log);

    SignedRangeSource source(pdf.fileStart(), range);
    _clsCades opts;
    const bool ok = p7.verifyDetachedSignature(source, opts, pool, log);
    if (!ok) return false;
    // Recorded after the match, so a signature that fails does not put its certificates into the
    // slot.
    signers.setLastSigningCertInfo(p7, log);
    Certificate* signer = signers.getSignerCertificate(0, log);
    // A signer that cannot be found counts as not trusted. The method still returns true, because
    // the signed bytes do match.
    log.updateLastJsonBool("signerTrusted", signer && signerIsTrusted(*signer, pool, log));
    return true;
}

bool _lvPdfIndirectObj::verifyRsaSha1(_lvPdf& pdf, const DataBuffer& contents, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "adbe.x509_rsa_sha1");
    // The signing certificate is /Cert, or the first of a /Cert array whose
    // others go to the pool as issuers.
    DataBuffer certDer;
    const uint8_t kind = m_dict->getDictKeyObjectType("/Cert");
    if (kind == kPdfString) {
        if (!getDecodedDictStringBytes(pdf, *m_dict, "/Cert", true, certDer, log)) {
            log.LogError("Failed to get signature /Cert.");
            return false;
        }
    } else if (kind == kPdfArray) {
        DataBuffer text;
        ExtPtrArrayRc items;
        if (!m_dict->getDictRawData("/Cert", text, log)) {
            log.LogError("Failed to get signature /Cert array.");
            return false;
        }
        if (!pdf.parseDirectArray(text, items, log)) return _lvPdf::pdfParseError(51535, log);
        if (items.getSize() == 0) return _lvPdf::pdfParseError(51536, log);
        // The position shows in the error code: item 0 gives 51537 or 51538, later ones 51539 or
        // 51540. Each item has to be a string, and one bad item fails the whole verification.
        for (int i = 0; i < items.getSize(); ++i) {
            _lvPdfIndirectObj* item = static_cast<_lvPdfIndirectObj*>(items.elementAt(i));
            if (!item) return _lvPdf::pdfParseError(i ? 51539 : 51537, log);
            DataBuffer der;
            if (!item->getStringValueBytes(pdf, der, log)) return _lvPdf::pdfParseError(i ? 51540 : 51538, log);
            if (i == 0)
                certDer.takeData(der);
            else if (!pool.addCertDer(der, log))
                return _lvPdf::pdfParseError(51541, log);
        }
    } else {
        // A /Cert that is missing, or neither string nor array, ends here: without a certificate
        // there is no key to check against.
        return _lvPdf::pdfParseError(51047, log);
    }
    uint32_t range[4];
    if (!getCheckedByteRange(pdf, range, log)) {
        log.LogError("Failed to get /ByteRange data.");
        return false;
    }
    reportCoverage(pdf, range, log);
    // Runs after the array has been read, so the pool passed in already holds the issuers that
    // came with the signature.
    Certificate* signer = Certificate::createFromBinaryDetectFmt(certDer, &pool, log);
    RefCountedObjectOwner holdSigner(signer);  // a new certificate has no reference yet
    if (!signer) {
        log.LogError("Failed to decode /Cert data.");
        return false;
    }
    DataBuffer keyDer;
    if (!signer->getPublicKeyAsDER_2(false, keyDer, log)) {
        log.LogError("Failed to Cert public key.");
        return false;
    }
    unsigned char digest[20];
    _lvSha1 sha1;
    sha1.initialize();
    // The two parts are fed to one hash in file order, which gives the digest of the joined bytes
    // without copying them.
    sha1.process(pdf.fileStart(), range[1]);
    sha1.process(pdf.fileStart() + range[2], range[3]);
    sha1.finalize(digest);
    rsa_key key;
    if (!key.loadRsaDer(keyDer, log)) {
        log.LogError("Failed to parse Cert public key.");
        return false;
    }
    // /Contents holds the signature value as one OCTET STRING.
    uint32_t consumed = 0;
    Asn1Owner value(Asn1::DecodeToAsn(contents.getData2(), contents.getSize(), consumed, log));
    DataBuffer sig;
    if (!value || !value->getAsnContent(sig)) {
        log.LogError("Failed to parse ASN.1 /Contents.");
        return false;
    }
    bool valid = false;
    // Two results are kept apart: a false return means the check could not be carried out, while
    // valid tells whether the signature matches the digest.
    if (!Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest, 20, _lvHash::kSha1, 1, _lvHash::kSha1, valid, key, 0,
                          log)) {
        log.LogError("Failed to verify RSA signature.");
        return false;
    }
    log.LogDataLong("signatureValid", valid ? 1 : 0);
    // Judged for a matching signature alone; otherwise the false written at the start of
    // verifyPdfSignature stands.
    if (valid) log.updateLastJsonBool("signerTrusted", signerIsTrusted(*signer, pool, log));
    return valid;
}

// Takes the numbers of the signature field, not of the signature dictionary, and follows /V
// itself.
bool _lvPdf::revertSignature(uint32_t objNum, uint32_t genNum, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "revertSignature");
    out.clear();
    log.LogDataUint32("sigObjNum", objNum);
    _lvPdfObjHolder field(fetchPdfObject(objNum, genNum, log));
    if (!field) return pdfParseError(15120, log);
    if (!field->checkCacheDict(*this, log) || !field->m_dict) return pdfParseError(15121, log);
    _lvPdfObjHolder sig(field->m_dict->getDictIndirectObjRef(*this, "/V", log));
    if (!sig) return pdfParseError(15122, log);
    if (!sig->checkCacheDict(*this, log) || !sig->m_dict) return pdfParseError(15123, log);
    // The output is the two signed ranges joined: the /Contents string is missing from it, and so
    // is whatever was appended after the signed range. A range that fails its checks gives no
    // output.
    return sig->getByteRangeData(*this, out, log);
}
