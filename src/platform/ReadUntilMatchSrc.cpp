/*
 * Reads a connection-like source through its look-ahead buffer: by count, to the end, whatever is
 * there, or up to a byte pattern. Each of these drains the look-ahead bytes before asking the
 * source for more, because they are older than anything still to arrive. The pattern reads
 * converge on rumReceiveUntilMatchUnits, which searches the newest bytes, sets large unmatched
 * stretches aside as parts, and joins them at a match or at the end of the stream. Bytes beyond a
 * match or a count stay in the look-ahead buffer, and a pattern receive that fails before a match
 * puts back what it gathered.
 */
#include "platform/ReadUntilMatchSrc.h"

#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/DataBufferView.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"

namespace {

// Used for bytes served from the look-ahead buffer, which cause no receive of their own. A missing
// monitor is allowed.
void reportReceived(_lvIoParams& p, uint32_t n, LogBase& log) {
    if (p.m_progressMonitor) p.m_progressMonitor->consumeProgressNoAbort(n, log);
}

// Borrows the caller's bytes, so they must outlive the search. A null pointer or a zero length
// means there is no pattern.
struct Pattern {
    const unsigned char* bytes;
    uint32_t length;
};

// The first pattern found in the n bytes at data (match1 is looked for
// first and wins wherever match2 lies); end receives the offset just past
// it. A hit counts only where base (the offset of data in the received
// text) plus its offset is a multiple of unit: a UTF-16 or UTF-32 pattern
// seen across two code units is no match.
bool findEither(const unsigned char* data, uint32_t n, uint64_t base, unsigned unit, const Pattern& m1,
                const Pattern& m2, uint32_t& end) {
    for (const Pattern* m : {&m1, &m2}) {
        if (!m->bytes || m->length == 0) continue;
        for (uint32_t from = 0; from < n;) {
            const unsigned char* hit = DataBuffer::findBytes2(data + from, n - from, m->bytes, m->length);
            if (!hit) break;
            const uint32_t at = static_cast<uint32_t>(hit - data);
            // With unit 2 and base 0, a hit at offset 3 is rejected and the search resumes at 4; a
            // hit at 4 is accepted and end becomes 4 plus the pattern length.
            if ((base + at) % unit == 0) {
                end = at + m->length;
                return true;
            }
            // Resumes one byte on, not a whole pattern on, so an aligned occurrence that overlaps
            // the rejected one is still found.
            from = at + 1;
        }
    }
    return false;
}

// The cast holds because rumReceiveUntilMatchUnits puts nothing but DataBuffer objects into the
// array.
DataBuffer* partAt(ExtPtrArray& parts, int i) { return static_cast<DataBuffer*>(parts.elementAt(i)); }

// The destination becomes the spilled parts in order followed by its own
// bytes, reserved once; each part is released as soon as it is copied.
bool joinParts(ExtPtrArray& parts, DataBuffer& into, LogBase& log) {
    const int count = parts.getSize();
    // Without parts the destination is already complete and is left untouched.
    if (count == 0) return true;
    // Summed in 64 bits so that the test against the 32-bit buffer size below cannot be fooled by
    // a wrapped total.
    uint64_t total = into.getSize();
    for (int i = 0; i < count; ++i) total += partAt(parts, i)->getSize();
    DataBuffer joined;
    if (total + 32 > 0xFFFFFFFFu || !joined.ensureBuffer(static_cast<uint32_t>(total + 32))) {
        log.LogError("Out of memory joining the received data.");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        DataBuffer* part = partAt(parts, i);
        joined.append(*part);
        part->clearWithDeallocate();
    }
    // The destination goes last because it holds the newest bytes.
    joined.append(into);
    parts.removeAllObjects();
    return into.takeData(joined);
}

// Everything received so far goes back to the look-ahead buffer for a later
// read; the destination keeps its own bytes.
void putBack(DataBufferView& view, ExtPtrArray& parts, const DataBuffer& into) {
    // Oldest first: the look-ahead buffer was emptied when the receive began, so this order
    // restores the stream order.
    for (int i = 0; i < parts.getSize(); ++i) view.append(*partAt(parts, i));
    view.append(into);
}

}  // namespace

bool ReadUntilMatchSrc::rumReceiveN(ReadUntilMatchSrc& src, unsigned n, DataBuffer& into, unsigned maxChunk,
                                    unsigned timeoutMs, _lvIoParams& p, LogBase& log) {
    const unsigned timeout = translateTimeout(timeoutMs);
    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    const uint32_t held = view->getViewSize();
    if (held) {
        // More is held than asked for: only n bytes leave the look-ahead buffer and the source is
        // not touched.
        if (held > n) {
            if (!view->takeNBytes(n, into)) return false;
            reportReceived(p, n, log);
            return true;
        }
        if (!DataBufferView::appendView(into, *view)) return false;
        view->clear();
        if (held == n) {
            reportReceived(p, held, log);
            return true;
        }
        // From here n is the number still missing. Asked for 10 with 4 held, the loop below has 6
        // to fetch.
        n -= held;
    }
    if (n == 0) return true;

    for (;;) {
        // The destination may hold earlier bytes, so what a receive brought is measured as growth,
        // not as total size.
        const uint32_t before = into.getSize();
        bool endOfStream = false;
        if (!src.rumReceiveBytes(into, maxChunk, timeout, endOfStream, p, log)) return false;
        const uint32_t got = into.getSize() - before;
        if (got == 0) {
            log.LogError("NumRead = 0");
            return false;
        }
        if (got >= n) {
            // With 6 missing and 9 received, the last 3 move to the look-ahead buffer and are cut
            // from the destination. They must be copied before shorten drops them.
            const uint32_t surplus = got - n;
            if (surplus) {
                view->append(into.getData2() + before + n, surplus);
                into.shorten(surplus);
            }
            return true;
        }
        n -= got;
        // Reached only while bytes are still missing, so the end of the stream means failure here;
        // what did arrive stays in the destination.
        if (endOfStream) return false;
    }
}

