// The component's life cycle, every way of loading it from MIME and of
// getting it back, and the two nesting repairs that run after a load.
#include "email/ClsEmail.h"
#include "email/AttachmentIndex.h"

#include <cstring>
#include <new>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/StringPair.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "email/Email2.h"
#include "platform/OutputFile.h"
#include "platform/lvIoParams.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

// Tree and record start out null; createNewClsEm supplies them. The pattern list owns its pairs
// and frees them with itself.
ClsEmail::ClsEmail()
    : m_pkcs7CryptAlg(CryptDefs::encryptAlg_strToInt("aes", nullptr)), m_signingHashAlg(_lvHash::kSha256),
      m_oaepHash(_lvHash::kSha256), m_oaepMgfHash(_lvHash::kSha1) {
    setClassNumber(kClassNumber);
    m_replacePatterns.setOwnsObjects(true);
}

ClsEmail* ClsEmail::createNewCls() { return createNewClsEm(nullptr); }

// Ownership of root passes in at the call: it is deleted even when the component cannot be
// allocated, so the caller must not free it on null. A given root brings its own record, which
// gains a reference here; otherwise the record is made first, because the new root is created on
// it.
ClsEmail* ClsEmail::createNewClsEm(Email2* root) {
    ClsEmail* c = new (std::nothrow) ClsEmail();
    if (!c) {
        delete root;
        return nullptr;
    }
    if (root) {
        c->m_common = root->getCommon();
        if (c->m_common) c->m_common->incRefCount();
        c->m_email = root;
        return c;
    }
    c->resetEmailCommon();
    c->m_email = c->m_common ? Email2::createNewObject(c->m_common) : nullptr;
    if (!c->m_email) {
        c->deleteSelf();
        return nullptr;
    }
    return c;
}

ClsEmail::~ClsEmail() {
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        delete m_email;
        m_email = nullptr;
        m_replacePatterns.removeAllObjects();
    }
    if (m_common) m_common->decRefCount();
    m_common = nullptr;
}

// The change is noted before the pointer is handed out, since the caller may edit the tree
// afterwards. Null means there is no root or a validity check failed.
Email2* ClsEmail::get_email2_careful() const {
    AttachmentIndex::noteChange();
    return checkObjectValidity() && m_email && m_email->isValid() ? m_email : nullptr;
}

// The method's name alone decides whether attachment indexes stay valid. GetAttachmentData matches
// the prefix and keeps them; GetAttachedMessage and SetAttachmentFilename do not and force a new
// walk. A name accepted here must belong to a method that neither adds, removes nor frees parts,
// or an index would keep handing out old pointers.
bool ClsEmail::enterContextBase(const char* methodName) {
    StringBuffer name(methodName);
    m_readingAttachments = name.beginsWith("GetAttachment") || name.equals("SaveAttachedFile") ||
                           name.equals("SaveAllAttachments") || name.equals("GetImapAttachFilename");
    if (!m_readingAttachments) AttachmentIndex::noteChange();
    return ClsBase::enterContextBase(methodName);
}

// Forgets a root that fails its check, so later calls report a missing object instead of a corrupt
// one. Pass leaveContext as true only when the caller's open log context must be closed on
// failure.
bool ClsEmail::verifyEmailObject(bool leaveContext, LogBase& log) {
    if (m_email && m_email->isValid()) return true;
    if (m_email) {
        // A corrupt root is not ours to delete any more.
        m_email = nullptr;
        log.LogError("Internal email object is corrupt.");
    } else {
        log.LogError("No internal email object");
    }
    if (leaveContext) log.LeaveContext();
    return false;
}

// Swaps in a new record without touching the tree, so m_email still belongs to the old one until
// the caller replaces it. m_common is null afterwards if creation fails.
void ClsEmail::resetEmailCommon() {
    if (m_common) m_common->decRefCount();
    m_common = _lvEmailCommon::createNewObject();
    if (m_common) m_common->incRefCount();
}

