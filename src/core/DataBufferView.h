// A locked byte queue with a read index: the receive buffer of connections
// and streams. A producer appends at the end, a consumer takes from the
// front, and the consumed prefix is dropped only when it passes a threshold
// that grows with the buffer, so a large buffer read a little at a time
// moves its bytes once per threshold instead of once per read.
//
// Each call is atomic under the view's lock; a sequence of calls is not.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"

class DataBufferView : public LumvekCritSec {
public:
    DataBufferView() : m_viewIdx(0) {}
    ~DataBufferView() override;

    // The first unconsumed byte; null when nothing is unconsumed.
    const unsigned char* getViewData();
    uint32_t getViewSize();

    bool append(const void* p, uint32_t n);
    bool append(const DataBuffer& db);
    // Consumes n bytes (all that remain, at most).
    bool addToViewIdx(uint32_t n);
    bool optimizeView();
    // Move n unconsumed bytes out; false, consuming nothing, when fewer
    // than n remain.
    bool takeNBytes(uint32_t n, DataBuffer& out);
    bool takeNBytesP(uint32_t n, unsigned char* dst);
    // Takes other's bytes and index; other is left empty. Only this view's
    // lock is held.
    bool takeView(DataBufferView& other);
    void replaceChar(unsigned char a, unsigned char b);
    void clear();
    unsigned heapUsage();

    // Appends the view's unconsumed bytes to db (true when there are none).
    static bool appendView(DataBuffer& db, DataBufferView& view);

private:
    // Drops the consumed prefix when it has passed the threshold for the
    // buffer's size, or the whole buffer once everything is consumed.
    void compact();

    DataBuffer m_bytes;
    uint32_t m_viewIdx;
};
