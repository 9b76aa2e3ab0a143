#include "mime/MimeMessage2.h"

#include <strings.h>

#include <new>
#include <utility>
#include <vector>

#include "core/ParamString.h"
#include "mime/BoundaryGen.h"
#include "mime/_lvEmailAddress.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/lvFilePath.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"
#include "text/lvUrlEncode.h"

namespace {

// Deletes a tree of parts without recursion, so no depth of nesting can
// exhaust the stack.
void deleteParts(ExtPtrArray& parts) {
    std::vector<MimeMessage2*> pending;
    for (int i = 0; i < parts.getSize(); ++i) pending.push_back(static_cast<MimeMessage2*>(parts.elementAt(i)));
    parts.removeAll();
    while (!pending.empty()) {
        MimeMessage2* p = pending.back();
        pending.pop_back();
        if (!p || !p->isValid()) continue;
        for (int i = 0; i < p->m_subParts.getSize(); ++i)
            pending.push_back(static_cast<MimeMessage2*>(p->m_subParts.elementAt(i)));
        p->m_subParts.removeAll();
        delete p;
    }
}

bool equalsNoCaseOrNull(const StringBuffer& current, const char* value) {
    StringBuffer v(value ? value : "");
    v.trim2();
    return current.equalsIgnoreCase(v.getString());
}

void appendEscapedQuoted(StringBuffer& out, const char* text) {
    out.appendChar('"');
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out.appendChar('\\');
        if (*p != '\r' && *p != '\n') out.appendChar(*p);
    }
    out.appendChar('"');
}

}  // namespace

MimeMessage2::MimeMessage2() { m_subParts.setOwnsObjects(true); }

MimeMessage2::~MimeMessage2() {
    deleteParts(m_subParts);
    lvClearValidWord(m_magic);
}

MimeMessage2* MimeMessage2::createNewObject() { return new (std::nothrow) MimeMessage2(); }

// ---- tree ----------------------------------------------------------------

void MimeMessage2::clear() {
    if (!isValid()) return;
    m_signedData.clear();
    m_contentType.clear();
    m_disposition.clear();
    m_encoding.clear();
    m_filename.clear();
    m_contentId.clear();
    m_header.clear();
    m_body.clear();
    deleteParts(m_subParts);
}

void MimeMessage2::removeSubparts() {
    if (isValid()) deleteParts(m_subParts);
}

int MimeMessage2::getNumParts() const { return isValid() ? m_subParts.getSize() : 0; }

MimeMessage2* MimeMessage2::getPart(int i) const {
    if (!isValid()) return nullptr;
    auto* p = static_cast<MimeMessage2*>(m_subParts.elementAt(i));
    return p && p->isValid() ? p : nullptr;
}

bool MimeMessage2::addPart(MimeMessage2* p) {
    if (!isValid() || !p || p == this) return false;
    if (m_subParts.appendObject(p)) return true;
    delete p;
    return false;
}

bool MimeMessage2::addPartInFront(MimeMessage2* p) {
    if (!isValid() || !p || p == this) return false;
    if (m_subParts.insertAt(0, p)) return true;
    delete p;
    return false;
}

MimeMessage2* MimeMessage2::extractPart(int i) {
    if (!isValid() || i < 0 || i >= m_subParts.getSize()) return nullptr;
    return static_cast<MimeMessage2*>(m_subParts.removeAt(i));
}

void MimeMessage2::removePart(int i) {
    MimeMessage2* p = extractPart(i);
    if (!p) return;
    ExtPtrArray one;
    one.appendObject(p);
    deleteParts(one);
}

void MimeMessage2::dropPart(int i) {
    MimeMessage2* p = getPart(i);
    if (!p) return;
    ExtPtrArray one;
    one.appendObject(p);
    m_subParts.setAt(i, nullptr);
    deleteParts(one);
}

void MimeMessage2::replacePart(int i, MimeMessage2* p) {
    if (isValid() && p && i >= 0 && i < m_subParts.getSize()) m_subParts.setAt(i, p);
}