// Frees parts that attachment indexes borrow, hence the noted change. If the record or the new
// root cannot be made, the component is left with a null tree.
void ClsEmail::Clear() {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    resetEmailCommon();
    delete m_email;
    m_email = m_common ? Email2::createNewObject(m_common) : nullptr;
}

bool ClsEmail::_toString(XString& out) {
    out.clear();
    LogNull quiet;
    CritSecExitor cs(this);
    StringBuffer mime;
    if (!m_email || !m_email->isValid() || !getMimeSb3(mime, nullptr, quiet)) return false;
    // Code page 65001 is UTF-8 and 0 is treated as no known charset; both skip the conversion, as
    // does pure 7-bit text. With code page 1252 the byte E9 becomes C3 A9.
    if (!mime.is7bit(0) && m_common && m_common->m_charset.getCodePage() != 0 &&
        m_common->m_charset.getCodePage() != 65001) {
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(m_common->m_charset.getCodePage(), 65001,
                        reinterpret_cast<const unsigned char*>(mime.getString()), mime.getSize(), utf8, quiet);
        return out.takeFromUtf8Db(utf8);
    }
    return out.takeFromUtf8Sb(mime);
}

void ClsEmail::put_UncommonOptions(XString& options) {
    ClsBase::put_UncommonOptions(options);
    CritSecExitor cs(this);
    const bool noFlowed = options.getUtf8Sb().containsSubstring("NO_FORMAT_FLOWED");
    // This flag is a static member, so it applies across the process, and setting options without
    // the word switches it off again. The match is case sensitive.
    _lvContentType::m_noFormatFlowed = noFlowed;
    if (noFlowed && m_email && m_email->isValid()) {
        LogNull quiet;
        m_email->m_contentType.m_flowed = false;
        m_email->refreshContentTypeHeader(quiet);
    }
}

bool ClsEmail::get_OverwriteExisting() {
    CritSecExitor cs(this);
    return m_email && m_email->isValid() && m_email->getOverwriteExisting();
}

void ClsEmail::put_OverwriteExisting(bool b) {
    CritSecExitor cs(this);
    if (m_email && m_email->isValid()) m_email->setOverwriteExisting(b);
}

int ClsEmail::get_Size() {
    CritSecExitor cs(this);
    if (!m_email || !m_email->isValid()) return 0;
    LogNull quiet;
    StringBuffer total;
    if (m_email->getHeaderFieldUtf8("zod-imap-totalSize", total, quiet)) return total.intValue();
    return static_cast<int>(m_email->getEmailSize(quiet));
}

// ---- cloning and fixups ----

ClsEmail* ClsEmail::Clone() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Clone");
    if (!verifyEmailObject(false, m_log)) return nullptr;
    LogContextExitor work(m_log, "cloneEmail");
    Email2* copy = m_email->clone_v3(false, m_log);
    if (!copy) {
        m_log.LogError("Clone failed!");
        return nullptr;
    }
    // createNewClsEm owns copy from here on and has already deleted it when it returns null.
    ClsEmail* c = createNewClsEm(copy);
    if (!c) return nullptr;
    for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
        StringPair* p = static_cast<StringPair*>(m_replacePatterns.elementAt(i));
        // Each list owns its pairs, so the clone needs new ones; shared pairs would be deleted
        // twice.
        LumvekObject* q = p ? StringPair::createNewObject2(p->getKey(), p->getValue()) : nullptr;
        if (!q) break;
        c->m_replacePatterns.appendObject(q);
    }
    // Every S/MIME choice comes along, not only the signing hash: a clone
    // that sends must send the way its original would.
    c->m_pkcs7CryptAlg = m_pkcs7CryptAlg;
    c->m_pkcs7KeyLength = m_pkcs7KeyLength;
    c->m_signingHashAlg = m_signingHashAlg;
    c->m_signingAlgPss = m_signingAlgPss;
    c->m_oaepPadding = m_oaepPadding;
    c->m_oaepHash = m_oaepHash;
    c->m_oaepMgfHash = m_oaepMgfHash;
    c->m_prependHeaders = m_prependHeaders;
    c->m_unpackUseRelPaths = m_unpackUseRelPaths;
    c->put_VerboseLogging(get_VerboseLogging());
    return c;
}

