// The email part: construction, the content fields kept in step with the
// header, structure queries, enclosure searches, sub-part editing and
// cloning.
#include "email/Email2.h"

#include <new>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/AttachmentIndex.h"
#include "mime/BoundaryGen.h"
#include "platform/lvDateParser.h"
#include "x509/CertPool.h"

namespace {

Email2* partAt(const ExtPtrArray& parts, int i) { return static_cast<Email2*>(parts.elementAt(i)); }

// Ownership is switched on first, so that emptying the list also deletes the addresses whatever
// the flag was before.
void deleteAddresses(ExtPtrArray& list) {
    list.setOwnsObjects(true);
    list.removeAllObjects();
}

// Makes deep copies, so both lists can delete their own addresses. On failure the copies made so
// far stay in the target list, to be freed by its owner.
bool copyAddresses(const ExtPtrArray& from, ExtPtrArray& to) {
    for (int i = 0; i < from.getSize(); ++i) {
        const auto* a = static_cast<const _lvEmailAddress*>(from.elementAt(i));
        if (!a) continue;
        _lvEmailAddress* copy = _lvEmailAddress::createNewObject();
        if (!copy) return false;
        copy->copyEmailAddress(*a);
        to.appendObject(copy);
    }
    return true;
}

}  // namespace

// ---- the shared record ----

_lvEmailCommon::_lvEmailCommon() {
    // The lists own their holders, so emptying them in copyFrom frees the old entries, and the
    // destructor has only the signing certificate left to release.
    m_signerCerts.setOwnsObjects(true);
    m_decryptCerts.setOwnsObjects(true);
    m_encryptCerts.setOwnsObjects(true);
}

_lvEmailCommon* _lvEmailCommon::createNewObject() { return new (std::nothrow) _lvEmailCommon(); }

_lvEmailCommon::~_lvEmailCommon() { setSigningCert(nullptr); }

// The new certificate is referenced before the old one is released. If the same one is set again
// while this record holds the last reference, the other order would destroy it before it is
// stored. Passing null just lets the old one go, as the destructor does.
void _lvEmailCommon::setSigningCert(Certificate* cert) {
    if (cert) cert->incRefCount();
    if (m_signingCert) m_signingCert->decRefCount();
    m_signingCert = cert;
}

// Replaces the settings and certificate lists with those of the other record. The early return for
// a self-copy matters because the lists are emptied before they are refilled. The signing
// certificate is shared through its reference count.
void _lvEmailCommon::copyFrom(const _lvEmailCommon& other, LogBase& log) {
    if (&other == this) return;
    m_charset.copy(other.m_charset);
    m_preferredCharset.copyFromX(other.m_preferredCharset);
    m_idOnServer = other.m_idOnServer;
    m_overwriteExisting = other.m_overwriteExisting;
    m_allSignaturesValid = other.m_allSignaturesValid;
    m_allDataDecrypted = other.m_allDataDecrypted;
    m_numSignedParts = other.m_numSignedParts;
    m_numEncryptedParts = other.m_numEncryptedParts;
    m_sendSigned = other.m_sendSigned;
    m_sendEncrypted = other.m_sendEncrypted;
    m_signerCerts.removeAllObjects();
    m_decryptCerts.removeAllObjects();
    m_encryptCerts.removeAllObjects();
    CertificateHolder::copyCertHolders(other.m_signerCerts, m_signerCerts, log);
    CertificateHolder::copyCertHolders(other.m_decryptCerts, m_decryptCerts, log);
    CertificateHolder::copyCertHolders(other.m_encryptCerts, m_encryptCerts, log);
    setSigningCert(other.m_signingCert);
}

// ---- construction ----

Email2::Email2(_lvEmailCommon* common) : m_common(common) {
    AttachmentIndex::noteChange();
    // Each part holds one reference to the record, released in its destructor, so the record lives
    // as long as the last part that uses it.
    if (m_common) m_common->incRefCount();
    m_subParts.setOwnsObjects(true);
    m_header.m_control.m_emailStyle = true;
}

Email2::~Email2() {
    AttachmentIndex::noteChange();
    // The sub-parts are destroyed while this part still holds its reference to the shared record;
    // each of them gives back its own.
    m_subParts.removeAllObjects();
    lvClearValidWord(m_magic);
    if (m_common) m_common->decRefCount();
    m_common = nullptr;
}

