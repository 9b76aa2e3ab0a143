// The SSH client component: one connection to an SSH server (directly,
// through a SOCKS or HTTP proxy, or through another component's SSH
// connection), logged in with a password, a key, both, or step by step with
// keyboard-interactive prompts; its channels with their requests, the
// output they deliver, and the quick commands. The caller decides whether
// the server's host key is the one it expects (GetHostKeyFP before any
// login); the component keeps no list of known hosts.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "net/_clsTcp.h"
#include "ssh/SshChannelPool2.h"
#include "ssh/SshOutputMatch.h"
#include "ssh/SshProxySettings.h"

class ClsSecureString;
class ClsSshKey;
class ClsStringArray;
class ProgressEvent;
class SocketParams;
class SshChannel;
class SshReadParams;
class SshTransport;
class _lvDataSource;
class _lvOutput;

// ClsBase comes first: the socket component receives this object as its
// ClsBase through the generic wrapper pointer. The TCP and proxy settings
// are a member for the same reason.
class ClsSsh : public ClsBase, public SshProxySettings {
public:
    static constexpr int kClassNumber = 36;
    // A wait given as this value is no wait at all; 0 is six hours.
    static constexpr unsigned kNoWait = 0xABCD0123u;
    static constexpr unsigned kLongWaitMs = 21600000u;

    // Null when memory runs out.
    static ClsSsh* createNewCls();
    ~ClsSsh() override;
    void dotNetDispose() override;

    // ---- TCP settings beyond SshProxySettings' ----
    int get_ClientPort() { return m_tcp.get_ClientPort(); }
    void put_ClientPort(int port) { m_tcp.put_ClientPort(port); }
    void get_ClientIpAddress(XString& out) { m_tcp.get_ClientIpAddress(out); }
    void put_ClientIpAddress(XString& in) { m_tcp.put_ClientIpAddress(in); }
    // These also change the open connection's socket.
    void put_TcpNoDelay(bool on);
    void put_SoRcvBuf(int size);
    void put_SoSndBuf(int size);

