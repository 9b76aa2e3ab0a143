// Runs python3's email package (tests/data/mime/email_oracle.py) on the same
// input as the library, and prints the library's tree in the oracle's form.
#pragma once

#include <cstdio>
#include <string>

#include "crypto/Sha2.h"
#include "mime/MimeMessage2.h"
#include "../support/ToolRunner.h"
#include "TestPaths.h"

// Inside single quotes the shell has no escape, so a quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The arguments reach the shell as written, so a path with spaces or quotes has to go through
// shellQuote first.
inline std::string oracle(const std::string& args) {
    return toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/mime/email_oracle.py " + args);
}

inline std::string mimeDataPath(const std::string& name) { return (std::string(LV_TEST_DATA_DIR) + "/mime/") + name; }

// Hashes a body with line-end differences removed: CRLF becomes LF and trailing breaks are
// dropped, so "a\r\nb\r\n\r\n" is hashed as "a\nb". A CR inside the text without an LF after it is
// kept.
inline std::string bodyDigest(const DataBuffer& body) {
    std::string s(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    std::string n;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        n += s[i];
    }
    while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
    unsigned char digest[32];
    _lvSha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>(n.data()), static_cast<unsigned>(n.size()),
                              digest);
    // The first 16 hex digits, 8 bytes of the hash, are enough to compare bodies.
    return toHex(std::string(reinterpret_cast<const char*>(digest), 32)).substr(0, 16);
}

// The media type a reader sees: text/plain when none is given, and
// message/rfc822 inside multipart/digest.
inline std::string effectiveType(const MimeMessage2& m, bool inDigest) {
    std::string t = m.getContentType();
    if (t.empty() || t.find('/') == std::string::npos) t = inDigest ? "message/rfc822" : "text/plain";
    return t;
}

// Writes one "depth|type|digest" line per part, parents before children. Containers get "-" for
// the digest, and so does a multipart without parts. The digest default for types reaches direct
// children only.
inline void structureOf(const MimeMessage2& m, int depth, bool inDigest, std::string& out) {
    const std::string t = effectiveType(m, inDigest);
    if (m.getNumParts() && t.rfind("multipart/", 0) == 0) {
        out += std::to_string(depth) + "|" + t + "|-\n";
        for (int i = 0; i < m.getNumParts(); ++i) structureOf(*m.getPart(i), depth + 1, t == "multipart/digest", out);
    } else if (t.rfind("message/", 0) == 0 || t.rfind("multipart/", 0) == 0) {
        out += std::to_string(depth) + "|" + t + "|-\n";
    } else {
        out += std::to_string(depth) + "|" + t + "|" + bodyDigest(const_cast<MimeMessage2&>(m).getMimeBodyDb()) + "\n";
    }
}

inline std::string structureOf(const MimeMessage2& m) {
    std::string out;
    structureOf(m, 0, false, out);
    return out;
}