bool ClsEmail::ApplyFixups(XString& fixups) {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    LogContextExitor ctx(m_log, "ApplyFixups");
    if (!m_email || !m_email->isValid()) return false;
    // Fixups are matched by substring, ignoring case. Unknown names still return true; false means
    // only that there is no valid tree.
    if (fixups.containsSubstringNoCaseUtf8("FixRelated")) {
        m_log.LogInfo("Applying fixup: FixRelated");
        m_email->fixRelated(m_log);
    }
    return true;
}

// ---- nesting repairs ----

namespace {

// Repairs related(X(..., html, ...), items...) where X is the alternative
// or mixed enclosure one level below: X goes on top and the HTML joins the
// related items.
void fixNesting(Email2* root, int kind, const char* depthName, bool insertFirst, LogBase& log) {
    // For example, related(alternative(plain, html), png) becomes alternative(plain, related(html,
    // png)), and related(mixed(html, pdf), png) becomes mixed(related(html, png), pdf).
    // insertFirst chooses which end of X receives the related part.
    _lvParentEmailPtr whereX, whereRel;
    Email2* x = root->findMultipartEnclosureV2(kind, 0, whereX);
    Email2* rel = root->findMultipartEnclosureV2(Email2::kRelated, 0, whereRel);
    if (!x || !rel) return;
    log.LogDataLong(depthName, whereX.m_depth);
    log.LogDataLong("relDepth", whereRel.m_depth);
    // X must be a direct child of the related part: with rel at depth 1, X has to be at depth 2.
    // Running again on a repaired pair changes nothing, because rel then lies below X.
    if (whereX.m_depth != whereRel.m_depth + 1 || whereX.m_parent != rel || rel->getPart(whereX.m_index) != x) return;
    rel->m_subParts.removeAt(whereX.m_index);
    for (int i = 0; i < x->m_subParts.getSize(); ++i) {
        Email2* c = x->getPart(i);
        if (c && c->m_contentType.m_mediaType.equalsIgnoreCase("text/html")) {
            // Only the first HTML part moves. It goes to index 0 because a multipart/related
            // starts with its main document unless a start parameter names another. The loop stops
            // there, since the removal has shifted the indexes.
            rel->insertSubPartAtIndex(static_cast<Email2*>(x->m_subParts.removeAt(i)), 0);
            break;
        }
    }
    if (rel == root) {
        // The root object stays the root: it takes X's children and type,
        // and the former X object becomes the related part.
        root->swapChildren(*x);
        root->swapContentType(*x, log);
        if (insertFirst)
            root->insertSubPartAtIndex(x, 0);
        else
            root->m_subParts.appendObject(x);
        return;
    }
    Email2* parent = whereRel.m_parent;
    if (!parent) return;
    // The steps so far changed only lists below the parent, so whereRel.m_index still holds. X
    // goes in at that same index to keep the order of the siblings.
    parent->m_subParts.removeAt(whereRel.m_index);
    if (insertFirst)
        x->insertSubPartAtIndex(rel, 0);
    else
        x->m_subParts.appendObject(rel);
    parent->insertSubPartAtIndex(x, whereRel.m_index);
}

}  // namespace

// A multipart/alternative lists its versions from plainest to richest, so the related part holding
// the HTML is appended last.
void ClsEmail::checkFixAltRelatedNesting(LogBase& log) {
    if (!m_email) return;
    LogContextExitor ctx(log, "checkFixAltRelatedNesting");
    fixNesting(m_email, Email2::kAlternative, "altDepth", false, log);
}

// The related part goes in first here, so that the HTML body stays ahead of the attachments.
void ClsEmail::checkFixRelMixNesting(LogBase& log) {
    if (!m_email) return;
    LogContextExitor ctx(log, "checkFixRelMixNesting");
    fixNesting(m_email, Email2::kMixed, "mixDepth", true, log);
}

// Takes ownership of root and frees the old tree. Each repair searches the tree anew, so the mixed
// repair works on what the alternative repair left.
void ClsEmail::installRoot(Email2* root, bool repairNesting, LogBase& log) {
    delete m_email;
    m_email = root;
    if (!repairNesting) return;
    checkFixAltRelatedNesting(log);
    checkFixRelMixNesting(log);
}

