#include "net/LumvekFdSet.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "net/NetClock.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

LumvekFdSet::LumvekFdSet() : m_objectIds(nullptr), m_capacity(kCapacity), m_count(0), m_forRead(false) {
    std::memset(m_pollFds, 0, sizeof m_pollFds);
}

LumvekFdSet::~LumvekFdSet() {
    delete m_objectIds;
    m_objectIds = nullptr;
}

LumvekFdSet* LumvekFdSet::createNewObject() { return new (std::nothrow) LumvekFdSet(); }

void LumvekFdSet::fd_Zero() {
    m_count = 0;
    if (m_objectIds) m_objectIds->clear();
}

bool LumvekFdSet::fd_Set(int fd, int objectId) {
    if (fd == -1 || m_count >= m_capacity) return false;
    for (unsigned i = 0; i < m_count; ++i)
        if (m_pollFds[i].fd == fd) return true;
    if (!m_objectIds) m_objectIds = ExtIntArray::createNewObject();
    if (!m_objectIds || !m_objectIds->append(objectId)) return false;
    m_pollFds[m_count].fd = fd;
    m_pollFds[m_count].events = 0;
    m_pollFds[m_count].revents = 0;
    ++m_count;
    return true;
}

bool LumvekFdSet::isSet(int fd) const {
    if (fd == -1) return false;
    const short ready = (short)((m_forRead ? POLLIN : POLLOUT) | POLLERR | POLLHUP | POLLNVAL);
    for (unsigned i = 0; i < m_count; ++i)
        if (m_pollFds[i].fd == fd) return (m_pollFds[i].revents & ready) != 0;
    return false;
}

int64_t LumvekFdSet::getNthSocket(unsigned index) const { return index < m_count ? (int64_t)m_pollFds[index].fd : -1; }

int LumvekFdSet::getNthObjectId(unsigned index) const {
    if (index >= m_count || !m_objectIds) return -1;
    return m_objectIds->elementAt((int)index);
}

bool LumvekFdSet::fdSetSelectSimpleLinux(unsigned timeoutMs, bool forRead, bool priority, LogBase& log, int& nReady) {
    nReady = -1;
    m_forRead = forRead;
    if (m_count == 0) {
        log.LogError("No sockets exists for fdSetSelect..");
        return false;
    }
    if (m_count > m_capacity) {
        log.LogError("Internal error in socket polling.");
        return false;
    }
    for (unsigned i = 0; i < m_count; ++i) {
        m_pollFds[i].revents = 0;
        m_pollFds[i].events |= forRead ? POLLIN : POLLOUT;
        if (priority) m_pollFds[i].events |= POLLPRI;
    }
    const int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)timeoutMs;
    int rc;
    do {
        rc = lvSockPoll(m_pollFds, m_count, timeout);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        log.LogError("socket poll failed.");
        return false;
    }
    nReady = rc;
    return true;
}

bool LumvekFdSet::fdSetSelect(unsigned heartbeatMs, unsigned timeoutMs, bool forRead, bool priority, LogBase& log,
                              int& nReady, ProgressMonitor* pm) {
    if (timeoutMs <= 50 || heartbeatMs == 0) return fdSetSelectSimpleLinux(timeoutMs, forRead, priority, log, nReady);
    nReady = -1;
    if (m_count == 0) {
        log.LogError("No sockets exists for fdSetSelect.");
        return false;
    }
    const uint64_t start = lvMonotonicMs();
    bool first = true;
    for (;;) {
        const uint64_t elapsed = lvMonotonicMs() - start;
        if (elapsed >= timeoutMs) break;
        unsigned slice = (unsigned)(timeoutMs - elapsed);
        if (slice > heartbeatMs) slice = heartbeatMs;
        if (first) {
            slice = slice / 2 ? slice / 2 : 1;
            first = false;
        }
        if (!fdSetSelectSimpleLinux(slice, forRead, priority, log, nReady) || nReady > 0) return nReady > 0;
        if (lvMonotonicMs() - start >= timeoutMs) break;
        if (pm && pm->abortCheck(log)) {
            log.LogError("socket set select aborted by application callback");
            nReady = 0;
            fd_Zero();
            return true;
        }
    }
    fd_Zero();
    nReady = 0;
    return true;
}

bool LumvekFdSet::fdSocketWait(int fd, unsigned heartbeatMs, unsigned timeoutMs, bool forRead, bool priority,
                               LogBase& log, int& nReady, ProgressMonitor* pm) {
    nReady = 0;
    LumvekFdSet set;
    if (!set.fd_Set(fd, 1)) return false;
    return set.fdSetSelect(heartbeatMs, timeoutMs, forRead, priority, log, nReady, pm);
}

lvFdSet::lvFdSet() : m_guard1(kGuard), m_guard2(kGuard) { Fd_Zero(); }

lvFdSet::~lvFdSet() {
    m_guard1 = 0;
    m_guard2 = 0;
}

void lvFdSet::Fd_Zero() {
    FD_ZERO(&m_set);
    std::memset(m_spare, 0, sizeof m_spare);
    if (m_guard1 != kGuard || m_guard2 != kGuard) Psdk::corruptObjectFound("lvFdSet");
}

bool lvFdSet::Fd_Set(int fd, LogBase& log) {
    if (fd < 0) return false;
    if (Fd_OutOfRange(fd)) {
        log.LogError("Socket fd out of range.");
        log.LogDataLong("fd", fd);
        log.LogDataLong("FD_SETSIZE", FD_SETSIZE);
        return false;
    }
    FD_SET(fd, &m_set);
    return true;
}

bool lvFdSet::Fd_IsSet(int fd) const { return fd >= 0 && !Fd_OutOfRange(fd) && FD_ISSET(fd, &m_set); }
