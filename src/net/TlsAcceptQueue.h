// Server handshakes of accepted TLS connections, side by side on worker
// threads of the listener, so that a slow or silent client holds up no
// other: the listening connection goes on accepting while they run and
// hands out each connection whose handshake has finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LogBase;
class Socket2;
class _clsTcp;

class TlsAcceptQueue {
public:
    // Handshakes running at once; further clients wait in the listen
    // backlog until one ends.
    static constexpr size_t kMaxRunning = 64;

    TlsAcceptQueue();
    // Cuts the running handshakes short and waits for their threads.
    ~TlsAcceptQueue();
    TlsAcceptQueue(const TlsAcceptQueue&) = delete;
    TlsAcceptQueue& operator=(const TlsAcceptQueue&) = delete;

    // Runs the server handshake of accepted (the queue takes its
    // reference) with settings, a copy no other thread changes; each read
    // waits at most readWaitMs, and the whole handshake is cut off after
    // deadlineMs. False, logged, when no thread could be started.
    bool start(Socket2* accepted, std::shared_ptr<_clsTcp> settings, unsigned readWaitMs, unsigned deadlineMs,
               LogBase& log);
    // The oldest connection whose handshake succeeded (one reference for
    // the caller); when none did, null, and the oldest failed handshake is
    // reported: failed set, its reason, its log into log. Handshakes past
    // their deadline are cut off on the way.
    Socket2* takeFinished(bool& failed, unsigned& failReason, LogBase& log);
    // Waits at most ms for a handshake to end or, unless the queue is full,
    // a client to knock at listenFd; true when one is waiting to be
    // accepted.
    bool wait(int listenFd, unsigned ms);

private:
    struct Handshake;
    // A worker: runs handshakes not yet taken until the queue stops.
    void work();

    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::vector<std::thread> m_workers;
    size_t m_idleWorkers = 0;
    bool m_stopping = false;
    // Readable once a handshake has ended (an eventfd).
    int m_wakeFd;
    std::list<std::unique_ptr<Handshake>> m_handshakes;  // oldest first
};