// ---- loading ----

bool ClsEmail::replaceTree(const std::function<Email2*(_lvEmailCommon*)>& make, bool repairNesting, LogBase& log) {
    // The extra reference keeps the old record alive while resetEmailCommon drops the component's
    // own. Counting only the component's references, it goes 1, 2, 1; success then drops it to 0,
    // while failure hands the remaining one back to m_common. The old tree is untouched until make
    // has returned a root.
    _lvEmailCommon* previous = m_common;
    if (previous) previous->incRefCount();
    resetEmailCommon();
    Email2* root = m_common ? make(m_common) : nullptr;
    if (!root) {
        // The email stays as it was, record included.
        if (m_common) m_common->decRefCount();
        m_common = previous;
        return false;
    }
    if (previous) previous->decRefCount();
    installRoot(root, repairNesting, log);
    return true;
}

bool ClsEmail::setFromMimeText(StringBuffer& mime, bool releaseInput, bool test8bit, LogBase& log) {
    LogContextExitor ctx(log, "setFromMimeText");
    // The whole text is examined: an 8-bit byte late in a long message
    // still makes it UTF-8.
    const bool utf8 = test8bit && !mime.is7bit(0);
    const bool ok = replaceTree(
        [&](_lvEmailCommon* common) {
            return Email2::createFromMimeText2(common, mime, releaseInput, true, getSystemCertsPtr(), log, utf8);
        },
        true, log);
    if (!ok) log.LogError("Failed to create email object from MIME text");
    return ok;
}

namespace {

// NUL bytes of the header (before the first blank line) become spaces.
void removeHeaderNulls(DataBuffer& mime) {
    bool found = false;
    // Without a CRLF CRLF the buffer is left alone. With the blank line found at index 200, bytes
    // 0 to 199 are examined and NUL bytes in the body stay. Overwriting in place keeps the length
    // and offsets unchanged.
    const uint32_t end = mime.findBytesIdx("\r\n\r\n", 4, found, 0);
    if (!found) return;
    unsigned char* p = mime.getData2();
    for (uint32_t i = 0; i < end; ++i)
        if (p[i] == 0) p[i] = ' ';
}

}  // namespace

bool ClsEmail::setFromMimeBytes(DataBuffer& mime, const char* charset, bool releaseInput, bool unwrap, LogBase& log) {
    LogContextExitor ctx(log, "setFromMimeBytes");
    if (m_log.m_uncommonOptions.containsSubstringNoCase("RemoveHdrNulls")) removeHeaderNulls(mime);
    DataBuffer converted;
    DataBuffer* input = &mime;
    bool utf8 = false;
    if (charset && *charset) {
        log.LogData("mimeBytesCharset", charset);
        // With a named charset the parser is told that its input is UTF-8: windows-1252 bytes are
        // converted first, UTF-8 bytes are passed as they are. A null or empty name skips
        // conversion and leaves the flag false.
        utf8 = true;
        const int cp = CharsetNaming::GetCodePage_p(charset);
        if (cp != 65001) {
            EncodingConvert conv;
            conv.ChConvert2p(charset, 65001, mime.getData2(), mime.getSize(), converted, log);
            // converted must stay in scope until replaceTree returns, since make reads it through
            // this pointer. releaseInput then concerns this copy, not the caller's buffer.
            input = &converted;
        }
    }
    return replaceTree(
        [&](_lvEmailCommon* common) {
            return Email2::createFromMimeDb(common, *input, releaseInput, unwrap, getSystemCertsPtr(), log, utf8);
        },
        true, log);
}