Email2::MessageFields::MessageFields() {
    to.setOwnsObjects(true);
    cc.setOwnsObjects(true);
    bcc.setOwnsObjects(true);
}

Email2::MessageFields::~MessageFields() {
    deleteAddresses(to);
    deleteAddresses(cc);
    deleteAddresses(bcc);
}

// Creates the message fields on first use, so parts that never need addresses or a date do not
// carry them.
Email2::MessageFields& Email2::msg() {
    if (!m_msg) m_msg.reset(new MessageFields());
    return *m_msg;
}

// Reading must not create anything, so a part without message fields answers with one shared empty
// set.
const Email2::MessageFields& Email2::msg() const {
    static const MessageFields none;
    return m_msg ? *m_msg : none;
}

// Makes a bare part that has the current date but no header fields, for callers that fill in the
// content themselves. The result may be null when memory runs out.
Email2* Email2::createNewObject0(_lvEmailCommon* common) {
    Email2* e = new (std::nothrow) Email2(common);
    if (e) e->msg().date.getCurrentGmt();
    return e;
}

// Makes a complete empty message: unlike createNewObject0 it also writes the default header
// fields, from MIME-Version to X-Priority, and a Message-ID.
Email2* Email2::createNewObject(_lvEmailCommon* common) {
    Email2* e = new (std::nothrow) Email2(common);
    if (!e) return nullptr;
    LogNull log;
    e->m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
    StringBuffer date;
    _lvDateParser::generateCurrentDateRFC822(date);
    e->setDate(date.getString(), log, true);
    e->generateMessageID(log);
    e->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    e->setContentEncodingNonRecursive("7bit", log);
    e->m_header.replaceMimeFieldUtf8("X-Priority", "3 (Normal)", log);
    return e;
}

// The new part shares this part's record but is not linked into the tree, so it belongs to the
// caller until it is inserted.
Email2* Email2::createNonMultipart(const DataBuffer& data, bool isText, int codePage, const char* contentType,
                                   LogBase& log) {
    if (!isValid() || !m_common) return nullptr;
    Email2* part = createNewObject0(m_common);
    if (!part) return nullptr;
    replaceEmailBody(*part, data, isText, codePage, contentType, log);
    return part;
}

// The flag lives in the shared record and so applies to the whole tree. Without a record the
// answer is true.
bool Email2::getOverwriteExisting() const { return !isValid() || !m_common || m_common->m_overwriteExisting; }

void Email2::setOverwriteExisting(bool b) {
    if (isValid() && m_common) m_common->m_overwriteExisting = b;
}

// ---- content fields ----

void Email2::getContentType(StringBuffer& out) const {
    if (isValid()) out.setString(m_contentType.m_mediaType);
}

void Email2::getContentEncoding(StringBuffer& out) const {
    if (isValid()) out.setString(m_encoding);
}

// Replaces the content type as a whole and rebuilds the header from it. A null argument clears its
// field and does not keep the old value. Only the media type has a fallback: when blank, the
// current type is kept, or text/plain if there is none.
void Email2::setContentTypeUtf8(const char* mediaType, const char* name, const char* protocol, const char* micalg,
                                int codePage, const char* boundary, const char* smimeType, const char* typeParam,
                                LogBase& log) {
    if (!isValid()) return;
    // Copies first: an argument may point into this part's own fields.
    StringBuffer type(mediaType ? mediaType : ""), nm(name ? name : ""), proto(protocol ? protocol : ""),
        alg(micalg ? micalg : ""), bnd(boundary ? boundary : ""), smime(smimeType ? smimeType : ""),
        tparam(typeParam ? typeParam : "");
    type.trim2();
    // Has to run before the clear below, which wipes the current media type.
    if (type.getSize() == 0)
        type.setString(m_contentType.m_mediaType.getSize() ? m_contentType.m_mediaType.getString() : "text/plain");
    m_contentType.clear();
    m_contentType.m_flowed = !_lvContentType::m_noFormatFlowed.load();
    type.toLowerCase();
    type.trim2();
    m_contentType.m_mediaType.setString(type);
    if (typeParam && !type.containsSubstring("multipart")) {
        tparam.toLowerCase();
        tparam.trim2();
        m_contentType.m_typeParam.setString(tparam);
    }
    // The charset is set in the shared record, so a code page given for one text part changes it
    // for all parts that use the record. Zero leaves it alone.
    if (codePage != 0 && m_common &&
        (type.beginsWith("text") || m_contentType.m_typeParam.beginsWith("text") ||
         type.containsSubstring("multipart/signed") || type.beginsWith("message")))
        m_common->m_charset.setByCodePage(codePage);
    auto setTrimmed = [](StringBuffer& field, StringBuffer& value, const char* given) {
        if (!given) return;
        value.trim2();
        field.setString(value);
    };
    setTrimmed(m_contentType.m_name, nm, name);
    setTrimmed(m_contentType.m_protocol, proto, protocol);
    setTrimmed(m_contentType.m_micalg, alg, micalg);
    setTrimmed(m_contentType.m_smimeType, smime, smimeType);
    setTrimmed(m_contentType.m_boundary, bnd, boundary);
    refreshContentTypeHeader(log);
}

