// Descriptor sets for the socket waits: LumvekFdSet, up to 256 sockets
// tagged with object ids and waited on with poll() (any descriptor value),
// and lvFdSet, a guarded select() set limited to descriptors below
// FD_SETSIZE.
#pragma once

#include "net/lvSockSys.h"
#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/LumvekObject.h"

class LogBase;
class ProgressMonitor;

class LumvekFdSet {
public:
    static constexpr unsigned kCapacity = 256;

    LumvekFdSet();
    virtual ~LumvekFdSet();
    LumvekFdSet(const LumvekFdSet&) = delete;
    LumvekFdSet& operator=(const LumvekFdSet&) = delete;
    static LumvekFdSet* createNewObject();

    unsigned getFdCount() const { return m_count; }
    void fd_Zero();
    // A descriptor already present keeps its first id; -1 and a 257th
    // descriptor are refused.
    bool fd_Set(int fd, int objectId);
    // Ready by the kind of the last wait (read: POLLIN, write: POLLOUT; both
    // with POLLERR, POLLHUP, POLLNVAL).
    bool isSet(int fd) const;
    int64_t getNthSocket(unsigned index) const;
    int getNthObjectId(unsigned index) const;

    // One poll() over every member; nReady -1 on failure.
    bool fdSetSelectSimpleLinux(unsigned timeoutMs, bool forRead, bool priority, LogBase& log, int& nReady);
    // Waits in heartbeat slices with abort checks; a timeout or an abort
    // empties the set and reports nReady 0.
    bool fdSetSelect(unsigned heartbeatMs, unsigned timeoutMs, bool forRead, bool priority, LogBase& log, int& nReady,
                     ProgressMonitor* pm);
    static bool fdSocketWait(int fd, unsigned heartbeatMs, unsigned timeoutMs, bool forRead, bool priority,
                             LogBase& log, int& nReady, ProgressMonitor* pm);

private:
    ExtIntArray* m_objectIds;
    struct pollfd m_pollFds[kCapacity];
    unsigned m_capacity;
    unsigned m_count;
    bool m_forRead;
};

class lvFdSet : public NonRefCountedObj {
public:
    static constexpr uint32_t kGuard = 0x3004BC8D;

    lvFdSet();
    ~lvFdSet() override;
    void Fd_Zero();
    // Fails (logged) for descriptors at or above FD_SETSIZE, silently for
    // negative ones.
    bool Fd_Set(int fd, LogBase& log);
    bool Fd_IsSet(int fd) const;
    static bool Fd_OutOfRange(int fd) { return fd >= FD_SETSIZE; }
    fd_set* getSet() { return &m_set; }

private:
    uint32_t m_guard1;
    fd_set m_set;
    unsigned char m_spare[64];
    uint32_t m_guard2;
};
