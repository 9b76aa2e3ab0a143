// The forgiving MIME parser: an mbox "From " line, missing headers or blank
// lines, bare LF or CR line ends, boundaries that differ from their
// parameter, and HTML bodies that name their charset only inside.
#include <strings.h>

#include <cstring>

#include "mime/MimeMessage2.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"

namespace {

const char* find(const char* p, unsigned n, const char* s) {
    return reinterpret_cast<const char*>(DataBuffer::findBytes2(p, n, s, static_cast<uint32_t>(strlen(s))));
}

const char* find(const char* p, unsigned n, const StringBuffer& s) {
    return reinterpret_cast<const char*>(DataBuffer::findBytes2(p, n, s.getString(), s.getSize()));
}

// The first delimiter line in p: dashBoundary ("--" and the boundary), then
// white space, which RFC 2046 section 5.1.1 allows as transport padding,
// then lineEnd. len gets the delimiter's length up to and with lineEnd.
const char* findDelimiter(const char* p, unsigned n, const StringBuffer& dashBoundary, const char* lineEnd,
                          unsigned& len) {
    const unsigned endLen = static_cast<unsigned>(strlen(lineEnd));
    const char* const limit = p + n;
    while (p < limit) {
        const char* at = find(p, static_cast<unsigned>(limit - p), dashBoundary);
        if (!at) return nullptr;
        const char* q = at + dashBoundary.getSize();
        while (q < limit && (*q == ' ' || *q == '\t')) ++q;
        if (static_cast<unsigned>(limit - q) >= endLen && memcmp(q, lineEnd, endLen) == 0) {
            len = static_cast<unsigned>(q + endLen - at);
            return at;
        }
        p = at + 1;
    }
    return nullptr;
}

// Every CR LF, bare CR and bare LF becomes CR LF.
void normaliseToCrlf(const char* p, unsigned n, StringBuffer& out) {
    out.clear();
    out.appendN(p, n);
    out.toCRLF();
}

// "\r\r\r\n" and then "\r\r\n" become CR LF.
void collapseCrCrLf(const char* p, unsigned n, StringBuffer& out) {
    out.clear();
    out.expectNumBytes(n + 2);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\r' && i + 3 < n && p[i + 1] == '\r' && p[i + 2] == '\r' && p[i + 3] == '\n') {
            out.appendChar2('\r', '\n');
            i += 3;
        } else if (p[i] == '\r' && i + 2 < n && p[i + 1] == '\r' && p[i + 2] == '\n') {
            out.appendChar2('\r', '\n');
            i += 2;
        } else {
            out.appendChar(p[i]);
        }
    }
}

void everyCrToCrlf(const char* p, unsigned n, StringBuffer& out) {
    out.clear();
    out.expectNumBytes(n + n / 8 + 2);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] == '\r')
            out.appendChar2('\r', '\n');
        else
            out.appendChar(p[i]);
    }
}

}  // namespace

const char* MimeMessage2::findEndOfHeader(const char* text) {
    if (!text) return nullptr;
    if (const char* p = strstr(text, "\r\n\r\n")) return p;
    if (const char* p = strstr(text, "\n\n")) return p;
    return strstr(text, "\r\r");
}

