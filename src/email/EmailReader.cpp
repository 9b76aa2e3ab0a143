// Reading MIME into an email tree: the MIME engine parses, this file
// prepares the parsed tree, unwraps S/MIME layers and converts it part by
// part, filling addresses, dates and the email's charset, turning
// uuencoded files into attachments and repairing common mislabellings.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/CmsOptions.h"
#include "platform/lvDateParser.h"
#include "text/ContentCoding.h"
#include "text/Uu.h"
#include "x509/CertPool.h"

namespace {

// One uuencoded file in a body: from its "begin <mode> <name>" line to the
// end of its "end" line.
struct UuBlock {
    unsigned begin;
    unsigned end;
};

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The offset just past the line that starts at pos.
unsigned nextLine(const char* p, unsigned n, unsigned pos) {
    while (pos < n && p[pos] != '\n') ++pos;
    return pos < n ? pos + 1 : n;
}

// A "begin" line of a real block: three or four octal digits, a blank and
// a name.
bool isBeginLine(const char* p, unsigned n, unsigned pos) {
    if (pos + 6 > n || strncmp(p + pos, "begin ", 6) != 0) return false;
    unsigned i = pos + 6, digits = 0;
    while (i < n && isOctal(p[i])) ++i, ++digits;
    if (digits < 3 || digits > 4 || i >= n || p[i] != ' ') return false;
    ++i;
    return i < n && p[i] != '\r' && p[i] != '\n' && p[i] != ' ';
}

bool isEndLine(const char* p, unsigned n, unsigned pos) {
    if (pos + 3 > n || strncmp(p + pos, "end", 3) != 0) return false;
    unsigned i = pos + 3;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r')) ++i;
    return i >= n || p[i] == '\n';
}

// Every complete block: a "begin" line without an "end" line after it is
// text, like any other line.
std::vector<UuBlock> findUuBlocks(const DataBuffer& body) {
    std::vector<UuBlock> blocks;
    const char* p = reinterpret_cast<const char*>(body.getData2());
    const unsigned n = body.getSize();
    for (unsigned pos = 0; pos < n; pos = nextLine(p, n, pos)) {
        if (!isBeginLine(p, n, pos)) continue;
        for (unsigned line = nextLine(p, n, pos); line < n; line = nextLine(p, n, line)) {
            if (isEndLine(p, n, line)) {
                blocks.push_back({pos, nextLine(p, n, line)});
                pos = line;
                break;
            }
        }
    }
    return blocks;
}

bool parseDateField(MimeMessage2& mime, const char* name, LumvekSysTime& out, LogBase& log) {
    StringBuffer value;
    if (!mime.m_header.getMimeFieldUtf8(name, value)) return false;
    if (!_lvDateParser::parseRFC822Date(value.getString(), out, log)) out.getCurrentGmt();
    return true;
}

// An entry a damaged list read as nothing (no name, no address) is no
// recipient, and would be written as a bare comma.
void dropEmptyAddresses(ExtPtrArray& list) {
    for (int i = list.getSize() - 1; i >= 0; --i) {
        const auto* a = static_cast<const _lvEmailAddress*>(list.elementAt(i));
        if (!a || (a->m_friendlyName.getSize() == 0 && a->m_address.getSize() == 0))
            delete static_cast<_lvEmailAddress*>(list.removeAt(i));
    }
}

}  // namespace

void Email2::accumulateSecurityInfo(bool hasSecurity, bool signaturesValid, bool decrypted, int numSigned,
                                    int numEncrypted) {
    if (!isValid() || !m_common || !hasSecurity) return;
    _lvEmailCommon& c = *m_common;
    if (c.m_numSignedParts == 0)
        c.m_allSignaturesValid = signaturesValid;
    else if (!signaturesValid)
        c.m_allSignaturesValid = false;
    if (c.m_numEncryptedParts == 0)
        c.m_allDataDecrypted = decrypted;
    else if (!decrypted)
        c.m_allDataDecrypted = false;
    c.m_numSignedParts += numSigned;
    c.m_numEncryptedParts += numEncrypted;
}

