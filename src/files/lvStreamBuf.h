// The byte queue between the writer and the reader of a stream, and the slot
// in which a stream keeps its reference to one.
//
// Any number of writers deposit; one reader at a time may wait for bytes and
// is woken through a semaphore when bytes or the end arrive. Writers are held
// back (for about two seconds per deposit at most) while more than
// kFlowLimit bytes are queued, so a fast writer cannot pile up memory behind
// a slow reader.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/RefCountedObject.h"

class LogBase;
class _lvIoParams;
class _lvSemaphore;

class _lvStreamBuf : public RefCountedObject {
public:
    static constexpr uint32_t kValidWord = 0x3CD10F88;
    static constexpr uint32_t kFlowLimit = 4194304;
    // Passes of 1 ms a held-back writer waits before it goes on regardless.
    static constexpr int kFlowWaitPasses = 2001;
    // The consumed prefix is dropped once it passes kCompactAt (when little
    // is left to move) or kCompactAlways.
    static constexpr uint32_t kCompactAt = 500000;
    static constexpr uint32_t kCompactSmallTail = 8192;
    static constexpr uint32_t kCompactAlways = 2000000;

    // A new queue carrying one reference; null when memory runs out.
    static _lvStreamBuf* createNewStreamBuf();
    ~_lvStreamBuf() override;
    _lvStreamBuf(const _lvStreamBuf&) = delete;
    _lvStreamBuf& operator=(const _lvStreamBuf&) = delete;

    // Makes the reader's semaphore unless it exists; true when it exists.
    bool initStreamBufSem(LogBase& log);

    // Queues a copy of the bytes; nothing for a null pointer or no bytes.
    // False when the append failed or the flow-control wait was aborted
    // (the bytes then stay queued).
    bool depositData(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log);
    // As depositData; with take the bytes may be moved out of data (left
    // empty) instead of copied.
    bool depositDb(DataBuffer& data, bool take, _lvIoParams& p, LogBase& log);

    // Withdraws at most maxCount unread bytes (0: all) into out, waiting up
    // to timeoutMs for some to arrive. True when it withdrew, possibly
    // nothing after being woken by the end of the stream. False on a
    // time-out (timedOut set), at the end of the stream, when another reader
    // is waiting or when there is no semaphore to wait on.
    bool waitAndWithdraw(uint32_t timeoutMs, bool& timedOut, uint32_t maxCount, DataBuffer& out, LogBase& log);
    // Appends every unread byte to out; the queue ends empty.
    void withdrawAvailable(DataBuffer& out, LogBase& log);

    // Marks the end (once, for good) and wakes a waiting reader.
    void setEndOfStream(LogBase& log);
    // The end is marked and nothing is left to read.
    bool getStreamHasEnded();
    bool dataAvailable();
    uint32_t numBytesAvailable();

    int64_t getDeclaredLength() const { return m_declaredLength; }
    void setFlowControl(bool on) { m_flowControl = on; }
    bool checkStreamBuf() const { return m_validity == kValidWord && isValidRefCounted(); }

private:
    _lvStreamBuf();

    // Under the queue's lock.
    uint32_t unreadCount() const;
    bool withdraw(uint32_t maxCount, DataBuffer& out, LogBase& log);
    void afterDepositFlowCheck();
    // Gives the waiting reader one green light unless one is pending.
    void wakeReader(LogBase& log);
    // Outside the lock: holds the writer back while the queue is over the
    // limit; false on an abort.
    bool flowControlWait(_lvIoParams& p, LogBase& log);

    uint32_t m_validity;
    int64_t m_declaredLength;
    DataBuffer m_data;
    uint32_t m_readIdx;
    bool m_endOfStream;
    std::atomic<bool> m_readerWaiting;
    _lvSemaphore* m_semaphore;
    std::atomic<bool> m_overLimit;
    std::atomic<bool> m_flowControl;
};

// The slot in which a stream keeps one reference to a queue. Its own lock
// guards only the pointer and is never held across a deposit or a
// withdrawal.
class _lvStreamBufHolder : public LumvekCritSec {
public:
    static constexpr uint32_t kValidWord = 0x72AF91C4;

    _lvStreamBufHolder() : m_streamBuf(nullptr), m_holderValidity(kValidWord) {}
    ~_lvStreamBufHolder() override;
    _lvStreamBufHolder(const _lvStreamBufHolder&) = delete;
    _lvStreamBufHolder& operator=(const _lvStreamBufHolder&) = delete;

    // The held queue with a reference for the caller; null when empty.
    _lvStreamBuf* lockStreamBuf();
    // Drops the reference a lockStreamBuf or newStreamBuf gave out. It is
    // released on the queue that was handed out even when the holder has
    // moved on to another queue (or none) meanwhile, so a reference is never
    // lost or taken from the wrong queue.
    bool releaseStreamBuf(_lvStreamBuf* locked);
    // Replaces the held queue by a new one, returned as lockStreamBuf would;
    // null when memory runs out.
    _lvStreamBuf* newStreamBuf();
    // Holds q (adding a reference) in place of the current queue; nothing
    // changes when q is the queue already held.
    bool shareStreamBuf(_lvStreamBuf* q);
    void delStreamBuf();
    bool hasStreamBuf();

private:
    bool checkHolder() const;

    _lvStreamBuf* m_streamBuf;
    uint32_t m_holderValidity;
};

// Releases a locked queue at scope end.
class StreamBufLock {
public:
    StreamBufLock(_lvStreamBufHolder& holder, _lvStreamBuf* q) : m_holder(holder), m_q(q) {}
    ~StreamBufLock() {
        if (m_q) m_holder.releaseStreamBuf(m_q);
    }
    StreamBufLock(const StreamBufLock&) = delete;
    StreamBufLock& operator=(const StreamBufLock&) = delete;

    _lvStreamBuf* get() const { return m_q; }
    void reset(_lvStreamBuf* q) {
        if (m_q) m_holder.releaseStreamBuf(m_q);
        m_q = q;
    }

private:
    _lvStreamBufHolder& m_holder;
    _lvStreamBuf* m_q;
};
