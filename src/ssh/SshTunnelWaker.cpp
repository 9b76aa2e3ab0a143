#include "ssh/SshTunnelWaker.h"

#include <new>

#include "platform/Psdk.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

SshTunnelWaker* SshTunnelWaker::create() {
    SshTunnelWaker* w = new (std::nothrow) SshTunnelWaker();
    if (w) w->incRefCount();
    return w;
}

#ifndef _WIN32

SshTunnelWaker::SshTunnelWaker() {
    if (pipe(m_pipe) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    for (int fd : m_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

SshTunnelWaker::~SshTunnelWaker() {
    for (int fd : m_pipe)
        if (fd >= 0) close(fd);
}

void SshTunnelWaker::wake() {
    // One byte stands for any number of wakes until the waiter takes it.
    if (m_pipe[1] >= 0 && !m_pending.exchange(true)) {
        const char b = 1;
        if (write(m_pipe[1], &b, 1) != 1) m_pending = false;
    }
}

void SshTunnelWaker::wait(int fd, unsigned ms) {
    if (m_pipe[0] < 0) {
        Psdk::sleepMs(ms);
        return;
    }
    pollfd p[2] = {{m_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    poll(p, fd >= 0 ? 2 : 1, int(ms));
    if (p[0].revents & POLLIN) {
        // Drained before the flag is cleared: otherwise a wake in between
        // would leave the flag set over an empty pipe and silence all later
        // wakes. One that comes after the drain is not lost either: the
        // waiter looks at its queues after every wait.
        char buf[16];
        while (read(m_pipe[0], buf, sizeof buf) > 0) {}
        m_pending = false;
    }
}

#else

SshTunnelWaker::SshTunnelWaker() {}
SshTunnelWaker::~SshTunnelWaker() {}
void SshTunnelWaker::wake() {}
void SshTunnelWaker::wait(int /*fd*/, unsigned ms) { Psdk::sleepMs(ms); }

#endif