void Email2::transformMmToMa(MimeMessage2& mime, LogBase& log) {
    if (mime.getNumParts() == 2) {
        mime.setContentType("multipart/alternative", true, log);
        return;
    }
    MimeMessage2* alt = MimeMessage2::createNewObject();
    if (!alt) return;
    alt->newMultipartAlternative(log);
    bool plain = false, html = false;
    for (int i = 0; i < mime.getNumParts();) {
        MimeMessage2* p = mime.getPart(i);
        if (!p || p->isAttachment() || p->isMultipart()) {
            ++i;
            continue;
        }
        const char* type = p->getContentType();
        bool* seen = lvStrEqualsIgnoreCase(type, "text/plain")  ? &plain
                     : lvStrEqualsIgnoreCase(type, "text/html") ? &html
                                                                : nullptr;
        if (seen && !*seen) {
            *seen = true;
            alt->addPart(mime.extractPart(i));
            continue;
        }
        ++i;
    }
    mime.addPartInFront(alt);
}

void Email2::loadFromMimeTextProcessing(MimeMessage2& mime, LogBase& log) {
    LogContextExitor ctx(log, "loadFromMimeTextProcessing");
    for (const char* f : {"to", "cc", "bcc"}) mime.collapseMultiple(f, log);

    StringBuffer type(mime.getContentType());
    type.toLowerCase();
    if (mime.m_disposition.equals("attachment") && !type.beginsWith("multipart") && !type.containsSubstring("pkcs7") &&
        !type.containsSubstring("edifact")) {
        MimeMessage2* text = MimeMessage2::createNewObject();
        MimeMessage2* att = MimeMessage2::createNewObject();
        if (!text || !att) {
            delete text;
            delete att;
            return;
        }
        text->setContentType("text/plain", true, log);
        att->setContentType(type.getString(), true, log);
        if (mime.m_contentType.m_name.getSize()) att->setNameUtf8(mime.m_contentType.m_name.getString(), log);
        att->setContentDisposition("attachment", mime.m_filename.getString(), log);
        if (mime.m_encoding.getSize()) att->setContentEncoding(mime.m_encoding.getString(), log);
        _lvCharset charset;
        if (mime.getCharsetCodePage() == 0 && mime.getHeaderDetectedCP() > 0) {
            charset.setByCodePage(mime.getHeaderDetectedCP());
            text->setCharset(charset, log);
            att->setCharset(charset, log);
        } else if (mime.getCharsetCodePage() != 0) {
            charset.copy(mime.m_charset);
            att->setCharset(charset, log);
        }
        const DataBuffer& body = mime.getMimeBodyDb();
        att->setMimeBody8Bit_2(body.getData2(), body.getSize(), charset, type.beginsWith("text/"), log);
        mime.addPart(text);
        mime.addPart(att);
        StringBuffer boundary;
        BoundaryGen::generateBoundary(boundary);
        mime.clearMimeBody();
        mime.m_contentType.m_name.clear();
        mime.setContentType("multipart/mixed", false, log);
        mime.setBoundary(boundary.getString(), log);
        mime.removeHeaderField("content-transfer-encoding", true, log);
        mime.removeHeaderField("content-disposition", true, log);
        mime.refreshContentTypeHeader(log);
    }

    if (mime.isMultipartMixed()) {
        bool plain = false, html = false;
        for (int i = 0; i < mime.getNumParts(); ++i) {
            MimeMessage2* p = mime.getPart(i);
            if (!p || p->isAttachment() || p->isMultipart() || p->m_filename.getSize()) continue;
            plain = plain || lvStrEqualsIgnoreCase(p->getContentType(), "text/plain");
            html = html || lvStrEqualsIgnoreCase(p->getContentType(), "text/html");
        }
        if (plain && html) transformMmToMa(mime, log);
    }
}

void Email2::unwrapReceived(MimeMessage2& mime, SystemCerts& certs, LogBase& log) {
    LogContextExitor ctx(log, "unwrapSecurity");
    if (log.m_verboseLogging) {
        StringBuffer from, to;
        mime.m_header.getMimeFieldUtf8("From", from);
        mime.m_header.getMimeFieldUtf8("To", to);
        log.LogDataSb("FromHeader", from);
        log.LogDataSb("ToHeader", to);
    }
    _clsCades cades;
    UnwrapInfo info;
    mime.unwrapSecurity3(info, cades, certs, log);
    accumulateSecurityInfo(info.m_foundSecurity, info.m_signaturesValid, info.m_decrypted, info.m_numSigned,
                           info.m_numEncrypted);
    if (!info.m_foundSecurity || !m_common) return;
    for (int i = 0; i < info.m_signers.get_NumSignerCerts(); ++i)
        if (Certificate* cert = info.m_signers.getSignerCertificate(i, log))
            CertificateHolder::appendNewHolder(cert, m_common->m_signerCerts, log);
    m_common->m_decryptCerts.transferPtrs(info.m_decryptCerts);

    const bool signedAny = info.m_numSigned > 0, encryptedAny = info.m_numEncrypted > 0;
    if (signedAny && encryptedAny)
        log.LogInfo("A signed and encrypted email was received");
    else if (encryptedAny)
        log.LogInfo("An encrypted email was received");
    else
        log.LogInfo("A digitally signed email was received");
    if (!info.m_signaturesValid)
        log.LogError("Not all signatures were valid");
    else if (signedAny)
        log.LogInfo("All signatures are valid");
    if (!info.m_decrypted)
        log.LogError("Not all data was decrypted");
    else if (encryptedAny)
        log.LogInfo("All data successfully decrypted");
    if (info.m_numSigned) log.LogDataLong("num_parts_signed", info.m_numSigned);
    if (info.m_numEncrypted) log.LogDataLong("num_parts_encrypted", info.m_numEncrypted);
}

