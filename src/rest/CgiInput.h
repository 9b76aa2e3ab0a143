// Where a CGI request comes from: the four meta-variables of the request and
// the body's byte stream (standard input, or bytes in memory for tests,
// fuzzing and a saved body).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"

class LogBase;

struct CgiEnvironment {
    StringBuffer requestMethod;
    StringBuffer queryString;
    StringBuffer contentLength;
    StringBuffer contentType;

    // Fills the fields from the process environment (unset reads as empty).
    void loadFromProcess();
};

// CONTENT_LENGTH as a plain decimal of at most 32 bits; false, logged, for
// an empty, zero, signed, spaced, non-decimal or wider value.
bool parseCgiContentLength(const StringBuffer& text, uint32_t& length, LogBase& log);

class CgiInput {
public:
    virtual ~CgiInput() {}
    // Up to max bytes; fewer only at the end of the input, 0 there.
    virtual uint32_t read(unsigned char* into, uint32_t max) = 0;
    // Gives up the rest of the input; later reads return 0.
    virtual void close() = 0;
};

// The process's standard input. Closing it is for the whole process.
class CgiStdinInput : public CgiInput {
public:
    uint32_t read(unsigned char* into, uint32_t max) override;
    void close() override;
};

// Bytes the caller keeps alive while they are read.
class CgiMemoryInput : public CgiInput {
public:
    CgiMemoryInput(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t read(unsigned char* into, uint32_t max) override;
    void close() override { m_position = m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position = 0;
};