// Rebuilds the Content-Type header from m_contentType. Code that changes that field directly has
// to call this afterwards, as swapContentType and convertToMultipartX do, or the header and the
// field disagree.
void Email2::refreshContentTypeHeader(LogBase& log) {
    if (!isValid()) return;
    StringBuffer value;
    // A text attachment is a file with a charset of its own, so its part code page is used and not
    // the charset of the message. Flowed format is turned off, since it would let a mail reader
    // rejoin the lines of the file.
    if (m_contentType.m_mediaType.beginsWithIgnoreCase("text/") && isStrictAttachment(nullptr)) {
        _lvCharset cs;
        if (m_partCodePage) cs.setByCodePage(m_partCodePage);
        m_contentType.m_flowed = false;
        m_contentType.buildMimeHeaderValue(value, cs, false, true, log);
    } else if (m_common) {
        m_contentType.buildMimeHeaderValue(value, m_common->m_charset, true, true, log);
    } else {
        _lvCharset none;
        m_contentType.buildMimeHeaderValue(value, none, true, true, log);
    }
    m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
}

// Changes the field and the header together, but not the body, which is left as it is.
void Email2::setContentEncodingNonRecursive(const char* encoding, LogBase& log) {
    if (!isValid()) return;
    StringBuffer enc(encoding ? encoding : "");
    enc.trim2();
    m_encoding.setString(enc);
    m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", enc.getString(), log);
}

void Email2::setContentEncodingRecursive(const char* encoding, LogBase& log) {
    setContentEncodingRecursiveAt(encoding, log, 0);
}

// Sets the encoding only on text and EDIFACT parts, so an image keeps base64 when the texts are
// switched to another encoding. Other parts are still descended into, down to kMaxDepth; anything
// deeper keeps its encoding.
void Email2::setContentEncodingRecursiveAt(const char* encoding, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    if (m_contentType.m_mediaType.beginsWithIgnoreCase("text/") ||
        m_contentType.m_mediaType.containsSubstringNoCase("edifact"))
        setContentEncodingNonRecursive(encoding, log);
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (Email2* p = partAt(m_subParts, i)) p->setContentEncodingRecursiveAt(encoding, log, depth + 1);
}

void Email2::setBodyDb(const DataBuffer& bytes) {
    // A part's own body is ruled out as the source, because the clear below would empty it before
    // it is copied.
    if (!isValid() || &bytes == &m_body) return;
    m_body.clear();
    m_body.append(bytes);
}

// Exchanges only the content types and the headers built from them; bodies and sub-parts stay
// where they are.
void Email2::swapContentType(Email2& other, LogBase& log) {
    if (!isValid() || !other.isValid() || &other == this) return;
    _lvContentType mine;
    mine.copyFrom(m_contentType);
    m_contentType.copyFrom(other.m_contentType);
    other.m_contentType.copyFrom(mine);
    refreshContentTypeHeader(log);
    other.refreshContentTypeHeader(log);
}

void Email2::setContentId(const char* contentId, LogBase& log) {
    if (!isValid()) return;
    StringBuffer id(contentId ? contentId : "");
    // Line breaks are taken out because one inside the value would end the header line early and
    // turn the rest into a field of its own.
    id.removeCharOccurances('\r');
    id.removeCharOccurances('\n');
    m_contentId.setString(id);
    m_header.replaceMimeFieldUtf8("Content-ID", id.getString(), log);
}