bool ReadUntilMatchSrc::rumReceiveToEnd(ReadUntilMatchSrc& src, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                                        _lvIoParams& p, LogBase& log) {
    const unsigned timeout = translateTimeout(timeoutMs);
    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    if (!DataBufferView::appendView(into, *view)) return false;
    // Cleared only after the append succeeded, so a failed append does not lose the held bytes.
    view->clear();
    for (;;) {
        const uint32_t before = into.getSize();
        bool endOfStream = false;
        if (!src.rumReceiveBytes(into, maxChunk, timeout, endOfStream, p, log)) {
            // A receive that failed at the end of the stream is the end; any
            // other failure (time-out, abort, lost connection) is not a
            // complete transfer.
            if (endOfStream && !p.iop_hasAnyError()) return true;
            log.LogError("Failed to receive to the end of the stream.");
            return false;
        }
        // A successful receive that adds nothing also counts as the end, which keeps this loop
        // from spinning on a silent source.
        if (endOfStream || into.getSize() == before) return true;
    }
}

bool ReadUntilMatchSrc::rumReceive(ReadUntilMatchSrc& src, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                                   _lvIoParams& p, LogBase& log) {
    const unsigned timeout = translateTimeout(timeoutMs);
    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading bytes.");
        return false;
    }
    // Held bytes are returned at once without a receive, so a caller never waits for the source
    // while data is at hand.
    if (view->getViewSize()) {
        const bool ok = DataBufferView::appendView(into, *view);
        if (ok) view->clear();
        return ok;
    }
    bool endOfStream = false;
    return src.rumReceiveBytes(into, maxChunk, timeout, endOfStream, p, log);
}

bool ReadUntilMatchSrc::rumReceiveUntilMatchDb(ReadUntilMatchSrc& src, const char* match1, unsigned len1,
                                               const char* match2, unsigned len2, DataBuffer& into, unsigned maxChunk,
                                               unsigned timeoutMs, int endMode, bool& endedWithoutMatch, _lvIoParams& p,
                                               LogBase& log) {
    // With a unit of 1 every offset is a multiple, so a match may begin at any byte.
    return rumReceiveUntilMatchUnits(src, 1, match1, len1, match2, len2, into, maxChunk, timeoutMs, endMode,
                                     endedWithoutMatch, p, log);
}

