// Receiving on the socket component. Bytes that arrived ahead of what a
// call delivers wait in the connection's look-ahead buffer; every receive
// takes from there first, and every receive that got more than it delivers,
// or that fails after taking bytes into a buffer of its own, puts them back.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// A wait of 0 on a ready source continues with this limit.
constexpr unsigned kReadyWaitMs = 30000;

// Position of byte in data[from..n), or -1.
long findByte(const unsigned char* data, unsigned n, unsigned from, unsigned char byte) {
    // The returned index counts from data, not from the starting offset: for bytes 10 20 30, from
    // 1 and byte 30 it is 2. Testing from >= n first also keeps n - from below from wrapping
    // around to a huge unsigned length.
    if (from >= n) return -1;
    const void* p = std::memchr(data + from, byte, n - from);
    return p ? static_cast<const unsigned char*>(p) - data : -1;
}

// Length up to, but not including, the first zero byte, or the full size when there is none. Bytes
// 41 42 00 43 give 2.
unsigned zeroTerminatedLength(const DataBuffer& bytes) {
    const void* p = std::memchr(bytes.getData2(), 0, bytes.getSize());
    return p ? static_cast<unsigned>(static_cast<const unsigned char*>(p) - bytes.getData2()) : bytes.getSize();
}

// Room for n more bytes and a little slack, so the output grows once; a
// request past 32-bit sizes is refused before anything is allocated.
bool reserveFor(DataBuffer& out, unsigned n) {
    // The sum is made in 64 bits because in 32 bits it could wrap to a small number and pass. With
    // an empty output and n = 4294967295, need is 4294968319, which exceeds UINT32_MAX, so the
    // call returns false without touching the buffer.
    const uint64_t need = static_cast<uint64_t>(out.getSize()) + n + 1024;
    return need <= UINT32_MAX && out.ensureBuffer(static_cast<uint32_t>(need));
}

// Charset names compare without regard to case, so "UTF-8" and "utf-8" select the same branch.
bool namedCharset(XString& charset, const char* name) { return strcasecmp(charset.getUtf8(), name) == 0; }

}  // namespace

// ---- Look-ahead buffer ----

void ClsSocket::pushBack(const DataBuffer& bytes, unsigned from) {
    // Returned bytes go in front of what the look-ahead buffer already holds, because they arrived
    // earlier. With "XY" waiting, pushing back "ABCD" from offset 2 leaves "CDXY". Without a
    // connection the bytes are dropped, and an offset at or past the end does nothing, so callers
    // need not test for a surplus first.
    if (!m_sock || from >= bytes.getSize()) return;
    DataBufferView* view = m_sock->rumGetBuffer();
    CritSecExitor lock(view);
    DataBuffer later;
    // The waiting bytes are saved before the view is cleared; the lock on the view covers the
    // whole rebuild, so another holder of that lock cannot see it half done.
    DataBufferView::appendView(later, *view);
    view->clear();
    view->append(bytes.getData2() + from, bytes.getSize() - from);
    view->append(later);
}

// Returns null for an invalid object or when there is no live connection, so a caller has to test
// the result. The view comes back unlocked; code that reads or changes it takes its lock itself.
DataBufferView* ClsSocket::rumGetBuffer() {
    if (m_socketValidity != kSocketValidWord) return nullptr;
    Socket2* s = liveConnection();
    return s ? s->rumGetBuffer() : nullptr;
}

// An invalid object and a missing connection both count as not connected. The connection is marked
// in use while its state is being tested.
bool ClsSocket::rumIsConnected(LogBase& log) {
    if (m_socketValidity != kSocketValidWord) return false;
    Socket2* s = liveConnection();
    if (!s) return false;
    InUse use(*this);
    return s->isSock2Connected(true, log);
}

// Appends to into and keeps what is already there. True means that at least one new byte arrived.
// The call reads from the connection directly and does not look in the look-ahead buffer, which a
// caller reaches through rumGetBuffer.
bool ClsSocket::rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                                _lvIoParams& p, LogBase& log) {
    endOfStream = false;
    // A caller with plain I/O parameters gets the outcome copied back.
    SocketParams local(p.m_progressMonitor);
    SocketParams* sp = p.m_isSocketParams ? static_cast<SocketParams*>(&p) : &local;
    // The destructor does the copying, so each return below reports a timeout or a closed
    // connection to the caller without repeating the code. When the caller passed SocketParams,
    // both references name the same object and there is nothing to copy. It is declared after
    // local, so it runs while local still exists.
    struct CopyBack {
        SocketParams& from;
        _lvIoParams& to;
        ~CopyBack() {
            if (&from == &to) return;
            if (from.m_timedOut) to.iop_setTimedOut();
            if (from.m_connClosed) to.iop_setDisconnected();
        }
    } copyBack{*sp, p};
    // Flags left from an earlier receive with the same parameters are cleared, or an old timeout
    // or close would be taken for the outcome of this one.
    sp->initFlags();
    if (m_socketValidity != kSocketValidWord) {
        sp->m_fatalError = true;
        return false;
    }
    Socket2* s = liveConnection();
    if (!s) {
        log.LogError("No connection for receiving more data.");
        sp->m_connClosed = true;
        return false;
    }
    const unsigned start = into.getSize();
    InUse use(*this);
    // A timeout of 0 asks only for data that is ready: if the poll finds none, the call returns
    // false. If it finds some, the read gets a real limit instead of 0.
    if (timeoutMs == 0) {
        if (!s->pollDataAvailable(*sp, log)) return false;
        timeoutMs = kReadyWaitMs;
    }
    bool ok;
    // A receive can succeed without delivering application bytes, for instance when TLS handles a
    // protocol message. The loop goes on until into grows or a receive fails.
    do {
        ok = s->receiveBytes2a(into, maxBytes, timeoutMs, *sp, log);
    } while (ok && into.getSize() == start);
    if (into.getSize() > start && m_keepSessionLog)
        m_sessionLog.append2("ReceiveUntilMatch", into.getData2(), into.getSize(), start);
    endOfStream = sp->iop_endOfStream();
    return ok;
}