// Builds the header from the disposition and the filename, so both setters call it after a change.
// "attachment" with the name a"b.txt gives attachment; filename="a\"b.txt". With only a filename
// the value has no leading type, and with neither the header is removed.
void Email2::rewriteDisposition(LogBase& log) {
    if (m_disposition.getSize() == 0 && m_filename.getSize() == 0) {
        m_header.removeMimeField("Content-Disposition", true);
        return;
    }
    StringBuffer value(m_disposition);
    if (m_filename.getSize()) {
        if (value.getSize()) value.append("; ");
        value.append("filename=\"");
        for (unsigned i = 0; i < m_filename.getSize(); ++i) {
            const char c = static_cast<char>(m_filename.charAt(i));
            // Inside a quoted string a quote would end the value and a backslash would swallow the
            // next character, so both are escaped.
            if (c == '"' || c == '\\') value.appendChar('\\');
            value.appendChar(c);
        }
        value.appendChar('"');
    }
    m_header.replaceMimeFieldUtf8("Content-Disposition", value.getString(), log);
}

// Null or blank clears the name, which also takes it out of the header.
void Email2::setFilenameUtf8(const char* filename, LogBase& log) {
    if (!isValid()) return;
    m_filename.setString(filename ? filename : "");
    m_filename.removeCharOccurances('\r');
    m_filename.removeCharOccurances('\n');
    m_filename.trim2();
    rewriteDisposition(log);
}

void Email2::setDisposition(const char* disposition, LogBase& log) {
    if (!isValid()) return;
    m_disposition.setString(disposition ? disposition : "");
    m_disposition.removeCharOccurances('\r');
    m_disposition.removeCharOccurances('\n');
    m_disposition.trim2();
    // Stored in lower case, so later comparisons need not care how it was written.
    m_disposition.toLowerCase();
    rewriteDisposition(log);
}

// ---- structure ----

bool Email2::mediaTypeIs(const char* type) const {
    if (!isValid()) return false;
    const StringBuffer& t = m_contentType.m_mediaType;
    // The first letter and the length reject most parts before the compare.
    const unsigned char first = t.charAt(0);
    // This makes the method fit only for types that begin with "m": asked about "text/plain", it
    // answers false even for a part of that type.
    if (first != 'm' && first != 'M') return false;
    return t.getSize() == strlen(type) && t.equalsIgnoreCase(type);
}

// Tests the prefix only, so a multipart with an unknown subtype counts too.
bool Email2::isMultipart() const { return isValid() && m_contentType.m_mediaType.beginsWithIgnoreCase("multipart"); }
bool Email2::isMultipartMixed() const {
    return mediaTypeIs("multipart/mixed") || mediaTypeIs("multipart/x-mixed-replace");
}
bool Email2::isMultipartAlternative() const { return mediaTypeIs("multipart/alternative"); }
bool Email2::isMultipartRelated() const { return mediaTypeIs("multipart/related"); }
bool Email2::isMultipartDigest() const { return mediaTypeIs("multipart/digest"); }
bool Email2::isMultipartReport() const { return mediaTypeIs("multipart/report"); }
bool Email2::isMultipartFax() const { return mediaTypeIs("multipart/fax-message"); }
bool Email2::isMultipartSigned() const { return mediaTypeIs("multipart/signed"); }
bool Email2::isMultipartMixedForAttachmentPurposes() const {
    return isMultipartMixed() || mediaTypeIs("multipart/encrypted") || mediaTypeIs("multipart/*") ||
           mediaTypeIs("multipart/voice-message");
}

Email2* Email2::findContentType(const char* mediaType) {
    if (!isValid() || !mediaType) return nullptr;
    // Pre-order without recursion: a deep tree costs memory, not stack.
    ExtPtrArray stack;
    stack.appendObject(this);
    while (stack.getSize()) {
        Email2* p = static_cast<Email2*>(stack.pop());
        if (!p || !p->isValid()) continue;
        if (p->m_contentType.m_mediaType.equalsIgnoreCase(mediaType)) return p;
        // Pushed from last to first, so the first child is popped next and parts are visited in
        // document order.
        for (int i = p->m_subParts.getSize() - 1; i >= 0; --i) stack.appendObject(partAt(p->m_subParts, i));
    }
    return nullptr;
}

