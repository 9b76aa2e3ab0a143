#include "httpengine/HttpFieldText.h"

#include <cstring>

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
