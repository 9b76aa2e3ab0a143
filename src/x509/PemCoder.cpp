#include "x509/PemCoder.h"

#include <strings.h>

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

const char kCte[] = "Content-Transfer-Encoding: base64\r\n";

// The first of the two markers found at or after from; -1 for neither.
int findEither(const StringBuffer& s, const char* first, const char* second, int from = 0) {
    const char* base = s.getString();
    if (from < 0 || static_cast<unsigned>(from) > s.getSize()) return -1;
    const char* p = strstr(base + from, first);
    if (!p) p = strstr(base + from, second);
    return p ? int(p - base) : -1;
}

}  // namespace

PemCoder::PemCoder() {
    m_mimeText.setSecureBuf(true);
    m_encapsulationBoundaryMsg.setSecureX(true);
}

PemCoder::~PemCoder() {
    m_mimeText.secureClear();
    m_encapsulationBoundaryMsg.secureClear();
}

bool PemCoder::loadPemSb(const StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "loadPemSb");
    const int begin = findEither(text, "-----BEGIN", "---- BEGIN");
    if (begin < 0) {
        log.LogError("Invalid encapsulation boundary (1)");
        return false;
    }
    const int end = findEither(text, "-----END", "---- END");
    if (end < 0) {
        log.LogError("Invalid encapsulation boundary (3)");
        return false;
    }
    const int labelAt = begin + 11;
    const int labelEnd = findEither(text, "-----", "----", labelAt);
    if (labelEnd < 0) {
        log.LogError("Invalid encapsulation boundary (2)");
        return false;
    }
    StringBuffer label;
    label.appendN(text.getString() + labelAt, unsigned(labelEnd - labelAt));
    label.trim2();
    m_encapsulationBoundaryMsg.clear();
    m_encapsulationBoundaryMsg.appendSbUtf8(label);

    // The body starts after the line break that ends the BEGIN line.
    const char* s = text.getString();
    const unsigned n = text.getSize();
    unsigned pos = unsigned(labelEnd);
    while (pos < n && s[pos] != '\r' && s[pos] != '\n') ++pos;
    while (pos < n && (s[pos] == '\r' || s[pos] == '\n')) ++pos;
    if (pos >= n) {
        log.LogError("Invalid encapsulation boundary (4)");
        return false;
    }
    if (unsigned(end) < pos) {
        log.LogError("Invalid PEM format. (5)");
        return false;
    }
    StringBuffer content;
    content.setSecureBuf(true);
    content.appendN(s + pos, unsigned(end) - pos);
    content.trim2();
    m_mimeText.secureClear();
    m_mimeText.append(kCte);
    // Without header fields the header section is empty.
    if (!strchr(content.getString(), ':')) m_mimeText.append("\r\n");
    m_mimeText.append(content);
    content.secureClear();
    return true;
}

bool PemCoder::loadPemFile(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "loadPemFile");
    StringBuffer text;
    text.setSecureBuf(true);
    if (!text.loadFromFile(path, &log)) return false;
    const bool ok = loadPemSb(text, log);
    text.secureClear();
    return ok;
}

bool PemCoder::loadPemString(XString& text, LogBase& log) {
    LogContextExitor ctx(log, "loadPemString");
    text.setSecureX(true);
    return loadPemSb(text.getUtf8Sb(), log);
}

bool PemCoder::getPemBody(DataBuffer& out) {
    out.clear();
    const char* s = m_mimeText.getString();
    const char* body = strstr(s, "\r\n\r\n");
    if (!body) {
        // Bare line feeds: the whole text in CRLF form, then once more.
        m_mimeText.replaceAllOccurances("\r\n", "\n");
        m_mimeText.replaceAllOccurances("\n", "\r\n");
        s = m_mimeText.getString();
        body = strstr(s, "\r\n\r\n");
    }
    if (!body) return false;
    body += 4;
    if (!*body) return false;
    return ContentCoding::decodeBase64ToDb(body, unsigned(strlen(body)), out);
}

void PemCoder::get_EncapsulationBoundaryMsg(XString& out) { out.copyFromX(m_encapsulationBoundaryMsg); }

bool PemCoder::headerField(const char* name, StringBuffer& out) const {
    out.clear();
    const char* s = m_mimeText.getString();
    const char* headerEnd = strstr(s, "\r\n\r\n");
    const size_t limit = headerEnd ? size_t(headerEnd - s) : strlen(s);
    const size_t nameLen = strlen(name);
    for (size_t line = 0; line < limit;) {
        size_t eol = line;
        while (eol < limit && s[eol] != '\r' && s[eol] != '\n') ++eol;
        if (eol - line > nameLen && strncasecmp(s + line, name, nameLen) == 0 && s[line + nameLen] == ':') {
            out.appendN(s + line + nameLen + 1, unsigned(eol - line - nameLen - 1));
            out.trim2();
            return true;
        }
        line = eol;
        while (line < limit && (s[line] == '\r' || s[line] == '\n')) ++line;
    }
    return false;
}

void PemCoder::get_EncryptAlgorithm(XString& out) {
    out.clear();
    StringBuffer dek;
    if (!headerField("DEK-Info", dek)) return;
    const char* comma = strchr(dek.getString(), ',');
    StringBuffer alg;
    alg.appendN(dek.getString(), comma ? unsigned(comma - dek.getString()) : dek.getSize());
    alg.trim2();
    out.appendSbUtf8(alg);
}

void PemCoder::get_IV(DataBuffer& out) {
    out.setSecure(true);
    out.clear();
    StringBuffer dek;
    if (!headerField("DEK-Info", dek)) return;
    const char* comma = strchr(dek.getString(), ',');
    if (!comma) return;
    StringBuffer hex(comma + 1);
    hex.trim2();
    out.appendEncoded(hex.getString(), "hex");
}

bool PemCoder::isOpenSshEncrypted() {
    StringBuffer procType;
    return headerField("Proc-Type", procType) && procType.containsSubstringNoCase("ENCRYPTED");
}