bool ClsEmail::loadDb(DataBuffer& mime, bool unwrap, LogBase& log) {
    LogContextExitor ctx(log, "loadDb");
    // The UTF-8 byte order mark would otherwise run into the first header field's name. It is cut
    // from the caller's buffer; a buffer holding nothing else is left as it is.
    if (mime.getSize() > 3 && memcmp(mime.getData2(), "\xEF\xBB\xBF", 3) == 0) mime.removeChunk(0, 3);
    // The IMAP client runs the nesting repairs itself.
    return replaceTree(
        [&](_lvEmailCommon* common) {
            return Email2::createFromMimeDb(common, mime, true, unwrap, getSystemCertsPtr(), log, false);
        },
        false, log);
}

bool ClsEmail::setFromMimeMessage2(MimeMessage2& mime, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "setFromMimeMessage2");
    return replaceTree(
        [&](_lvEmailCommon* common) {
            return Email2::createFromMimeObject2(common, mime, false, true, log, getSystemCertsPtr());
        },
        true, log);
}

bool ClsEmail::loadEml2(XString& path, bool unwrap, LogBase& log) {
    LogContextExitor ctx(log, "loadEml2");
    log.LogDataX("emlPath", path);
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, log)) return false;
    // Recognises UTF-16 little-endian by its mark FF FE and a zero high byte in the first
    // character, as in FF FE 46 00 for the letter F. The conversion skips the two mark bytes; 1200
    // is the code page of this encoding.
    if (data.getSize() > 4 && data.getData2()[0] == 0xFF && data.getData2()[1] == 0xFE && data.getData2()[3] == 0) {
        log.LogInfo("Converting from unicode...");
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(1200, 65001, data.getData2() + 2, data.getSize() - 2, utf8, log);
        data.takeData(utf8);
    }
    // This must follow the conversion: in UTF-16 the zero bytes between characters would hide the
    // CRLF CRLF that ends the header.
    if (m_log.m_uncommonOptions.containsSubstringNoCase("RemoveHdrNulls")) removeHeaderNulls(data);
    if (data.getSize() > 3 && memcmp(data.getData2(), "\xEF\xBB\xBF", 3) == 0) data.removeChunk(0, 3);
    return replaceTree(
        [&](_lvEmailCommon* common) {
            return Email2::createFromMimeDb(common, data, true, unwrap, getSystemCertsPtr(), log, false);
        },
        true, log);
}