    // ---- Connection and login properties ----
    int get_AuthFailReason();
    bool get_CaretControl();
    void put_CaretControl(bool on);
    int get_ChannelOpenFailCode();
    void get_ChannelOpenFailReason(XString& out);
    void get_ClientIdentifier(XString& out);
    void put_ClientIdentifier(XString& in);
    int get_DisconnectCode();
    void get_DisconnectReason(XString& out);
    bool get_EnableCompression();
    void put_EnableCompression(bool on);
    void get_ForceCipher(XString& out);
    void put_ForceCipher(XString& in);
    // "RSA" or "DSS": which host-key algorithms are offered first.
    void get_HostKeyAlg(XString& out);
    void put_HostKeyAlg(XString& in);
    // The MD5 text of the server's host key ("ssh-ed25519 256 aa:bb:...");
    // empty before a connect.
    void get_HostKeyFingerprint(XString& out);
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int ms);
    bool get_IsConnected();
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool on);
    int get_MaxPacketSize();
    void put_MaxPacketSize(int n);
    int get_NumOpenChannels();
    bool get_PasswordChangeRequested();
    int get_ReadTimeoutMs();
    void put_ReadTimeoutMs(int ms);
    void get_ReqExecCharset(XString& out);
    void put_ReqExecCharset(XString& in);
    void get_ServerIdentifier(XString& out);
    void get_SessionLog(XString& out);
    bool get_StderrToStdout();
    void put_StderrToStdout(bool on);
    bool get_StripColorCodes();
    void put_StripColorCodes(bool on);
    void get_UserAuthBanner(XString& out);
    void put_UserAuthBanner(XString& in);

    // ---- Connection and login ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    bool ConnectThroughSsh(ClsSsh& outer, XString& hostname, int port, ProgressEvent* progress);
    void Disconnect();
    bool CheckConnection();
    bool GetAuthMethods(ProgressEvent* progress, XString& out);
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& username, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticatePwPk(XString& username, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticateSecPwPk(ClsSecureString& username, ClsSecureString& password, ClsSshKey& key,
                             ProgressEvent* progress);
    bool StartKeyboardAuth(XString& login, ProgressEvent* progress, XString& xmlOut);
    bool ContinueKeyboardAuth(XString& response, ProgressEvent* progress, XString& xmlOut);
    bool GetHostKeyFP(XString& hashAlg, bool includeKeyType, bool includeHashName, XString& out);
    bool ReKey(ProgressEvent* progress);
    bool SendIgnore(ProgressEvent* progress);

    // ---- Channels and requests ----
    int OpenSessionChannel(ProgressEvent* progress);
    int OpenDirectTcpIpChannel(XString& hostname, int port, ProgressEvent* progress);
    int OpenCustomChannel(XString& channelType, ProgressEvent* progress);
    bool ChannelIsOpen(int channel);
    void ChannelRelease(int channel);
    bool ChannelSendData(int channel, DataBuffer& data, ProgressEvent* progress);
    bool ChannelSendString(int channel, XString& text, XString& charset, ProgressEvent* progress);
    bool ChannelSendEof(int channel, ProgressEvent* progress);
    bool ChannelSendClose(int channel, ProgressEvent* progress);
    bool ChannelReceivedClose(int channel);
    bool ChannelReceivedEof(int channel);
    bool ChannelReceivedExitStatus(int channel);
    int GetChannelExitStatus(int channel);
    int GetChannelNumber(int index);
    bool GetChannelType(int index, XString& out);
    bool SendReqPty(int channel, XString& termType, int widthChars, int heightRows, int widthPixels, int heightPixels,
                    ProgressEvent* progress);
    bool SendReqExec(int channel, XString& command, ProgressEvent* progress);
    bool SendReqShell(int channel, ProgressEvent* progress);
    bool SendReqSubsystem(int channel, XString& name, ProgressEvent* progress);
    bool SendReqSetEnv(int channel, XString& name, XString& value, ProgressEvent* progress);
    bool SendReqSignal(int channel, XString& signalName, ProgressEvent* progress);
    bool SendReqWindowChange(int channel, int widthChars, int heightRows, int widthPixels, int heightPixels,
                             ProgressEvent* progress);
    bool SendReqX11Forwarding(int channel, bool singleConnection, XString& authProtocol, XString& authCookie,
                              int screenNumber, ProgressEvent* progress);
    bool SendReqXonXoff(int channel, bool clientCanDo, ProgressEvent* progress);
    bool SetTtyMode(XString& name, int value);
    void ClearTtyModes();

    // ---- Reading, waiting and quick commands ----
    int ChannelRead(int channel, ProgressEvent* progress);
    int ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent* progress);
    int ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent* progress);
    int ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent* progress);
    int WaitForChannelMessage(int pollTimeoutMs, ProgressEvent* progress);
    bool ChannelReceiveToClose(int channel, ProgressEvent* progress);
    bool ChannelReceiveUntilMatch(int channel, XString& pattern, XString& charset, bool caseSensitive,
                                  ProgressEvent* progress);
    bool ChannelReceiveUntilMatchN(int channel, ClsStringArray& patterns, XString& charset, bool caseSensitive,
                                   ProgressEvent* progress);
    int GetReceivedNumBytes(int channel);
    bool GetReceivedData(int channel, DataBuffer& out);
    bool GetReceivedDataN(int channel, int maxNumBytes, DataBuffer& out);
    bool GetReceivedStderr(int channel, DataBuffer& out);
    bool GetReceivedText(int channel, XString& charset, XString& out);
    bool GetReceivedTextS(int channel, XString& substr, XString& charset, XString& out);
    bool GetReceivedStderrText(int channel, XString& charset, XString& out);
    bool PeekReceivedText(int channel, XString& charset, XString& out);
    bool QuickCommand(XString& command, XString& charset, ProgressEvent* progress, XString& out);
    int QuickCmdSend(XString& command, ProgressEvent* progress);
    int QuickCmdCheck(int pollTimeoutMs, ProgressEvent* progress);
    int QuickShell(ProgressEvent* progress);

    // ---- For other components ----
    // The connection without an added reference; null when not connected.
    SshTransport* getSshTransport();
    bool checkConnected2(LogBase& log);
    // After a failed transport read: a DISCONNECT or a lost socket lets the
    // connection go (the channels keep their data); a timeout keeps it.
    void handleReadFailure(SocketParams& sp, bool receivedDisconnect, LogBase& log);

    // ---- Channel steps for the SCP component (the caller's log and
    // socket params; the component's own log is left alone) ----
    // "serverVersion", or "No SSH connection.".
    void logServerInfo(LogBase& log);
    // A new session channel's number, -1 on failure.
    int openSessionChannel(SocketParams& sp, LogBase& log);
    bool sendReqSetEnv(int channel, XString& name, XString& value, SocketParams& sp, LogBase& log);
    bool sendReqExec(int channel, XString& command, SocketParams& sp, LogBase& log);
    bool channelSendData(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log);
    // Exactly n bytes of the source, chunk by chunk.
    bool channelSendNFromSource(int channel, _lvDataSource& source, int64_t n, SocketParams& sp, LogBase& log);
    // One read within the idle timeout: the bytes buffered for the channel
    // (data and stderr), or negative; sp's channel EOF and CLOSE flags follow
    // the channel.
    int channelRead(int channel, SocketParams& sp, LogBase& log);
    bool getReceivedData(int channel, DataBuffer& out, LogBase& log);
    // Exactly n data bytes to the output, reading as needed; the rest stays
    // buffered. False when the channel ends first.
    bool channelReadNToOutput(int channel, int64_t n, _lvOutput& out, SocketParams& sp, LogBase& log);
    bool getReceivedStderrText(int channel, XString& charset, XString& out, LogBase& log);
    bool channelReceivedClose(int channel, LogBase& log);
    bool channelReceivedEof(int channel, LogBase& log);
    bool channelSendClose(int channel, SocketParams& sp, LogBase& log);
    // bits: 1 the server's CLOSE, 2 EOF, 4 an exit status or signal.
    bool channelReceiveUntilCondition(int channel, unsigned bits, SocketParams& sp, LogBase& log);
    // Forgets a finished channel and whatever it still holds.
    void channelRelease(int channel);

    // "^C" and friends as control bytes.
    static bool translateCaretControl(DataBuffer& bytes);

