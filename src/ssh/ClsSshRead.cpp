// What the SSH component's channels deliver: reads and waits that leave the
// output in the channel's buffers, the pick-up members that take it out
// (and so reopen the server's window), matching patterns in it, and the
// quick commands.
#include <algorithm>
#include <cstring>

#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "net/NetClock.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "util/ClsStringArray.h"

namespace {

struct CallParams {
    CallParams(ClsBase& c, ProgressEvent* progress)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()), 0),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};

int buffered(const SshChannel& ch) { return int(ch.m_dataPickup.getSize() + ch.m_exDataPickup.getSize()); }

bool aborted(SocketParams& sp, LogBase& log) {
    return sp.m_aborted || (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log));
}

// Whether more than limitMs passed since start; a limit of 0 never ends.
bool overTime(uint64_t start, unsigned limitMs) { return limitMs && lvMonotonicMs() - start > limitMs; }

}  // namespace

bool ClsSsh::readOnce(int channel, unsigned waitMs, SshReadParams& rp, SocketParams& sp, LogBase& log) {
    initReadParams(rp, channel);
    rp.m_idleTimeoutMs = waitMs;
    rp.m_dataOut = nullptr;
    rp.m_extDataOut = nullptr;
    rp.clearResults();
    return m_transport->readChannelData2(uint32_t(channel), false, rp, sp, log);
}

void ClsSsh::afterRead(bool ok, SshReadParams& rp, SocketParams& sp, LogBase& log) {
    if (!ok) handleReadFailure(sp, rp.m_disconnected, log);
    if (!m_transport || rp.m_disconnected)
        m_channelPool.moveAllToDisconnected();
    else if (rp.m_receivedClose)
        m_channelPool.checkMoveClosed();
}

void ClsSsh::tookData(SshChannel& ch, uint32_t n, LogBase& log) {
    if (n && m_transport && !ch.m_disconnected) {
        SocketParams sp(nullptr);
        m_transport->channelDataTaken(ch, n, sp, log);
    }
    if (ch.m_receivedClose && ch.m_dataPickup.empty() && ch.m_exDataPickup.empty()) m_channelPool.checkMoveClosed();
}

// ---- Reads ----

int ClsSsh::channelReadWait(int channel, unsigned waitMs, SocketParams& sp, LogBase& log) {
    if (!checkConnected2(log)) return -1;
    LogContextExitor inner(log, "channelRead");
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        log.LogError("Channel is no longer open.");
        return -1;
    }
    int result;
    if (held.ch->m_receivedClose || held.ch->m_disconnected) {
        logChannelStatus(*held.ch, log);
        result = buffered(*held.ch);
    } else {
        SshReadParams rp;
        const bool ok = readOnce(channel, waitMs, rp, sp, log);
        result = ok ? buffered(*held.ch) : sp.m_timedOut ? -2 : -1;
        if (ok && result == 0 && (rp.m_disconnected || rp.m_receivedClose || rp.m_channelGone)) {
            if (rp.m_channelGone) log.LogError("Channel no longer exists.");
            result = -1;
        }
        if (log.m_verboseLogging) {
            log.LogDataUint32("dataPickupSize", held.ch->m_dataPickup.getSize());
            log.LogDataUint32("extendedDataPickupSize", held.ch->m_exDataPickup.getSize());
        }
        afterRead(ok, rp, sp, log);
    }
    sp.m_sshChannelEof = held.ch->m_receivedEof;
    sp.m_sshChannelClosed = held.ch->m_receivedClose;
    return result;
}

int ClsSsh::ChannelRead(int channel, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelRead");
    m_log.LogDataLong("channelNum", channel);
    m_log.LogDataUint32("idleTimeoutMs", m_idleTimeoutMs);
    CallParams cp(*this, progress);
    const int result = channelReadWait(channel, waitFrom(m_readTimeoutMs), cp.sp, m_log);
    m_log.LogDataLong("retval", result);
    return result;
}