bool ClsEmail::SetFromMimeText(XString& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromMimeText");
    StringBuffer text(mime.getUtf8());
    const bool ok = setFromMimeText(text, false, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromMimeSb");
    StringBuffer text;
    {
        // The builder is locked just long enough to copy its text, not during the parse.
        CritSecExitor other(&sb);
        text.append(sb.m_str.getUtf8());
    }
    const bool ok = setFromMimeText(text, false, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBytes(DataBuffer& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromMimeBytes");
    const bool ok = setFromMimeBytes(mime, nullptr, true, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBytes2(DataBuffer& mime, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromMimeBytes");
    const bool ok = setFromMimeBytes(mime, charset.getUtf8(), true, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromMimeBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromMimeBd");
    // The bytes are parsed in place, not copied first as in SetFromMimeSb, so the other object
    // stays locked until the load is done.
    CritSecExitor other(&bd);
    const bool ok = setFromMimeBytes(bd.m_data, nullptr, true, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::LoadEml(XString& pathOrMime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadEml");
    bool ok;
    // More than 1000 UTF-8 bytes, or MIME-Version: in any letter case, marks the string as the
    // message itself. Anything else is a path, so a 300-byte message without that field is looked
    // up as a file name.
    if (pathOrMime.getSizeUtf8() > 1000 || pathOrMime.containsSubstringNoCaseUtf8("MIME-Version:")) {
        StringBuffer text(pathOrMime.getUtf8());
        ok = setFromMimeText(text, false, true, m_log);
    } else {
        ok = loadEml2(pathOrMime, true, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- getting MIME ----

bool ClsEmail::getMimeSb3(StringBuffer& out, const char* skipPrefix, LogBase& log) {
    if (!m_email) return false;
    m_email->safeguardBodies(log);
    _lvIoParams io;
    return m_email->assembleMimeBody2(out, nullptr, false, skipPrefix, io, log, 0, false);
}

bool ClsEmail::GetMime(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMime");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer mime;
    if (!getMimeSb3(mime, nullptr, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("mimeSize", static_cast<int32_t>(mime.getSize()));
    const int cp = m_common ? m_common->m_charset.getCodePage() : 0;
    bool ok;
    if (!mime.is7bit(0) && cp != 0 && cp != 65001) {
        if (m_log.m_verboseLogging) {
            m_log.LogData("convertFromCharset", m_common->m_charset.getName());
            m_log.LogDataLong("convertFromCodePage", cp);
        }
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(cp, 65001, reinterpret_cast<const unsigned char*>(mime.getString()), mime.getSize(), utf8,
                        m_log);
        ok = out.takeFromUtf8Db(utf8);
    } else {
        ok = out.takeFromUtf8Sb(mime);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetMimeSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeSb");
    XString text;
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer mime;
    getMimeSb3(mime, nullptr, m_log);
    const int cp = m_common ? m_common->m_charset.getCodePage() : 0;
    if (!mime.is7bit(0) && cp != 0 && cp != 65001) {
        m_log.LogData("convertFromCharset", m_common->m_charset.getName());
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(cp, 65001, reinterpret_cast<const unsigned char*>(mime.getString()), mime.getSize(), utf8,
                        m_log);
        text.takeFromUtf8Db(utf8);
    } else {
        text.takeFromUtf8Sb(mime);
    }
    CritSecExitor other(&sb);
    // The text goes after whatever the builder already holds; only an empty builder takes the
    // string over.
    if (sb.m_str.isEmpty())
        sb.m_str.takeFromUtf8Sb(text.getUtf8Sb_rw());
    else
        sb.m_str.appendUtf8(text.getUtf8());
    logSuccessFailure(true);
    return true;
}

bool ClsEmail::getMimeBinary(DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getMimeBinary");
    out.clear();
    if (!m_email) return false;
    // The envelope sender is the sending engine's business, not part of
    // the message bytes.
    StringBuffer bounce;
    // The field leaves the live tree during the assembly and is put back whatever the outcome. The
    // caller must hold the object lock, or another thread could see the email without it.
    const bool hadBounce = m_email->getHeaderFieldUtf8("ZOD-Bounce-Address", bounce, log);
    if (hadBounce) m_email->removeHeaderField("ZOD-Bounce-Address");
    StringBuffer mime;
    _lvIoParams io;
    m_email->assembleMimeBody2(mime, nullptr, false, nullptr, io, log, 0, false);
    if (hadBounce) m_email->m_header.replaceMimeFieldUtf8("ZOD-Bounce-Address", bounce.getString(), log);
    out.append(mime.getString(), mime.getSize());
    return out.getSize() != 0;
}

bool ClsEmail::GetMimeBinary(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBinary");
    const bool ok = verifyEmailObject(false, m_log) && getMimeBinary(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetMimeBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBd");
    // Assembling into a local buffer leaves bd unchanged on failure. On success its old content is
    // replaced, where GetMimeSb appends.
    DataBuffer bytes;
    const bool ok = verifyEmailObject(false, m_log) && getMimeBinary(bytes, m_log);
    if (ok) {
        CritSecExitor other(&bd);
        bd.m_data.takeData(bytes);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SaveEml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveEml");
    if (!verifyEmailObject(false, m_log)) return false;
    XString name;
    name.copyFromX(path);
    name.trim2();
    if (name.isEmpty()) {
        m_log.LogError("The filename parameter is missing");
        return false;
    }
    m_log.LogDataX("filename", name);
    OutputFile* file = OutputFile::createFileUtf8(name.getUtf8(), m_log);
    if (!file) {
        m_log.LogError("Failed to create EML file.");
        return false;
    }
    StringBuffer unused;
    _lvIoParams io;
    bool ok = m_email->assembleMimeBody2(unused, file, false, nullptr, io, m_log, 0, false);
    file->closeHandle();
    delete file;
    // The field is removed from the tree only after the write, so a saved file still carries it
    // while later output does not.
    m_email->removeHeaderField("X-Unsent");
    if (!ok) m_log.LogError("Failed to write EML file.");
    logSuccessFailure(ok);
    return ok;
}
