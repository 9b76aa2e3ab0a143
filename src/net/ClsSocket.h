// The socket component: one object is either an endpoint (a connected
// client, an accepted connection, a listener, a channel through an SSH
// tunnel) or a socket set holding other socket components, waited on at
// once. Members of a set are reached through the selector indexes: a call
// on the set acts on the selected member.
//
// Every receive takes the connection's look-ahead buffer first, and every
// receive that got more than it delivers puts the surplus back there, so no
// byte that arrived is lost between calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/ConnectionLayers.h"
#include "net/DataLog.h"
#include "net/_clsTcp.h"
#include "platform/ReadUntilMatchSrc.h"

class ClsBinData;
class ClsCert;
class ClsSshKey;
class ClsStringBuilder;
class DataBuffer;
class LumvekFdSet;
class ProgressEvent;
class ProgressMonitor;
class Socket2;
class SocketParams;

class ClsSocket : public _clsTcp, public ReadUntilMatchSrc, public TlsSettingsSource {
public:
    static constexpr int kClassNumber = 21;
    static constexpr uint32_t kSocketValidWord = 0x99AA22BB;

    // Null when memory runs out.
    static ClsSocket* createNewCls();
    // Adopts the caller's reference to conn (an accepted connection).
    static ClsSocket* createFromSocket2(Socket2* conn);
    ~ClsSocket() override;

    // ---- _clsTcp overrides: apply to a live connection at once ----
    void put_SoRcvBuf(int size) override;
    void put_SoSndBuf(int size) override;
    void put_TcpNoDelay(bool on) override;
    void put_BandwidthThrottleUp(int bytesPerSec) override;
    void put_BandwidthThrottleDown(int bytesPerSec) override;
    bool get_VerboseLogging() override;
    void put_VerboseLogging(bool verbose) override;
    void get_DebugLogFilePath(XString& out) override;
    void put_DebugLogFilePath(XString& path) override;

    // ---- TlsSettingsSource: what the TLS channel reads at a handshake ----
    void getTlsSettings(TlsSettingsValues& out) override;
    void setTlsNegotiated(const char* version, const char* suite) override;