int ClsSsh::ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelPoll");
    if (!checkConnected2(m_log)) return -1;
    if (m_log.m_verboseLogging) {
        m_log.LogDataUint32("readTimeoutMs", m_readTimeoutMs);
        m_log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
        m_log.LogDataLong("channel", channel);
    }
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogError("Channel is no longer open.");
        return -1;
    }
    if (held.ch->m_receivedClose || held.ch->m_disconnected) {
        m_log.LogDataLong("retval", buffered(*held.ch));
        return buffered(*held.ch);
    }
    CallParams cp(*this, progress);
    SshReadParams rp;
    const bool ok = readOnce(channel, pollTimeoutMs < 0 ? 0 : unsigned(pollTimeoutMs), rp, cp.sp, m_log);
    int result;
    if (ok) {
        result = buffered(*held.ch);
        if (rp.m_receivedEof) m_log.LogInfo("Received EOF");
        if (rp.m_receivedClose) m_log.LogInfo("Received Close");
        if (rp.m_channelGone) m_log.LogInfo("Channel no longer exists.");
        if (result == 0 && (rp.m_disconnected || rp.m_receivedClose)) result = -1;
    } else if (cp.sp.hasOnlyTimeout() || cp.sp.m_timedOut) {
        result = -2;
    } else {
        m_log.LogError("ReadChannelData Failed");
        result = -1;
    }
    afterRead(ok, rp, cp.sp, m_log);
    return result;
}

int ClsSsh::channelReadAndPoll(int channel, int pollTimeoutMs, int maxNumBytes, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "channelReadAndPoll");
    if (!checkConnected2(log)) return -1;
    SshChannelReturn2 held(m_channelPool, channel);
    SshChannel* ch = held.ch;
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return -1;
    }
    if (ch->m_receivedClose || ch->m_disconnected || ch->m_receivedEof) {
        logChannelStatus(*ch, log);
        return 0;
    }
    const int initial = buffered(*ch);
    if (log.m_verboseLogging) log.LogDataLong("szInitial", initial);
    const int maxBytes = maxNumBytes > 0 ? maxNumBytes : 0;
    SshReadParams rp;
    if (initial == 0) {
        const bool ok = readOnce(channel, waitFrom(m_idleTimeoutMs), rp, sp, log);
        if (!ok) {
            const bool timedOut = sp.m_timedOut;
            log.LogError(timedOut ? "Initial read timed out." : "Initial read failed.");
            afterRead(false, rp, sp, log);
            return timedOut ? -2 : -1;
        }
        const int now = buffered(*ch);
        if (rp.m_disconnected || rp.m_receivedClose || rp.m_receivedEof) {
            afterRead(true, rp, sp, log);
            return now;
        }
        if (rp.m_channelGone) {
            log.LogError("Channel no longer exists.");
            return now;
        }
        if (maxBytes && now >= maxBytes) return now;
    }
    const uint64_t start = lvMonotonicMs();
    const unsigned poll = pollTimeoutMs < 0 ? 0 : unsigned(pollTimeoutMs);
    for (;;) {
        if (overTime(start, m_readTimeoutMs)) {
            if (log.m_verboseLogging) {
                log.LogInfo("readTimeoutMs exceeded.");
                log.LogDataUint32("readTimeoutMs", m_readTimeoutMs);
            }
            const int now = buffered(*ch);
            return now > initial ? now : -2;
        }
        const bool ok = readOnce(channel, poll, rp, sp, log);
        const int now = buffered(*ch);
        if (ok) {
            if (rp.m_disconnected || rp.m_receivedClose || rp.m_receivedEof || rp.m_channelGone) {
                if (rp.m_channelGone) log.LogError("Channel no longer exists.");
                afterRead(true, rp, sp, log);
                return now > initial ? now : 0;
            }
            if (maxBytes && now >= maxBytes) return now;
            if (aborted(sp, log)) {
                log.LogInfo("Aborted by application.");
                return now;
            }
            continue;
        }
        if (sp.m_aborted) {
            log.LogInfo("Aborted by application.");
            return now;
        }
        if (sp.m_timedOut) {
            if (log.m_verboseLogging) log.LogInfo("Normal (non-failure) poll timeout...");
            return now > initial ? now : -2;
        }
        log.LogError("Failed to read channel.");
        afterRead(false, rp, sp, log);
        return -1;
    }
}

int ClsSsh::ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelReadAndPoll");
    CallParams cp(*this, progress);
    const int n = channelReadAndPoll(channel, pollTimeoutMs, 0, cp.sp, m_log);
    m_log.LogDataLong("retval", n);
    return n;
}

int ClsSsh::ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ChannelReadAndPoll2");
    m_log.LogDataLong("maxNumBytes", maxNumBytes);
    CallParams cp(*this, progress);
    const int n = channelReadAndPoll(channel, pollTimeoutMs, maxNumBytes, cp.sp, m_log);
    m_log.LogDataLong("retval", n);
    return n;
}

