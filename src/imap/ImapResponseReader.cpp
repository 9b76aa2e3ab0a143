#include "imap/ImapResponseReader.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "mail/SmtpResponse.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvIoParams.h"

namespace {

constexpr unsigned kLiteralChunk = 16384;

}  // namespace

void ImapResponse::clear() {
    text.clear();
    logForm.clear();
    numLiterals = 0;
    literalBytes = 0;
}

bool imapLiteralAtLineEnd(const StringBuffer& line, uint64_t limit, uint64_t& count, bool& tooLarge) {
    count = 0;
    tooLarge = false;
    const unsigned n = line.getSize();
    const char* s = line.getString();
    if (n < 5 || s[n - 2] != '\r' || s[n - 1] != '\n' || s[n - 3] != '}') return false;
    unsigned i = n - 3;
    if (i > 0 && s[i - 1] == '+') --i;
    const unsigned digitsEnd = i;
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    if (i == digitsEnd || i == 0 || s[i - 1] != '{') return false;
    uint64_t v = 0;
    for (unsigned k = i; k < digitsEnd; ++k) {
        const unsigned d = unsigned(s[k] - '0');
        // Checked before it can wrap, on every word size.
        if (v > (UINT64_MAX - d) / 10) {
            tooLarge = true;
            return true;
        }
        v = v * 10 + d;
    }
    count = v;
    tooLarge = v > limit;
    return true;
}

ImapReadStatus readImapLine(ReadUntilMatchSrc& src, const ImapReadLimits& limits, unsigned timeoutMs, _lvIoParams& p,
                            StringBuffer& line, LogBase& log) {
    bool tooLong = false;
    if (!receiveCappedLine(src, line, limits.maxLineBytes, timeoutMs, p, tooLong, log)) {
        if (tooLong) {
            log.LogError("The IMAP server sent a line longer than the limit.");
            log.LogDataInt64("maxLineBytes", int64_t(limits.maxLineBytes));
            return ImapReadStatus::kLineTooLong;
        }
        return ImapReadStatus::kReceiveFailed;
    }
    if (line.getSize() == 0) return ImapReadStatus::kReceiveFailed;
    line.replaceAllOccurances("\r\r\n", "\r\n");
    return ImapReadStatus::kOk;
}

ImapReadStatus readImapResponse(ReadUntilMatchSrc& src, const ImapReadLimits& limits, unsigned timeoutMs,
                                _lvIoParams& p, ImapResponse& out, LogBase& log) {
    out.clear();
    StringBuffer line;
    ImapReadStatus st = readImapLine(src, limits, timeoutMs, p, line, log);
    if (st != ImapReadStatus::kOk) return st;
    const bool untagged = line.charAt(0) == '*';
    for (;;) {
        out.text.append(line);
        out.logForm.append(line);
        uint64_t count = 0;
        bool tooLarge = false;
        if (!untagged || !imapLiteralAtLineEnd(line, limits.maxLiteralBytes, count, tooLarge))
            return ImapReadStatus::kOk;
        if (tooLarge || count > 0xFFFFFFFFu) {
            log.LogError("The IMAP server announced a literal larger than the limit.");
            log.LogDataInt64("maxLiteralBytes", int64_t(limits.maxLiteralBytes));
            return ImapReadStatus::kLiteralTooLarge;
        }
        if (count) {
            // The buffer grows with what arrives, never from the server's
            // number alone.
            DataBuffer bytes;
            if (!ReadUntilMatchSrc::rumReceiveN(src, unsigned(count), bytes, kLiteralChunk, timeoutMs, p, log)) {
                log.LogError("Failed while receiving IMAP response bytes.");
                return ImapReadStatus::kReceiveFailed;
            }
            if (!out.text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize()))
                return ImapReadStatus::kReceiveFailed;
        }
        ++out.numLiterals;
        out.literalBytes += count;
        out.logForm.appendChar('(');
        out.logForm.appendInt64(int64_t(count));
        out.logForm.append(" bytes)\r\n");
        st = readImapLine(src, limits, timeoutMs, p, line, log);
        if (st != ImapReadStatus::kOk) return st;
    }
}