namespace {

// An unknown kind is never matched, so a search for it returns null.
bool isKind(const Email2& p, int kind) {
    switch (kind) {
        case Email2::kMixed: return p.isMultipartMixed();
        case Email2::kAlternative: return p.isMultipartAlternative();
        case Email2::kRelated: return p.isMultipartRelated();
        case Email2::kDigest: return p.isMultipartDigest();
        case Email2::kReport: return p.isMultipartReport();
        default: return false;
    }
}

}  // namespace

// For callers that need the part but not its place in the tree.
Email2* Email2::findMultipartEnclosure(int kind, int depth) {
    _lvParentEmailPtr where;
    return findMultipartEnclosureV2(kind, depth, where);
}

// Looks at the part itself, then at all its direct children, and only then goes down into them.
// With a first child that holds a related part deeper down and a second child that is one itself,
// the second child is returned. The position in where is written only on a match.
Email2* Email2::findMultipartEnclosureV2(int kind, int depth, _lvParentEmailPtr& where) {
    if (!isValid()) return nullptr;
    if (isKind(*this, kind)) {
        where.m_parent = nullptr;
        where.m_index = 0;
        where.m_depth = depth;
        return this;
    }
    // A part at the depth limit is still tested itself, but its children are not looked at.
    if (depth >= kMaxEnclosureDepth) return nullptr;
    const int n = m_subParts.getSize();
    for (int i = 0; i < n; ++i) {
        Email2* c = partAt(m_subParts, i);
        if (c && isKind(*c, kind)) {
            where.m_parent = this;
            where.m_index = i;
            where.m_depth = depth + 1;
            return c;
        }
    }
    for (int i = 0; i < n; ++i) {
        Email2* c = partAt(m_subParts, i);
        if (!c || c->getNumParts() == 0) continue;
        // The first loop has already ruled out c itself. A match with a null parent therefore
        // arises only for the part on which the search began.
        if (Email2* found = c->findMultipartEnclosureV2(kind, depth + 1, where)) return found;
    }
    return nullptr;
}

void Email2::checkAddEmailUniqueContentType(Email2* part, ExtPtrArray& list) {
    // The list merely points at parts that belong to the tree, so it must not delete them. It
    // keeps the first part of each media type, compared without regard to case.
    list.setOwnsObjects(false);
    if (!part || !part->isValid()) return;
    for (int i = 0; i < list.getSize(); ++i) {
        const Email2* p = static_cast<const Email2*>(list.elementAt(i));
        if (!p) continue;
        if (p == part || p->m_contentType.m_mediaType.equalsIgnoreCase(part->m_contentType.m_mediaType)) return;
    }
    list.appendObject(part);
}

int Email2::getNumParts() const { return isValid() ? m_subParts.getSize() : 0; }

Email2* Email2::getPart(int index) const { return isValid() ? partAt(m_subParts, index) : nullptr; }

// An index below zero or past the last child appends. The list owns its parts, so the caller gives
// up the part once it is inserted.
void Email2::insertSubPartAtIndex(Email2* part, int index) {
    if (!isValid() || !part) return;
    if (index < 0 || index >= m_subParts.getSize())
        m_subParts.appendObject(part);
    else
        m_subParts.insertAt(index, part);
}

void Email2::replacePartAt(int index, Email2* part) {
    // An index out of range changes nothing here, where insertSubPartAtIndex would append.
    if (!isValid() || index < 0 || index >= m_subParts.getSize()) return;
    m_subParts.removeAt(index);
    m_subParts.insertAt(index, part);
}

void Email2::removeAllSubparts() {
    if (isValid()) m_subParts.removeAllObjects();
}

void Email2::swapChildren(Email2& other) {
    if (isValid() && other.isValid() && &other != this) m_subParts.swapContents(other.m_subParts);
}

