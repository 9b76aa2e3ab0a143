// An output that writes to a file and remembers the largest single write (it
// can be made to fail once a number of bytes has passed), and the peak
// resident size, for tests that stream a transfer in bounded memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/lvOutput.h"

namespace lvtest {

class FileSink : public _lvOutput {
public:
    FileSink(const std::string& path, uint64_t failAfter) : m_file(fopen(path.c_str(), "wb")), m_failAfter(failAfter) {}
    ~FileSink() override {
        if (m_file) fclose(m_file);
    }
    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase&) override {
        if (m_failAfter && m_written >= m_failAfter) return false;
        if (n > m_largest) m_largest = n;
        m_written += n;
        return fwrite(data, 1, n, m_file) == n;
    }
    void close() {
        fclose(m_file);
        m_file = nullptr;
    }
    unsigned m_largest = 0;
    uint64_t m_written = 0;

private:
    FILE* m_file;
    uint64_t m_failAfter;
};

// The peak resident size (VmHWM) in kB; 0 when the kernel does not offer it.
inline long peakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Resets the peak to the current size; false when the kernel refuses.
inline bool resetPeak() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.close();
    return !clearRefs.fail();
}

}  // namespace lvtest