    // ---- ReadUntilMatchSrc: the connection's look-ahead buffer ----
    DataBufferView* rumGetBuffer() override;
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams& p,
                         LogBase& log) override;
    bool rumIsConnected(LogBase& log) override;

    // ---- Object, copies and sets ----
    ClsSocket* CloneSocket();
    bool TakeSocket(ClsSocket& other);
    bool TakeConnection(ClsSocket& other);
    bool takeSocket(ClsSocket& other, LogBase& log);
    bool checkCreate(LogBase& log);
    bool checkRecreate(bool keepSshTunnel, ProgressMonitor* pm, LogBase& log);
    // The connection with one reference for the caller, or null.
    Socket2* getSocket2(LogBase& log);
    // The host and port the last connect asked for: behind a proxy, the
    // target, not the proxy.
    void getConnectTarget(StringBuffer& host, int& port);
    void StartTiming();
    void SleepMs(int ms);

    // ---- Properties of the object ----
    bool get_ListenIpv6() { return get_PreferIpv6(); }
    void put_ListenIpv6(bool on) { put_PreferIpv6(on); }
    int get_ListenPort() const { return m_listenPort; }
    int get_NumSocketsInSet();
    int get_SelectorIndex() const { return m_selectorIndex; }
    void put_SelectorIndex(int i);
    int get_SelectorReadIndex() const { return m_selectorReadIndex; }
    void put_SelectorReadIndex(int i);
    int get_SelectorWriteIndex() const { return m_selectorWriteIndex; }
    void put_SelectorWriteIndex(int i);
    int get_DebugConnectDelayMs() const { return m_debugConnectDelayMs; }
    void put_DebugConnectDelayMs(int ms) { m_debugConnectDelayMs = ms; }
    int get_DebugDnsDelayMs() const { return m_debugDnsDelayMs; }
    void put_DebugDnsDelayMs(int ms) { m_debugDnsDelayMs = ms; }
    int get_AcceptFailReason();
    int get_ElapsedSeconds();
    bool get_Ssl();
    void put_Ssl(bool on);
    int get_ObjectId();
    bool get_LastMethodFailed();
    bool get_SoReuseAddr();
    void put_SoReuseAddr(bool on);
    bool get_KeepAlive();
    void put_KeepAlive(bool on);
    bool get_TcpNoDelay();
    void get_RemoteIpAddress(XString& out);
    int get_RemotePort();
    void get_LocalIpAddress(XString& out);
    int get_LocalPort();
    bool get_IsConnected();
    void get_UserData(XString& out);
    void put_UserData(XString& in);
    int get_SendBytesPerSec();
    int get_RcvBytesPerSec();
    int get_NumSslAcceptableClientCAs();
    void get_MyIpAddress(XString& out);

    // ---- TLS settings (read by the TLS engine through the connection) ----
    void get_AlpnProtocol(XString& out);
    void put_AlpnProtocol(XString& in);
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool on);
    void get_SniHostname(XString& out);
    void put_SniHostname(XString& in);
    void get_SslAllowedCiphers(XString& out);
    void put_SslAllowedCiphers(XString& in);
    void get_SslProtocol(XString& out);
    void put_SslProtocol(XString& in);
    void get_TlsPinSet(XString& out);
    void put_TlsPinSet(XString& in);
    void get_TlsCipherSuite(XString& out);
    void get_TlsVersion(XString& out);

    // ---- Connecting ----
    bool Connect(XString& host, int port, bool tls, int maxWaitMs, ProgressEvent* progress);
    bool clsSocketConnect(XString& host, int port, bool tls, int maxWaitMs, SocketParams& sp, LogBase& log);
    bool DnsLookup(XString& host, int maxWaitMs, ProgressEvent* progress, XString& out);
    void DnsCacheClear();
    bool ConvertToSsl(ProgressEvent* progress);
    bool ConvertFromSsl(ProgressEvent* progress);
    bool TlsRenegotiate(ProgressEvent* progress);
    bool AddSslAcceptableClientCaDn(XString& dn);
    bool GetSslAcceptableClientCaDn(int index, XString& out);

    // ---- TLS server and certificates (ClsSocketTls.cpp) ----
    // The certificate (with its private key) that accepted connections
    // present, and its chain through the certificate's own pool.
    bool InitSslServer(ClsCert& cert);
    // New components the caller owns; null when there is none.
    ClsCert* GetSslServerCert();
    ClsCert* GetMyCert();
    ClsCert* GetReceivedClientCert(int index);
    int get_NumReceivedClientCerts();
    // The client certificate with its chain and key, answered when a
    // server asks for one. A failed call leaves no client certificate.
    bool SetSslClientCert(ClsCert& cert);
    bool SetSslClientCertPem(XString& pemOrPath, XString& password);
    bool SetSslClientCertPfx(XString& path, XString& password);
    bool Close(int maxWaitMs, ProgressEvent* progress);
    bool forceClose(int maxWaitMs, LogBase& log);
    bool SendWakeOnLan(XString& mac, int port, XString& broadcastIp);
    bool SendWakeOnLan2(XString& mac, int port, XString& broadcastIp, XString& password);
    void ResetPerf(bool receiving);

    // ---- SSH tunnels ----
    // Tunnels later connects through the SSH component's connection.
    bool UseSsh(ClsBase& ssh);
    bool SshOpenTunnel(XString& host, int port, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    ClsSocket* SshOpenChannel(XString& host, int port, bool tls, int maxWaitMs, ProgressEvent* progress);
    bool SshCloseTunnel(ProgressEvent* progress);
    // The SSH connection the socket tunnels through, with one reference for
    // the caller; null without one.
    SshTunnel* getSshTransport(LogBase& log);

    // ---- Listening, accepting and socket sets ----
    bool BindAndListen(int port, int backlog, ProgressEvent* progress);
    int BindAndListenPortRange(int beginPort, int endPort, int backlog, ProgressEvent* progress);
    ClsSocket* AcceptNextConnection(int maxWaitMs, ProgressEvent* progress);
    int SelectForReading(int timeoutMs, ProgressEvent* progress);
    int SelectForWriting(int timeoutMs, ProgressEvent* progress);
    int CheckWriteable(int maxWaitMs, ProgressEvent* progress);

    // ---- Sending ----
    bool get_BigEndian();
    void put_BigEndian(bool on);
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool on);
    int get_MaxReadIdleMs();
    void put_MaxReadIdleMs(int ms);
    int get_MaxSendIdleMs();
    void put_MaxSendIdleMs(int ms);
    int get_MaxToReceive();
    void put_MaxToReceive(int n);
    int get_ReceivedCount();
    void put_ReceivedCount(int n);
    int get_ReceivedInt();
    void put_ReceivedInt(int n);
    int get_ReceiveFailReason();
    int get_ReceivePacketSize();
    void put_ReceivePacketSize(int n);
    int get_SendFailReason();
    int get_SendPacketSize();
    void put_SendPacketSize(int n);
    void get_SessionLog(XString& out);
    void get_SessionLogEncoding(XString& out);
    void put_SessionLogEncoding(XString& in);
    void get_StringCharset(XString& out);
    void put_StringCharset(XString& in);
    void ClearSessionLog();

    bool SendBytes(DataBuffer& data, ProgressEvent* progress);
    bool SendBytes2(DataBuffer& data);
    bool SendBd(ClsBinData& bd, int offset, int numBytes, ProgressEvent* progress);
    bool SendBytesENC(XString& encoded, XString& encoding, ProgressEvent* progress);
    bool SendString(XString& text, ProgressEvent* progress);
    bool SendSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool SendByte(int value, ProgressEvent* progress);
    bool SendInt16(int value, bool bigEndian, ProgressEvent* progress);
    bool SendInt32(int value, bool bigEndian, ProgressEvent* progress);
    bool SendCount(int count, ProgressEvent* progress);
    bool BuildHttpGetRequest(XString& url, XString& request);

    // ---- Receiving ----
    bool ReceiveBytes(ProgressEvent* progress, DataBuffer& out);
    bool ReceiveBd(ClsBinData& bd, ProgressEvent* progress);
    bool ReceiveBytesToFile(XString& path, ProgressEvent* progress);
    bool ReceiveBytesENC(XString& encoding, ProgressEvent* progress, XString& out);
    bool ReceiveBytesN(int n, ProgressEvent* progress, DataBuffer& out);
    bool ReceiveBdN(int n, ClsBinData& bd, ProgressEvent* progress);
    bool ReceiveNBytesENC(int n, XString& encoding, ProgressEvent* progress, XString& out);
    bool ReceiveUntilByte(int byte, ProgressEvent* progress, DataBuffer& out);
    bool ReceiveUntilByteBd(int byte, ClsBinData& bd, ProgressEvent* progress);
    bool ReceiveString(ProgressEvent* progress, XString& out);
    bool ReceiveSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool ReceiveStringMaxN(int maxBytes, ProgressEvent* progress, XString& out);
    bool ReceiveStringUntilByte(int byte, ProgressEvent* progress, XString& out);
    bool ReceiveToCRLF(ProgressEvent* progress, XString& out);
    bool ReceiveUntilMatch(XString& match, ProgressEvent* progress, XString& out);
    bool ReceiveByte(bool isUnsigned, ProgressEvent* progress);
    bool ReceiveInt16(bool bigEndian, bool isUnsigned, ProgressEvent* progress);
    bool ReceiveInt32(bool bigEndian, ProgressEvent* progress);
    int ReceiveCount(ProgressEvent* progress);
    bool PollDataAvailable(ProgressEvent* progress);

    // Internal receive and send steps, shared with the task forms.
    bool clsSockSendBytes(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log);
    bool clsSockReceiveBytes(DataBuffer& out, ProgressEvent* progress, LogBase& log);
    bool clsSockReceiveBytesN(unsigned n, DataBuffer& out, ProgressEvent* progress, bool noTotal, LogBase& log);

