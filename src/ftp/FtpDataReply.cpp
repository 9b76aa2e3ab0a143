/*
 * Extracts ports, addresses and byte counts from null-terminated server replies by scanning for
 * markers and reading the digits after them. The two address parsers reset their outputs, find
 * where the numbers start, and on failure return false with a fixed message in error.
 * parseRetrSize returns a struct instead and tries its patterns in a fixed order, leaving at the
 * first that applies. All three read numbers through readDecimal, which leaves its output alone
 * when it fails. portArgument works the other way and builds text from an address and a port.
 */
#include "ftp/FtpDataReply.h"

#include <cctype>
#include <cstring>

#include "core/StringBuffer.h"

namespace {

// Decimal digits at p into out; false when there are none or they do not
// fit 63 bits.
bool readDecimal(const char* p, int64_t& out) {
    if (!isdigit((unsigned char)*p)) return false;
    int64_t v = 0;
    for (; isdigit((unsigned char)*p); ++p) {
        const int d = *p - '0';
        // Tested before multiplying, so v cannot overflow: when v is 922337203685477580, a next
        // digit of 7 gives exactly INT64_MAX and is accepted, while 8 is refused.
        if (v > (INT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// The last '(' before end, or null.
const char* lastOpenBefore(const char* begin, const char* end) {
    for (const char* p = end; p > begin;)
        if (*--p == '(') return p;
    return nullptr;
}

const char* findNoCase(const char* hay, const char* needle) {
    const size_t n = strlen(needle);
    for (const char* p = hay; *p; ++p)
        if (strncasecmp(p, needle, n) == 0) return p;
    return nullptr;
}

// "Opening data connection for NAME;3 (...)": a file version suffix, whose
// announced count is in records rather than bytes.
bool namesVersionedFile(const char* reply) {
    // Only a ';' in the word right after the phrase counts: "for A.TXT;3 (9 bytes)" gives true,
    // "for A.TXT (5;6)" gives false.
    const char* at = findNoCase(reply, "Opening data connection for");
    if (!at || !strchr(reply, ';')) return false;
    at += strlen("Opening data connection for");
    while (*at == ' ' || *at == '\t') ++at;
    for (; *at && *at != ' ' && *at != '\t'; ++at)
        if (*at == ';') return true;
    return false;
}

}  // namespace

namespace FtpDataReply {

bool parseEpsv(const char* reply, int& port, const char*& error) {
    port = 0;
    error = nullptr;
    const char* open = strchr(reply, '(');
    if (!open) {
        error = "Unrecognized EPSV reply.";
        return false;
    }
    const char* close = strchr(open, ')');
    // "(|||1|)" holds five characters between the parentheses and is the shortest form accepted;
    // four or fewer are refused.
    if (!close || close - open - 1 <= 4) {
        error = "Unrecognized EPSV reply..";
        return false;
    }
    const char delim = open[1];
    // The delimiter is one printable character that cannot be part of the
    // port (RFC 2428 section 3).
    if (delim < 33 || delim > 126 || isdigit((unsigned char)delim)) {
        error = "Unrecognized EPSV reply..";
        return false;
    }
    // p starts after the first delimiter, and each round steps past the next one. In "(|||6446|)"
    // two rounds skip the empty protocol and address fields and leave p on the first 6.
    const char* p = open + 2;
    for (int skip = 0; skip < 2; ++skip) {
        while (p < close && *p != delim) ++p;
        if (p >= close) {
            error = "Unrecognized EPSV reply....";
            return false;
        }
        ++p;
    }
    int64_t v = 0;
    // The range test comes before the cast to int, since readDecimal can return a value of up to
    // 63 bits.
    if (!readDecimal(p, v) || v < 1 || v > 65535) {
        error = "Unrecognized EPSV reply...";
        return false;
    }
    port = int(v);
    return true;
}

bool parsePasv(const char* reply, StringBuffer& ipv4, int& port, const char*& error) {
    ipv4.clear();
    port = 0;
    error = nullptr;
    const char* p = strchr(reply, '(');
    if (p) {
        ++p;
    } else if ((p = strstr(reply, "MODE ")) != nullptr) {
        p += 5;
    } else if (strncmp(reply, "227 ", 4) == 0) {
        // With no digit after "227 ", p stops at the terminator and the first number read below
        // fails.
        for (p = reply + 4; *p && !isdigit((unsigned char)*p); ++p) {}
    } else {
        error = "Malformed PASV reply (3)";
        return false;
    }
    int n[6];
    for (int i = 0; i < 6; ++i) {
        while (*p == ' ') ++p;
        int64_t v = 0;
        // readDecimal gets its own copy of the pointer, so the digits have to be skipped
        // separately afterwards.
        if (!readDecimal(p, v) || v > 255) {
            error = "Malformed PASV reply (4)";
            return false;
        }
        n[i] = int(v);
        while (isdigit((unsigned char)*p)) ++p;
        while (*p == ' ') ++p;
        // A comma is required after the first five numbers only; what follows the sixth is not
        // looked at.
        if (i < 5 && *p++ != ',') {
            error = "Malformed PASV reply (4)";
            return false;
        }
    }
    // The port comes high byte first: "25,33" gives 25 * 256 + 33 = 6433.
    port = n[4] * 256 + n[5];
    if (port == 0) {
        error = "Malformed PASV reply (4)";
        return false;
    }
    // The address is written only once all six numbers have passed, so a failed parse leaves ipv4
    // empty.
    for (int i = 0; i < 4; ++i) {
        if (i) ipv4.appendChar('.');
        ipv4.append(n[i]);
    }
    return true;
}

RetrSize parseRetrSize(const char* reply) {
    RetrSize r;
    r.noSizeCheck = namesVersionedFile(reply);
    if (strstr(reply, "_ bytes") || strstr(reply, "( 0 : ")) {
        r.noSizeCheck = true;
        return r;
    }
    // The announced count of a versioned file is in records, so it is not read at all and found
    // stays false.
    if (r.noSizeCheck) return r;
    const char* end = reply + strlen(reply);
    const char* bytes = strstr(reply, "Bytes)");
    if (!bytes) bytes = strstr(reply, "bytes)");
    if (bytes) {
        // Searching backwards from the word passes over parentheses in a file name: "a(1).txt
        // (2048 bytes)" gives 2048.
        const char* open = lastOpenBefore(reply, bytes);
        r.found = open && readDecimal(open + 1, r.size);
        return r;
    }
    if (const char* kb = strstr(reply, "kbytes to")) {
        // "1.5 kbytes to": an approximate count in thousands.
        const char* w = kb;
        while (w > reply && (w[-1] == ' ' || w[-1] == '\t')) --w;
        const char* wordEnd = w;
        while (w > reply && (isdigit((unsigned char)w[-1]) || w[-1] == '.')) --w;
        int64_t whole = 0;
        // The bound on whole leaves room for whole * 1000 plus a fraction of at most 999.
        if (w < wordEnd && readDecimal(w, whole) && whole < INT64_MAX / 1000) {
            int64_t frac = 0, scale = 1000;
            const char* dot = static_cast<const char*>(memchr(w, '.', size_t(wordEnd - w)));
            // Each digit is worth a tenth of the one before: "1.5" adds 5 * 100 and gives 1500.
            // Digits after the third are dropped, so "1.2345" gives 1234.
            for (const char* d = dot ? dot + 1 : wordEnd; d < wordEnd && isdigit((unsigned char)*d) && scale > 1; ++d) {
                scale /= 10;
                frac += (*d - '0') * scale;
            }
            r.found = true;
            r.size = whole * 1000 + frac;
        }
        r.noSizeCheck = true;
        return r;
    }
    while (end > reply && (end[-1] == ' ' || end[-1] == '\r' || end[-1] == '\n')) --end;
    // Last resort: a bare number in parentheses at the end of the reply. A '.' or ',' inside means
    // it is not a plain count, as in "(1,234)", and nothing is reported.
    if (end > reply && end[-1] == ')') {
        const char* open = lastOpenBefore(reply, end);
        if (open) {
            const size_t len = size_t(end - open);
            if (!memchr(open, '.', len) && !memchr(open, ',', len)) r.found = readDecimal(open + 1, r.size);
        }
    }
    return r;
}

void portArgument(const char* ipv4, int port, StringBuffer& out) {
    out.setString(ipv4);
    out.replaceCharAnsi('.', ',');
    out.appendChar(',');
    // Port 6433 becomes "25,33", the reverse of the sum in parsePasv. The port must already lie in
    // 0 to 65535, as it is not checked here.
    out.append(port / 256);
    out.appendChar(',');
    out.append(port % 256);
}

}  // namespace FtpDataReply
