// The three fixed orders in which request headers are written.
#include <cstring>
#include <initializer_list>

#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"
#include "core/LogBase.h"

namespace {

int requestCodePage(int codePage, int detected) {
    if (codePage == 0) codePage = detected;
    return codePage == 0 || codePage == 65000 ? 65001 : codePage;
}

bool nameIn(const MimeField& f, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (f.nameEquals(n)) return true;
    return false;
}

}  // namespace

void MimeHeader::writeHttpLine(MimeField& field, StringBuffer& out, int codePage, LogBase& log) {
    if (!m_foldFields) field.m_allowFolding = false;
    StringBuffer line;
    field.emitMfEncoded(line, codePage, m_control, log);
    if (log.m_verboseLogging) {
        // Credentials never reach the log.
        if (field.nameEquals("Authorization")) {
            if (field.m_value.beginsWithIgnoreCase("Basic"))
                log.LogData("headerField", "Authorization: Basic ***");
            else if (field.m_value.beginsWithIgnoreCase("Bearer"))
                log.LogData("headerField", "Authorization: Bearer ***");
            else
                log.LogData("headerField", "Authorization:");
        } else {
            log.LogDataSb("headerField", line);
        }
    }
    out.append(line);
    out.append("\r\n");
}

void MimeHeader::getHttpQuickRequestHdr(StringBuffer& out, const char* verb, int codePage, bool allowGzip,
                                        bool admitContentType, const char* extraLines, LogBase& log) {
    LogContextExitor ctx(log, "getMimeHeaderHttp1", log.m_verboseMime);
    codePage = requestCodePage(codePage, m_detectedCodePage);
    auto named = [&](const char* name) -> bool {
        MimeField* f = getMimeFieldByName(name);
        if (f) writeHttpLine(*f, out, codePage, log);
        return f != nullptr;
    };
    named("User-Agent");
    named("Accept");
    named("Accept-Language");
    if (!named("Accept-Encoding")) {
        if (allowGzip)
            out.append("Accept-Encoding: gzip\r\n");
        else if (log.m_uncommonOptions.containsSubstringNoCase("EmptyAcceptEncoding"))
            out.append("Accept-Encoding: \r\n");
        else  // "*" would invite codings the HTTP engine cannot undo
            out.append("Accept-Encoding: identity\r\n");
    }
    named("Referer");
    if (extraLines) out.append(extraLines);
    named("Connection");
    named("Upgrade-Insecure-Requests");
    named("DNT");
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f || nameIn(*f, {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer", "Connection",
                              "Upgrade-Insecure-Requests", "DNT", "Content-Length", "Transfer-Encoding", "Expect"}))
            continue;
        if (f->nameEquals("Content-Type") && !admitContentType) continue;
        writeHttpLine(*f, out, codePage, log);
    }
    if (verb && (strcmp(verb, "PUT") == 0 || strcmp(verb, "POST") == 0)) out.append("Content-Length: 0\r\n");
}

void MimeHeader::getMimeHeaderHttp2(StringBuffer& out, int codePage, bool skipContentType, bool skipContentLength,
                                    bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                                    bool skipContentTransferEncoding, LogBase& log) {
    LogContextExitor ctx(log, "getMimeHeaderHttp2", log.m_verboseMime);
    codePage = requestCodePage(codePage, m_detectedCodePage);
    static const char* const kFirst[] = {
        "User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Connection", "Upgrade-Insecure-Requests", "DNT"};
    for (const char* n : kFirst)
        if (MimeField* f = getMimeFieldByName(n)) writeHttpLine(*f, out, codePage, log);
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f) continue;
        bool skip = false;
        for (const char* n : kFirst) skip = skip || f->nameEquals(n);
        skip = skip || (skipContentType && f->nameEquals("Content-Type")) ||
               (skipContentLength && f->nameEquals("Content-Length")) || (skipExpect && f->nameEquals("Expect")) ||
               (skipTransferEncoding && f->nameEquals("Transfer-Encoding")) ||
               (skipContentEncoding && f->nameEquals("Content-Encoding")) ||
               (skipContentTransferEncoding && f->nameEquals("Content-Transfer-Encoding")) ||
               (f->nameEquals("Content-Disposition") && f->m_value.getSize() == 0);
        if (!skip) writeHttpLine(*f, out, codePage, log);
    }
}

void MimeHeader::getMimeHeaderHttp3(StringBuffer& out, int codePage, const char* cookieLines,
                                    const char* contentTypeLine, const char* contentLengthLine, bool expect100,
                                    LogBase& log) {
    LogContextExitor ctx(log, "getMimeHeaderHttp3", log.m_verboseMime);
    codePage = requestCodePage(codePage, m_detectedCodePage);
    auto named = [&](const char* name) {
        if (MimeField* f = getMimeFieldByName(name)) writeHttpLine(*f, out, codePage, log);
    };
    for (const char* n : {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer"}) named(n);
    for (const char* given : {contentTypeLine, contentLengthLine, cookieLines})
        if (given && *given) out.append(given);
    for (const char* n : {"Cookie", "DNT", "Connection", "Upgrade-Insecure-Requests"}) named(n);
    if (expect100) out.append("Expect: 100-continue\r\n");
    for (int i = 0; i < m_fields.getSize(); ++i) {
        MimeField* f = getMimeField(i);
        if (!f || nameIn(*f, {"User-Agent", "Accept", "Accept-Language", "Accept-Encoding", "Referer", "Cookie", "DNT",
                              "Connection", "Upgrade-Insecure-Requests", "Content-Type", "Content-Length",
                              "Transfer-Encoding"}))
            continue;
        if (expect100 && f->nameEquals("Expect")) continue;
        writeHttpLine(*f, out, codePage, log);
    }
}
