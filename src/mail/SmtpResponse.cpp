#include "mail/SmtpResponse.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/lvNum.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvIoParams.h"

unsigned SmtpResponse::heapUsage() const { return m_command.getSize() + m_lines.memoryUsage(); }

void SmtpResponse::getFullResponse(StringBuffer& out) const {
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* line = m_lines.sbAt(i);
        if (line) out.append(*line);
    }
}

void SmtpResponse::clear() {
    m_status = 0;
    m_lines.removeAllSbs();
}

bool SmtpResponse::lastLineContains(const char* text) const {
    if (!text || m_lines.getSize() == 0) return false;
    const StringBuffer* last = m_lines.sbAt(m_lines.getSize() - 1);
    return last && last->containsSubstringNoCase(text);
}

SmtpLineKind classifySmtpReplyLine(const StringBuffer& line) {
    if (line.getSize() < 4) return SmtpLineKind::kUnrecognised;
    switch (line.charAt(3)) {
        case '-': return SmtpLineKind::kContinues;
        case ' ':
        case '\r':
        case '\n': return SmtpLineKind::kLast;
        default: return SmtpLineKind::kUnrecognised;
    }
}

int smtpReplyLineStatus(const StringBuffer& line) {
    char code[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < 3 && i < line.getSize(); ++i) code[i] = char(line.charAt(i));
    return lvIntValue(code);
}

namespace {

// Passes receives through and fails once one line has taken more than the
// cap: the match search of the shared reader then stops.
class CappedLineSource : public ReadUntilMatchSrc {
public:
    CappedLineSource(ReadUntilMatchSrc& inner, uint64_t cap) : m_inner(inner), m_cap(cap) {}
    DataBufferView* rumGetBuffer() override { return m_inner.rumGetBuffer(); }
    bool rumIsConnected(LogBase& log) override { return m_inner.rumIsConnected(log); }
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams& p,
                         LogBase& log) override {
        endOfStream = false;
        if (m_received > m_cap) {
            m_tooLong = true;
            return false;
        }
        const unsigned before = into.getSize();
        const bool ok = m_inner.rumReceiveBytes(into, maxBytes, timeoutMs, endOfStream, p, log);
        m_received += into.getSize() - before;
        return ok;
    }
    bool m_tooLong = false;

private:
    ReadUntilMatchSrc& m_inner;
    const uint64_t m_cap;
    uint64_t m_received = 0;
};

}  // namespace

bool receiveCappedLine(ReadUntilMatchSrc& src, StringBuffer& line, uint64_t maxLine, unsigned timeoutMs, _lvIoParams& p,
                       bool& tooLong, LogBase& log) {
    line.clear();
    CappedLineSource capped(src, maxLine);
    DataBuffer received;
    bool endedWithoutMatch = false;
    const bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(capped, "\r\n", 2, nullptr, 0, received, 2048, timeoutMs,
                                                              2, endedWithoutMatch, p, log);
    tooLong = capped.m_tooLong || (ok && received.getSize() > maxLine);
    if (tooLong || !ok) return false;
    line.appendN(reinterpret_cast<const char*>(received.getData2()), received.getSize());
    return true;
}

bool receiveSmtpReplyLine(ReadUntilMatchSrc& src, StringBuffer& line, unsigned timeoutMs, _lvIoParams& p, bool& tooLong,
                          LogBase& log) {
    const bool ok = receiveCappedLine(src, line, kMaxSmtpReplyLine, timeoutMs, p, tooLong, log);
    if (tooLong) {
        log.LogError("The SMTP server sent a reply line longer than the limit.");
        log.LogDataUint32("maxReplyLine", kMaxSmtpReplyLine);
    }
    return ok;
}