bool ClsSsh::channelReceiveUntilCondition(int channel, unsigned bits, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "channelReceiveUntilCondition");
    if (!checkConnected2(log)) return false;
    log.LogDataLong("channel", channel);
    if (log.m_verboseLogging) {
        char hex[16];
        snprintf(hex, sizeof hex, "%x", bits);
        log.LogData("bReturnOnCondition", hex);
    }
    SshChannelReturn2 held(m_channelPool, channel);
    SshChannel* ch = held.ch;
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    const auto done = [&](bool logIt) {
        const char* why = ch->m_receivedClose  ? "Channel already closed."
                          : ch->m_disconnected ? "Channel already disconnected."
                          : (bits & 4) && (ch->m_receivedExitStatus || ch->m_receivedExitSignal)
                              ? "Already received exit signal or status."
                          : (bits & 2) && ch->m_receivedEof ? "Already received EOF."
                                                            : nullptr;
        if (why && logIt) log.LogInfo(why);
        return why != nullptr;
    };
    if (done(true)) return true;
    const uint64_t start = lvMonotonicMs();
    SshReadParams rp;
    bool result = false;
    for (;;) {
        if (overTime(start, m_readTimeoutMs)) break;
        const int before = buffered(*ch);
        const bool ok = readOnce(channel, waitFrom(m_readTimeoutMs), rp, sp, log);
        // The caller collects all of it: the window stays open as it comes.
        if (buffered(*ch) > before) tookData(*ch, uint32_t(buffered(*ch) - before), log);
        if (!ok) {
            afterRead(false, rp, sp, log);
            break;
        }
        if (aborted(sp, log)) break;
        if (rp.m_disconnected || rp.m_receivedClose || rp.m_channelGone || ch->m_disconnected) {
            result = true;
            break;
        }
        if ((bits & 4) && (ch->m_receivedExitStatus || ch->m_receivedExitSignal)) {
            log.LogInfo("Received exit signal or status.");
            result = true;
            break;
        }
        if ((bits & 2) && ch->m_receivedEof) {
            log.LogInfo("Received EOF.");
            result = true;
            break;
        }
    }
    afterRead(true, rp, sp, log);
    if (!result) log.LogError("Failed.");
    return result;
}