void MimeMessage2::takeMimeMessage(MimeMessage2& other) {
    if (!isValid() || !other.isValid() || &other == this) return;
    LogNull quiet;
    clear();
    m_contentType.copyFrom(other.m_contentType);
    m_charset.copy(other.m_charset);
    m_contentId = other.m_contentId;
    m_disposition.setString(other.m_disposition);
    m_encoding.setString(other.m_encoding);
    m_filename.setString(other.m_filename);
    m_header.copyMimeHeaderFrom(other.m_header, quiet);
    m_body.clear();
    m_body.append(other.m_body);
    for (int i = 0; i < other.m_subParts.getSize(); ++i) {
        m_subParts.appendObject(other.m_subParts.elementAt(i));
        other.m_subParts.zeroAt(i);
    }
    other.m_subParts.removeAll();
}

namespace {

MimeMessage2* findById(MimeMessage2* m, uint64_t id, int depth) {
    if (depth > MimeMessage2::kMaxDepth) return nullptr;
    for (int i = 0; i < m->getNumParts(); ++i) {
        MimeMessage2* c = m->getPart(i);
        if (!c) continue;
        if (c->getObjectId() == id) return c;
        if (MimeMessage2* f = findById(c, id, depth + 1)) return f;
    }
    return nullptr;
}

}  // namespace

MimeMessage2* MimeMessage2::findByLumvekObjectId(uint64_t id) {
    if (!isValid()) return nullptr;
    if (getObjectId() == id) return this;
    return findById(this, id, 0);
}

void MimeMessage2::getCharset(StringBuffer& out) const {
    if (m_contentType.m_mediaType.beginsWithIgnoreCase("text") ||
        m_contentType.m_mediaType.beginsWithIgnoreCase("message"))
        out.append(m_charset.getName());
}

void MimeMessage2::setSignedData(const unsigned char* bytes, unsigned n) {
    m_signedData.clear();
    if (bytes && n) m_signedData.append(bytes, n);
}

// ---- header access -------------------------------------------------------

void MimeMessage2::getMimeHeader(StringBuffer& out, LogBase& log) {
    if (!isValid()) return;
    int cp = m_charset.getCodePage();
    if (cp == 0) cp = m_header.getDetectedCP();
    if (cp == 0 || cp == 65000) cp = 65001;
    m_header.getMimeHeader(out, nullptr, cp, false, log);
}

bool MimeMessage2::getHeaderFieldValue(int i, bool decode, StringBuffer& out, LogBase& log) const {
    StringBuffer v;
    if (!isValid() || !m_header.getFieldValueUtf8(i, v)) return false;
    if (decode) ContentCoding::QB_DecodeToUtf8(v, log);
    return out.append(v);
}

bool MimeMessage2::getHeaderFieldUtf8_2(const char* name, bool decode, StringBuffer& out, LogBase& log) const {
    out.clear();
    if (!isValid() || !name || !m_header.getMimeFieldUtf8(name, out)) return false;
    if (decode) ContentCoding::QB_DecodeToUtf8(out, log);
    return true;
}

void MimeMessage2::recacheIfContentField(const char* name, LogBase& log) {
    StringBuffer n(name);
    if (n.equalsIgnoreCase("Content-Type"))
        cacheContentType(log);
    else if (n.equalsIgnoreCase("Content-Disposition"))
        cacheDisposition(log);
    else if (n.equalsIgnoreCase("Content-ID"))
        cacheContentId(log);
    else if (n.equalsIgnoreCase("Content-Transfer-Encoding"))
        cacheEncoding(log);
}

void MimeMessage2::addReplaceHeaderFieldUtf8(const char* name, const char* value, LogBase& log) {
    if (!isValid() || !name) return;
    StringBuffer n(name), v(value ? value : "");
    n.trim2();
    v.trim2();
    if (v.getSize())
        m_header.replaceMimeFieldUtf8(n.getString(), v.getString(), log);
    else
        m_header.removeMimeField(n.getString(), true);
    recacheIfContentField(n.getString(), log);
}

void MimeMessage2::addHeaderFieldUtf8(const char* name, const char* value, bool, LogBase& log) {
    if (!isValid() || !name) return;
    StringBuffer n(name), v(value ? value : "");
    n.trim2();
    v.trim2();
    m_header.addMimeFieldAllowEmpty(n.getString(), v.getString(), log);
    recacheIfContentField(n.getString(), log);
}

void MimeMessage2::removeHeaderField(const char* name, bool all, LogBase& log) {
    if (!isValid() || !name) return;
    m_header.removeMimeField(name, all);
    recacheIfContentField(name, log);
}

