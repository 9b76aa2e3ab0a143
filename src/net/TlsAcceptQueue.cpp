#include "net/TlsAcceptQueue.h"
#include "net/lvSockSys.h"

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
    // Under the queue's lock: a worker has taken it; it has ended.
    bool running = false;
    bool done = false;
    bool ok = false;
    unsigned failReason = 0;

    ~Handshake() {
        if (guardFd != -1) lvSockGuardRelease(guardFd);
        if (conn) conn->decRefCount();
    }
    void cutOffNow() {
        if (cutOff || guardFd == -1) return;
        cutOff = true;
        lvSockShutdown(guardFd, SHUT_RDWR);
    }
};

TlsAcceptQueue::TlsAcceptQueue() : m_wakeFd(lvWakeOpen()) {}

TlsAcceptQueue::~TlsAcceptQueue() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        for (auto& h : m_handshakes)
            if (h->running && !h->done) h->cutOffNow();
    }
    m_jobReady.notify_all();
    // The running handshakes end promptly now, and their workers with them.
    for (std::thread& t : m_workers) t.join();
    m_handshakes.clear();
    if (m_wakeFd != -1) lvWakeClose(m_wakeFd);
}

void TlsAcceptQueue::work() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        Handshake* job = nullptr;
        for (auto& h : m_handshakes)
            if (!h->running) {
                job = h.get();
                break;
            }
        if (m_stopping) return;
        if (!job) {
            ++m_idleWorkers;
            m_jobReady.wait(lock);
            --m_idleWorkers;
            continue;
        }
        job->running = true;
        lock.unlock();
        SocketParams sp(nullptr);
        const bool ok = job->conn->convertToTls(StringBuffer(), *job->settings, job->readWaitMs, sp, job->log);
        lock.lock();
        // The connection's own descriptor is all that keeps it open now.
        lvSockGuardRelease(job->guardFd);
        job->guardFd = -1;
        job->ok = ok;
        job->failReason = sp.m_connectFailReason;
        job->done = true;
        if (m_wakeFd != -1) lvWakeSignal(m_wakeFd);
    }
}

bool TlsAcceptQueue::start(Socket2* accepted, std::shared_ptr<_clsTcp> settings, unsigned readWaitMs,
                           unsigned deadlineMs, LogBase& log) {
    std::unique_ptr<Handshake> h(new Handshake);
    h->conn = accepted;
    if (!settings) return false;
    h->settings = std::move(settings);
    h->readWaitMs = readWaitMs;
    h->deadline = lvMonotonicMs() + deadlineMs;
    if (LumvekSocket* s = accepted->getUnderlyingLumvekSocket2()) h->guardFd = lvSockGuard(s->getSocketHandle());
    h->log.m_uncommonOptions.setString(log.m_uncommonOptions);
    h->log.m_verboseLogging = log.m_verboseLogging;
    h->log.m_verboseTls = log.m_verboseTls;
    std::lock_guard<std::mutex> lock(m_lock);
    m_handshakes.push_back(std::move(h));
    // Workers stay for the listener's life, so a busy server does not
    // start a thread per client; every waiting handshake has one to run it.
    size_t waiting = 0;
    for (auto& each : m_handshakes)
        if (!each->running) ++waiting;
    if (waiting > m_idleWorkers && m_workers.size() < kMaxRunning) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (m_workers.empty()) {
                log.LogError("No thread for the TLS handshake of an accepted connection.");
                m_handshakes.pop_back();
                return false;
            }
        }
    }
    m_jobReady.notify_one();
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

bool TlsAcceptQueue::wait(int listenFd, unsigned ms) {
    bool full;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& h : m_handshakes)
            if (h->done) return false;
        full = m_handshakes.size() >= kMaxRunning;
    }
    using Fd = decltype(pollfd::fd);
    pollfd fds[2] = {{static_cast<Fd>(m_wakeFd), POLLIN, 0}, {static_cast<Fd>(full ? -1 : listenFd), POLLIN, 0}};
    if (lvSockPoll(fds, 2, int(ms)) <= 0) return false;
    if (fds[0].revents & POLLIN) lvWakeDrain(m_wakeFd);
    return (fds[1].revents & POLLIN) != 0;
}
