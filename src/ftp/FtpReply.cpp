/*
 * Decides, one line at a time, where a reply on the FTP control connection ends, and reads decimal
 * values out of reply text. The caller runs reset before a new reply and then feeds addLine until
 * it answers kFinal or kError. The first line fixes the status code that the closing line has to
 * repeat.
 */
#include "ftp/FtpReply.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"

bool FtpReplyParser::isCodedLine(const unsigned char* line, unsigned n, int& code, char& separator) {
    code = 0;
    separator = 0;
    if (!line || n <= 4) return false;
    for (unsigned i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    if (line[3] != '-' && line[3] != ' ') return false;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    separator = static_cast<char>(line[3]);
    return true;
}

void FtpReplyParser::reset() {
    m_code = 0;
    m_lines = 0;
    m_bytes = 0;
    m_overCap = false;
}

FtpReplyParser::Step FtpReplyParser::addLine(const unsigned char* line, unsigned n, LogBase& log) {
    ++m_lines;
    m_bytes += n;
    int code = 0;
    char separator = 0;
    const bool coded = isCodedLine(line, n, code, separator);
    if (m_lines == 1) {
        if (n <= 4) {
            log.LogError("Invalid 1st response line -- too short.");
            StringBuffer text;
            text.appendN(reinterpret_cast<const char*>(line), n);
            log.LogDataSb("responseLine", text);
            return kError;
        }
        if (!coded) {
            log.LogError("Invalid 1st response line -- no status code.");
            return kError;
        }
        m_code = code;
        // "220 ready" is a complete reply, while "220-hello" opens one that runs until a line
        // starting with "220 ".
        return separator == ' ' ? kFinal : kMore;
    }
    // Uncoded lines and coded ones with a '-' are body text and fall through to the caps.
    if (coded && separator == ' ') {
        if (code == m_code) return kFinal;
        log.LogError("Status code in final response line does not match the 1st response line.");
        return kError;
    }
    // Tested after the closing line, so a reply whose final line reaches a cap still ends
    // normally.
    if (m_lines >= kMaxLines || m_bytes > kMaxReplyBytes) {
        log.LogError("The FTP reply has too many lines.");
        log.LogDataUint32("numLines", m_lines);
        log.LogDataInt64("replySize", int64_t(m_bytes));
        m_overCap = true;
        return kError;
    }
    return kMore;
}

bool parseFtpDecimal64(const char* text, int64_t& out) {
    StringBuffer sb(text);
    sb.trim2();
    const char* p = sb.getString();
    if (!*p) return false;
    uint64_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = uint64_t(*p - '0');
        // Keeps value * 10 + digit within INT64_MAX without computing it first. out is written
        // only on success.
        if (value > (uint64_t(INT64_MAX) - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = int64_t(value);
    return true;
}