Email2* Email2::createFromMimeObject2(_lvEmailCommon* common, MimeMessage2& mime, bool takeBodies, bool unwrap,
                                      LogBase& log, SystemCerts* certs) {
    LogContextExitor ctx(log, "createFromMimeObject");
    return convertPart(common, mime, takeBodies, unwrap, log, certs, 0);
}

Email2* Email2::convertPart(_lvEmailCommon* common, MimeMessage2& mime, bool takeBodies, bool unwrap, LogBase& log,
                            SystemCerts* certs, int depth) {
    if (!mime.isValid() || depth > kMaxDepth) return nullptr;
    if (unwrap && mime.isMultipartMixed()) unwrap = false;
    Email2* e = createNewObject0(common);
    if (!e) return nullptr;
    if (unwrap && certs && !lvStrEqualsIgnoreCase(mime.getContentType(), "message/rfc822"))
        e->unwrapReceived(mime, *certs, log);

    StringBuffer value;
    if (mime.m_header.getMimeFieldUtf8("From", value) && e->msg().from.loadSingleEmailAddr(value.getString(), 0, log) &&
        e->msg().from.m_friendlyName.containsSubstring("=?"))
        ContentCoding::QB_DecodeToUtf8(e->msg().from.m_friendlyName, log);
    if (mime.m_header.hasField("To") || mime.m_header.hasField("Cc") || mime.m_header.hasField("Bcc")) {
        const struct {
            const char* name;
            ExtPtrArray* list;
        } lists[] = {{"To", &e->msg().to}, {"Cc", &e->msg().cc}, {"Bcc", &e->msg().bcc}};
        for (const auto& l : lists) {
            mime.getEmailAddresses(l.name, *l.list, log);
            dropEmptyAddresses(*l.list);
        }
    }

    LumvekSysTime date;
    bool dated = parseDateField(mime, "Date", date, log) || parseDateField(mime, "Delivery-Date", date, log);
    if (!dated) {
        StringBuffer received;
        if (mime.m_header.getMimeFieldUtf8("Received", received)) {
            const char* semi = received.findLastChar(';');
            StringBuffer when(semi ? semi + 1 : "");
            when.trim2();
            log.LogDataSb("date_from_Received", when);
            LogNull quiet(log);
            dated = _lvDateParser::parseRFC822Date(when.getString(), date, quiet);
        }
    }
    if (dated) e->msg().date.copyFrom(date);

    _lvCharset named;
    {
        LogContextExitor hctx(log, "headerProcessing");
        StringBuffer header;
        mime.getQBEncodedHeader(header, log);
        header.append("\r\n\r\n");
        e->m_header.clear();
        e->m_header.m_control.m_charsetSink = &named;
        e->m_header.m_control.m_contentTypeSink = &e->m_contentType;
        e->m_header.loadMimeHeaderText(header.getString(), header.getSize(), nullptr, 0, StringBuffer(), log);
        e->m_header.m_control.m_charsetSink = nullptr;
        e->m_header.m_control.m_contentTypeSink = nullptr;
        // Control fields are set only through the API: one from outside
        // could name a file the sender reads or change the envelope.
        e->m_header.removeHeadersBeginningWith("ZOD-");
        e->rewriteDamagedRecipientFields(mime.m_header, log);
        e->m_disposition.setString(mime.m_disposition);
        e->m_encoding.setString(mime.m_encoding);
        e->m_contentId.setString(mime.m_contentId.c_str());
    }
    e->m_contentType.copyFrom(mime.m_contentType);
    if (named.getCodePage() == 0 && mime.getCharsetCodePage() != 0) named.copy(mime.m_charset);
    if (named.getCodePage() != 0) {
        if (e->isStrictAttachment(nullptr))
            e->m_partCodePage = named.getCodePage();
        else if (common && common->m_charset.getCodePage() == 0)
            common->m_charset.copy(named);
    }

    std::vector<UuBlock> blocks;
    const bool rfc822 = lvStrEqualsIgnoreCase(mime.getContentType(), "message/rfc822");
    if (!rfc822) blocks = findUuBlocks(mime.getMimeBodyDb());
    if (!blocks.empty() && log.m_verboseLogging) log.LogInfo("UU decoding MIME body and adding as attachment...");

    if (common && (common->m_charset.equals("default") || common->m_charset.equals("x-user-defined")))
        common->m_charset.clear();
    e->m_filename.setString(mime.m_filename);

    StringBuffer hasAttach;
    mime.m_header.getMimeFieldUtf8("X-MS-Has-Attach", hasAttach);
    StringBuffer addedType;
    if (blocks.empty() && hasAttach.equalsIgnoreCase("yes") &&
        !e->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7-mime") && e->m_disposition.equals("attachment") &&
        e->m_filename.getSize()) {
        log.LogInfo("This email has no body and is simply an attachment...");
        DataBuffer bytes;
        mime.extractMimeBody(bytes);
        Email2* att = createAttachmentFromDataUtf8(common, e->m_filename.getString(), nullptr, bytes.getData2(),
                                                   bytes.getSize(), log);
        e->m_header.removeMimeField("content-disposition", true);
        e->m_header.removeMimeField("content-transfer-encoding", true);
        e->m_disposition.clear();
        e->m_filename.clear();
        e->m_encoding.clear();
        e->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        if (att) e->addAttachment(att, addedType, log);
    }
    if (common) {
        common->m_sendSigned = false;
        common->m_sendEncrypted = false;
        common->m_idOnServer = -1;
    }

    if (!blocks.empty()) {
        const DataBuffer& body = mime.getMimeBodyDb();
        const char* p = reinterpret_cast<const char*>(body.getData2());
        DataBuffer rest;
        unsigned from = 0;
        Uu uu;
        for (const UuBlock& b : blocks) {
            rest.append(p + from, b.begin - from);
            from = b.end;
            StringBuffer blockText;
            blockText.appendN(p + b.begin, b.end - b.begin);
            DataBuffer file;
            StringBuffer mode, name;
            if (!uu.uu_decode2aa(blockText.getString(), file, mode, name, log)) {
                rest.append(blockText);
                continue;
            }
            if (Email2* att = createAttachmentFromDataUtf8(common, name.getString(), nullptr, file.getData2(),
                                                           file.getSize(), log))
                e->addAttachment(att, addedType, log);
        }
        rest.append(p + from, body.getSize() - from);
        if (e->isMultipart()) {
            if (Email2* text = e->createNonMultipart(rest, true, e->get_charset_codepage(), "text/plain", log))
                e->insertSubPartAtIndex(text, 0);
        } else {
            e->m_body.takeData(rest);
        }
    } else if (!e->isMultipart()) {
        if (takeBodies) {
            if (log.m_verboseLogging) log.LogInfo("extractMimeBody...");
            mime.extractMimeBody(e->m_body);
        } else {
            if (log.m_verboseLogging) log.LogInfo("copyMimeBody...");
            mime.copyMimeBody(e->m_body);
        }
        e->checkFixEmailTextBody(log);
    }
    e->checkFixUnicodeHtml(log);
    e->checkFixNotReallyHtml(log);

    StringBuffer charsetParam;
    const StringBuffer& type = e->m_contentType.m_mediaType;
    if (!e->m_disposition.equalsIgnoreCase("attachment") && e->m_subParts.getSize() == 0 &&
        (type.getSize() == 0 || type.containsSubstringNoCase("text/")) && !e->m_body.is7bit(0) &&
        !e->m_body.containsChar(0) && !e->m_header.getSubFieldUtf8("Content-Type", "charset", charsetParam))
        e->detectAndSetCharset(log);

    for (int i = 0; i < mime.getNumParts(); ++i) {
        MimeMessage2* sub = mime.getPart(i);
        if (!sub) continue;
        if (lvStrEqualsIgnoreCase(sub->getContentType(), "multipart/appledouble")) {
            if (MimeMessage2* data = sub->getAppleDoubleAttachment()) {
                data->setDisposition("attachment", log);
                // The list does not free what it gives up.
                mime.replacePart(i, data);
                delete sub;
                sub = data;
            }
        }
        if (sub->m_encoding.equalsIgnoreCase("X-UUencode")) sub->uuDecodeAttachment(log);
        Email2* converted = convertPart(common, *sub, takeBodies, unwrap, log, certs, depth + 1);
        // A tree given up to the email goes part by part, so that the two
        // trees of a message of many parts are not held whole at once.
        if (takeBodies) mime.dropPart(i);
        if (!converted) continue;
        // A part without Content-Type is text/plain (RFC 2045 section 5.2;
        // in a digest message/rfc822): read as such now, it counts as the
        // same body or attachment that the written type makes it later.
        if (converted->m_contentType.m_mediaType.getSize() == 0 && converted->m_subParts.getSize() == 0 &&
            !e->isMultipartDigest() && !converted->m_disposition.equalsIgnoreCase("attachment") &&
            converted->m_filename.getSize() == 0)
            converted->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        e->m_subParts.appendObject(converted);
    }
    return e;
}