// Turns this part into a multipart in place: its content moves down into a new child, while the
// object itself stays, so pointers to it and its place in the tree remain good.
void Email2::convertToMultipartX(const char* multipartType, LogBase& log) {
    if (!isValid() || !m_common || !multipartType) return;
    LogContextExitor ctx(log, "convertToMultipartX");
    if (log.m_verboseLogging) {
        log.LogData("multipartContentType", multipartType);
        log.LogDataSb("m_contentType", m_contentType.m_mediaType);
    }
    Email2* former = createNewObject0(m_common);
    if (!former) return;
    former->m_contentType.copyFrom(m_contentType);
    former->refreshContentTypeHeader(log);
    former->setContentEncodingNonRecursive(m_encoding.getString(), log);
    // Children or body are moved, not copied, so this part is left without content of its own
    // before the new child is added.
    if (isMultipart())
        former->m_subParts.transferPtrs(m_subParts);
    else
        former->m_body.takeData(m_body);
    // An empty text/plain part is not worth keeping as a child, so the multipart then starts with
    // no children. The test reads the old content type and so has to come before it is replaced
    // below.
    if (m_contentType.m_mediaType.equalsIgnoreCase("text/plain") && former->m_body.getSize() == 0 &&
        former->m_subParts.getSize() == 0)
        delete former;
    else
        m_subParts.appendObject(former);

    StringBuffer boundary;
    // The child took the old content type along with its boundary, and nested multiparts need
    // different ones, so a new one is made here.
    BoundaryGen::generateBoundary(boundary);
    setContentTypeUtf8(multipartType, nullptr, nullptr, nullptr, 0, boundary.getString(), nullptr, nullptr, log);
    // The encoding described the content that now sits in the child, so both the field and its
    // header line are removed from the container.
    m_encoding.clear();
    m_header.removeMimeField("Content-Transfer-Encoding", true);
}

// ---- cloning ----

Email2* Email2::clone_v3(bool shareLargeBodies, LogBase& log) {
    // The clone gets a record of its own, filled from this one, so later changes to the charset or
    // certificates of one tree do not show in the other.
    if (!isValid()) return nullptr;
    LogContextExitor ctx(log, "clone_v3");
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    if (!common) return nullptr;
    // This temporary reference keeps the record alive while the parts are built. If cloning fails,
    // giving it back leaves the record without holders.
    common->incRefCount();
    if (m_common) common->copyFrom(*m_common, log);
    Email2* clone = clonePart(common, shareLargeBodies, log, 0);
    // The clone's parts hold the record now.
    common->decRefCount();
    return clone;
}

// Copies one part and, through itself, the parts below it, all on the record passed in. Null means
// an invalid part, too great a depth or no memory; for the top part the whole clone fails, while a
// sub-part that returns null is left out.
Email2* Email2::clonePart(_lvEmailCommon* common, bool shareLargeBodies, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return nullptr;
    Email2* c = createNewObject0(common);
    if (!c) return nullptr;
    const StringBuffer& t = m_contentType.m_mediaType;
    // With sharing on, images and PDFs are not copied: the clone points at this part's bytes. The
    // original must then outlive the clone and keep those bodies unchanged.
    if (shareLargeBodies && (t.beginsWithIgnoreCase("image/") || t.beginsWithIgnoreCase("application/pdf")) &&
        m_body.getSize())
        c->m_body.borrowData(m_body.getData2(), m_body.getSize());
    else
        c->m_body.append(m_body);
    c->m_header.cloneMimeHeader(m_header, log);
    c->m_partCodePage = m_partCodePage;
    c->m_disposition.setString(m_disposition);
    c->m_encoding.setString(m_encoding);
    c->m_contentId.setString(m_contentId);
    c->m_filename.setString(m_filename);
    c->m_contentType.copyFrom(m_contentType);
    const MessageFields& mine = msg();
    if (m_msg) c->msg().from.copyEmailAddress(mine.from);
    if (m_msg && (!copyAddresses(mine.to, c->msg().to) || !copyAddresses(mine.cc, c->msg().cc) ||
                  !copyAddresses(mine.bcc, c->msg().bcc))) {
        // Deleting the clone also frees the addresses already copied into it.
        delete c;
        return nullptr;
    }
    if (m_msg) c->msg().date.copyFrom(mine.date);
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* sub = partAt(m_subParts, i);
        if (!sub) continue;
        if (Email2* subClone = sub->clonePart(common, shareLargeBodies, log, depth + 1))
            c->m_subParts.appendObject(subClone);
    }
    return c;
}

// The term "body" gives the effective body, and other terms are read as header field names. The
// body is appended to out, so text already there is kept.
void Email2::supplyTermValue(const char* termName, StringBuffer& out) {
    if (!isValid() || !termName) return;
    LogNull log;
    if (lvStrEqualsIgnoreCase(termName, "body")) {
        DataBuffer body;
        getEffectiveBodyData(body, log);
        out.append(body);
        return;
    }
    m_header.getMimeFieldUtf8(termName, out);
}
