#include "keys/PemBlock.h"

#include <cstring>

#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

bool isBase64Symbol(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One line of text at pos: [start, end) without the line break; next is
// where the following line starts.
struct Line {
    unsigned start, end, next;
};

Line lineAt(const char* text, unsigned n, unsigned pos) {
    Line l{pos, pos, pos};
    while (l.end < n && text[l.end] != '\n' && text[l.end] != '\r') ++l.end;
    l.next = l.end;
    if (l.next < n && text[l.next] == '\r') ++l.next;
    if (l.next < n && text[l.next] == '\n') ++l.next;
    return l;
}

void trimmed(const char* text, Line l, StringBuffer& out) {
    unsigned s = l.start, e = l.end;
    while (s < e && isBlank(text[s])) ++s;
    while (e > s && isBlank(text[e - 1])) --e;
    out.clear();
    out.appendN(text + s, e - s);
}

// The label of a "-----BEGIN x-----" or "-----END x-----" line.
bool armorLabel(const char* text, Line l, const char* kind, StringBuffer& label) {
    StringBuffer line;
    trimmed(text, l, line);
    const unsigned k = unsigned(strlen(kind));
    if (!line.beginsWith("-----") || line.getSize() < 10 + k || strncmp(line.getString() + 5, kind, k) != 0 ||
        !line.endsWith("-----"))
        return false;
    label.clear();
    label.appendN(line.getString() + 5 + k, line.getSize() - 10 - k);
    label.trim2();
    return true;
}

const char* findBegin(const char* text, unsigned n, unsigned from) {
    static const char kBegin[] = "-----BEGIN ";
    const unsigned k = sizeof kBegin - 1;
    for (unsigned i = from; i + k <= n; ++i) {
        if (text[i] == '-' && memcmp(text + i, kBegin, k) == 0 &&
            (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r' || isBlank(text[i - 1])))
            return text + i;
    }
    return nullptr;
}

}  // namespace

const StringBuffer* PemBlock::header(const char* name) const {
    for (const PemHeader& h : m_headers)
        if (h.name.equalsIgnoreCase(name)) return &h.value;
    return nullptr;
}

bool PemBlock::parseAll(const char* text, unsigned n, std::vector<PemBlock>& out, LogBase& log) {
    LogContextExitor ctx(log, "parsePem");
    out.clear();
    if (!text) return true;
    unsigned pos = 0;
    while (const char* b = findBegin(text, n, pos)) {
        if (out.size() >= kMaxBlocks) {
            log.LogError("Too many PEM blocks.");
            return false;
        }
        const unsigned beginAt = unsigned(b - text);
        out.emplace_back();
        PemBlock& blk = out.back();
        blk.m_preamble.appendN(text + pos, beginAt - pos);
        Line l = lineAt(text, n, beginAt);
        if (!armorLabel(text, l, "BEGIN ", blk.m_label)) {
            log.LogError("Malformed PEM BEGIN line.");
            return false;
        }
        StringBuffer body, line, endLabel;
        body.setSecureBuf(true);
        bool inHeaders = true, ended = false;
        for (unsigned at = l.next; at < n;) {
            l = lineAt(text, n, at);
            at = l.next;
            trimmed(text, l, line);
            if (line.beginsWith("-----END ")) {
                if (!armorLabel(text, l, "END ", endLabel) || !endLabel.equals(blk.m_label)) {
                    log.LogError("PEM END line does not match the BEGIN line.");
                    log.LogDataSb("label", blk.m_label);
                    return false;
                }
                pos = l.next;
                ended = true;
                break;
            }
            if (line.getSize() == 0) {
                inHeaders = false;
                continue;
            }
            const bool continuation = l.end > l.start && (text[l.start] == ' ' || text[l.start] == '\t');
            if (inHeaders && (line.containsChar(':') || (continuation && !blk.m_headers.empty()))) {
                if (blk.m_headers.size() >= kMaxHeaders) {
                    log.LogError("Too many PEM header lines.");
                    return false;
                }
                if (!line.containsChar(':')) {
                    blk.m_headers.back().value.append(line);
                    continue;
                }
                PemHeader h;
                line.separate(':', h.name, h.value);
                h.name.trim2();
                h.value.trim2();
                blk.m_headers.push_back(h);
                continue;
            }
            inHeaders = false;
            for (unsigned i = 0; i < line.getSize(); ++i) {
                const unsigned char c = line.charAt(i);
                if (!isBase64Symbol(c) && !isBlank(c)) {
                    log.LogError("PEM body is not base64.");
                    return false;
                }
            }
            if (body.getSize() + line.getSize() > kMaxBodyChars) {
                log.LogError("PEM block is too large.");
                return false;
            }
            body.append(line);
        }
        if (!ended) {
            log.LogError("PEM block has no END line.");
            log.LogDataSb("label", blk.m_label);
            return false;
        }
        if (!ContentCoding::decodeBase64ToDb(body.getString(), body.getSize(), blk.m_der)) {
            log.LogError("Out of memory.");
            return false;
        }
        body.secureClear();
    }
    return true;
}

bool PemBlock::write(const char* label, const std::vector<PemHeader>* headers, const DataBuffer& der,
                     StringBuffer& out) {
    bool ok = out.append3("-----BEGIN ", label, "-----\n");
    if (headers && !headers->empty()) {
        for (const PemHeader& h : *headers) {
            ok = ok && out.append(h.name) && out.append(": ") && out.append(h.value) && out.appendChar('\n');
        }
        ok = ok && out.appendChar('\n');
    }
    StringBuffer b64;
    b64.setSecureBuf(true);
    ok = ok && ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), b64);
    for (unsigned i = 0; ok && i < b64.getSize(); i += 64) {
        const unsigned k = b64.getSize() - i < 64 ? b64.getSize() - i : 64;
        ok = out.appendN(b64.getString() + i, k) && out.appendChar('\n');
    }
    b64.secureClear();
    return ok && out.append3("-----END ", label, "-----\n");
}
