/*
 * Each operation takes the object's lock through a CritSecExitor on the stack and forwards to the
 * StringBuffer inside. The lock is released when the function returns, after the result has been
 * computed. Results come back by value or are copied out, so no caller holds a pointer into the
 * guarded text.
 */
#include "core/_tsStringBuffer.h"

_tsStringBuffer::~_tsStringBuffer() {
    // A thread still inside an operation finishes before the text goes.
    enterCriticalSection();
    leaveCriticalSection();
}

bool _tsStringBuffer::setString(const StringBuffer& s) {
    // Only this object is locked; the caller must keep s from changing during the call.
    CritSecExitor lock(this);
    return m_sb.setString(s);
}

bool _tsStringBuffer::setString(const char* s) {
    CritSecExitor lock(this);
    return m_sb.setString(s);
}

void _tsStringBuffer::clear() {
    CritSecExitor lock(this);
    m_sb.clear();
}

bool _tsStringBuffer::append(int v) {
    CritSecExitor lock(this);
    return m_sb.append(v);
}

bool _tsStringBuffer::append(unsigned v) {
    CritSecExitor lock(this);
    return m_sb.append(v);
}

bool _tsStringBuffer::append(const char* s) {
    CritSecExitor lock(this);
    return m_sb.append(s);
}

bool _tsStringBuffer::append(const StringBuffer& s) {
    CritSecExitor lock(this);
    return m_sb.append(s);
}

bool _tsStringBuffer::appendInt64(long long v) {
    CritSecExitor lock(this);
    return m_sb.appendInt64(v);
}

bool _tsStringBuffer::appendN(const char* data, unsigned n) {
    CritSecExitor lock(this);
    return m_sb.appendN(data, n);
}

bool _tsStringBuffer::endsWith(const char* s) {
    CritSecExitor lock(this);
    return m_sb.endsWith(s);
}

bool _tsStringBuffer::equals(const char* s) {
    CritSecExitor lock(this);
    return m_sb.equals(s);
}

// The size is a snapshot: another thread may change the text as soon as the lock is released.
unsigned _tsStringBuffer::getSize() {
    CritSecExitor lock(this);
    return m_sb.getSize();
}

void _tsStringBuffer::shorten(unsigned n) {
    CritSecExitor lock(this);
    m_sb.shorten(n);
}

unsigned _tsStringBuffer::trim2() {
    CritSecExitor lock(this);
    return m_sb.trim2();
}

bool _tsStringBuffer::toSb(StringBuffer& out) {
    // The lock covers the source text, not out, which the caller must not share unguarded.
    CritSecExitor lock(this);
    return out.append(m_sb);
}