private:
    ClsSsh();
    enum ChannelKind { kSessionChannel, kDirectTcpChannel, kCustomChannel };
    // The wait of a read: the value as given, 0 as six hours, kNoWait as 0.
    static unsigned waitFrom(unsigned ms);
    void initReadParams(SshReadParams& rp, int channel) const;
    void releaseTransport();
    void disconnect(LogBase& log);
    bool connectInner(ClsSsh* outer, XString& hostname, int port, SocketParams& sp, LogBase& log);
    bool connectInner2(ClsSsh* outer, XString& hostname, int port, bool& retryRsa, bool& lostAfterIgnore,
                       SocketParams& sp, LogBase& log);
    // The checks every login starts with; false with AuthFailReason set.
    bool authPrechecks(LogBase& log);
    bool authenticatePwInner(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool authenticatePkInner(XString& login, XString* password, ClsSshKey& key, SocketParams& sp, LogBase& log);
    // After a login step: the banner is kept; a lost connection goes.
    void afterAuth(SocketParams& sp, LogBase& log);
    void afterLostConnection(LogBase& log);

    int openChannel(ChannelKind kind, const char* type, const StringBuffer& host, int port, SocketParams& sp,
                    LogBase& log);
    // Looks up an open, not closed channel for a request.
    bool requestInfo(int channel, class SshChannelInfo& info, LogBase& log);
    bool afterRequest(bool ok, bool disconnected, SocketParams& sp, LogBase& log);
    bool sendPtyRequest(int channel, const char* termType, int widthChars, int heightRows, int widthPixels,
                        int heightPixels, SocketParams& sp, LogBase& log);
    bool channelSendBytes(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log);
    void logChannelStatus(const SshChannel& ch, LogBase& log);

    // One transport read for the channel: the data stays in its buffers.
    bool readOnce(int channel, unsigned waitMs, SshReadParams& rp, SocketParams& sp, LogBase& log);
    // What a read that saw DISCONNECT or CLOSE does to the lists.
    void afterRead(bool ok, SshReadParams& rp, SocketParams& sp, LogBase& log);
    int channelReadAndPoll(int channel, int pollTimeoutMs, int maxNumBytes, SocketParams& sp, LogBase& log);
    int channelReadWait(int channel, unsigned waitMs, SocketParams& sp, LogBase& log);
    bool receiveUntilMatches(int channel, std::vector<SshOutputMatch>& patterns, SocketParams& sp, LogBase& log);
    // Bytes moved out of a channel's buffers reopen its window; a closed
    // channel with nothing left may go.
    void tookData(SshChannel& ch, uint32_t n, LogBase& log);
    bool pickUpText(int channel, XString& charset, bool strip, bool remove, bool stderrBuffer, XString& out,
                    LogBase& log);

    std::vector<uint32_t> m_quickCmds;
    StringBuffer m_savedSessionLog;
    XString m_reqExecCharset;
    int m_authFailReason = 0;
    bool m_authenticated = false;
    bool m_keepSessionLog = false;
    bool m_passwordChangeRequested = false;
    bool m_stderrToStdout = true;
    bool m_stripColorCodes = true;
    XString m_userAuthBanner;
    XString m_serverIdentifier;
    XString m_clientIdentifier;
    XString m_forceCipher;
    ChannelPool2 m_channelPool;
    unsigned m_idleTimeoutMs = 30000;
    unsigned m_readTimeoutMs = 0;
    uint32_t m_maxPacketSize = 8192;
    bool m_enableCompression = false;
    bool m_bareLfMode = false;
    uint32_t m_channelOpenFailCode = 0;
    StringBuffer m_channelOpenFailReason;
    uint32_t m_disconnectCode = 0;
    StringBuffer m_disconnectReason;
    bool m_caretControl = false;
    ExtPtrArraySb m_ttyModeNames;
    std::vector<uint32_t> m_ttyModeValues;
    bool m_preferRsa = true;
    SshTransport* m_transport = nullptr;  // one reference
};