// ---- Receive steps ----

bool ClsSocket::receiveStep(Socket2& conn, DataBuffer& out, SocketParams& sp, LogBase& log) {
    // One successful step adds at least one byte to out, which lets receiveN and receiveUntilByte
    // loop on it without spinning on empty results. The amount is not bounded by what the caller
    // wants, so the caller must deal with a surplus. The idle limit applies to each receive, not
    // to the whole step.
    InUse use(*this);
    const unsigned start = out.getSize();
    do {
        if (!conn.receiveBytes2a(out, m_receivePacketSize, m_maxReadIdleMs, sp, log)) return false;
        // A renegotiated session must not be offered again on a later connect.
        if (sp.m_tlsRenegotiated) sp.m_tlsRenegotiated = false;
    } while (out.getSize() == start);
    return true;
}

// Appends exactly n bytes to out on success. On failure the bytes obtained so far stay in out, and
// the caller decides whether to keep them or push them back. n is counted down as bytes come in
// and holds what is still missing.
bool ClsSocket::receiveN(Socket2& conn, unsigned n, DataBuffer& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    if (!reserveFor(out, n)) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", n);
        m_receiveFailReason = 3;
        return false;
    }
    {
        // The view's lock is held in this block only, so it is released before the possibly long
        // wait on the network.
        DataBufferView* view = conn.rumGetBuffer();
        CritSecExitor lock(view);
        const unsigned buffered = view->getViewSize();
        if (buffered > 0) {
            // With n = 10 and 4 bytes buffered, take is 4 and n drops to 6, which the loop below
            // reads from the network. With 12 buffered, take is 10, the call ends here and 2 bytes
            // stay in the view.
            const unsigned take = n < buffered ? n : buffered;
            const unsigned start = out.getSize();
            view->takeNBytes(take, out);
            if (m_keepSessionLog)
                m_sessionLog.append2(n < buffered ? "ReceiveN1" : "ReceiveN0", out.getData2(), out.getSize(), start);
            n -= take;
            if (n == 0) {
                if (take == buffered) log.LogInfo("Data already buffered and ready.");
                return true;
            }
        }
    }
    SocketParams sp(pm);
    for (;;) {
        // Taken anew on each pass, so c below counts the bytes of this step alone and not those
        // already in out.
        const unsigned start = out.getSize();
        if (!receiveStep(conn, out, sp, log)) {
            log.LogError("Failed status...");
            sp.logSocketResults("receiveN", log);
            setReceiveFailReason(sp);
            return false;
        }
        const unsigned c = out.getSize() - start;
        if (c == n) return true;
        if (c > n) {
            // The surplus must be copied back before out is shortened, since shortening cuts it
            // off. If 6 bytes are missing and 8 arrive, the last 2 go to the look-ahead buffer and
            // out loses those 2.
            pushBack(out, start + n);
            out.shorten(c - n);
            if (m_keepSessionLog) m_sessionLog.append2("ReceiveN2", out.getData2(), out.getSize(), start);
            return true;
        }
        if (m_keepSessionLog) m_sessionLog.append2("ReceiveN3", out.getData2(), out.getSize(), start);
        n -= c;
    }
}

