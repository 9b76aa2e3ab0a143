// The SSH tunnel component: one SSH connection (direct, or inside another
// SSH component's connection) and a local listener whose every accepted
// client is forwarded through its own direct-tcpip channel, to a fixed
// destination or to the one a SOCKS4 or SOCKS5 client names.
//
// Threads: a listen thread accepts; one manager thread alone drives the
// SSH connection while forwarding runs (opens channels, reads, sends,
// closes); each client has a thread moving bytes between its socket and
// its two queues. Each thread holds its own reference to what it uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "net/_clsTcp.h"
#include "platform/LumvekLog.h"
#include "ssh/SshProxySettings.h"
#include "ssh/SshReadParams.h"

class ClsSecureString;
class ClsSsh;
class ClsSshKey;
class ProgressEvent;
class Socket2;
class SocketParams;
class SshTransport;
class SshTunnelWaker;
class TunnelClientEnd;
class TunnelClientNew;

class ClsSshTunnel : public ClsBase, public SshProxySettings, public SshChannelMessageHandler {
public:
    static constexpr int kClassNumber = 37;
    static constexpr unsigned kNoWait = 0xABCD0123u;
    static constexpr unsigned kLongWaitMs = 21600000u;

    // Null when memory runs out.
    static ClsSshTunnel* createNewCls();
    ~ClsSshTunnel() override;

    // ---- properties ----
    int get_IdleTimeoutMs() const { return int(m_idleTimeoutMs.load()); }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = unsigned(ms < 0 ? 0 : ms); }
    // The proxy and connect settings are SshProxySettings'; these apply at
    // the next Connect too.
    void put_TcpNoDelay(bool on) { m_tcp.put_TcpNoDelay(on); }
    void put_SoRcvBuf(int size) { m_tcp.put_SoRcvBuf(size); }
    void put_SoSndBuf(int size) { m_tcp.put_SoSndBuf(size); }
    bool get_DynamicPortForwarding() const { return m_dynamic.load(); }
    void put_DynamicPortForwarding(bool on) { m_dynamic = on; }
    int get_ListenPort() const { return m_listenPort.load(); }
    void get_DestHostname(XString& out);
    void put_DestHostname(XString& in);
    int get_DestPort();
    void put_DestPort(int port);
    void get_ListenBindIpAddress(XString& out);
    void put_ListenBindIpAddress(XString& in);
    void get_OutboundBindIpAddress(XString& out);
    void put_OutboundBindIpAddress(XString& in);
    int get_OutboundBindPort() const { return m_outboundBindPort; }
    void put_OutboundBindPort(int port) { m_outboundBindPort = port; }
    void get_InboundSocksUsername(XString& out);
    void put_InboundSocksUsername(XString& in);
    void get_InboundSocksPassword(XString& out);
    void put_InboundSocksPassword(XString& in);
    void get_AcceptLog(XString& out) { getLogText(m_acceptLog, out); }
    void put_AcceptLog(XString& in) { m_acceptLog.clearLog(in.getUtf8()); }
    void get_AcceptLogPath(XString& out) { getLogPath(m_acceptLog, out); }
    void put_AcceptLogPath(XString& in) { m_acceptLog.setLogFilePath(in.getUtf8()); }
    bool get_KeepAcceptLog() const { return m_acceptLog.getKeepInMemory(); }
    void put_KeepAcceptLog(bool on) { m_acceptLog.setKeepInMemory(on); }
    void get_TunnelLog(XString& out) { getLogText(m_tunnelLog, out); }
    void put_TunnelLog(XString& in) { m_tunnelLog.clearLog(in.getUtf8()); }
    void get_TunnelLogPath(XString& out) { getLogPath(m_tunnelLog, out); }
    void put_TunnelLogPath(XString& in) { m_tunnelLog.setLogFilePath(in.getUtf8()); }
    bool get_KeepTunnelLog() const { return m_tunnelLog.getKeepInMemory(); }
    void put_KeepTunnelLog(bool on) { m_tunnelLog.setKeepInMemory(on); }
    bool get_IsAccepting() const { return m_listenState.load() == 4; }
    void get_HostKeyFingerprint(XString& out);

    // ---- connection and login ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    bool ConnectThroughSsh(ClsSsh& ssh, XString& hostname, int port, ProgressEvent* progress);
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticateSecPwPk(ClsSecureString& login, ClsSecureString& password, ClsSshKey& key,
                             ProgressEvent* progress);
    bool StartKeyboardAuth(XString& login, ProgressEvent* progress, XString& xmlOut);
    bool ContinueKeyboardAuth(XString& response, ProgressEvent* progress, XString& xmlOut);
    bool IsSshConnected();

    // ---- forwarding ----
    bool BeginAccepting(int listenPort, ProgressEvent* progress);
    bool StopAccepting(bool waitForThread);
    bool CloseTunnel(bool waitForThreads);
    bool DisconnectAllClients(bool waitForThreads);
    bool GetCurrentState(XString& xmlOut);

    // Channel data, EOF and CLOSE of the tunnel's channels, on the manager
    // thread with the transport locked.
    void handleChannelMessage(SshReadParams& rp, SshChannel& ch, LogBase& log) override;

