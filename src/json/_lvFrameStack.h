// The explicit stack the parsers of nested text walk with, so that nesting
// costs memory, never stack: the first Small frames live inside the stack,
// more on the heap, doubled as needed. A push that cannot get memory fails
// and leaves the stack as it was. Frame must be trivially copyable.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

template <class Frame, unsigned Small>
class _lvFrameStack {
    static_assert(std::is_trivially_copyable<Frame>::value, "frames are moved with memcpy");
    static_assert(Small > 0, "room for one frame at least");

public:
    _lvFrameStack() : m_frames(m_small), m_count(0), m_capacity(Small) {}
    ~_lvFrameStack() {
        if (m_frames != m_small) delete[] m_frames;
    }
    _lvFrameStack(const _lvFrameStack&) = delete;
    _lvFrameStack& operator=(const _lvFrameStack&) = delete;

    bool push(const Frame& frame) {
        if (m_count == m_capacity && !grow()) return false;
        m_frames[m_count++] = frame;
        return true;
    }
    // The stack must not be empty for pop and top.
    Frame pop() { return m_frames[--m_count]; }
    Frame& top() { return m_frames[m_count - 1]; }
    bool empty() const { return m_count == 0; }
    unsigned depth() const { return m_count; }

private:
    bool grow() {
        const unsigned capacity = m_capacity * 2;
        Frame* frames = new (std::nothrow) Frame[capacity];
        if (!frames) return false;
        memcpy(frames, m_frames, m_count * sizeof(Frame));
        if (m_frames != m_small) delete[] m_frames;
        m_frames = frames;
        m_capacity = capacity;
        return true;
    }

    Frame m_small[Small];
    Frame* m_frames;
    unsigned m_count;
    unsigned m_capacity;
};