// Delivers at most max bytes and, unlike receiveN, does not insist on the full number: after the
// buffered bytes it makes one receive step and returns what came. If the buffer alone holds max
// bytes, the network is not touched.
bool ClsSocket::receiveMaxN(Socket2& conn, unsigned max, DataBuffer& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    const unsigned first = out.getSize();
    {
        DataBufferView* view = conn.rumGetBuffer();
        CritSecExitor lock(view);
        const unsigned buffered = view->getViewSize();
        if (buffered > 0) {
            const unsigned take = max < buffered ? max : buffered;
            view->takeNBytes(take, out);
            if (m_keepSessionLog)
                m_sessionLog.append2(max < buffered ? "ReceiveMaxN1" : "ReceiveMaxN0", out.getData2(), out.getSize(),
                                     first);
            max -= take;
            if (max == 0) return true;
        }
    }
    SocketParams sp(pm);
    // Marks where network bytes begin, while first marks where this call began. The surplus is
    // measured from start, since max has already been reduced by the buffered bytes; a failure
    // rolls back to first.
    const unsigned start = out.getSize();
    if (!receiveStep(conn, out, sp, log)) {
        setReceiveFailReason(sp);
        // The buffered bytes taken above go back, so a later receive has them.
        pushBack(out, first);
        out.shorten(out.getSize() - first);
        return false;
    }
    const unsigned c = out.getSize() - start;
    // With max = 10 and 4 bytes buffered, max is now 6. If the step brings 9, the last 3 go back
    // to the look-ahead buffer and the call delivers 10 in total.
    if (c > max) {
        pushBack(out, start + max);
        out.shorten(c - max);
        if (m_keepSessionLog) m_sessionLog.append2("ReceiveMaxN2", out.getData2(), out.getSize(), start);
    }
    return true;
}

// Appends everything up to and including the delimiter byte; callers that don't want the delimiter
// remove it themselves. On failure the bytes received so far remain in out, as in receiveN.
bool ClsSocket::receiveUntilByte(Socket2& conn, unsigned char byte, DataBuffer& out, ProgressMonitor* pm,
                                 LogBase& log) {
    CritSecExitor cs(this);
    const unsigned first = out.getSize();
    {
        DataBufferView* view = conn.rumGetBuffer();
        CritSecExitor lock(view);
        const unsigned buffered = view->getViewSize();
        if (buffered > 0) {
            const long i = findByte(view->getViewData(), buffered, 0, byte);
            // The added 1 takes the delimiter along. With "AB;C" buffered and ';' as delimiter, i
            // is 2, take is 3 and "C" stays for the next receive. Without a match the whole buffer
            // is taken and the search continues on new data.
            const unsigned take = i >= 0 ? static_cast<unsigned>(i) + 1 : buffered;
            view->takeNBytes(take, out);
            if (m_keepSessionLog)
                m_sessionLog.append2(i >= 0 ? "ReceiveUntilByte1" : "ReceiveUntilByte0", out.getData2(), out.getSize(),
                                     first);
            if (i >= 0) return true;
        }
    }
    SocketParams sp(pm);
    for (;;) {
        const unsigned start = out.getSize();
        const bool ok = receiveStep(conn, out, sp, log);
        // An error flag counts as failure even when the step itself returned true.
        if (!ok || sp.hasAnyError()) {
            setReceiveFailReason(sp);
            return false;
        }
        // Only the new bytes are searched, as the earlier ones are known not to hold the
        // delimiter. A single byte cannot straddle two steps, so no overlap is needed.
        const long i = findByte(out.getData2(), out.getSize(), start, byte);
        if (i >= 0) {
            const unsigned end = static_cast<unsigned>(i) + 1;
            // When the delimiter is the last byte received, end equals the size: pushBack then
            // does nothing and shorten gets 0.
            pushBack(out, end);
            out.shorten(out.getSize() - end);
            if (m_keepSessionLog) m_sessionLog.append2("ReceiveUntilByte3", out.getData2(), out.getSize(), start);
            return true;
        }
        if (m_keepSessionLog) m_sessionLog.append2("ReceiveUntilByte2", out.getData2(), out.getSize(), start);
        // Caps what a peer that doesn't send the delimiter can make this call collect. The check
        // follows the search, so a delimiter found in the same step still succeeds, and bytes that
        // were in out before the call are not counted.
        if (out.getSize() - first > ReadUntilMatchSrc::kMaxUntilMatchSize) {
            log.LogError("Too much data arrived without the delimiter byte.");
            m_receiveFailReason = 3;
            return false;
        }
    }
}

// ---- Public receives of bytes ----

bool ClsSocket::clsSockReceiveBytes(DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    // The check comes before the busy mark, so that a call is not turned away by its own mark. The
    // connection check must come before m_sock is dereferenced further down.
    if (!checkSyncReadInProgress(log)) return false;
    Busy busy(m_readBusy);
    CritSecExitor cs(this);
    if (!checkConnectedForReceiving(log)) return false;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    Socket2& conn = *m_sock;
    const unsigned start = out.getSize();
    {
        DataBufferView* view = conn.rumGetBuffer();
        CritSecExitor lock(view);
        // Buffered bytes are delivered whole and at once, without reading from the network for
        // more, so a caller is not kept waiting while data is at hand.
        if (view->getViewSize() > 0) {
            DataBufferView::appendView(out, *view);
            view->clear();
            if (m_keepSessionLog) m_sessionLog.append2("ReceiveBytes0", out.getData2(), out.getSize(), start);
            return true;
        }
    }
    bool ok;
    {
        InUse use(*this);
        // A single receive, not a loop: it can succeed with no bytes added, a case that
        // receiveBytesInto handles.
        ok = conn.receiveBytes2a(out, m_receivePacketSize, m_maxReadIdleMs, sp, log);
    }
    if (ok) {
        if (m_keepSessionLog) m_sessionLog.append2("ReceiveBytes", out.getData2(), out.getSize(), start);
        return true;
    }
    sp.logSocketResults("socketErr", log);
    // The reason is taken from the flags in sp first; 3 is filled in only if that left it at 0, so
    // a failure here does not end with reason 0.
    setReceiveFailReason(sp);
    if (m_receiveFailReason == 0) m_receiveFailReason = 3;
    checkDeleteDisconnected(sp, log);
    return false;
}

