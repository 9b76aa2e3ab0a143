// Byte sources and a progress sink for the tests of the data-source forms:
// a memory source that answers in reads of a chosen size and can fail or
// stall part-way, and a sink that asks to abort at a chosen percentage.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "platform/lvDataSource.h"

namespace lvtest {

class ChoppedSource : public _lvDataSource {
public:
    ChoppedSource(std::string bytes, unsigned maxRead) : m_bytes(std::move(bytes)), m_maxRead(maxRead) {}

    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&, unsigned,
                     LogBase& log) override {
        numRead = 0;
        endOfStream = false;
        ++m_reads;
        if (m_pos >= m_failAt) {
            log.LogError("test source: read failed");
            return false;
        }
        if (m_pos >= m_stallAt) return true;
        const size_t n = std::min({size_t(maxBytes), size_t(m_maxRead), m_bytes.size() - m_pos});
        m_bytes.copy(into, n, m_pos);
        m_pos += n;
        numRead = unsigned(n);
        endOfStream = m_pos >= m_bytes.size();
        return true;
    }
    bool _endOfStream() override { return m_pos >= m_bytes.size(); }

    std::string m_bytes;
    unsigned m_maxRead;
    size_t m_pos = 0;
    size_t m_failAt = size_t(-1);   // reads from this offset on fail
    size_t m_stallAt = size_t(-1);  // reads from this offset deliver nothing, forever
    int m_reads = 0;
};

// Aborts once the percentage reached abortAt; records the percentages seen.
class AbortAtPercent : public ProgressEvent {
public:
    explicit AbortAtPercent(int abortAt) : m_abortAt(abortAt) {}
    void pevPercentDone(int pct, bool& abort) override {
        m_seen.push_back(pct);
        abort = pct >= m_abortAt;
    }
    void pevAbortCheck(bool& abort) override { abort = false; }

    int m_abortAt;
    std::vector<int> m_seen;
};

// A log that keeps its error lines, one per line.
class ErrorLog : public LogBase {
public:
    bool LogError(const char* text) override {
        m_errors += text;
        m_errors += '\n';
        return true;
    }
    bool LogData(const char* name, const char* value) override {
        m_data += std::string(name) + "=" + value + "\n";
        return true;
    }
    bool has(const std::string& text) const { return m_errors.find(text) != std::string::npos; }

    std::string m_errors;
    std::string m_data;
};

// n bytes that repeat only after a long period.
inline std::string sourceBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 253 + 7) & 0xFF);
    return s;
}

}  // namespace lvtest
