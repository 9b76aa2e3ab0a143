#include "net/TlsAcceptQueue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "core/LogBase.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include <string>
#include <vector>

namespace {

// What a handshake on another thread logs, kept to be written into the
// accepting call's log when the handshake is handed out, as if it had run
// there. Bounded: a handshake logs a few hundred entries at most.
class DeferredLog : public LogBase {
public:
    static constexpr size_t kMaxEntries = 4000;

    bool LogError(const char* text) override { return keep(kError, text, nullptr); }
    bool LogInfo(const char* text) override { return keep(kInfo, text, nullptr); }
    bool LogData(const char* name, const char* value) override { return keep(kData, name, value); }
    bool EnterContext(const char* name, bool) override { return keep(kEnter, name, nullptr); }
    bool LeaveContext() override { return keep(kLeave, nullptr, nullptr); }

    void replay(LogBase& to) const {
        for (const Entry& e : m_entries) {
            switch (e.kind) {
                case kError: to.LogError(e.first.c_str()); break;
                case kInfo: to.LogInfo(e.first.c_str()); break;
                case kData: to.LogData(e.first.c_str(), e.second.c_str()); break;
                case kEnter: to.EnterContext(e.first.c_str(), false); break;
                case kLeave: to.LeaveContext(); break;
            }
        }
    }

private:
    enum Kind { kError, kInfo, kData, kEnter, kLeave };
    struct Entry {
        Kind kind;
        std::string first, second;
    };
    bool keep(Kind kind, const char* first, const char* second) {
        // Contexts stay balanced when the cap is reached.
        if (m_entries.size() >= kMaxEntries && kind != kLeave) return true;
        m_entries.push_back(Entry{kind, first ? first : "", second ? second : ""});
        return true;
    }
    std::vector<Entry> m_entries;
};

}  // namespace

struct TlsAcceptQueue::Handshake {
    Socket2* conn = nullptr;  // one reference
    std::shared_ptr<_clsTcp> settings;
    unsigned readWaitMs = 0;
    uint64_t deadline = 0;
    // A second descriptor of the socket: a shutdown through it wakes the
    // handshake's waits, and while it is open the number cannot be given
    // to another connection.
    int guardFd = -1;
    bool cutOff = false;
    DeferredLog log;
    bool done = false;  // under the queue's lock
    bool ok = false;
    unsigned failReason = 0;
    std::thread thread;

    ~Handshake() {
        if (thread.joinable()) thread.join();
        if (guardFd != -1) close(guardFd);
        if (conn) conn->decRefCount();
    }
    void cutOffNow() {
        if (cutOff || guardFd == -1) return;
        cutOff = true;
        shutdown(guardFd, SHUT_RDWR);
    }
};

TlsAcceptQueue::TlsAcceptQueue() = default;

TlsAcceptQueue::~TlsAcceptQueue() {
    std::list<std::unique_ptr<Handshake>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& h : m_handshakes)
            if (!h->done) h->cutOffNow();
        all.swap(m_handshakes);
    }
    // The threads end promptly now; each entry joins its own.
    all.clear();
}

bool TlsAcceptQueue::full() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handshakes.size() >= kMaxRunning;
}

bool TlsAcceptQueue::start(Socket2* accepted, std::shared_ptr<_clsTcp> settings, unsigned readWaitMs,
                           unsigned deadlineMs, LogBase& log) {
    std::unique_ptr<Handshake> h(new Handshake);
    h->conn = accepted;
    if (!settings) return false;
    h->settings = std::move(settings);
    h->readWaitMs = readWaitMs;
    h->deadline = lvMonotonicMs() + deadlineMs;
    if (LumvekSocket* s = accepted->getUnderlyingLumvekSocket2()) h->guardFd = dup(s->getSocketHandle());
    h->log.m_uncommonOptions.setString(log.m_uncommonOptions);
    h->log.m_verboseLogging = log.m_verboseLogging;
    h->log.m_verboseTls = log.m_verboseTls;
    Handshake* raw = h.get();
    std::lock_guard<std::mutex> lock(m_lock);
    try {
        raw->thread = std::thread([this, raw] {
            SocketParams sp(nullptr);
            const bool ok = raw->conn->convertToTls(StringBuffer(), *raw->settings, raw->readWaitMs, sp, raw->log);
            std::lock_guard<std::mutex> done(m_lock);
            // The connection's own descriptor is all that keeps it open now.
            close(raw->guardFd);
            raw->guardFd = -1;
            raw->ok = ok;
            raw->failReason = sp.m_connectFailReason;
            raw->done = true;
            m_finished.notify_all();
        });
    } catch (const std::system_error&) {
        log.LogError("No thread for the TLS handshake of an accepted connection.");
        return false;
    }
    m_handshakes.push_back(std::move(h));
    return true;
}

Socket2* TlsAcceptQueue::takeFinished(bool& failed, unsigned& failReason, LogBase& log) {
    failed = false;
    failReason = 0;
    std::unique_ptr<Handshake> taken;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint64_t now = lvMonotonicMs();
        auto firstFailed = m_handshakes.end();
        auto chosen = m_handshakes.end();
        for (auto it = m_handshakes.begin(); it != m_handshakes.end(); ++it) {
            Handshake& h = **it;
            if (!h.done) {
                if (now >= h.deadline) h.cutOffNow();
            } else if (h.ok) {
                if (chosen == m_handshakes.end()) chosen = it;
            } else if (firstFailed == m_handshakes.end()) {
                firstFailed = it;
            }
        }
        // Connections ready for use go first; a failure is reported when
        // none is.
        if (chosen == m_handshakes.end()) chosen = firstFailed;
        if (chosen == m_handshakes.end()) return nullptr;
        taken = std::move(*chosen);
        m_handshakes.erase(chosen);
    }
    taken->log.replay(log);
    if (taken->ok) {
        Socket2* conn = taken->conn;
        taken->conn = nullptr;
        return conn;
    }
    failed = true;
    failReason = taken->failReason;
    log.LogError(taken->cutOff ? "The client did not complete its TLS handshake in time; its connection was closed."
                               : "The TLS handshake of an accepted connection failed.");
    return nullptr;
}

void TlsAcceptQueue::waitForFinish(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (auto& h : m_handshakes)
        if (h->done) return;
    m_finished.wait_for(lock, std::chrono::milliseconds(ms));
}