bool ClsSocket::clsSockReceiveBytesN(unsigned n, DataBuffer& out, ProgressEvent* progress, bool noTotal, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "receiveBytesN", log.m_verboseLogging);
    if (!checkSyncReadInProgress(log)) return false;
    Busy busy(m_readBusy);
    // A request for 0 bytes succeeds and adds nothing. It is settled before the connection check,
    // so it does not depend on being connected.
    if (n == 0) {
        log.LogError("The application requested 0 bytes.");
        return true;
    }
    if (log.m_verboseLogging) log.LogDataUint32("NumBytesToReceive", n);
    if (!checkConnectedForReceiving(log)) return false;
    if (log.m_verboseLogging) log.LogDataUint32("BufferedInSize", m_sock->getRumAlreadyBufferedSize());
    // With noTotal the monitor gets a total of 0 instead of n. receiveInt and ReceiveCount ask for
    // this, as their few bytes are no useful measure of progress.
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), noTotal ? 0 : n);
    if (!reserveFor(out, n)) {
        log.LogError("Out of memory for receive buffer.");
        log.LogDataUint32("numBytesRequested", n);
        m_receiveFailReason = 3;
        return false;
    }
    bool ok;
    {
        InUse use(*this);
        ok = receiveN(*m_sock, n, out, pmp.getPm(), log);
    }
    if (!ok) {
        // receiveN may already have set a reason; 3 is only the fallback.
        if (m_receiveFailReason == 0) m_receiveFailReason = 3;
        SocketParams sp(nullptr);
        checkDeleteDisconnected(sp, log);
    } else {
        pmp.consumeRemaining(log);
    }
    return ok;
}

// Shared body of the receives that take whatever is available. It appends to out, so a caller that
// wants only new bytes has to clear out or pass an empty buffer.
bool ClsSocket::receiveBytesInto(DataBuffer& out, ProgressEvent* progress, const char* context) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, context);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    const unsigned before = out.getSize();
    bool ok = clsSockReceiveBytes(out, progress, m_log);
    // A receive that succeeded without adding bytes is tried once more. If the second one adds
    // nothing either, the call still reports success with out unchanged, so callers must allow for
    // an empty result.
    if (ok && out.getSize() == before) ok = clsSockReceiveBytes(out, progress, m_log);
    endReceive(ok);
    return ok;
}

// The output is replaced here, whereas ReceiveBd adds to the data its object already holds.
bool ClsSocket::ReceiveBytes(ProgressEvent* progress, DataBuffer& out) {
    LV_SOCKET_FORWARD(ReceiveBytes(progress, out));
    out.clear();
    return receiveBytesInto(out, progress, "ReceiveBytes");
}

bool ClsSocket::ReceiveBd(ClsBinData& bd, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveBd(bd, progress));
    if (!checkObjectValidity() || !bd.checkObjectValidity()) return false;
    // The lock on bd lasts for the whole receive, since bytes are written straight into its data;
    // another thread that needs this lock waits until the receive ends.
    CritSecExitor csBd(&bd);
    return receiveBytesInto(bd.m_data, progress, "ReceiveBd");
}

bool ClsSocket::ReceiveBytesToFile(XString& path, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveBytesToFile(path, progress));
    // Holding the lock across the receive, the file write and the push-back keeps another receive
    // from taking later bytes before these are back in place. receiveBytesInto takes the same lock
    // again on this thread.
    CritSecExitor cs(this);
    DataBuffer bytes;
    bool ok = receiveBytesInto(bytes, progress, "ReceiveBytesToFile");
    // Data is added to the end of the file. When nothing was received, the file is not touched and
    // the call succeeds.
    if (ok && bytes.getSize() > 0 && !FileSys::appendFileX(path, bytes.getData2(), bytes.getSize(), m_log)) {
        // Keep the bytes for the next receive rather than losing them.
        pushBack(bytes, 0);
        m_lastMethodFailed = true;
        ok = false;
    }
    return ok;
}

bool ClsSocket::ReceiveBytesENC(XString& encoding, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveBytesENC(encoding, progress, out));
    CritSecExitor cs(this);
    out.clear();
    DataBuffer bytes;
    const bool ok = receiveBytesInto(bytes, progress, "ReceiveBytesENC");
    // An empty result leaves out empty, as cleared above, and the encoder is not run.
    if (ok && bytes.getSize() > 0) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.encodeBinary(bytes, out, false, m_log);
    }
    return ok;
}

