#include "httpengine/HttpFieldText.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"

bool HttpFieldText::isSafeFieldText(const char* text) {
    if (!text) return true;
    return strpbrk(text, "\r\n") == nullptr;
}

bool HttpFieldText::isSafeFieldName(const char* name) {
    if (!name || !*name) return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
        // tchar: visible ASCII except the separators.
        if (*p <= 0x20 || *p >= 0x7F || strchr("\"(),/:;<=>?@[\\]{}", *p)) return false;
    }
    return true;
}

bool HttpFieldText::appendQuoted(const char* text, unsigned n, StringBuffer& out) {
    for (unsigned i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
    out.appendChar('"');
    for (unsigned i = 0; i < n; ++i) {
        if (text[i] == '"' || text[i] == '\\') out.appendChar('\\');
        out.appendChar(text[i]);
    }
    return out.appendChar('"');
}

bool HttpFieldText::isCredentialField(const char* name, unsigned n) {
    StringBuffer lower;
    lower.appendN(name, n);
    lower.toLowerCase();
    if (lower.equals("authorization") || lower.equals("proxy-authorization") || lower.equals("cookie")) return true;
    for (const char* word : {"token", "secret", "password", "signature", "key", "auth"})
        if (lower.containsSubstring(word)) return true;
    return false;
}

void HttpFieldText::maskForLog(const StringBuffer& block, StringBuffer& out) {
    const char* p = block.getString();
    const char* end = p + block.getSize();
    while (p < end) {
        const char* eol = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* next = eol ? eol + 1 : end;
        const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(next - p)));
        if (!colon || !isCredentialField(p, static_cast<unsigned>(colon - p))) {
            out.appendN(p, static_cast<unsigned>(next - p));
            p = next;
            continue;
        }
        out.appendN(p, static_cast<unsigned>(colon - p) + 1);
        const char* v = colon + 1;
        while (v < next && (*v == ' ' || *v == '\t')) ++v;
        const unsigned nameLen = static_cast<unsigned>(colon - p);
        const bool schemeFirst = (nameLen == 13 && strncasecmp(p, "authorization", 13) == 0) ||
                                 (nameLen == 19 && strncasecmp(p, "proxy-authorization", 19) == 0);
        out.appendChar(' ');
        if (schemeFirst) {
            // The scheme tells a reader what was sent; the rest is secret.
            const char* s = v;
            while (s < next && *s != ' ' && *s != '\r' && *s != '\n') ++s;
            out.appendN(v, static_cast<unsigned>(s - v));
            out.appendChar(' ');
        }
        out.append("***");
        if (eol) out.append(eol > p && eol[-1] == '\r' ? "\r\n" : "\n");
        p = next;
    }
}

void HttpFieldText::setHttpMode(MimeHeader& header) {
    header.m_control.m_httpStyle = true;
    header.m_foldFields = false;
}

bool HttpFieldText::utf8ToCodePage(const unsigned char* data, unsigned n, int codePage, DataBuffer& out, LogBase& log) {
    if (codePage == 0 || codePage == 65001 || n == 0) return out.append(data, n);
    EncodingConvert conv;
    return conv.EncConvert(65001, codePage, data, n, out, log);
}

int HttpFieldText::codePageOrUtf8(const char* charset) {
    if (!charset || !*charset) return 65001;
    const int cp = CharsetNaming::GetCodePage_p(charset);
    return cp > 0 ? cp : 65001;
}
