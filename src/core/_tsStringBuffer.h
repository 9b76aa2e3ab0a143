// A StringBuffer with its own lock, for text that several threads touch (a
// protocol engine's session log, last reply or list pattern). Every
// operation holds the lock for its whole duration, so one append is never
// interleaved with another.
#pragma once

#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class _tsStringBuffer : public LumvekCritSec, public LumvekObject {
public:
    _tsStringBuffer() {}
    ~_tsStringBuffer() override;

    unsigned heapUsage() const override { return m_sb.heapUsage(); }

    bool setString(const StringBuffer& s);
    bool setString(const char* s);
    void clear();
    bool append(int v);
    bool append(unsigned v);
    bool append(const char* s);
    bool append(const StringBuffer& s);
    bool appendInt64(long long v);
    bool appendN(const char* data, unsigned n);
    bool endsWith(const char* s);
    bool equals(const char* s);
    unsigned getSize();
    void shorten(unsigned n);
    unsigned trim2();
    // Appends the content to out.
    bool toSb(StringBuffer& out);

private:
    StringBuffer m_sb;
};