// Shared body of the receives of an exact count. n is passed on as unsigned, so -1 becomes
// 4294967295, which reserveFor refuses as too large.
bool ClsSocket::receiveNInto(int n, DataBuffer& out, ProgressEvent* progress, const char* context) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, context);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    const bool ok = clsSockReceiveBytesN(static_cast<unsigned>(n), out, progress, false, m_log);
    endReceive(ok);
    return ok;
}

// Appends to out without clearing it. On a failure part way, the bytes that did arrive stay in
// out.
bool ClsSocket::ReceiveBytesN(int n, ProgressEvent* progress, DataBuffer& out) {
    LV_SOCKET_FORWARD(ReceiveBytesN(n, progress, out));
    return receiveNInto(n, out, progress, "ReceiveBytesN");
}

bool ClsSocket::ReceiveBdN(int n, ClsBinData& bd, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveBdN(n, bd, progress));
    CritSecExitor csBd(&bd);
    return receiveNInto(n, bd.m_data, progress, "ReceiveBdN");
}

bool ClsSocket::ReceiveNBytesENC(int n, XString& encoding, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveNBytesENC(n, encoding, progress, out));
    CritSecExitor cs(this);
    out.clear();
    DataBuffer bytes;
    const bool ok = receiveNInto(n, bytes, progress, "ReceiveNBytesENC");
    if (!ok) {
        // The partial bytes are in a local buffer the caller can't see. If 5 of 8 arrive before a
        // timeout, those 5 go back, out stays empty, and a repeated call starts with them as long
        // as the connection is still there.
        pushBack(bytes, 0);
        return false;
    }
    if (bytes.getSize() > 0) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.encodeBinary(bytes, out, false, m_log);
    }
    return true;
}

// Shared body of the receives up to a delimiter. It sets up the guards, the connection check and
// the progress monitor that receiveUntilByte relies on, since that method uses the connection
// without testing it.
bool ClsSocket::receiveUntilByteInto(int byte, DataBuffer& out, ProgressEvent* progress, const char* context) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, context);
    m_receiveFailReason = 0;
    m_lastMethodFailed = false;
    if (!checkSyncReadInProgress(m_log)) return false;
    Busy busy(m_readBusy);
    if (!checkConnectedForReceiving(m_log)) return false;
    // Values outside a byte are clamped rather than truncated: -5 becomes 0 and 300 becomes 255,
    // where a plain cast would turn 300 into 44.
    const unsigned char b = static_cast<unsigned char>(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    bool ok;
    {
        InUse use(*this);
        ok = receiveUntilByte(*m_sock, b, out, pmp.getPm(), m_log);
    }
    if (ok) {
        pmp.consumeRemaining(m_log);
    } else {
        SocketParams sp(nullptr);
        checkDeleteDisconnected(sp, m_log);
    }
    endReceive(ok);
    return ok;
}

bool ClsSocket::ReceiveUntilByte(int byte, ProgressEvent* progress, DataBuffer& out) {
    LV_SOCKET_FORWARD(ReceiveUntilByte(byte, progress, out));
    return receiveUntilByteInto(byte, out, progress, "ReceiveUntilByte");
}

bool ClsSocket::ReceiveUntilByteBd(int byte, ClsBinData& bd, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveUntilByteBd(byte, bd, progress));
    CritSecExitor csBd(&bd);
    return receiveUntilByteInto(byte, bd.m_data, progress, "ReceiveUntilByteBd");
}

// ---- Text ----

void ClsSocket::decodeText(const DataBuffer& bytes, XString& out, bool diagnostics, LogBase& log) {
    const unsigned n = zeroTerminatedLength(bytes);
    const char* data = reinterpret_cast<const char*>(bytes.getData2());
    if (namedCharset(m_stringCharset, "utf-8")) {
        out.appendUtf8N(data, n);
        return;
    }
    if (namedCharset(m_stringCharset, "ansi")) {
        XString text;
        text.appendAnsiN(data, n);
        // Bytes that yield no text are only logged; decoding has no failure result, so the receive
        // still succeeds with nothing added.
        if (diagnostics && bytes.getSize() > 0 && text.isEmpty()) {
            log.LogError("Failed to interpret received bytes as ANSI characters.");
            log.LogDataLong("AnsiCodePage", Psdk::getAnsiCodePage());
            unsigned shown = bytes.getSize();
            // The dump is capped: 150 bytes are logged in full, while 200 or more are cut to the
            // first 200.
            if (shown > 199) {
                log.LogInfo("Logging 1st 200 bytes received.");
                shown = 200;
            }
            log.LogDataHex("receivedDataHexEncoded", bytes.getData2(), shown);
        }
        out.appendX(text);
        return;
    }
    XString text;
    text.appendFromEncodingN(bytes.getData2(), bytes.getSize(), m_stringCharset.getUtf8());
    // A single byte that decodes to nothing is not reported; the message needs at least two.
    if (diagnostics && bytes.getSize() > 1 && text.isEmpty()) {
        log.LogError("Did not receive text in the expected character encoding.");
        log.LogDataX("charEncoding", m_stringCharset);
    }
    out.appendUtf8(text.getUtf8());
}