bool ClsSsh::ChannelReceiveToClose(int channel, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelReceiveToClose");
    CallParams cp(*this, progress);
    const bool ok = channelReceiveUntilCondition(channel, 1, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::receiveUntilMatches(int channel, std::vector<SshOutputMatch>& patterns, SocketParams& sp, LogBase& log) {
    SshChannelReturn2 held(m_channelPool, channel);
    SshChannel* ch = held.ch;
    if (!ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    // The stderr buffer has a matcher of its own per pattern.
    std::vector<SshOutputMatch> stderrMatches(patterns);
    const auto found = [&]() {
        for (size_t i = 0; i < patterns.size(); ++i)
            if (patterns[i].search(ch->m_dataPickup) || stderrMatches[i].search(ch->m_exDataPickup)) return true;
        return false;
    };
    const uint64_t start = lvMonotonicMs();
    SshReadParams rp;
    bool result = false;
    for (;;) {
        // What is buffered is searched before the end of the output counts.
        if (found()) {
            result = true;
            break;
        }
        if (ch->noMoreDataComing() || rp.m_channelGone) {
            log.LogDataLong("numBytesAvailable", buffered(*ch));
            logChannelStatus(*ch, log);
            break;
        }
        if (overTime(start, m_readTimeoutMs)) {
            log.LogError("readTimeoutMs exceeded.");
            log.LogDataUint32("readTimeoutMs", m_readTimeoutMs);
            break;
        }
        const bool ok = readOnce(channel, waitFrom(m_readTimeoutMs), rp, sp, log);
        if (!ok) {
            afterRead(false, rp, sp, log);
            return false;
        }
        if (aborted(sp, log)) {
            log.LogInfo("Aborted by application.");
            break;
        }
    }
    afterRead(true, rp, sp, log);
    return result;
}

namespace {

// A pattern in the charset named (empty: ANSI; "unicode": UTF-8).
bool patternBytes(XString& pattern, XString& charset, DataBuffer& out, LogBase& log) {
    StringBuffer cs(charset.getUtf8());
    cs.trim2();
    cs.toLowerCase();
    if (cs.getSize() == 0) cs.setString("ansi");
    if (cs.equals("unicode")) cs.setString("utf-8");
    return ClsBase::xstringToDb(cs.getString(), pattern, out, log);
}

}  // namespace

bool ClsSsh::ChannelReceiveUntilMatch(int channel, XString& pattern, XString& charset, bool caseSensitive,
                                      ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelReceiveUntilMatch");
    LogContextExitor inner(m_log, "channelReceiveUntilMatch");
    bool ok = checkConnected2(m_log);
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("matchPattern", pattern);
    m_log.LogDataX("charset", charset);
    m_log.LogDataBool("caseSensitive", caseSensitive);
    DataBuffer bytes;
    ok = ok && patternBytes(pattern, charset, bytes, m_log);
    if (ok) {
        std::vector<SshOutputMatch> patterns{SshOutputMatch(bytes.getData2(), bytes.getSize(), caseSensitive)};
        CallParams cp(*this, progress);
        ok = receiveUntilMatches(channel, patterns, cp.sp, m_log);
    }
    if (!ok) m_log.LogError("Failed to receive until match.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelReceiveUntilMatchN(int channel, ClsStringArray& patterns, XString& charset, bool caseSensitive,
                                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ChannelReceiveUntilMatchN");
    bool ok = checkConnected2(m_log);
    if (ok && patterns.get_Count() == 0) {
        m_log.LogError("No patterns in string array object.");
        ok = false;
    }
    std::vector<SshOutputMatch> matches;
    for (int i = 0; ok && i < patterns.get_Count(); ++i) {
        XString p;
        DataBuffer bytes;
        ok = patterns.getString(i, p) && patternBytes(p, charset, bytes, m_log);
        if (ok) {
            m_log.LogDataX("pattern", p);
            matches.emplace_back(bytes.getData2(), bytes.getSize(), caseSensitive);
        }
    }
    m_log.LogDataX("charset", charset);
    m_log.LogDataBool("caseSensitive", caseSensitive);
    if (ok) {
        CallParams cp(*this, progress);
        ok = receiveUntilMatches(channel, matches, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

int ClsSsh::WaitForChannelMessage(int pollTimeoutMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WaitForChannelMessage");
    if (!checkConnected2(m_log)) return -2;
    m_log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
    CallParams cp(*this, progress);
    SshReadParams rp;
    initReadParams(rp, -1);
    rp.m_idleTimeoutMs = pollTimeoutMs < 0 ? 0 : unsigned(pollTimeoutMs);
    int channel = -1;
    const int r = m_transport->waitForChannelData(rp, channel, cp.sp, m_log);
    if (r == 1) {
        m_log.LogDataLong("channelNum", channel);
        put_LastMethodSuccess(true);
        return channel;
    }
    if (r == 0) {
        m_log.LogError("Timeout.");
        return -1;
    }
    m_log.LogError("Error.");
    afterRead(false, rp, cp.sp, m_log);
    return -2;
}

// ---- Pick-up ----

int ClsSsh::GetReceivedNumBytes(int channel) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedNumBytes");
    m_log.LogDataLong("channel", channel);
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogInfo("Channel is no longer open.");
        return -1;
    }
    return int(held.ch->m_dataPickup.getSize());
}

bool ClsSsh::GetReceivedData(int channel, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedData");
    out.clear();
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogInfo("Channel is no longer open.");
        logSuccessFailure(false);
        return false;
    }
    const uint32_t n = held.ch->m_dataPickup.getSize();
    out.takeData(held.ch->m_dataPickup);
    held.ch->m_dataPickup.clear();
    tookData(*held.ch, n, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsSsh::GetReceivedDataN(int channel, int maxNumBytes, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedDataN");
    out.clear();
    m_log.LogDataLong("channel", channel);
    m_log.LogDataLong("numBytes", maxNumBytes);
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogInfo("Channel is no longer open.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer& buf = held.ch->m_dataPickup;
    m_log.LogDataUint32("numBytesAvailable", buf.getSize());
    const uint32_t n = maxNumBytes <= 0 ? 0 : std::min(uint32_t(maxNumBytes), buf.getSize());
    bool ok = out.append(buf.getData2(), n);
    if (ok) {
        buf.removeChunk(0, n);
        tookData(*held.ch, n, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetReceivedStderr(int channel, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedStderr");
    out.clear();
    m_log.LogDataLong("channel", channel);
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) return true;
    const uint32_t n = held.ch->m_exDataPickup.getSize();
    out.takeData(held.ch->m_exDataPickup);
    held.ch->m_exDataPickup.clear();
    tookData(*held.ch, n, m_log);
    return true;
}

bool ClsSsh::pickUpText(int channel, XString& charset, bool strip, bool remove, bool stderrBuffer, XString& out,
                        LogBase& log) {
    out.clear();
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        log.LogInfo("Channel is no longer open.");
        return false;
    }
    DataBuffer& buf = stderrBuffer ? held.ch->m_exDataPickup : held.ch->m_dataPickup;
    const uint32_t before = buf.getSize();
    if (strip) buf.stripTerminalColorCodes();
    if (!remove || log.m_verboseLogging) log.LogDataUint32("numBytes", buf.getSize());
    const bool ok = dbToXString(charset.getUtf8(), buf, out, log);
    if (remove && ok) {
        buf.clear();
        tookData(*held.ch, before, log);
    } else if (before != buf.getSize()) {
        tookData(*held.ch, before - buf.getSize(), log);
    }
    return ok;
}

bool ClsSsh::GetReceivedText(int channel, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedText");
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("charset", charset);
    const bool ok = pickUpText(channel, charset, m_stripColorCodes, true, false, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::PeekReceivedText(int channel, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PeekReceivedText");
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("charset", charset);
    const bool ok = pickUpText(channel, charset, false, false, false, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetReceivedStderrText(int channel, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedStderrText");
    m_log.LogDataLong("channel", channel);
    m_log.LogDataX("charset", charset);
    const bool ok = pickUpText(channel, charset, false, true, true, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::GetReceivedTextS(int channel, XString& substr, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReceivedTextS");
    out.clear();
    if (m_log.m_verboseLogging) {
        m_log.LogDataLong("channel", channel);
        m_log.LogDataX("substr", substr);
        m_log.LogDataX("charset", charset);
    }
    DataBuffer needle;
    if (!xstringToDb(charset.getUtf8(), substr, needle, m_log) || needle.empty()) {
        m_log.LogError("Invalid substring or charset.");
        logSuccessFailure(false);
        return false;
    }
    SshChannelReturn2 held(m_channelPool, channel);
    if (!held.ch) {
        m_log.LogInfo("Channel is no longer open.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer& buf = held.ch->m_dataPickup;
    uint32_t stripped = buf.getSize();
    if (m_stripColorCodes) buf.stripTerminalColorCodes();
    stripped -= buf.getSize();
    // Up to and including the first occurrence; nothing when there is none.
    const unsigned char* data = buf.getData2();
    const uint32_t n = needle.getSize();
    uint32_t end = 0;
    for (uint32_t at = 0; end == 0 && at + n <= buf.getSize(); ++at)
        if (memcmp(data + at, needle.getData2(), n) == 0) end = at + n;
    bool ok = true;
    if (end) {
        DataBuffer taken;
        ok = taken.append(data, end) && dbToXString(charset.getUtf8(), taken, out, m_log);
        if (ok) {
            buf.removeChunk(0, end);
            stripped += end;
        }
    }
    tookData(*held.ch, stripped, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Quick commands ----

bool ClsSsh::QuickCommand(XString& command, XString& charset, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickCommand");
    m_channelPool.checkMoveClosed();
    out.clear();
    CallParams cp(*this, progress);
    const int channel = openChannel(kSessionChannel, "session", StringBuffer(), 0, cp.sp, m_log);
    bool ok = channel >= 0 && m_transport && sendReqExec(channel, command, cp.sp, m_log) &&
              channelReceiveUntilCondition(channel, 7, cp.sp, m_log);
    if (ok) {
        SshChannelReturn2 held(m_channelPool, m_channelPool.chkoutChannel(uint32_t(channel)));
        if (held.ch && !held.ch->m_receivedEof && !held.ch->m_receivedClose) {
            m_log.LogInfo("Waiting for EOF...");
            ok = channelReceiveUntilCondition(channel, 3, cp.sp, m_log);
        }
    }
    if (ok) {
        m_log.LogDataX("charset", charset);
        SshChannelReturn2 held(m_channelPool, m_channelPool.chkoutChannel(uint32_t(channel)));
        ok = held.ch != nullptr;
        if (ok) {
            m_log.LogDataUint32("numOutputBytes", held.ch->m_dataPickup.getSize());
            ok = dbToXString(charset.getUtf8(), held.ch->m_dataPickup, out, m_log);
            held.ch->m_dataPickup.clear();
        }
    }
    if (ok) m_channelPool.releaseChannel(uint32_t(channel));
    logSuccessFailure(ok);
    return ok;
}

int ClsSsh::QuickCmdSend(XString& command, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickCmdSend");
    CallParams cp(*this, progress);
    const int channel = openChannel(kSessionChannel, "session", StringBuffer(), 0, cp.sp, m_log);
    bool ok = channel >= 0;
    if (ok) {
        m_log.LogDataLong("channel", channel);
        ok = m_transport && sendReqExec(channel, command, cp.sp, m_log);
    }
    if (ok) {
        for (size_t i = m_quickCmds.size(); i-- > 0;)
            if (m_quickCmds[i] == uint32_t(channel)) m_quickCmds.erase(m_quickCmds.begin() + long(i));
        m_quickCmds.push_back(uint32_t(channel));
    }
    logSuccessFailure(ok);
    return ok ? channel : -1;
}

int ClsSsh::QuickCmdCheck(int pollTimeoutMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickCmdCheck");
    if (m_quickCmds.empty()) {
        m_log.LogError("No quick command channels exist.");
        return -2;
    }
    for (size_t i = m_quickCmds.size(); i-- > 0;)
        if (!m_channelPool.channelExists(m_quickCmds[i])) {
            m_log.LogInfo("Quick command channel does not exist.");
            m_log.LogDataUint32("clientChannelNum", m_quickCmds[i]);
            m_quickCmds.erase(m_quickCmds.begin() + long(i));
        }
    if (m_quickCmds.empty()) {
        m_log.LogError("No quick command channels exist..");
        return -2;
    }
    uint32_t finished = 0;
    bool found = m_channelPool.findClosedOrDisonnectedInSet(m_quickCmds, finished);
    if (!found && pollTimeoutMs != 0 && m_transport) {
        m_log.LogDataLong("pollTimeoutMs", pollTimeoutMs);
        CallParams cp(*this, progress);
        SshReadParams rp;
        initReadParams(rp, -1);
        rp.m_idleTimeoutMs = pollTimeoutMs < 0 ? 0 : unsigned(pollTimeoutMs);
        int channel = -1;
        const int r = m_transport->waitForChannelData(rp, channel, cp.sp, m_log);
        if (m_log.m_verboseLogging) {
            m_log.LogDataLong("waitForChannelData_retval", r);
            m_log.LogDataLong("channelNum", channel);
        }
        if (r < 0) {
            afterRead(false, rp, cp.sp, m_log);
            return -2;
        }
        if (r == 1) found = m_channelPool.findClosedOrDisonnectedInSet(m_quickCmds, finished);
    }
    if (!found) {
        m_log.LogDataLong("retval", -1);
        return -1;
    }
    m_log.LogDataUint32("finishedChannelNum", finished);
    for (size_t i = m_quickCmds.size(); i-- > 0;)
        if (m_quickCmds[i] == finished) m_quickCmds.erase(m_quickCmds.begin() + long(i));
    m_log.LogDataLong("retval", int(finished));
    return int(finished);
}

int ClsSsh::QuickShell(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickShell");
    CallParams cp(*this, progress);
    const int channel = openChannel(kSessionChannel, "session", StringBuffer(), 0, cp.sp, m_log);
    bool ok = channel >= 0;
    if (ok) {
        m_log.LogDataLong("channel", channel);
        if (!m_transport->serverVersion().containsSubstring("FlowSsh: WinSSHD"))
            ok = sendPtyRequest(channel, "dumb", 80, 24, 0, 0, cp.sp, m_log);
    }
    if (ok) {
        SshChannelInfo info;
        ok = requestInfo(channel, info, m_log);
        if (ok) {
            SshReadParams rp;
            initReadParams(rp, channel);
            bool disconnected = false;
            ok = afterRequest(m_transport->sendReqShell(info, rp, disconnected, cp.sp, m_log),
                              disconnected || rp.m_disconnected, cp.sp, m_log);
        }
    }
    logSuccessFailure(ok);
    return ok ? channel : -1;
}