const char* MimeMessage2::findEndOfHeader2(const char*& data, unsigned& length, bool textInput, LogBase& log,
                                           StringBuffer& work1, StringBuffer& work2, const char*& marker) {
    LogContextExitor ctx(log, "findEndOfHeader2", log.m_verboseMime);
    const bool verbose = log.m_verboseMime;
    const char* const original = data;
    const unsigned originalLength = length;
    marker = "\r\n\r\n";
    const char* end = nullptr;
    if (length >= 2 && data[0] == '\r' && data[1] == '\n') {
        if (verbose) log.LogInfo("MIME is missing initial header because it begins with CRLF");
        end = data;
    } else {
        end = find(data, length, "\r\n\r\n");
    }

    auto useCopy = [&](StringBuffer& work) -> const char* {
        data = work.getString();
        length = work.getSize();
        marker = "\r\n\r\n";
        return find(data, length, "\r\n\r\n");
    };

    if (!textInput) {
        if (end) {
            if (const char* lflf = find(data, static_cast<unsigned>(end - data), "\n\n")) {
                if (verbose) log.LogInfo("Found LFLF prior to first double CRLF!");
                marker = "\n\n";
                return lflf;
            }
            return end;
        }
    } else {
        bool tookCrCr = false;
        const char* crcr = find(data, length, "\r\r");
        if (crcr && (!end || crcr < end)) {
            if (verbose) log.LogInfo("Using double CR for end of MIME header");
            end = crcr;
            tookCrCr = true;
        }
        const char* lflf = find(data, length, "\n\n");
        if (!end && lflf) {
            if (verbose) log.LogInfo("Double CRLF not found, but found double-LF");
            if (find(data, static_cast<unsigned>(lflf - data), "\r\n")) {
                if (verbose) log.LogInfo("Also found CRLF.  The MIME contains a mixture of bare-LF's and CRLF's");
                end = lflf;
            }
        }
        if (end && (tookCrCr || lflf)) {
            if (verbose) log.LogInfo("Converting all line endings to CRLF.");
            normaliseToCrlf(data, length, work2);
            if (const char* e = useCopy(work2)) return e;
            end = nullptr;
        } else if (end) {
            return end;
        }
    }

    // Fallbacks, for text and bytes alike.
    if (const char* e = find(data, length, "\r\n\r\r\n")) {
        if (verbose) log.LogInfo("Found CRLFCRCRLF.");
        marker = "\r\n\r\r\n";
        return e;
    }
    if (const char* e = find(data, length, "\r\n\r")) {
        if (verbose) log.LogInfo("Found CRLFCR.");
        marker = "\r\n\r";
        return e;
    }
    const char* lfcrlf = find(data, length, "\n\r\n");
    if (lfcrlf) {
        if (verbose) log.LogInfo("Found LFCRLF.");
        marker = "\n\r\n";
    }
    const char* lflf = find(data, length, "\n\n");
    if (lflf && (!lfcrlf || lflf < lfcrlf)) {
        log.LogInfo("Using LFLF instead..");
        if (!lfcrlf) {
            if (verbose) log.LogInfo("Found LFLF, converting to CRLF");
            normaliseToCrlf(data, length, work1);
            return useCopy(work1);
        }
        marker = "\n\n";
        return lflf;
    }
    if (lfcrlf) return lfcrlf;

    if (find(data, length, "\r\r\n")) {
        if (verbose) log.LogInfo("Found CRCRLF. Fixing..");
        collapseCrCrLf(data, length, work1);
    } else {
        normaliseToCrlf(data, length, work1);
    }
    const char* copyData = work1.getString();
    if (const char* e = find(copyData, work1.getSize(), "\r\n\r\n")) {
        data = copyData;
        length = work1.getSize();
        marker = "\r\n\r\n";
        return e;
    }
    if (find(original, originalLength, "\r\r")) {
        if (verbose) log.LogInfo("Found CRCR.");
        everyCrToCrlf(original, originalLength, work1);
        return useCopy(work1);
    }
    data = original;
    length = originalLength;
    return nullptr;
}

bool MimeMessage2::loadMimeComplete(const StringBuffer& text, LogBase& log, bool isUtf8) {
    if (!text.isValidObject()) return false;
    StringBuffer clue;
    return loadMimeComplete2(text.getString(), text.getSize(), true, clue, log, isUtf8);
}

bool MimeMessage2::loadMimeCompleteDb(const DataBuffer& bytes, LogBase& log) {
    StringBuffer clue;
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    return loadMimeComplete2(p ? p : "", bytes.getSize(), false, clue, log, false);
}