bool ClsSocket::receiveString(Socket2& conn, XString& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    if (log.m_verboseLogging) log.LogDataX("stringCharset", m_stringCharset);
    DataBuffer bytes;
    {
        DataBufferView* view = conn.rumGetBuffer();
        CritSecExitor lock(view);
        // Whatever is buffered becomes the string, and the network is read only if the buffer was
        // empty. A string is therefore whatever bytes were at hand, not a message with a boundary
        // of its own.
        if (view->getViewSize() > 0) {
            DataBufferView::appendView(bytes, *view);
            view->clear();
            if (m_keepSessionLog) m_sessionLog.append("ReceiveString0", bytes);
        }
    }
    if (bytes.getSize() == 0) {
        SocketParams sp(pm);
        const bool ok = receiveStep(conn, bytes, sp, log);
        if (!ok) {
            setReceiveFailReason(sp);
            checkDeleteDisconnected(sp, log);
        }
        if (m_keepSessionLog) m_sessionLog.append("ReceiveString1", bytes);
        if (bytes.getSize() == 0) log.LogInfo("Received 0 bytes for string.");
        if (!ok) return false;
    }
    decodeText(bytes, out, true, log);
    return true;
}

// Common part of ReceiveString and ReceiveSb. It appends to out and doesn't clear it; the caller
// holds the object's lock and supplies the log context.
bool ClsSocket::receiveStringX(XString& out, ProgressEvent* progress, LogBase& log) {
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    if (!checkSyncReadInProgress(log)) return false;
    Busy busy(m_readBusy);
    if (!checkConnectedForReceiving(log)) return false;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    // m_sock may be dereferenced here because the connection check above has passed.
    const bool ok = receiveString(*m_sock, out, pmp.getPm(), log);
    logSuccessFailure2(ok, log);
    if (!ok) {
        m_lastMethodFailed = true;
        if (m_receiveFailReason == 0) m_receiveFailReason = 3;
    }
    return ok;
}

bool ClsSocket::ReceiveString(ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveString(progress, out));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveString");
    out.clear();
    return receiveStringX(out, progress, m_log);
}

bool ClsSocket::ReceiveSb(ClsStringBuilder& sb, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveSb(sb, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveSb");
    // The text is received into a local string, and sb is locked only to append it, so other users
    // of sb are not blocked during the wait. On failure sb is unchanged.
    XString text;
    const bool ok = receiveStringX(text, progress, m_log);
    if (ok) {
        CritSecExitor csSb(&sb);
        sb.m_str.appendX(text);
    }
    return ok;
}

bool ClsSocket::ReceiveStringMaxN(int maxBytes, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveStringMaxN(maxBytes, progress, out));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveStringMaxN");
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    out.clear();
    if (!checkSyncReadInProgress(m_log)) return false;
    Busy busy(m_readBusy);
    m_log.LogDataLong("maxBytes", maxBytes);
    // Zero is refused up front. With nothing buffered, receiveMaxN would otherwise wait for
    // network data only to push all of it back. Reason 4 marks a request that its arguments rule
    // out before any reading; receiveUntilMatchX uses it the same way.
    if (maxBytes == 0) {
        m_log.LogError("maxBytes is 0");
        m_lastMethodFailed = true;
        m_receiveFailReason = 4;
        return false;
    }
    if (!checkConnectedForReceiving(m_log)) return false;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    DataBuffer bytes;
    bool ok;
    {
        InUse use(*this);
        // The limit counts bytes as received, before decoding, so the number of characters can be
        // smaller.
        ok = receiveMaxN(*m_sock, static_cast<unsigned>(maxBytes), bytes, pmp.getPm(), m_log);
    }
    if (ok) {
        decodeText(bytes, out, false, m_log);
        pmp.consumeRemaining(m_log);
    } else {
        SocketParams sp(nullptr);
        checkDeleteDisconnected(sp, m_log);
    }
    endReceive(ok);
    return ok;
}

bool ClsSocket::ReceiveStringUntilByte(int byte, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveStringUntilByte(byte, progress, out));
    CritSecExitor cs(this);
    DataBuffer bytes;
    const bool ok = receiveUntilByteInto(byte, bytes, progress, "ReceiveStringUntilByte");
    if (!ok) {
        // What arrived before the failure stays for the next receive.
        pushBack(bytes, 0);
        return false;
    }
    // On success the last byte is the delimiter, so there is at least one byte to remove. The
    // delimiter is consumed from the stream but is not part of the text.
    bytes.shorten(1);
    decodeText(bytes, out, false, m_log);
    return true;
}