void MimeMessage2::getEmailAddresses(const char* name, ExtPtrArray& list, LogBase& log) const {
    StringBuffer raw;
    if (!isValid() || !m_header.getMimeFieldUtf8(name, raw)) return;
    const int before = list.getSize();
    _lvEmailAddress::parseAndLoadList(raw.getString(), list, 0, log);
    for (int i = before; i < list.getSize(); ++i) {
        auto* a = static_cast<_lvEmailAddress*>(list.elementAt(i));
        if (!a || !a->m_friendlyName.containsChar('?')) continue;
        const StringBuffer& n = a->m_friendlyName;
        if (n.containsSubstring("?B?") || n.containsSubstring("?b?") || n.containsSubstring("?Q?") ||
            n.containsSubstring("?q?"))
            ContentCoding::QB_DecodeToUtf8(a->m_friendlyName, log);
    }
}

void MimeMessage2::getAndRemoveBccAddresses(ExtPtrArray& list, LogBase& log) {
    StringBuffer bcc;
    if (!getHeaderFieldUtf8("Bcc", bcc, log)) return;
    _lvEmailAddress::parseAndLoadList(bcc.getString(), list, 0, log);
    m_header.removeMimeField("Bcc", true);
}

// ---- caches --------------------------------------------------------------

void MimeMessage2::cacheContentType(LogBase& log) {
    StringBuffer v;
    getHeaderFieldUtf8("Content-Type", v, log);
    m_contentType.loadFromMimeHeaderValue(v.getString(), m_charset, log);
}

void MimeMessage2::cacheContentId(LogBase& log) {
    m_contentId.clear();
    StringBuffer id;
    if (getHeaderFieldUtf8("Content-ID", id, log)) {
        id.trim2();
        id.chopAtFirstChar(';');
        m_contentId = id.getString();
    }
}

void MimeMessage2::cacheEncoding(LogBase& log) {
    m_encoding.clear();
    if (getHeaderFieldUtf8("Content-Transfer-Encoding", m_encoding, log)) {
        m_encoding.trim2();
        m_encoding.chopAtFirstChar(';');
        m_encoding.trim2();
    }
}

void MimeMessage2::cacheDisposition(LogBase& log) {
    m_disposition.clear();
    m_filename.clear();
    StringBuffer v;
    if (!getHeaderFieldUtf8("Content-Disposition", v, log)) return;
    ParamString ps;
    ps.setString(v.getString(), true);
    StringBuffer text(ps.getString());
    text.removeCharOccurances(' ');
    text.removeCharOccurances('\t');
    const char* semi = text.findFirstChar(';');
    m_disposition.appendN(text.getString(), semi ? static_cast<unsigned>(semi - text.getString()) : text.getSize());
    if (!semi) return;
    ExtPtrArraySb items;
    StringBuffer rest(semi + 1);
    rest.split(items, ';', false, false);
    StringBuffer continued;
    bool plain = false;
    for (int i = 0; i < items.getSize() && !plain; ++i) {
        StringBuffer* item = items.sbAt(i);
        if (!item) continue;
        const char* eq = item->findFirstChar('=');
        if (!eq) continue;
        StringBuffer name, value(eq + 1);
        name.appendN(item->getString(), static_cast<unsigned>(eq - item->getString()));
        if (value.beginsWith("<[[")) ps.expand(value, false);
        if (name.equalsIgnoreCase("filename")) {
            m_filename.setString(value);
            plain = true;
        } else if (name.equalsIgnoreCase("filename*0*")) {
            continued.setString(value);
        } else if (name.beginsWithIgnoreCase("filename*")) {
            continued.append(value);
        }
    }
    items.removeAllSbs();
    if (!plain && continued.getSize()) {
        StringBuffer decoded, charset;
        ContentCoding::decodeStarEncoded(continued, "utf-8", decoded, charset, log);
        m_filename.setString(decoded);
    }
}

void MimeMessage2::cacheAll(LogBase& log) {
    cacheContentType(log);
    cacheContentId(log);
    cacheDisposition(log);
    cacheEncoding(log);
}

// ---- content type --------------------------------------------------------

void MimeMessage2::refreshContentTypeHeader(LogBase& log) {
    if (!isValid() || m_suspendRefresh) return;
    StringBuffer value;
    m_contentType.buildMimeHeaderValue(value, m_charset, false, false, log);
    m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
}