private:
    ClsSocket();
    ClsSocket(const ClsSocket& src);
    ClsSocket& operator=(const ClsSocket&) = delete;

    // Raises the in-use count for a scope.
    class InUse;
    // Sets a busy flag for a scope.
    class Busy;
    // One reference to a selected member for a forwarded call.
    class Selected;

    ClsSocket* getSelectorSocket();
    ClsSocket* findSocketWithFd(int64_t fd);
    ClsSocket* findSocketWithObjectId(int id);
    void deleteSocketInSet(ClsSocket* member);
    void releaseConnection();
    // The connection when it passes its validity check; a stale pointer is
    // forgotten (without a release).
    Socket2* liveConnection();
    bool anyBusy() const;
    void checkDeleteDisconnected(SocketParams& sp, LogBase& log);
    void setSendFailReason(SocketParams& sp);
    void setReceiveFailReason(SocketParams& sp);
    static int failReasonFrom(SocketParams& sp, int current);
    void setAcceptFailReason(SocketParams& sp);
    bool checkSyncReadInProgress(LogBase& log);
    bool checkSyncSendInProgress(LogBase& log);
    bool checkConnectedForSending(LogBase& log);
    bool checkConnectedForReceiving(LogBase& log);
    void endSend(bool ok);
    void endReceive(bool ok);
    bool sendStringX(XString& text, ProgressEvent* progress, LogBase& log);
    bool sendIntBytes(const char* tag, const unsigned char* bytes, unsigned n, ProgressEvent* progress);
    bool bindAndListenPortRange(int beginPort, int endPort, int backlog, ProgressEvent* progress);
    int selectOn(bool forRead, int timeoutMs, ProgressEvent* progress);
    int buildFdSet(LumvekFdSet& set, LogBase& log);

    // SSH tunnel steps (ClsSocketSsh.cpp).
    // The frame of the logins and the tunnel's close: the connection, the
    // context, the result.
    bool onSshConnection(ProgressEvent* progress, const std::function<bool(Socket2&, SocketParams&)>& login);
    bool sshOpenTunnel(XString& host, int port, SocketParams& sp, LogBase& log);
    ClsSocket* clsSocketSshOpenChannel(XString& host, int port, bool tls, int maxWaitMs, SocketParams& sp,
                                       LogBase& log);
    // Gives this copy a connection object of its own on the same tunnel.
    bool dupForSshChannel(LogBase& log);

    // Receive steps over the look-ahead buffer (ClsSocketReceive.cpp).
    bool receiveStep(Socket2& conn, DataBuffer& out, SocketParams& sp, LogBase& log);
    bool receiveN(Socket2& conn, unsigned n, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveMaxN(Socket2& conn, unsigned max, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveUntilByte(Socket2& conn, unsigned char byte, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool receiveString(Socket2& conn, XString& out, ProgressMonitor* pm, LogBase& log);
    bool receiveStringX(XString& out, ProgressEvent* progress, LogBase& log);
    bool receiveUntilMatch(XString& match, XString& out, ProgressEvent* progress, LogBase& log);
    bool receiveUntilMatchX(XString& match, XString& out, ProgressMonitor* pm, LogBase& log);
    bool receiveInt(bool isUnsigned, bool bigEndian, int k, LogBase& log, ProgressEvent* progress);
    bool receiveBytesInto(DataBuffer& out, ProgressEvent* progress, const char* context);
    bool receiveNInto(int n, DataBuffer& out, ProgressEvent* progress, const char* context);
    bool receiveUntilByteInto(int byte, DataBuffer& out, ProgressEvent* progress, const char* context);
    // Puts bytes a failed receive had taken back in front of the look-ahead
    // buffer, so the next receive delivers them.
    void pushBack(const DataBuffer& bytes, unsigned from);
    void decodeText(const DataBuffer& bytes, XString& out, bool diagnostics, LogBase& log);
    // The TLS settings a copy or a take-over carries (not the SNI name, the
    // saved session or the acceptable CAs).
    void copyTlsOptions(const ClsSocket& other);
    // Hands the saved TLS session to a connect to host (ClsSocketConnect.cpp).
    void lendTlsSession(const StringBuffer& host, SocketParams& sp);
    // Logs and keeps the outcome of a client-certificate setter; a failed
    // load has left no certificate.
    bool installClientCert(bool loaded);
    // A new certificate component holding der; null, logged, on failure.
    ClsCert* certFromDer(const DataBuffer& der, LogBase& log);
    // The certificate at index of the TLS peer of the connection.
    ClsCert* peerCert(int index, const char* noSocketError, LogBase& log);

    std::atomic<int> m_inUse;
    Socket2* m_sock;
    std::vector<XString*> m_acceptableCAs;
    std::vector<ClsSocket*> m_socketSet;
    std::unique_ptr<LumvekFdSet> m_readSet;
    std::unique_ptr<LumvekFdSet> m_writeSet;
    int m_selectorIndex;
    int m_selectorReadIndex;
    int m_selectorWriteIndex;
    bool m_bigEndian;
    bool m_reuseAddr;
    bool m_keepAlive;
    uint32_t m_socketValidity;
    XString m_lastConnectedHost;
    int m_objectId;
    int m_receivedInt;
    bool m_tls;
    bool m_lastMethodFailed;
    bool m_tlsServerReady;
    bool m_dnsBusy;
    bool m_readBusy;
    bool m_sendBusy;
    bool m_acceptBusy;
    bool m_connectBusy;
    bool m_closeBusy;
    int64_t m_timingStart;
    XString m_userData;
    unsigned m_maxReadIdleMs;
    unsigned m_maxSendIdleMs;
    XString m_stringCharset;
    unsigned m_sendPacketSize;
    unsigned m_receivePacketSize;
    bool m_keepSessionLog;
    DataLog m_sessionLog;
    XString m_sessionLogEncoding;
    unsigned m_maxToReceive;
    int m_listenPort;
    int m_listenBacklog;
    int m_acceptFailReason;
    int m_receiveFailReason;
    int m_sendFailReason;
    XString m_connectHostArg;
    int m_connectPort;
    bool m_connectTls;
    int m_debugDnsDelayMs;
    int m_debugConnectDelayMs;
    // TLS settings kept for the TLS engine.
    XString m_alpnProtocol;
    bool m_requireSslCertVerify;
    XString m_sniHostname;
    XString m_sslAllowedCiphers;
    int m_sslProtocolCode;
    XString m_tlsPinSet;
    XString m_tlsVersion;
    XString m_tlsCipherSuite;
    std::vector<DataBuffer> m_clientCertChain;     // DER, leaf first
    DataBuffer m_clientKeyDer;                     // secure
    std::shared_ptr<Certificate> m_clientKeyLeaf;  // set instead of the key
    std::vector<DataBuffer> m_serverCertChain;
    DataBuffer m_serverKeyDer;                     // secure
    std::shared_ptr<Certificate> m_serverKeyLeaf;  // set instead of the key
    bool m_tlsFallbackScsv = false;                // set for the one retry at TLS 1.2
    // The session of the last TLS connect, offered again to the same host.
    std::unique_ptr<TlsSavedSession> m_savedTlsSession;

    static std::atomic<int> m_nextObjectId;
};