private:
    ClsSshTunnel();

    static void getLogText(LumvekLog& log, XString& out);
    static void getLogPath(LumvekLog& log, XString& out);
    bool connectInner(ClsSsh* through, XString& hostname, int port, SocketParams& sp, LogBase& log);
    // A counted reference to the connection, or null.
    SshTransport* transportRef();
    void releaseTransport();
    bool authPrechecks(LogBase& log);
    void afterAuth(bool ok, SocketParams& sp, LogBase& log);
    bool authenticatePwInner(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool authenticatePkInner(XString& login, XString* password, ClsSshKey& key, SocketParams& sp, LogBase& log);

    // ---- threads (ClsSshTunnelThreads.cpp) ----
    bool checkStartTunnelsThread(LogBase& log);
    static void* listenThreadProc(void* arg);
    void runListenThread();
    bool startNewTunnel(Socket2* sock, bool dynamic);
    static void* tunnelThreadProc(void* arg);
    void tunnelManagerThread(SshTransport& transport);
    // One pass of the manager; false when the SSH connection is gone.
    bool checkNewClients(SshTransport& transport);
    bool openWantedChannels(SshTransport& transport);
    bool checkIncomingFromServer(SshTransport& transport, bool& received);
    bool checkOutgoingToServer(SshTransport& transport, bool& offered);
    void reopenWindows(SshTransport& transport);
    void removeDisconnectedClients(SshTransport& transport);
    // Closes the client's channel (unless the server's CLOSE already had
    // its answer), releases it and drops the reference.
    void disposeChannelClient(SshTransport& transport, TunnelClientEnd* client);
    // Moves every client to m_disposing, told to stop.
    void retireAllClients();
    void dropAllNewClients();
    void stopAllClients(bool wait, LogBase& log);
    // The client of a channel, with a reference for the caller; null when
    // none.
    TunnelClientEnd* findClientEndByChannel(uint32_t channelNum);
    // Snapshot of the client list, each with a reference.
    void snapshotClients(std::vector<TunnelClientEnd*>& out);
    void tunnelReadParams(SshReadParams& rp);

    bool m_isAuthenticated = false;
    std::mutex m_transportLock;
    SshTransport* m_sshTransport = nullptr;  // one reference; under m_transportLock
    XString m_hostKeyFingerprint;

    std::mutex m_newClientsLock;
    std::vector<TunnelClientNew*> m_newClients;  // one reference each
    LumvekCritSec m_clientsCs;
    std::vector<TunnelClientEnd*> m_clients;  // one reference each
    // Clients told to stop whose channels the manager still closes.
    std::vector<TunnelClientEnd*> m_disposing;  // under m_clientsCs

    // Forwarding settings, read by the threads: under m_settingsLock.
    std::mutex m_settingsLock;
    StringBuffer m_destHostname;
    int m_destPort = 0;
    XString m_inboundSocksUsername, m_inboundSocksPassword;
    StringBuffer m_listenBindIpAddress;
    StringBuffer m_outboundBindIpAddress;
    int m_outboundBindPort = 0;

    std::atomic<unsigned> m_idleTimeoutMs{30000};
    std::atomic<bool> m_dynamic{false};
    std::atomic<int> m_listenPort{0};
    LumvekLog m_acceptLog, m_tunnelLog;
    std::atomic<int64_t> m_rcvByteCount{0}, m_sndByteCount{0};
    std::atomic<bool> m_managerRunning{false}, m_stopManager{false}, m_stopListen{false};
    std::atomic<int> m_listenState{0};
    // Woken by client threads when the manager has work; null when none
    // could be made (the manager then polls).
    SshTunnelWaker* m_managerWaker = nullptr;
};
