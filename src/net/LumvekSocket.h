// One operating-system TCP socket, always non-blocking. Every wait is made
// here in heartbeat slices with abort checks; every operation reports its
// outcome through the call's SocketParams.
#pragma once

#include "net/lvSockSys.h"
#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "platform/BandwidthThrottle.h"
#include "platform/PerformanceMon.h"

class _clsTcp;
class _lvOutput;
class LogBase;
class LoggedSocket2;
class LumvekFdSet;
class ProgressMonitor;
class SocketParams;
class XString;

// Recorded after every connect; sending is the same whatever it holds.
class _lvSockBulkSendBehavior {
public:
    virtual ~_lvSockBulkSendBehavior() {}
    static bool domainNeedsSlowStart(const char* host);
    bool m_enabled = false;
    bool m_slowStart = false;
};

// Sets a socket's in-progress flag for one scope. The flags are atomic: a
// sender, a receiver and a closer may run on three threads at once.
class SocketFlagScope {
public:
    explicit SocketFlagScope(std::atomic<bool>& flag) : m_flag(flag) { flag = true; }
    ~SocketFlagScope() { m_flag = false; }
    SocketFlagScope(const SocketFlagScope&) = delete;
    SocketFlagScope& operator=(const SocketFlagScope&) = delete;

private:
    std::atomic<bool>& m_flag;
};

// Claims a socket's close for one scope, in one atomic step: of two closers
// on two threads only one holds the claim, and the other finds it taken.
class SocketCloseClaim {
public:
    explicit SocketCloseClaim(std::atomic<bool>& flag) : m_flag(flag), m_held(!flag.exchange(true)) {}
    ~SocketCloseClaim() {
        if (m_held) m_flag = false;
    }
    SocketCloseClaim(const SocketCloseClaim&) = delete;
    SocketCloseClaim& operator=(const SocketCloseClaim&) = delete;
    bool held() const { return m_held; }

private:
    std::atomic<bool>& m_flag;
    const bool m_held;
};

class LumvekSocket {
public:
    static constexpr uint32_t kMagic = 0x4901FB2A;
    // A wait of this value asks for one quick probe.
    static constexpr unsigned kQuickProbe = 0xABCD0123u;
    static constexpr unsigned kDefaultRecvWaitMs = 201600000u;
    static constexpr unsigned kDefaultSendWaitMs = 21600000u;
    static constexpr unsigned kMaxRecvPerCall = 1048576u;
    // Cap of the marker reads (lines, header blocks).
    static constexpr unsigned kMaxMarkerRead = 65536u;

    LumvekSocket();
    LumvekSocket(int fd, int family);
    virtual ~LumvekSocket();
    LumvekSocket(const LumvekSocket&) = delete;
    LumvekSocket& operator=(const LumvekSocket&) = delete;

    int GetObjectId() const { return m_objectId; }
    void SetObjectId(int id) { m_objectId = id; }
    int getSocketHandle() const { return m_socket; }
    int64_t getSocketHandle64() const { return m_socket; }
    bool isInvalidSocket() const { return m_socket == -1; }
    bool isListening() const { return m_listening; }
    // Accepted by a listener as the server side of a connection.
    bool isServerSide() const { return m_serverSide; }
    bool isConnectedFlag() const { return m_connected; }
    bool finSent() const { return m_finSent; }
    unsigned memoryUsage() const { return m_connectedHost.memoryUsage() + (unsigned)sizeof(*this); }
    const StringBuffer& connectedHost() const { return m_connectedHost; }
    static bool checkStartupWSA() { return true; }
    bool assertSocketExists(LogBase& log);
    bool addToFdSet(LumvekFdSet& set, int objectId);
    bool isFdSet(LumvekFdSet& set);
    bool TakeSocket(LumvekSocket& other);