void MimeMessage2::setContentType(const char* type, bool refresh, LogBase& log) {
    if (!isValid() || equalsNoCaseOrNull(m_contentType.m_mediaType, type)) return;
    StringBuffer t(type ? type : "");
    t.trim2();
    t.toLowerCase();
    m_contentType.m_mediaType.setString(t);
    if (t.beginsWith("image/") || t.beginsWith("text/") || t.equals("application/octet-stream") ||
        t.equals("multipart/mixed") || t.equals("multipart/alternative") || t.equals("multipart/related") ||
        t.equals("message/rfc822")) {
        m_contentType.m_protocol.clear();
        m_contentType.m_micalg.clear();
        m_contentType.m_smimeType.clear();
    }
    if (refresh) refreshContentTypeHeader(log);
}

void MimeMessage2::setContentType(const char* type, const char* name, const char* protocol, const char* micalg,
                                  const char* boundary, const char* smimeType, const char* typeParam, LogBase& log) {
    if (!isValid()) return;
    m_suspendRefresh = true;
    if (type) setContentType(type, false, log);
    if (name) setNameUtf8(name, log);
    if (protocol) setProtocol(protocol, log);
    if (micalg) setMicalg(micalg, log);
    if (boundary)
        setBoundary(boundary, log);
    else if (!m_contentType.m_mediaType.beginsWith("multipart/"))
        m_contentType.m_boundary.clear();
    if (smimeType) setSMimeType(smimeType, log);
    if (typeParam) setSubType(typeParam, log);
    m_suspendRefresh = false;
    refreshContentTypeHeader(log);
}

void MimeMessage2::setCharset(const _lvCharset& charset, LogBase& log) {
    if (!isValid() || charset.getCodePage() == m_charset.getCodePage()) return;
    m_charset.copy(charset);
    refreshContentTypeHeader(log);
}

bool MimeMessage2::setCharset(const char* name, LogBase& log) {
    _lvCharset cs;
    if (!cs.setByName(name)) return false;
    setCharset(cs, log);
    return true;
}

void MimeMessage2::clearCharset(LogBase& log) {
    _lvCharset none;
    setCharset(none, log);
}

namespace {

void setParam(MimeMessage2& m, StringBuffer& member, const char* value, bool lower, LogBase& log) {
    if (equalsNoCaseOrNull(member, value)) return;
    member.setString(value ? value : "");
    member.trim2();
    if (lower) member.toLowerCase();
    m.refreshContentTypeHeader(log);
}

}  // namespace

void MimeMessage2::setBoundary(const char* b, LogBase& log) {
    setParam(*this, m_contentType.m_boundary, b, false, log);
}
void MimeMessage2::setNameUtf8(const char* n, LogBase& log) { setParam(*this, m_contentType.m_name, n, false, log); }
void MimeMessage2::setProtocol(const char* p, LogBase& log) {
    setParam(*this, m_contentType.m_protocol, p, false, log);
}
void MimeMessage2::setMicalg(const char* m, LogBase& log) { setParam(*this, m_contentType.m_micalg, m, false, log); }
void MimeMessage2::setSMimeType(const char* s, LogBase& log) {
    setParam(*this, m_contentType.m_smimeType, s, false, log);
}
void MimeMessage2::setSubType(const char* t, LogBase& log) {
    setParam(*this, m_contentType.m_typeParam, t, false, log);
}

void MimeMessage2::newMultipart(const char* type, LogBase& log) {
    if (!isValid()) return;
    clear();
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    m_suspendRefresh = true;
    setContentType(type, false, log);
    m_contentType.m_boundary.setString(boundary);
    m_suspendRefresh = false;
    refreshContentTypeHeader(log);
}

void MimeMessage2::newMultipartReport(const char* reportType, LogBase& log) {
    if (!isValid()) return;
    clear();
    m_contentType.m_reportType.setString(reportType ? reportType : "");
    m_contentType.m_reportType.trim2();
    m_contentType.m_reportType.toLowerCase();
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    boundary.trim2();
    m_suspendRefresh = true;
    setContentType("multipart/report", false, log);
    m_contentType.m_boundary.setString(boundary);
    m_suspendRefresh = false;
    refreshContentTypeHeader(log);
}

