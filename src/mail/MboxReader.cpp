#include "mail/MboxReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"

namespace {

constexpr char kStart[] = "\nFrom ";
constexpr size_t kStartLen = sizeof kStart - 1;

}  // namespace

bool MboxReader::emit(size_t end) {
    ++m_count;
    const char* text = m_pending.data();
    const char* lf = static_cast<const char*>(memchr(text, '\n', end));
    // A message with nothing after its separator line is no message.
    if (lf && lf + 1 < text + end && !m_each(lf + 1, static_cast<size_t>(text + end - lf - 1))) m_stopped = true;
    m_pending.erase(0, end);
    m_scanned = 0;
    return !m_stopped;
}

bool MboxReader::feed(const char* bytes, size_t n) {
    if (m_stopped) return false;
    const size_t from = m_pending.size();
    m_pending.append(bytes, n);
    std::replace(m_pending.begin() + static_cast<std::ptrdiff_t>(from), m_pending.end(), '\0', '\n');
    for (;;) {
        // The message's own separator has no line feed before it, so the
        // search finds only the next message's.
        const size_t at = m_pending.find(kStart, m_scanned);
        if (at == std::string::npos) {
            // A start cut at the end of this piece is looked for again.
            m_scanned = m_pending.size() >= kStartLen ? m_pending.size() - kStartLen + 1 : 0;
            return true;
        }
        if (!emit(at + 1)) return false;
    }
}

bool MboxReader::finish() {
    if (m_stopped) return false;
    if (m_pending.empty()) return true;
    return emit(m_pending.size());
}

bool MboxReader::readFile(XString& path, Each each, size_t& messages, LogBase& log) {
    messages = 0;
    _lvFileDataSource file;
    if (!file.openDataSourceFile(path, log)) return false;
    MboxReader reader(std::move(each));
    std::vector<char> piece(1u << 20);
    _lvIoParams io(nullptr);
    for (;;) {
        unsigned got = 0;
        bool end = false;
        if (!file._readSource(piece.data(), static_cast<unsigned>(piece.size()), got, end, io, 0, log)) {
            log.LogError("Failed to read the mailbox file.");
            return false;
        }
        if (got && !reader.feed(piece.data(), got)) break;
        if (end || got == 0) {
            reader.finish();
            break;
        }
    }
    messages = reader.count();
    return true;
}
