// Fixtures shared by the byte-source and byte-sink tests: the recording log,
// an event sink that counts events and can ask to abort, a
// scripted source, and a reversible transform.
#pragma once

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"
#include "platform/DataTransform.h"

using lvtest::RecordingLog;

// Counts percent events and abort polls; answers abort once the percent
// reached abortAtPercent (never when it is above 100).
class CountingEvent : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool& abort) override {
        m_percents.push_back(pct);
        abort = pct >= m_abortAtPercent;
    }
    void pevAbortCheck(bool& abort) override {
        ++m_abortChecks;
        abort = m_abortOnCheck;
    }

    std::vector<int> m_percents;
    int m_abortChecks = 0;
    int m_abortAtPercent = 1000;
    bool m_abortOnCheck = false;
};

// XOR with a fixed byte: its own inverse, so decoding and encoding agree.
class XorTransform : public DataTransform {
public:
    explicit XorTransform(unsigned char k) : m_key(k) {}
    bool _transformDecode(unsigned char* data, unsigned n, LogBase&) override { return apply(data, n); }
    bool _transformEncode(unsigned char* data, unsigned n, LogBase&) override { return apply(data, n); }

private:
    bool apply(unsigned char* data, unsigned n) {
        for (unsigned i = 0; i < n; ++i) data[i] ^= m_key;
        return true;
    }
    unsigned char m_key;
};

// Delivers scripted reads: each entry is one read's bytes; an empty entry is
// a read of nothing. After the script the source ends (or, with
// m_neverEnds, keeps answering empty reads without an end).
class ScriptedSource : public _lvDataSource {
public:
    explicit ScriptedSource(std::vector<std::string> reads) : m_reads(std::move(reads)) {}

    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&, unsigned,
                     LogBase&) override {
        numRead = 0;
        endOfStream = false;
        ++m_calls;
        if (m_next >= m_reads.size()) {
            endOfStream = !m_neverEnds;
            return true;
        }
        std::string& r = m_reads[m_next];
        const unsigned n = r.size() < maxBytes ? static_cast<unsigned>(r.size()) : maxBytes;
        r.copy(into, n);
        r.erase(0, n);
        if (r.empty()) ++m_next;
        numRead = n;
        endOfStream = m_flagEndWithLastRead && m_next >= m_reads.size();
        return true;
    }
    // With m_endTestLags the end test never says yes: only the read's own
    // end flag tells.
    bool _endOfStream() override { return !m_endTestLags && !m_neverEnds && m_next >= m_reads.size(); }

    std::vector<std::string> m_reads;
    size_t m_next = 0;
    int m_calls = 0;
    bool m_neverEnds = false;
    bool m_endTestLags = false;
    bool m_flagEndWithLastRead = false;
};

// Keeps every write's bytes and sizes; fails the write numbered failAt.
class CollectSink : public _lvOutput {
public:
    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase&) override {
        if (++m_writes == m_failAt) return false;
        m_bytes.append(data, n);
        m_sizes.push_back(n);
        return true;
    }

    std::string m_bytes;
    std::vector<unsigned> m_sizes;
    int m_writes = 0;
    int m_failAt = -1;
};

inline std::string text(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

inline std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}