bool ClsSocket::receiveUntilMatchX(XString& match, XString& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "receiveUntilMatchX", log.m_verboseLogging);
    if (match.isEmpty()) {
        log.LogError("Match string is zero length.");
        m_receiveFailReason = 4;
        return false;
    }
    _lvCharset charset;
    charset.setByName(m_stringCharset.getUtf8());
    DataBuffer matchBytes;
    // The comparison is made on bytes in the connection's charset, so the match string is
    // converted first. It can become empty in the conversion, hence the second length test.
    match.toStringBytes(m_stringCharset.getUtf8(), false, matchBytes);
    if (matchBytes.getSize() == 0) {
        log.LogDataX("charset", m_stringCharset);
        log.LogDataX("matchString", match);
        log.LogError("Match string is zero length after converting to charset.");
        m_receiveFailReason = 4;
        return false;
    }
    SocketParams sp(pm);
    bool ended = false;
    // An idle limit of 0 is replaced by the default, because rumReceiveBytes treats a timeout of 0
    // as a mere poll.
    const unsigned waitMs = m_maxReadIdleMs ? m_maxReadIdleMs : ReadUntilMatchSrc::kDefaultTimeoutMs;
    const int cp = charset.getCodePage();
    bool ok;
    // These are the code pages of UTF-16 and UTF-32 in both byte orders. Their text holds zero
    // bytes, which a C string cannot carry, so it stays in a DataBuffer. Units matter too: two
    // U+4100 characters in big-endian UTF-16 are 41 00 41 00, where a plain byte search would find
    // "A" (00 41) at offset 1.
    if (cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001) {
        DataBuffer received;
        ok = ReadUntilMatchSrc::rumReceiveUntilMatchUnits(
            *this, ReadUntilMatchSrc::codeUnitSize(cp), reinterpret_cast<const char*>(matchBytes.getData2()),
            matchBytes.getSize(), nullptr, 0, received, m_receivePacketSize, waitMs, 2, ended, sp, log);
        if (ok)
            out.appendFromEncodingDb(received, m_stringCharset.getUtf8());
        else {
            log.LogError("Failed to receive to matching bytes.");
            sp.logSocketResults("receiveUntilMatchDb", log);
        }
    } else {
        StringBuffer matchSb;
        matchSb.appendN(reinterpret_cast<const char*>(matchBytes.getData2()), matchBytes.getSize());
        StringBuffer received;
        // In the remaining charsets the text can pass through a StringBuffer and is converted from
        // its C string.
        ok = ReadUntilMatchSrc::rumReceiveUntilMatchSb(*this, matchSb, received, m_receivePacketSize, waitMs, 2, ended,
                                                       sp, log);
        if (ok)
            out.appendFromEncoding(received.getString(), m_stringCharset.getUtf8());
        else {
            log.LogError("Failed to receive to a match string.");
            sp.logSocketResults("receiveUntilMatchSb", log);
        }
    }
    // out is extended only on success, so a failed match leaves it without partial text.
    if (!ok) {
        setReceiveFailReason(sp);
        checkDeleteDisconnected(sp, log);
    }
    return ok;
}

bool ClsSocket::receiveUntilMatch(XString& match, XString& out, ProgressEvent* progress, LogBase& log) {
    m_receiveFailReason = 0;
    if (!checkSyncReadInProgress(log)) return false;
    Busy busy(m_readBusy);
    out.clear();
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    const bool ok = receiveUntilMatchX(match, out, pmp.getPm(), log);
    // Keeps a more exact reason, such as 4 for an empty match string, and fills in 3 only when
    // none was set.
    if (!ok && m_receiveFailReason == 0) m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::ReceiveUntilMatch(XString& match, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveUntilMatch(match, progress, out));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveUntilMatch");
    m_lastMethodFailed = false;
    const bool ok = receiveUntilMatch(match, out, progress, m_log);
    endReceive(ok);
    return ok;
}

bool ClsSocket::ReceiveToCRLF(ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(ReceiveToCRLF(progress, out));
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReceiveToCRLF");
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    out.clear();
    // No busy mark is set here, because receiveUntilMatch makes the same check and sets the mark
    // itself.
    if (!checkSyncReadInProgress(m_log)) return false;
    if (!checkConnectedForReceiving(m_log)) {
        m_log.LogError("Not connected for receiving...");
        return false;
    }
    XString crlf;
    crlf.setFromUtf8("\r\n");
    const bool ok = receiveUntilMatch(crlf, out, progress, m_log);
    endReceive(ok);
    return ok;
}

// ---- Integers ----

