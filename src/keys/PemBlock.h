// PEM armor (RFC 7468, with the RFC 1421 header lines that traditional
// encrypted keys carry): reading every block of a text and writing one.
#pragma once

#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

struct PemHeader {
    StringBuffer name;
    StringBuffer value;
};

class PemBlock {
public:
    // A text holding more blocks or bigger ones than this is refused.
    static constexpr unsigned kMaxBlocks = 100000;
    static constexpr unsigned kMaxBodyChars = 16u * 1024 * 1024;
    static constexpr unsigned kMaxHeaders = 32;

    PemBlock() { m_der.setSecure(true); }

    StringBuffer m_label;              // "RSA PRIVATE KEY", ...
    std::vector<PemHeader> m_headers;  // "Proc-Type", "DEK-Info", ...
    DataBuffer m_der;                  // the decoded body
    // The text before the block's BEGIN line (after the previous block).
    StringBuffer m_preamble;

    // The value of a header (case-insensitive name), or null.
    const StringBuffer* header(const char* name) const;

    // Every block of the text, in order. False when a BEGIN line has no
    // matching END line, a body is not base64, or a limit is passed; a text
    // with no BEGIN line gives true and no blocks.
    static bool parseAll(const char* text, unsigned n, std::vector<PemBlock>& out, LogBase& log);

    // Appends "-----BEGIN label-----", the header lines and a blank line when
    // there are headers, the base64 in lines of 64, and the END line; every
    // line ends with a line feed.
    static bool write(const char* label, const std::vector<PemHeader>* headers, const DataBuffer& der,
                      StringBuffer& out);
};