Email2* Email2::createFromMimeText2(_lvEmailCommon* common, StringBuffer& mime, bool releaseInput, bool unwrap,
                                    SystemCerts* certs, LogBase& log, bool textIsUtf8) {
    LogContextExitor ctx(log, "createFromMimeText");
    if (!mime.isValidObject()) return nullptr;
    MimeMessage2 parsed;
    parsed.loadMimeComplete(mime, log, textIsUtf8);
    if (releaseInput) {
        mime.clear();
        mime.minimizeMemoryUsage();
    }
    loadFromMimeTextProcessing(parsed, log);
    return createFromMimeObject2(common, parsed, true, unwrap, log, certs);
}

Email2* Email2::createFromMimeDb(_lvEmailCommon* common, DataBuffer& mime, bool releaseInput, bool unwrap,
                                 SystemCerts* certs, LogBase& log, bool) {
    LogContextExitor ctx(log, "createFromMimeDb");
    MimeMessage2 parsed;
    parsed.loadMimeCompleteDb(mime, log);
    if (releaseInput) mime.clearWithDeallocate();
    loadFromMimeTextProcessing(parsed, log);
    Email2* e = createFromMimeObject2(common, parsed, true, unwrap, log, certs);
    if (e) e->mergeSiblingRelated();
    return e;
}