bool ReadUntilMatchSrc::rumReceiveUntilMatchUnits(ReadUntilMatchSrc& src, unsigned unitSize, const char* match1,
                                                  unsigned len1, const char* match2, unsigned len2, DataBuffer& into,
                                                  unsigned maxChunk, unsigned timeoutMs, int endMode,
                                                  bool& endedWithoutMatch, _lvIoParams& p, LogBase& log) {
    endedWithoutMatch = false;
    // A zero unit would make findEither divide by zero.
    const unsigned unit = unitSize ? unitSize : 1;
    const unsigned timeout = translateTimeout(timeoutMs);
    LogContextExitor ctx(log, "rumReceiveUntilMatchDb");
    const Pattern m1{reinterpret_cast<const unsigned char*>(match1), match1 ? len1 : 0};
    const Pattern m2{reinterpret_cast<const unsigned char*>(match2), match2 ? len2 : 0};
    const uint32_t longest = m1.length > m2.length ? m1.length : m2.length;
    // Emptied before the checks below, so the destination holds no old bytes even when they fail.
    into.clear();
    ExtPtrArray parts;
    parts.setOwnsObjects(true);
    // Number of bytes set aside in parts, and so the stream offset of the destination's first
    // byte. The alignment test needs it once parts exist.
    uint64_t spilled = 0;

    DataBufferView* view = src.rumGetBuffer();
    if (!view) {
        log.LogError("No buffer for reading until match.");
        return false;
    }
    // The first pattern is required; only the second may be absent.
    if (m1.length == 0) {
        log.LogError("No pattern to receive until.");
        return false;
    }

    // The look-ahead bytes may already hold the pattern.
    if (const uint32_t held = view->getViewSize()) {
        uint32_t end = 0;
        if (findEither(view->getViewData(), held, 0, unit, m1, m2, end)) {
            // Takes the bytes through the end of the match and leaves the rest in the look-ahead
            // buffer.
            if (!view->takeNBytes(end, into)) {
                log.LogError("dbReceived.append failed.");
                return false;
            }
            return true;
        }
        if (!DataBufferView::appendView(into, *view)) {
            log.LogError("dbReceived.append failed.");
            return false;
        }
        // Emptied because these bytes now live in the destination; left here they would be
        // delivered twice, and bytes after a match would be appended behind them.
        view->clear();
    }

    for (;;) {
        if (!src.rumIsConnected(log)) {
            putBack(*view, parts, into);
            if (log.m_verboseLogging) log.LogInfo("No longer connected.");
            p.iop_setDisconnected();
            return false;
        }
        if (p.iop_endOfStream()) {
            putBack(*view, parts, into);
            if (log.m_verboseLogging) log.LogInfo("The EOF has been received on this connection.");
            return false;
        }

        const uint32_t before = into.getSize();
        bool endOfStream = false;
        const bool received = src.rumReceiveBytes(into, maxChunk, timeout, endOfStream, p, log);
        // Tested before the search: when the receive reports an error, its bytes are put back
        // unsearched, even if they would complete the pattern.
        if (p.iop_hasAnyError()) {
            if (log.m_verboseLogging && into.getSize()) {
                log.LogDataUint32("nReceived", into.getSize());
                log.LogDataQP2("receivedData", into.getData2(), into.getSize() < 2000 ? into.getSize() : 2000);
            }
            putBack(*view, parts, into);
            return false;
        }

        // From just before the new bytes, so that a pattern split across two
        // receives is found.
        const uint32_t from = before > longest ? before - longest : 0;
        uint32_t end = 0;
        if (findEither(into.getData2() + from, into.getSize() - from, spilled + from, unit, m1, m2, end)) {
            // findEither counts from the start of the searched range; this turns the result into
            // an offset in the destination.
            end += from;
            const uint32_t after = into.getSize() - end;
            if (after) {
                view->append(into.getData2() + end, after);
                into.shorten(after);
            }
            return joinParts(parts, into, log);
        }
        // Looked at only after the search, so a receive that failed without an I/O error still
        // succeeds if the bytes it brought complete the pattern.
        if (!received) {
            log.LogError("Failed to receive more bytes.");
            putBack(*view, parts, into);
            return false;
        }
        // Counts the parts as well as the destination. It follows the search, so a match in the
        // receive that crosses the limit is still accepted.
        if (spilled + into.getSize() > kMaxUntilMatchSize) {
            log.LogError("Too much data received without the expected match.");
            log.LogDataInt64("maxBytes", static_cast<int64_t>(kMaxUntilMatchSize));
            putBack(*view, parts, into);
            return false;
        }

        if (into.getSize() > kSpillSize) {
            // The tail stays in the destination so that the next search
            // still sees a pattern that starts in it.
            DataBuffer* part = DataBuffer::createNewObject();
            // The part joins the array before it takes any data, so on failure the destination
            // still holds all its bytes for putBack.
            if (!part || !parts.appendObject(part)) {
                delete part;
                log.LogError("Out of memory holding the received data.");
                putBack(*view, parts, into);
                return false;
            }
            part->takeData(into);
            // At least as long as the look-back of the next search. With a longest pattern of 4
            // and 1,048,700 bytes gathered, 6 stay and 1,048,694 are set aside.
            const uint32_t keep = longest + 2;
            into.append(part->getData2() + part->getSize() - keep, keep);
            // The tail was copied to the destination, so it is cut here; otherwise joinParts would
            // deliver it twice.
            part->shorten(keep);
            spilled += part->getSize();
        }
        const uint32_t tenth = into.getSize() / 10;
        const uint32_t grown = tenth < 65536 ? tenth : 65536;
        // The chunk size only grows: 200,000 bytes gathered allow 20,000 per receive, and the cap
        // of 65,536 is reached from 655,360 bytes on. A spill shrinks the destination but not the
        // chunk.
        if (grown > maxChunk) maxChunk = grown;

        // Comes after the search, so a match in the last bytes of the stream is an ordinary match
        // and leaves endedWithoutMatch false.
        if (endOfStream) {
            endedWithoutMatch = true;
            // Whatever the result, the caller gets every byte received.
            if (!joinParts(parts, into, log)) return false;
            return endMode != 2;
        }
    }
}

bool ReadUntilMatchSrc::rumReceiveUntilMatchSb(ReadUntilMatchSrc& src, StringBuffer& match, StringBuffer& into,
                                               unsigned maxChunk, unsigned timeoutMs, int endMode,
                                               bool& endedWithoutMatch, _lvIoParams& p, LogBase& log) {
    into.weakClear();
    DataBuffer received;
    const bool ok = rumReceiveUntilMatchDb(src, match.getString(), match.getSize(), nullptr, 0, received, maxChunk,
                                           timeoutMs, endMode, endedWithoutMatch, p, log);
    // Done whatever the result, so the caller also sees the text that arrived before a failure or
    // an end without a match.
    if (received.getSize()) into.takeFromDb(received);
    return ok;
}