// ---- disposition, filename, transfer encoding -----------------------------

void MimeMessage2::setContentDisposition(const char* disp, const char* filename, LogBase& log) {
    if (!isValid()) return;
    StringBuffer d(disp ? disp : ""), f(filename ? filename : "");
    if (d.getSize() == 0 && f.getSize() == 0) {
        m_header.removeMimeField("Content-Disposition", true);
        cacheDisposition(log);
        return;
    }
    m_disposition.setString(d);
    m_filename.setString(f);
    StringBuffer value(d);
    if (f.getSize()) {
        value.append("; filename=");
        appendEscapedQuoted(value, f.getString());
    }
    m_header.replaceMimeFieldUtf8("Content-Disposition", value.getString(), log);
    cacheDisposition(log);
}

void MimeMessage2::setFilenameUtf8(const char* name, LogBase& log) {
    StringBuffer d(m_disposition);
    d.trim2();
    if (name && *name && d.getSize() == 0) d.setString("attachment");
    setContentDisposition(d.getString(), name, log);
}

void MimeMessage2::setDisposition(const char* disp, LogBase& log) {
    StringBuffer f(m_filename);
    f.trim2();
    if (disp && *disp)
        setContentDisposition(disp, f.getString(), log);
    else
        setContentDisposition("", "", log);
}

void MimeMessage2::makeAttachmentFilenamesRelative(LogBase& log) {
    std::vector<std::pair<MimeMessage2*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        auto strip = [](StringBuffer s) {
            const char* p = s.getString();
            const char* slash = nullptr;
            for (const char* q = p; *q; ++q)
                if (*q == '/' || *q == '\\') slash = q;
            return slash ? StringBuffer(slash + 1) : s;
        };
        if (m->m_filename.getSize()) {
            StringBuffer f = strip(m->m_filename);
            if (!f.equals(m->m_filename)) m->setFilenameUtf8(f.getString(), log);
        }
        if (m->m_contentType.m_name.getSize()) {
            StringBuffer n = strip(m->m_contentType.m_name);
            if (!n.equals(m->m_contentType.m_name)) m->setNameUtf8(n.getString(), log);
        }
        if (depth < kMaxDepth)
            for (int i = 0; i < m->getNumParts(); ++i)
                if (MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
    }
}

void MimeMessage2::setContentEncoding(const char* enc, LogBase& log) {
    if (!isValid()) return;
    m_encoding.setString(enc ? enc : "");
    if (m_encoding.getSize())
        m_header.replaceMimeFieldUtf8("Content-Transfer-Encoding", m_encoding.getString(), log);
    else
        m_header.removeMimeField("Content-Transfer-Encoding", true);
    cacheEncoding(log);
}

// ---- predicates and searches ---------------------------------------------

bool MimeMessage2::isMultipart() const { return m_contentType.m_mediaType.beginsWithIgnoreCase("multipart"); }

bool MimeMessage2::isMultipartSigned() const {
    if (!m_contentType.m_mediaType.equalsIgnoreCase("multipart/signed")) return false;
    StringBuffer protocol;
    m_header.getSubFieldUtf8("Content-Type", "protocol", protocol);
    return !protocol.equalsIgnoreCase("application/pgp-signature");
}

bool MimeMessage2::isSignaturePart() const {
    return m_contentType.m_mediaType.equalsIgnoreCase("application/x-pkcs7-signature") ||
           m_contentType.m_mediaType.equalsIgnoreCase("application/pkcs7-signature");
}

namespace {

template <class Match>
MimeMessage2* findDescendant(MimeMessage2* m, MimeMessage2** parent, Match match, int depth) {
    if (depth > MimeMessage2::kMaxDepth) return nullptr;
    for (int i = 0; i < m->getNumParts(); ++i) {
        MimeMessage2* c = m->getPart(i);
        if (!c) continue;
        if (match(*c)) {
            if (parent) *parent = m;
            return c;
        }
        if (c->isMultipart())
            if (MimeMessage2* f = findDescendant(c, parent, match, depth + 1)) return f;
    }
    return nullptr;
}

}  // namespace

MimeMessage2* MimeMessage2::findMultipartRelated() {
    if (!isValid()) return nullptr;
    return findDescendant(
        this, nullptr, [](MimeMessage2& c) { return c.isMultipartRelated(); }, 0);
}