void Email2::mergeSiblingRelated() {
    _lvParentEmailPtr where;
    if (!findMultipartEnclosureV2(kRelated, 0, where) || !where.m_parent) return;
    Email2* parent = where.m_parent;
    Email2* first = nullptr;
    for (int i = 0; i < parent->m_subParts.getSize();) {
        Email2* c = parent->getPart(i);
        if (!c || !c->isMultipartRelated()) {
            ++i;
            continue;
        }
        if (!first) {
            first = c;
            ++i;
            continue;
        }
        first->m_subParts.transferPtrs(c->m_subParts);
        delete static_cast<Email2*>(parent->m_subParts.removeAt(i));
    }
}

Email2* Email2::createFromPop3(_lvEmailCommon* common, DataBuffer& reply, bool unwrap, SystemCerts* certs,
                               LogBase& log) {
    LogContextExitor ctx(log, "createFromPop3");
    if (reply.getSize() >= 5 && memcmp(reply.getData2() + reply.getSize() - 5, "\r\n.\r\n", 5) == 0) reply.shorten(3);
    // Dot-unstuffing (RFC 1939 section 3): LF ".." becomes LF ".".
    DataBuffer unstuffed;
    const unsigned char* p = reply.getData2();
    const unsigned n = reply.getSize();
    for (unsigned i = 0; i < n; ++i) {
        unstuffed.appendChar(p[i]);
        if (p[i] == '\n' && i + 2 < n && p[i + 1] == '.' && p[i + 2] == '.') ++i;
    }
    reply.takeData(unstuffed);
    MimeMessage2 parsed;
    parsed.loadMimeCompleteDb(reply, log);
    parsed.makeAttachmentFilenamesRelative(log);
    // As a MIME load does: a second To (Cc, Bcc) field joins the first,
    // so that the list holds every recipient the header names.
    for (const char* f : {"to", "cc", "bcc"}) parsed.collapseMultiple(f, log);
    Email2* e = createFromMimeObject2(common, parsed, true, unwrap, log, certs);
    if (e && !e->isValid()) {
        delete e;
        return nullptr;
    }
    return e;
}
