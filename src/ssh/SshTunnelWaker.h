// Wakes a tunnel thread that waits for its socket, so that data queued for
// it by another thread moves at once rather than at the next poll.
#pragma once

#include <atomic>

#include "core/RefCountedObject.h"

class SshTunnelWaker : public RefCountedObject {
public:
    // One reference for the caller; null when memory runs out.
    static SshTunnelWaker* create();
    ~SshTunnelWaker() override;

    // Any thread.
    void wake();
    // Waits up to ms for fd to become readable (fd < 0: no socket) or for a
    // wake. Where no wake can be signalled this is a plain sleep.
    void wait(int fd, unsigned ms);

private:
    SshTunnelWaker();
    int m_pipe[2] = {-1, -1};
    std::atomic<bool> m_pending{false};
};