MimeMessage2* MimeMessage2::findContentType(MimeMessage2** parent, const char* type) {
    if (!isValid() || !type) return nullptr;
    return findDescendant(
        this, parent, [type](MimeMessage2& c) { return c.m_contentType.m_mediaType.equalsIgnoreCase(type); }, 0);
}

namespace {

MimeMessage2* firstHtmlOfAlternative(MimeMessage2& alt) {
    for (int i = 0; i < alt.getNumParts(); ++i) {
        MimeMessage2* c = alt.getPart(i);
        if (c && !c->isMultipart() && !c->isAttachment() && c->m_contentType.m_mediaType.equalsIgnoreCase("text/html"))
            return c;
    }
    return nullptr;
}

}  // namespace

MimeMessage2* MimeMessage2::getHtmlBodyObject() {
    if (!isValid()) return nullptr;
    MimeMessage2* current = this;
    for (int depth = 0; depth <= kMaxDepth; ++depth) {
        if (current->isMultipartAlternative() || current->getNumParts() == 0) break;
        MimeMessage2* next = nullptr;
        for (int i = 0; i < current->getNumParts() && !next; ++i) {
            MimeMessage2* c = current->getPart(i);
            if (!c) continue;
            if (c->isMultipartAlternative())
                next = c;
            else if (c->m_contentType.m_mediaType.containsSubstringNoCase("text/html"))
                return c;
        }
        for (int i = 0; i < current->getNumParts() && !next; ++i) {
            MimeMessage2* c = current->getPart(i);
            if (c && c->isMultipart()) next = c;
        }
        if (!next) break;
        current = next;
    }
    if (current->isMultipartAlternative()) return firstHtmlOfAlternative(*current);
    return current->m_contentType.m_mediaType.equalsIgnoreCase("text/html") ? current : nullptr;
}

bool MimeMessage2::getHtmlBody(DataBuffer& out) {
    if (!isValid()) return false;
    MimeMessage2* current = this;
    for (int depth = 0; depth <= kMaxDepth && !current->isMultipartAlternative() && current->getPart(0); ++depth)
        current = current->getPart(0);
    if (current->isMultipartAlternative()) {
        if (MimeMessage2* h = firstHtmlOfAlternative(*current)) out.append(h->m_body);
        return true;
    }
    if (current->m_contentType.m_mediaType.equalsIgnoreCase("text/html")) {
        out.append(current->m_body);
        return true;
    }
    return false;
}

MimeMessage2* MimeMessage2::getAppleDoubleAttachment() {
    if (!isValid() || !m_contentType.m_mediaType.equalsIgnoreCase("multipart/appledouble")) return nullptr;
    return extractPart(1);
}

bool MimeMessage2::find8bitInfo(StringBuffer& out) const {
    std::vector<std::pair<const MimeMessage2*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        const StringBuffer& t = m->m_contentType.m_mediaType;
        const bool textual = t.beginsWithIgnoreCase("text/") || t.equalsIgnoreCase("application/xml") ||
                             t.equalsIgnoreCase("application/json");
        const bool eight = m->m_encoding.equalsIgnoreCase("8bit") || m->m_encoding.equalsIgnoreCase("binary");
        if (textual && eight && m->m_charset.getCodePage() != 0 && !m->m_body.is7bit(5000)) {
            out.append(m->m_charset.getName());
            return true;
        }
        if (depth < kMaxDepth)
            for (int i = m->getNumParts() - 1; i >= 0; --i)
                if (const MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
    }
    return false;
}

void MimeMessage2::getTypeFromFilename(const char* filename, StringBuffer& out) {
    out.clear();
    const char* dot = filename ? strrchr(filename, '.') : nullptr;
    if (dot) getTypeFromExtension(dot + 1, out);
}

void MimeMessage2::getTypeFromExtension(const char* ext, StringBuffer& out) {
    out.clear();
    if (!ext || !*ext) return;
    for (int i = 0; *lvMimeContentType(i); i += 2) {
        const char* e = lvMimeContentType(i + 1);
        if (e[0] == ext[0] && strcasecmp(e + 1, ext + 1) == 0) {
            out.append(lvMimeContentType(i));
            return;
        }
    }
    const char* t = lvExtensionToContentType(ext);
    if (strcmp(t, "application/octet-stream") != 0) out.append(t);
}