bool ClsSocket::receiveInt(bool isUnsigned, bool bigEndian, int k, LogBase& log, ProgressEvent* progress) {
    LogContextExitor ctx(log, "receiveInt");
    m_receiveFailReason = 0;
    DataBuffer bytes;
    if (!clsSockReceiveBytesN(static_cast<unsigned>(k), bytes, progress, true, log)) {
        log.LogError("Failed to receive bytes.");
        pushBack(bytes, 0);
        return false;
    }
    if (bytes.getSize() != static_cast<unsigned>(k)) {
        log.LogDataLong("receiveCount", static_cast<int>(bytes.getSize()));
        pushBack(bytes, 0);
        return false;
    }
    const unsigned char* b = bytes.getData2();
    int value;
    if (k == 1) {
        // The byte FF gives 255 when unsigned and -1 when signed.
        value = isUnsigned ? b[0] : static_cast<int>(static_cast<signed char>(b[0]));
    } else if (k == 2) {
        // Bytes 01 02 give 258 in big-endian order and 513 in little-endian order. FF FE in
        // big-endian order is 65534 unsigned, or -2 after the pass through int16_t.
        const uint16_t v =
            bigEndian ? static_cast<uint16_t>((b[0] << 8) | b[1]) : static_cast<uint16_t>((b[1] << 8) | b[0]);
        value = isUnsigned ? static_cast<int>(v) : static_cast<int>(static_cast<int16_t>(v));
    } else {
        uint32_t v = 0;
        // The most significant byte goes in first and is shifted up by the later ones. Bytes 00 00
        // 01 00 give 256 in big-endian order; in little-endian order the index 3 - i reads them
        // backwards and gives 65536.
        for (int i = 0; i < 4; ++i) v = (v << 8) | b[bigEndian ? i : 3 - i];
        value = static_cast<int>(v);
    }
    m_receivedInt = value;
    return true;
}

bool ClsSocket::ReceiveByte(bool isUnsigned, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveByte(isUnsigned, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveByte");
    m_lastMethodFailed = false;
    // Byte order has no effect on a single byte, so the false passed for it is arbitrary.
    const bool ok = receiveInt(isUnsigned, false, 1, m_log, progress);
    endReceive(ok);
    return ok;
}

bool ClsSocket::ReceiveInt16(bool bigEndian, bool isUnsigned, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveInt16(bigEndian, isUnsigned, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveInt16");
    m_lastMethodFailed = false;
    const bool ok = receiveInt(isUnsigned, bigEndian, 2, m_log, progress);
    endReceive(ok);
    return ok;
}

bool ClsSocket::ReceiveInt32(bool bigEndian, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveInt32(bigEndian, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveInt32");
    m_lastMethodFailed = false;
    // The signedness flag is not used for four bytes: the 32 bits are stored in an int as they
    // are, so FF FF FF FF reads as -1.
    const bool ok = receiveInt(true, bigEndian, 4, m_log, progress);
    endReceive(ok);
    return ok;
}

int ClsSocket::ReceiveCount(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ReceiveCount(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ReceiveCount");
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    DataBuffer bytes;
    // -1 stands for failure, and the final endReceive judges the outcome by it.
    int value = -1;
    if (!clsSockReceiveBytesN(4, bytes, progress, true, m_log)) {
        m_log.LogError("Failed to receive 4 bytes for count");
        pushBack(bytes, 0);
    } else if (bytes.getSize() != 4) {
        m_log.LogDataLong("receiveCount", static_cast<int>(bytes.getSize()));
        pushBack(bytes, 0);
    } else {
        if (m_log.m_verboseLogging) m_log.LogDataBool("BigEndian", m_bigEndian);
        // Counts travel least significant byte first while BigEndian is set.
        const unsigned char* b = bytes.getData2();
        uint32_t v = 0;
        // With m_bigEndian set, bytes 05 00 00 00 are read from the last to the first and give 5;
        // without it the same bytes give 83886080.
        for (int i = 0; i < 4; ++i) v = (v << 8) | b[m_bigEndian ? 3 - i : i];
        value = static_cast<int>(v);
    }
    endReceive(value != -1);
    return value;
}

bool ClsSocket::PollDataAvailable(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(PollDataAvailable(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "PollDataAvailable");
    Socket2* conn = liveConnection();
    if (!conn) return false;
    SocketParams quiet(nullptr);
    // On a listening socket, readiness means a waiting connection rather than data, so the poll
    // result is returned as it is and nothing is read.
    if (conn->isListening()) return conn->pollDataAvailable(quiet, m_log);
    const unsigned buffered = conn->getRumAlreadyBufferedSize();
    // Bytes already taken off the network no longer show up in a poll of the socket, so the
    // look-ahead buffer is checked first.
    if (buffered > 0) {
        if (m_log.m_verboseLogging) m_log.LogDataUint32("numBytesAlreadyBuffered", buffered);
        return true;
    }
    if (m_log.m_verboseLogging) m_log.LogInfo("Checking to see if data is available on the socket...");
    InUse use(*this);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    if (!conn->pollDataAvailable(sp, m_log)) {
        // A poll that merely timed out is the ordinary answer "no data" and is not logged as an
        // error.
        if (sp.hasNonTimeoutError()) sp.logSocketResults("pollSocketForReading", m_log);
        return false;
    }
    DataBuffer bytes;
    // A readable socket does not prove that there is data: a closed connection is readable too,
    // and TLS may have only protocol messages. The data is therefore really read, and a failed or
    // empty read answers false.
    if (!conn->receiveBytes2a(bytes, m_receivePacketSize, m_maxReadIdleMs, sp, m_log) || bytes.getSize() == 0)
        return false;
    // The bytes read as proof are kept in the look-ahead buffer, so the next receive delivers them
    // and polling loses nothing.
    conn->addRumBuffered(bytes.getData2(), bytes.getSize());
    return true;
}