bool MimeMessage2::loadMimeComplete2(const char* data, unsigned length, bool textInput, StringBuffer& charsetClue,
                                     LogBase& log, bool isUtf8, int depth) {
    if (!isValid() || !data) return false;
    LogContextExitor ctx(log, "loadMimeComplete", log.m_verboseMime);
    const bool verbose = log.m_verboseMime;
    clear();

    if (length >= 5 && strncmp(data, "From ", 5) == 0) {
        unsigned pos = 0;
        while (pos < length && data[pos] != '\r' && data[pos] != '\n') ++pos;
        while (pos < length && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
        if (pos < length) {
            if (log.m_verboseLogging) log.LogInfo("Skipping MBOX leading From line...");
            data += pos;
            length -= pos;
        }
    }

    StringBuffer work1, work2;
    const char* marker = "\r\n\r\n";
    const char* end = findEndOfHeader2(data, length, textInput, log, work1, work2, marker);
    const int codePage = isUtf8 ? 65001 : 0;

    if (end) {
        if (verbose) log.LogInfo("Found end-of-header.");
        if (end > data) {
            const unsigned headerLen = static_cast<unsigned>(end - data) + static_cast<unsigned>(strlen(marker));
            m_header.loadMimeHeaderText(data, headerLen <= length ? headerLen : length, marker, codePage, charsetClue,
                                        log);
            cacheAll(log);
        }
        const char* body = end;
        const char* limit = data + length;
        for (int i = 0; i < 2 && body < limit; ++i) {
            if (body + 1 < limit && body[0] == '\r' && body[1] == '\n')
                body += 2;
            else if (body[0] == '\n')
                body += 1;
            else
                break;
        }
        if (body < limit)
            parseMimeBody(body, static_cast<unsigned>(limit - body), textInput, charsetClue, log, isUtf8, depth);
        return true;
    }

    if (verbose) log.LogInfo("End-of-header not found.");
    if (length >= 2 && data[0] == '\r' && data[1] == '\n') {
        if (verbose) log.LogInfo("Parsing MIME assuming an empty header.  The default content-type is text/plain.");
        const char* defaultHeader = "Content-Type: text/plain";
        m_header.loadMimeHeaderText(defaultHeader, static_cast<unsigned>(strlen(defaultHeader)), nullptr, 0,
                                    charsetClue, log);
        cacheAll(log);
        setMimeBody8Bit_2(reinterpret_cast<const unsigned char*>(data), length, m_charset, true, log);
        return true;
    }
    if (verbose) log.LogInfo("Assuming the entire MIME message is a header with no body.");
    if (length > kMaxHeaderOnly) {
        log.LogError("Header larger than 20MB?  This cannot be MIME...");
        clear();
        return false;
    }
    m_header.loadMimeHeaderText(data, length, nullptr, codePage, charsetClue, log);
    cacheAll(log);
    return true;
}

void MimeMessage2::parseMimeBody(const char* body, unsigned length, bool textInput, StringBuffer& charsetClue,
                                 LogBase& log, bool isUtf8, int depth) {
    LogContextExitor ctx(log, "parseMimeBody", log.m_verboseMime);
    if (!body) {
        m_body.clear();
        return;
    }
    if (isMultipart() && m_contentType.m_boundary.getSize()) {
        if (depth < kMaxDepth) {
            splitMultipart(body, length, textInput, charsetClue, log, isUtf8, depth);
            return;
        }
        // Nesting past the limit stays one body: no input can drive the
        // recursion deeper, and nothing of the message is lost.
        log.LogError("MIME nested too deeply; the rest is kept as one body.");
        setMimeBody8Bit_2(reinterpret_cast<const unsigned char*>(body), length, m_charset, false, log);
        return;
    }
    parseLeafBody(body, length, isUtf8, log);
}

void MimeMessage2::splitMultipart(const char* body, unsigned length, bool textInput, StringBuffer& charsetClue,
                                  LogBase& log, bool isUtf8, int depth) {
    const bool verbose = log.m_verboseMime;
    const bool isSigned = isMultipartSigned();
    StringBuffer b(m_contentType.m_boundary);
    StringBuffer dash, c;
    const char* lineEnd = "\r\n";
    auto setForms = [&](const StringBuffer& boundary, const char* end) {
        dash.setString("--");
        dash.append(boundary);
        c.setString(dash);
        c.append("--");
        lineEnd = end;
    };

    unsigned endLen = 2;
    unsigned delimLen = 0;
    setForms(b, "\r\n");
    if (verbose) log.LogDataSb("findBoundary", dash);
    const char* first = findDelimiter(body, length, dash, lineEnd, delimLen);
    if (!first) {
        if (verbose) log.LogInfo("Did not find boundary ending in CRLF, re-checking for bare-LF...");
        setForms(b, "\n");
        endLen = 1;
        first = findDelimiter(body, length, dash, lineEnd, delimLen);
    }
    if (!first) {
        if (verbose) log.LogInfo("Did not find boundary ending in CRLF or LF, re-checking for bare-CR...");
        setForms(b, "\r");
        first = findDelimiter(body, length, dash, lineEnd, delimLen);
    }
    if (!first && b.containsSubstring("=_alternative")) {
        log.LogError("Still did not find boundary...");
        StringBuffer changed(b);
        changed.replaceFirstOccurance("=_alternative", "=_alternative ", false);
        if (find(body, length, changed)) {
            m_contentType.m_boundary.setString(changed);
            setForms(changed, "\r\n");
            endLen = 2;
            first = findDelimiter(body, length, dash, lineEnd, delimLen);
        }
    }
    bool ansiTry = false;
    if (!first && !b.is7bit(0)) {
        if (verbose) log.LogInfo("Still looking for the boundary: Searching using ANSI instead...");
        EncodingConvert ec;
        LogNull quiet(log);
        DataBuffer ansi;
        ec.EncConvert(65001, Psdk::getAnsiCodePage(), reinterpret_cast<const unsigned char*>(b.getString()),
                      b.getSize(), ansi, quiet);
        StringBuffer ab;
        ab.append(ansi);
        setForms(ab, "\r\n");
        endLen = 2;
        first = findDelimiter(body, length, dash, lineEnd, delimLen);
        ansiTry = first != nullptr;
    }
    if (!first) {
        if (verbose) log.LogInfo("No boundary found -- loading the body with all that follows.");
        setMimeBody8Bit_2(reinterpret_cast<const unsigned char*>(body), length, m_charset, true, log);
        return;
    }
    if (verbose) log.LogInfo("The boundary string was found, continuing to parse MIME...");

    const char* const limit = body + length;
    const char* start = first + delimLen;
    for (;;) {
        const unsigned remaining = static_cast<unsigned>(limit - start);
        const char* next = findDelimiter(start, remaining, dash, lineEnd, delimLen);
        const char* closing = next ? nullptr : find(start, remaining, c);
        const char* stop = next ? next : closing ? closing : limit;
        const char* partEnd = stop;
        if (stop != limit) {
            // The line end before a delimiter belongs to it, when it is there.
            if (endLen == 2 && partEnd - start >= 2 && partEnd[-2] == '\r' && partEnd[-1] == '\n')
                partEnd -= 2;
            else if (partEnd > start && (partEnd[-1] == '\n' || partEnd[-1] == '\r'))
                partEnd -= 1;
        }
        const unsigned partLen = static_cast<unsigned>(partEnd - start);
        if (partLen > 4) {
            MimeMessage2* part = createNewObject();
            if (!part) break;
            part->loadMimeComplete2(start, partLen, textInput, charsetClue, log, isUtf8, depth + 1);
            // Either part of a signed pair may be the content: each keeps
            // the bytes a signature covers.
            if (isSigned) part->setSignedData(reinterpret_cast<const unsigned char*>(start), partLen);
            m_subParts.appendObject(part);
        }
        if (!next) break;
        start = next + delimLen;
    }

    if (ansiTry) {
        StringBuffer seven;
        for (unsigned i = 0; i < b.getSize(); ++i) {
            const unsigned char ch = b.charAt(i);
            if (ch <= 0x80)
                seven.appendChar(static_cast<char>(ch));
            else if (ch <= 0xAF)
                seven.appendChar('0');
            else if (ch <= 0xFA)
                seven.appendChar(static_cast<char>(ch - 0x80));
            else
                seven.appendChar('z');
        }
        m_contentType.m_boundary.setString(seven);
        refreshContentTypeHeader(log);
    }
}

void MimeMessage2::parseLeafBody(const char* body, unsigned length, bool isUtf8, LogBase& log) {
    const bool verbose = log.m_verboseMime;
    StringBuffer ctValue;
    const bool hasCt = m_header.getMimeFieldUtf8("Content-Type", ctValue);
    if (verbose) {
        log.LogDataSb("contentType", ctValue);
        log.LogData("charset", m_charset.getName());
    }
    const bool binaryType = ctValue.containsSubstringNoCase("image/") || ctValue.containsSubstringNoCase("audio/") ||
                            ctValue.containsSubstringNoCase("video/") ||
                            ctValue.containsSubstringNoCase("application/");
    if (binaryType) {
        if (verbose) {
            log.LogInfo("clearing charset based on content-type.");
            log.LogInfo("treating body as binary (non-character) data.");
        }
        m_charset.clear();
    }
    const bool attachment = isAttachment();
    if (attachment) {
        if (verbose) log.LogInfo("treating body as binary data because of attachment status.");
        m_charset.clear();
    }
    if (verbose) log.LogDataBool("bIsAttachment", attachment);

    const bool zero = length && memchr(body, 0, length) != nullptr;
    const int cp = m_charset.getCodePage();
    bool isText = false;
    if (!attachment) {
        if (ctValue.containsSubstringNoCase("text/") || ctValue.containsSubstringNoCase("application/xml"))
            isText = cp == 1200 || cp == 1201 || !zero;
        else if (!hasCt)
            isText = !zero;
    }

    _lvCharset decoding;
    decoding.copy(m_charset);
    if (decoding.getCodePage() == 20127) decoding.setByCodePage(28591);

    bool really1252 = false;
    if (!attachment && ctValue.containsSubstringNoCase("text/html") && m_charset.getCodePage() == 0) {
        if (verbose) log.LogInfo("No charset specified.  Trying to get HTML charset via META tag..");
        setMimeBodyByEncoding(m_encoding.getString(), reinterpret_cast<const unsigned char*>(body), length, decoding,
                              false, false, really1252, log);
        StringBuffer html, declared;
        html.append(m_body);
        _lvHtmlHelp::getCharset(html, declared, &log);
        if (declared.getSize()) {
            if (verbose) log.LogDataSb("charsetFromMetaTag", declared);
            if (declared.equalsIgnoreCase("unicode") || declared.equalsIgnoreCase("utf-16")) {
                const unsigned probe = m_body.getSize() < 1000 ? m_body.getSize() : 1000;
                if (!memchr(m_body.getData2(), 0, probe)) {
                    if (verbose) log.LogInfo("Must not really be unicode HTML, no zero bytes found...");
                    declared.setString("windows-1252");
                }
            }
            if (setCharset(declared.getString(), log)) decoding.copy(m_charset);
        }
    }

    if (verbose) {
        log.LogDataSb("encoding", m_encoding);
        log.LogDataUint32("entireBodyLen", length);
        log.LogData("charset", decoding.getName());
        log.LogDataBool("isText", isText);
    }
    setMimeBodyByEncoding(m_encoding.getSize() ? m_encoding.getString() : nullptr,
                          reinterpret_cast<const unsigned char*>(body), length, decoding, isText, isUtf8, really1252,
                          log);
    if (really1252) {
        if (verbose) log.LogInfo("wasReally1252");
        setCharset("windows-1252", log);
    }

    unsigned i = 0;
    while (i < length && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
    if (length - i >= 8 && strncasecmp(body + i, "<x-html>", 8) == 0 && !m_contentType.m_mediaType.equals("text/html"))
        setContentType("text/html", true, log);
}

bool MimeMessage2::loadMime(const char* headerText, const char* body, unsigned length, ExtPtrArray& parts, bool isUtf8,
                            LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "loadMime");
    clear();
    StringBuffer clue;
    const char* h = headerText ? headerText : "";
    m_header.loadMimeHeaderText(h, static_cast<unsigned>(strlen(h)), nullptr, 0, clue, log);
    cacheAll(log);
    StringBuffer ctValue;
    m_header.getMimeFieldUtf8("Content-Type", ctValue);
    if ((ctValue.containsSubstringNoCase("image/") || ctValue.containsSubstringNoCase("audio/") ||
         ctValue.containsSubstringNoCase("video/") || ctValue.containsSubstringNoCase("application/")) &&
        m_charset.getCodePage() != 0)
        clearCharset(log);
    const bool isText = ctValue.containsSubstringNoCase("text/") || ctValue.containsSubstringNoCase("application/xml");
    const unsigned char* data = reinterpret_cast<const unsigned char*>(body ? body : "");
    const unsigned n = body ? length : 0;
    bool really1252 = false;
    if (isUtf8) {
        _lvCharset cs;
        const bool utf16 = m_charset.getCodePage() == 1200 && find(reinterpret_cast<const char*>(data), n, "=00");
        cs.setByCodePage(utf16 ? 1200 : 65001);
        setMimeBodyByEncoding(m_encoding.getString(), data, n, cs, isText, true, really1252, log);
    } else {
        setMimeBodyByEncoding(m_encoding.getString(), data, n, m_charset, isText, false, really1252, log);
    }
    for (int i = 0; i < parts.getSize(); ++i) {
        if (LumvekObject* p = parts.elementAt(i)) m_subParts.appendObject(p);
        parts.zeroAt(i);
    }
    return true;
}