void MimeMessage2::getMimeStructure(int format, int indent, StringBuffer& out) const {
    if (!isValid() || indent / 4 > kMaxDepth) return;
    StringBuffer tag(m_contentType.m_mediaType);
    out.appendCharN(' ', static_cast<unsigned>(indent));
    if (format != 1) {
        out.append(tag);
        out.append("\r\n");
    } else {
        tag.replaceChar5("/", '-');
        out.appendChar('<');
        out.append(tag);
        out.append(getNumParts() ? ">\r\n" : " />\r\n");
    }
    for (int i = 0; i < getNumParts(); ++i)
        if (const MimeMessage2* c = getPart(i)) c->getMimeStructure(format, indent + 4, out);
    if (format == 1 && getNumParts()) {
        out.appendCharN(' ', static_cast<unsigned>(indent));
        out.append("</");
        out.append(tag);
        out.append(">\r\n");
    }
}

void MimeMessage2::extractPartsToFiles(ExtPtrArraySb& paths, const char* dir, LogBase& log) {
    extractPartsToFiles(paths, dir, 0, log);
}

void MimeMessage2::extractPartsToFiles(ExtPtrArraySb& paths, const char* dir, int depth, LogBase& log) {
    if (!isValid() || !dir || depth > kMaxDepth) return;
    log.LogDataSb("contentType", m_contentType.m_mediaType);
    if (m_disposition.getSize()) log.LogDataSb("disposition", m_disposition);
    if (m_filename.getSize()) log.LogDataSb("filename", m_filename);
    if (getNumParts()) {
        for (int i = 0; i < getNumParts(); ++i) {
            LogContextExitor ctx(log, "subPart");
            if (MimeMessage2* c = getPart(i)) c->extractPartsToFiles(paths, dir, depth + 1, log);
        }
        return;
    }
    if (m_filename.getSize() == 0) return;
    // Only the last path element of the message's name is used, so a part
    // can never be written outside dir.
    StringBuffer name;
    const char* f = m_filename.getString();
    const char* last = f;
    for (const char* p = f; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    name.append(last);
    name.trim2();
    const bool textual = m_contentType.m_mediaType.beginsWith("text/") && m_charset.getCodePage() != 0;
    if (name.getSize() == 0 || name.equals(".") || name.equals("..")) {
        name.setString("part_");
        name.append(paths.getSize() + 1);
        name.append(textual ? ".txt" : ".dat");
    }
    StringBuffer path;
    _lvFilePath::CombineDirAndFilenameUtf8(dir, name.getString(), path);
    paths.appendString(path.getString());
    log.LogDataSb("savingFile", path);
    DataBuffer bytes;
    bytes.append(m_body);
    const int cp = m_charset.getCodePage();
    if (textual && cp != 65001) {
        EncodingConvert ec;
        LogNull quiet(log);
        DataBuffer converted;
        ec.EncConvert(65001, cp, bytes.getData2(), bytes.getSize(), converted, quiet);
        bytes.takeData(converted);
    }
    FileSys::writeFileUtf8(path.getString(), bytes, log);
}

bool MimeMessage2::uuDecodeAttachment(LogBase& log) {
    if (!isValid() || !m_encoding.equalsIgnoreCase("X-UUencode")) return false;
    StringBuffer text;
    text.append(m_body);
    DataBuffer decoded;
    Uu coder;
    coder.uu_decode(text, decoded, log);
    m_body.takeData(decoded);
    setContentEncoding("base64", log);
    return true;
}

void MimeMessage2::urlEncodeBody(const char* charsetName, LogBase& log) {
    if (!isValid()) return;
    DataBuffer bytes;
    bytes.append(m_body);
    _lvCharset cs;
    if (charsetName && cs.setByName(charsetName) && cs.getCodePage() != 65001) {
        EncodingConvert ec;
        LogNull quiet(log);
        DataBuffer converted;
        ec.EncConvert(65001, cs.getCodePage(), bytes.getData2(), bytes.getSize(), converted, quiet);
        bytes.takeData(converted);
    }
    StringBuffer encoded;
    _lvUrlEncode::urlEncode3(bytes.getData2(), bytes.getSize(), encoded);
    m_body.clear();
    m_body.append(encoded);
}