    // ---- options ----
    void setNonBlocking();
    int setNoDelay(bool on, LogBase& log);
    // What arrives next is acknowledged at once, not after the delayed-ACK
    // timer: a peer that holds small writes until its last one is
    // acknowledged (Nagle's algorithm) then sends the next without a pause.
    // Where the system has no such switch it does nothing.
    void ackPromptly();
    bool SetKeepAlive(bool on, LogBase& log);
    int put_SoReuseAddr(bool on);
    void setSoSndBuf(unsigned size, LogBase& log);
    void setSoRcvBuf(unsigned size, LogBase& log);
    void put_sockSndBufSize(unsigned size, LogBase& log);
    void put_sockRcvBufSize(unsigned size, LogBase& log);
    void checkSetSndBufSize(LogBase& log);
    void checkSetRcvBufSize(LogBase& log);
    void checkSetBufSizes(LogBase& log);
    void logSocketOptions(LogBase& log);
    void setMaxSendBandwidth(int bytesPerSec) { m_sendThrottle.setMaxBytesPerSec(bytesPerSec); }
    void setMaxRecvBandwidth(int bytesPerSec) { m_recvThrottle.setMaxBytesPerSec(bytesPerSec); }
    BandwidthThrottle& getSendBandwidthThrottle() { return m_sendThrottle; }
    BandwidthThrottle& getRecvBandwidthThrottle() { return m_recvThrottle; }
    void setBulkSendBehavior(bool enable, bool slowStart);
    unsigned sndBufSize() const { return m_sndBufSize; }
    // The receive meter when receiving is true, else the send meter.
    void resetPerformanceMon(bool receiving, LogBase& log) { meter(receiving).resetPerformanceMon(log); }
    void beginPerformanceChunk(bool receiving, LogBase& log) { meter(receiving).beginPerformanceChunk(log); }
    void endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log) {
        meter(receiving).endPerformanceChunk(pm, log);
    }
    void forcePerfUpdate(bool receiving, ProgressMonitor* pm, LogBase& log) {
        if (m_perfEnabled && pm) meter(receiving).forcePerfUpdate(pm, log);
    }
    unsigned rcvBufSize() const { return m_rcvBufSize; }
    // Rate metering of sends and receives, off until a component asks.
    void put_EnablePerf(bool on) { m_perfEnabled = on; }
    int64_t getBytesPerSec(bool receiving) { return meter(receiving).getLastBytesPerSec(); }

    // ---- creation (each closes a held descriptor first) ----
    bool createSocket_ipv4(_clsTcp& tcp, LogBase& log, bool bindLocal);
    bool createSocket_ipv6(_clsTcp& tcp, LogBase& log, bool bindLocal);
    bool createSocket_ipv6_or_ipv4(_clsTcp& tcp, const struct addrinfo* entry, LogBase& log, bool bindLocal);
    bool createForListening(_clsTcp& tcp, LogBase& log);

    // ---- connecting ----
    bool connectSocket(const StringBuffer& host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool normalizeConnectHostname(StringBuffer& host, SocketParams& sp, LogBase& log);

    // ---- waits ----
    bool waitReadableMsHB(unsigned timeoutMs, SocketParams& sp, LogBase& log);
    bool waitWriteableMsHB(unsigned timeoutMs, bool poll, bool forConnect, SocketParams& sp, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    static bool recvWouldBlock(int error);

    // ---- receiving ----
    bool sockRecv_nb(unsigned char* buf, unsigned& count, bool poll, unsigned timeoutMs, SocketParams& sp,
                     LogBase& log);
    bool sockRecvN_nb(unsigned char* buf, unsigned& count, bool poll, unsigned timeoutMs, SocketParams& sp,
                      LogBase& log);
    bool sockRecvN_buf(unsigned char* buf, unsigned n, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                       unsigned& received);
    // Exactly n bytes into out; what arrives is copied to the session log
    // first when one is given.
    bool ReadNToOutput(unsigned n, _lvOutput& out, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                       LoggedSocket2* sessionLog = nullptr);
    bool ReadNToOutput64(uint64_t n, _lvOutput& out, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                         LoggedSocket2* sessionLog = nullptr);
    void sockReceiveToOutput(_lvOutput& out, uint64_t maxBytes, unsigned chunkSize, PerformanceMon* meter,
                             bool& outputFailed, unsigned& bytesPerSec, uint64_t& totalReceived, unsigned timeoutMs,
                             SocketParams& sp, LogBase& log);
    // Marker reads, one byte at a time; at most kMaxMarkerRead bytes.
    bool ReadToDoubleCRLF(DataBuffer& out, unsigned timeoutMs, LogBase& log, SocketParams& sp);
    bool ReadToNextCRLF(DataBuffer& out, unsigned timeoutMs, LogBase& log, SocketParams& sp);
    bool ReadUntilByte(DataBuffer& out, unsigned char marker, unsigned timeoutMs, LogBase& log, SocketParams& sp);
    // A header block up to and including its empty line, read in pieces
    // (peeked first, so no byte after the block is taken); at most
    // maxBytes.
    bool ReadHeaderBlock(DataBuffer& out, unsigned maxBytes, unsigned timeoutMs, LogBase& log, SocketParams& sp);
    // What sockRecv_nb would return, left in the socket.
    bool sockPeek_nb(unsigned char* buf, unsigned& count, unsigned timeoutMs, SocketParams& sp, LogBase& log);

    // ---- sending (never raises SIGPIPE) ----
    bool sockSend(const unsigned char* data, unsigned len, unsigned maxChunk, bool capChunk, bool poll,
                  unsigned timeoutMs, unsigned& sent, LogBase& log, SocketParams& sp);
    bool tcpSendString(const StringBuffer& text, unsigned maxChunk, bool poll, unsigned timeoutMs, LogBase& log,
                       SocketParams& sp);
    bool tcpSendBytes(const DataBuffer& data, unsigned maxChunk, bool capChunk, bool poll, unsigned timeoutMs,
                      unsigned& sent, LogBase& log, SocketParams& sp);

    // ---- binding, listening, accepting ----
    bool bindSysCall2(const struct sockaddr* addr, unsigned addrLen, bool& addressInUse, LogBase& log);
    bool bind_ipv4(unsigned short port, const char* ip, bool& addressInUse, LogBase& log);
    bool bind_ipv6(unsigned short port, const char* ip, bool& addressInUse, LogBase& log);
    bool bindToPort2(bool ipv6, int port, const char* ip, LogBase& log);
    bool listenOnPort(_clsTcp& tcp, int& port, int backlog, SocketParams& sp, LogBase& log);
    bool NewSocketAndListen(_clsTcp& tcp, LogBase& log);
    bool NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log);
    bool NewSocketAndListenAtPortRange(_clsTcp& tcp, int startPort, int endPort, int backlog, int& port, LogBase& log);
    bool acceptNextConnection(LumvekSocket& target, bool serverSide, unsigned timeoutMs, SocketParams& sp,
                              LogBase& log);
    void initializeAcceptedConnection(int fd, bool serverSide, bool ipv6, LogBase& log);
    bool GetSockName2(StringBuffer& ip, int& port, LogBase& log);
    bool lv_getsockname_ipv4(StringBuffer& ip, int& port, LogBase& log);
    bool lv_getsockname_ipv6(StringBuffer& ip, int& port, LogBase& log);
    bool GetPeerName(StringBuffer& ip, int& port);

    // ---- closing ----
    // Shuts the connection down in both directions without closing the
    // descriptor: a call blocked on it on another thread wakes, fails and
    // closes it, so the descriptor is never closed under that call.
    void interruptBlockedCall();
    bool passiveClose(LogBase& log);
    bool sendFinOnly(LogBase& log);
    // After the FIN: reads until the peer's FIN (true), a reset (false), or
    // the wait, whose end is true only when the peer has acknowledged
    // every byte sent.
    bool receiveAfterFin(unsigned timeoutMs, ProgressMonitor* pm, LogBase& log);
    // Whether the peer's TCP has acknowledged every byte sent; false also
    // when the system cannot tell.
    bool allSentAcknowledged(LogBase& log) const;
    bool terminateConnection(bool quick, unsigned timeoutMs, ProgressMonitor* pm, LogBase& log);
    void ensureSocketClosed();
    bool sockIsConnected(LogBase& log);

    // ---- system errors ----
    static void reportSocketError2(int error, SocketParams* sp, LogBase& log);
    static int reportSocketError(SocketParams* sp, LogBase& log);
    static int getLastSockErr();
    static void logSocketError(LogBase& log);
    static void logConnectFailReason(int code, LogBase& log);

    // ---- name resolution ----
    // The first IPv4 address of the name (reentrant look-up; only the name
    // given is looked up); the official name when asked for.
    static bool lv_gethostbyname(const char* name, StringBuffer& ipText, uint32_t& address, StringBuffer* officialName,
                                 LogBase& log);
    static bool domainLookup_ipv4(const StringBuffer& host, unsigned timeoutMs, LogBase& log, ProgressMonitor* pm,
                                  StringBuffer& ipText, uint32_t& address, bool& aborted, bool& timedOut);
    static bool dnsLookup(const StringBuffer& host, unsigned timeoutMs, SocketParams& sp, LogBase& log, XString& out);
    // Retries once after 25 ms, except for a name that does not exist.
    static bool getAddressInfo(const char* host, int port, const struct addrinfo* hints, LogBase& log,
                               struct addrinfo** result, LumvekSocket* socket);
    static const struct addrinfo* findIpAddrInfo(const struct addrinfo* list, int family, LogBase& log);
    static void logAddrInfoList(const struct addrinfo* list, LogBase& log);
    static void logAddrInfoHints(const struct addrinfo* hints, LogBase& log);

    // ---- address text forms and host helpers ----
    static bool isDottedIpAddress(const StringBuffer& text);
    static bool isNonRoutableAddress(const StringBuffer& text);
    static bool GetFirstIpAddress(const char* name, StringBuffer& out);
    static bool GetMyIp(StringBuffer& out, LogBase& log);
    static bool GetLocalHostName(StringBuffer& out, LogBase& log);
    static bool LvGetOfficialHostname(const StringBuffer& host, StringBuffer& out);
    // The URL text unchanged.
    static bool canonicalize(const char* url, StringBuffer& out);
    // The web spider's form: scheme, host (its official name when that
    // ends the host), a port other than 80 and 443, and a path in which a
    // default page ("/index.", "/default.") becomes "/".
    static bool canonicalize2(const char* url, StringBuffer& out);
    // The site whose default pages canonicalize2 keeps (its URLs name
    // archived pages, where the page name matters).
    static const char* const m_keepDefaultPagesSite;
    static bool inet_pton4(const char* text, unsigned char out[4]);
    static bool inet_pton6(const char* text, unsigned char out[16]);
    // 16 bytes for IPv6, else 4 for IPv4; family 10 or 2 into family.
    static bool lvInetPton(const char* text, unsigned char out[16], int& family);
    static void inet_ntop4(const unsigned char addr[4], StringBuffer& out);
    static void inet_ntop6(const unsigned char addr[16], StringBuffer& out);
    static bool lv_inet_ntop(int family, const void* addr, StringBuffer& out);
    static bool SendWakeOnLan(const StringBuffer& macHex, int unused, const StringBuffer& broadcastIp,
                              const StringBuffer& passwordHex, LogBase& log);
    // Destination port of the Wake-on-LAN datagram; tests move it off 9.
    static unsigned short m_wakeOnLanPort;

    // Set when a connect worked only once the IPv6 preference was dropped.
    static std::atomic<bool> m_discoveredOnlyIpv4;
    int m_lastAddrInfoError;
    _lvSockBulkSendBehavior m_bulkSend;
    bool m_reportSendProgress;
    bool m_reportRecvProgress;
    bool m_serverSide;
    bool m_perfEnabled;
    unsigned m_lastSendErrno;
    int m_wouldBlockCount;

private:
    bool connectSocket2_ipv4(const StringBuffer& host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool connectSocket2_ipv6(const StringBuffer& host, int port, _clsTcp& tcp, bool useCache, int hintKind,
                             bool& usedCache, SocketParams& sp, LogBase& log);
    bool connectSocketInner(_clsTcp& tcp, const struct sockaddr* addr, unsigned addrLen, SocketParams& sp,
                            LogBase& log);
    bool createDescriptor(int family, int type, int protocol, _clsTcp& tcp, LogBase& log);
    bool bindLocalIfSet(_clsTcp& tcp, bool ipv6, const char* logName, LogBase& log);
    bool recvOrPeek(unsigned char* buf, unsigned& count, bool poll, bool peek, unsigned timeoutMs, SocketParams& sp,
                    LogBase& log);
    bool readToMarker(DataBuffer& out, int kind, unsigned char marker, unsigned timeoutMs, LogBase& log,
                      SocketParams& sp);
    void forgetDescriptor();
    PerformanceMon& meter(bool receiving) { return receiving ? m_recvPerf : m_sendPerf; }
    bool closeInProgress(LogBase& log);

    uint32_t m_magic;
    std::atomic<bool> m_sendInProgress;
    std::atomic<bool> m_recvInProgress;
    std::atomic<bool> m_closeInProgress;
    unsigned m_sndBufSize;
    unsigned m_rcvBufSize;
    PerformanceMon m_recvPerf;
    PerformanceMon m_sendPerf;
    BandwidthThrottle m_sendThrottle;
    BandwidthThrottle m_recvThrottle;
    std::atomic<bool> m_connected;
    bool m_listening;
    bool m_finSent;
    // Atomic: a teardown may shut the connection down while a call on another
    // thread waits on it, and that call then closes it.
    std::atomic<int> m_socket;
    unsigned m_family;
    int m_objectId;
    DataBuffer m_recvBuf;
    StringBuffer m_connectedHost;
    bool m_boundIpv6;
};
