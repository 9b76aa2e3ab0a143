// The client side of an SSH-2 connection: the transport layer (RFC 4253:
// identification, key exchange and re-exchange, the protected packet
// stream), user authentication (RFC 4252: password and public key) and the
// connection layer's direct-tcpip channels (RFC 4254). All socket work goes
// through the embedded endpoint. Shared by reference: every connection that
// tunnels through it holds one.
#pragma once

#include <cstdint>
#include <vector>

#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_tsStringBuffer.h"
#include "core/lvStringTable.h"
#include "net/ConnectionLayers.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshChannelPool.h"
#include "ssh/SshPacketCodec.h"
#include "tls/TlsEndpoint.h"

class ExtPtrArraySb;
class LogBase;
class LumvekBignum;
class SocketParams;
class SshChannel;
class SshChannelInfo;
class SshMessage;
class SshMessageReader;
class SshReadParams;
class XString;
class _clsTcp;
class _lvPublicKey;

class SshTransport : public SshTunnel {
public:
    // A wait of 0 from the caller means this long.
    static constexpr unsigned kDefaultIdleMs = 6 * 60 * 60 * 1000;

    // A new transport with one reference; null when memory runs out.
    static SshTransport* createNewSshTransport();
    ~SshTransport() override;
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    // ---- set before sshConnect ----
    void setHostnameUtf8(const char* host) { m_hostname.setString(host); }
    void setPort(int port) { m_port = port; }
    void setIdleTimeoutMs(unsigned ms) override { m_idleTimeoutMs = ms; }
    unsigned idleTimeoutMs() const { return m_idleTimeoutMs; }
    void setReadTimeoutMs(unsigned ms) { m_readTimeoutMs = ms; }
    // Idle milliseconds after which an IGNORE message keeps the connection
    // alive; 0 sends none.
    void setKeepAliveIntervalMs(unsigned ms) { m_ignoreIntervalMs = ms; }
    // Keeps the session log ("TRAN> " sent, "TRAN< " received, "TRAN* "
    // events).
    void setKeepSessionLog(bool on) { m_keepSessionLog = on; }
    void getSessionLog(StringBuffer& out) { m_sessionLog.toSb(out); }
    void clearSessionLog() { m_sessionLog.clear(); }
    // The offered host-key list puts RSA first; some servers need it.
    void setPreferRsaHostKeyAlgorithm(bool on) { m_preferRsaHostKeyAlgorithm = on; }
    bool preferRsaHostKeyAlgorithm() const { return m_preferRsaHostKeyAlgorithm; }
    // Offer zlib compression; the reconnect rule may turn it on.
    void setAllowCompression(bool on) { m_allowCompression = on; }
    bool allowCompression() const { return m_allowCompression; }
    void setUseOldGexRequest(bool on) { m_useOldGexRequest = on; }
    // The server closed the connection while the key exchange waited.
    bool lostDuringKex() const { return m_lostDuringKex; }
    // 1 "ssh-rsa", 2 "rsa-sha2-256", 3 "rsa-sha2-512": the RSA signature
    // that public-key login uses with this server.
    int userAuthRsaAlg() const { return m_userAuthRsaAlg; }

    // Text properties by name ("serverversion", "fingerprint", "hostname",
    // "forcecipher", "clientversion", "authbanner", "disconnectreason"):
    // the name is trimmed and compared in lower case; UTF-8 values.
    void setStringPropUtf8(const char* name, const char* value);
    bool getStringPropUtf8(const char* name, StringBuffer& out);
    bool stringPropContainsUtf8(const char* name, const char* text);

    // TCP connect (directly or through the proxy of the settings; after
    // useTransportTunnel a channel of the outer connection), identification
    // and the first key exchange, which checks the server's signature,
    // reconnecting when another compression or group-exchange request form
    // may help. False on any failure.
    bool sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    // The TCP (or proxy) connection only.
    bool initialTcpConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    // Identification exchange, first key exchange and NEWKEYS on a
    // connected endpoint; the flags tell whether a reconnect may help.
    bool sshSetupConnection(_clsTcp& tcp, bool& retryKex, bool& retryCompression, SocketParams& sp, LogBase& log);
    bool readServerVersion(SocketParams& sp, LogBase& log);
    // One line the server sent before or as its identification (line end
    // included); an identification or an FTP greeting becomes the server
    // version.
    enum ServerLine { kOtherLine, kFtpGreeting, kIdentification };
    ServerLine takeServerLine(const StringBuffer& line, LogBase& log);
    // The settings that the server's software calls for.
    void applyVersionQuirks(LogBase& log);
    // Runs this connection through a direct-tcpip channel of outer.
    void useTransportTunnel(SshTransport* outer);
    // "SHA256:..." of the server's host key after a key exchange, as
    // ssh-keygen prints it; empty before. The caller decides whether it
    // trusts that key. The "fingerprint" property holds the MD5 text.
    const StringBuffer& hostKeyFingerprint() const { return m_hostKeySha256; }
    // The host key's digest by the named hash in base64, after the key type
    // ("ssh-ed25519 ") and the hash label ("SHA256:") when asked for.
    bool getHostKeyFP(const char* hashName, bool withKeyType, bool withHashName, StringBuffer& out, LogBase& log);
    const DataBuffer& hostKeyBlob() const { return m_hostKeyBlob; }
    const StringBuffer& serverVersion() const { return m_serverVersion; }
    const SshNegotiated& negotiated() const { return m_alg; }
    // How many key exchanges ran (the first one included).
    unsigned keyExchangeCount() const { return m_kexCount; }
    bool isBitvise() const { return m_serverVersion.containsSubstring("WinSSHD"); }
    bool isWeOnlyDo() const { return m_serverVersion.containsSubstring("WeOnlyDo"); }
    // The incoming direction's cipher and MAC names and "yes" or "no" for
    // compression.
    void getCurrentAlgs(StringBuffer& cipher, StringBuffer& mac, StringBuffer& compression);

    // A new key exchange started by this side; channel traffic that
    // arrives meanwhile is kept.
    bool reKey(SocketParams& sp, LogBase& log);

    // ---- negotiation ----
    // Our KEXINIT payload; refills the four preference tables.
    bool build_kexInit(DataBuffer& payload, LogBase& log);
    // Reads the server's KEXINIT and makes every choice. failed: 0 none,
    // 1 compression, 2 host key, 3 key exchange, 4 cipher, 5 MAC.
    bool parseKexInit(const DataBuffer& payload, int& failed, LogBase& log);
    static bool isSupportedByServer(const char* name, const ExtPtrArraySb& serverList);

    // ---- wire decoding ----
    // A name-list, cut at commas outside double quotes and not after a
    // backslash; empty names stay. The 3 form also returns the raw text.
    static bool parseNameList(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names);
    static bool parseNameList3(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names, StringBuffer& raw);
    // A UTF-8 list cut at every comma, appended to names.
    static bool parseNameList2(const DataBuffer& in, uint32_t& idx, ExtPtrArraySb& names);
    static bool parseBignum(const DataBuffer& in, uint32_t& idx, LumvekBignum& out, LogBase& log);
    // The message number of a payload; 999999 for an empty one.
    static unsigned msgType(const DataBuffer& payload);
    // The name the logs use for a message number, else its decimal text.
    static const char* msgTypeName(unsigned type);

    // ---- user authentication (RFC 4252, RFC 4256) ----
    // The fail codes of the login operations; 0 when none was recorded.
    enum AuthFailCode {
        kAuthFailNone = 0,
        kAuthFailTransport = 1,       // a send or read failed
        kAuthFailKey = 2,             // the key cannot be used or sign
        kAuthFailNoMethod = 3,        // the server offers no method we can use
        kAuthFailProtocol = 4,        // an unexpected or malformed reply
        kAuthFailRejected = 5,        // the credentials were refused
        kAuthFailPasswordChange = 7,  // the server asks for a new password
    };
    // Limits on what a server may send while it authenticates us.
    static constexpr uint32_t kMaxInfoPrompts = 100;
    static constexpr uint32_t kMaxAuthMethods = 64;
    // Info requests answered from the password in one login.
    static constexpr unsigned kMaxInfoRounds = 32;
    // The server's methods, joined with "," (empty when it needs none),
    // from a query as the user (by default "test"). Servers such as
    // OpenSSH refuse a later login as another user on the same connection.
    bool getAuthMethods(SocketParams& sp, StringBuffer& methods, LogBase& log, const char* user = "test");
    // Password login, or keyboard-interactive answered with the password
    // when the server offers only that. A password of the form |old|new|
    // asks for a change. passwordChangeRequested tells that the server's
    // prompts asked for a new password.
    bool sshAuthenticatePw(XString& login, XString& password, int& failCode, SocketParams& sp, LogBase& log,
                           bool& passwordChangeRequested);
    // Public-key login with a private key; with a password the login goes
    // on with it when the server asks for more (or, with "PubkeyOrPassword",
    // when it refuses the key).
    bool sshAuthenticatePk(XString& login, XString* password, _lvPublicKey& key, int& failCode, SocketParams& sp,
                           LogBase& log);
    // Keyboard-interactive step by step: xml receives the server's prompts
    // as an infoRequest document, or a status text ("<success>...</success>"
    // or "<error>...</error>").
    bool startKeyboardAuth(XString& login, XString& xml, SocketParams& sp, LogBase& log);
    // responses: one plain response, or XML whose root holds response1 ..
    // responseN.
    bool continueKeyboardAuth(XString& responses, XString& xml, SocketParams& sp, LogBase& log);
    // One reply of the exchange into xml; a request without prompts is
    // answered at once unless isFinal.
    bool getKeyboardAuthResponse(bool isFinal, XString& xml, SocketParams& sp, LogBase& log);
    bool isAuthenticated() const { return m_authenticated; }
    const StringBuffer& authBanner() const { return m_authBanner; }

    // ---- user authentication messages (SshAuthMessages.cpp) ----
    // USERAUTH_FAILURE: the methods that can continue and partial success.
    static bool parseUserAuthFailMsg(const DataBuffer& payload, ExtPtrArraySb& methods, bool& partialSuccess,
                                     LogBase& log);
    // INFO_REQUEST: the prompt texts (UTF-8); passwordChangeRequested when
    // the texts ask for a new password.
    static bool parseUserAuthInfoRequest(const DataBuffer& payload, ExtPtrArraySb& prompts, LogBase& log,
                                         bool& passwordChangeRequested);
    // INFO_REQUEST as the infoRequest document; xml is empty on failure.
    static bool infoRequestToXml(const DataBuffer& payload, StringBuffer& xml, int& numPrompts, LogBase& log);
    static bool parseBannerMsg(const DataBuffer& payload, StringBuffer& banner, StringBuffer& language, LogBase& log);
    // |old|new| (a "|" after a backslash does not split); false for any
    // other text.
    static bool parseOldNewPasswords(const StringBuffer& text, StringBuffer& oldPassword, StringBuffer& newPassword);
    // EXT_INFO (RFC 8308): the value of server-sig-algs, when named.
    static bool parseExtInfo(const DataBuffer& payload, StringBuffer& serverSigAlgs, LogBase& log);
    // The responses of continueKeyboardAuth, as secure strings.
    static bool readKeyboardResponses(const StringBuffer& text, ExtPtrArraySb& responses, LogBase& log);

    // ---- messages and connection state ----
    bool sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log);
    // The keep-alive: an IGNORE once the interval has passed since the
    // last packet sent.
    bool checkSendIgnore(SocketParams& sp, LogBase& log);
    bool sendDisconnect(SocketParams& sp, LogBase& log);
    // SERVICE_REQUEST for the service; the answer is read by the caller.
    bool sendServiceRequest(const char* name, SocketParams& sp, LogBase& log);
    // Closes the endpoint, allowing the idle timeout for the close.
    void closeTcpConnection(SocketParams& sp, LogBase& log);
    void forcefulClose(LogBase& log) override;
    bool isConnected(LogBase& log) override;
    void setDefaultSshReadParamsTimeouts(SshReadParams& rp) const;
    bool setNoDelay(bool on, LogBase& log) { return m_endpoint.setNoDelay(on, log); }
    bool getPeerName(StringBuffer& address, int& port) { return m_endpoint.GetPeerName(address, port); }
    bool getSockName(StringBuffer& address, int& port, LogBase& log) {
        return m_endpoint.GetSockName2(address, port, log);
    }
    LumvekSocket* getUnderlyingLumvekSocket2() { return m_endpoint.getUnderlyingLumvekSocket2(); }
    LumvekSocket* underlyingSocket() override { return getUnderlyingLumvekSocket2(); }
    TlsEndpoint& endpoint() { return m_endpoint; }

    // ---- channels ----
    // Opens the record (a "session", "direct-tcpip" or "x11" channel):
    // status 0 success (the pool owns it), 1 refused (failCode and
    // failText from the server), 2 connection lost; on failure the record
    // is deleted.
    bool openChannel(SshChannel* channel, int& status, unsigned& clientChannel, unsigned& failCode,
                     StringBuffer& failText, SshReadParams& rp, SocketParams& sp, LogBase& log, bool& disconnected);
    // A "session" channel with the default window; its error output goes
    // with the data unless stderrToStdout is false.
    bool openSessionChannel(bool stderrToStdout, unsigned& clientChannel, SshReadParams& rp, SocketParams& sp,
                            LogBase& log);
    // Requests that wait for the server's answer; false when it refuses,
    // or the connection is lost (disconnected).
    bool sendReqPty(const SshChannelInfo& info, const char* terminalType, uint32_t widthChars, uint32_t heightRows,
                    uint32_t widthPixels, uint32_t heightPixels, const ExtPtrArraySb& modeNames,
                    const std::vector<uint32_t>& modeValues, SshReadParams& rp, bool& disconnected, SocketParams& sp,
                    LogBase& log);
    bool sendReqShell(const SshChannelInfo& info, SshReadParams& rp, bool& disconnected, SocketParams& sp,
                      LogBase& log);
    // The command is sent up to its first zero byte.
    bool sendReqExec(const SshChannelInfo& info, const DataBuffer& command, SshReadParams& rp, bool& disconnected,
                     SocketParams& sp, LogBase& log);
    bool sendReqSubsystem(const SshChannelInfo& info, const char* name, SshReadParams& rp, bool& disconnected,
                          SocketParams& sp, LogBase& log);
    bool sendReqSetEnv(const SshChannelInfo& info, const char* name, const char* value, SshReadParams& rp,
                       bool& disconnected, SocketParams& sp, LogBase& log);
    bool sendReqX11Forwarding(const SshChannelInfo& info, bool singleConnection, const char* authProtocol,
                              const char* authCookie, uint32_t screenNumber, SshReadParams& rp, bool& disconnected,
                              SocketParams& sp, LogBase& log);
    // Requests without an answer.
    bool sendReqSignal(unsigned clientChannel, unsigned serverChannel, const char* signalName, SocketParams& sp,
                       LogBase& log);
    bool sendReqWindowChange(unsigned clientChannel, unsigned serverChannel, uint32_t widthChars, uint32_t heightRows,
                             uint32_t widthPixels, uint32_t heightPixels, SocketParams& sp, LogBase& log);
    // The snapshot of an open channel; false when it is not open.
    bool getChannelInfo(unsigned clientChannel, SshChannelInfo& info);
    // Sends the bytes as channel data within the server's window and
    // maximum packet, waiting for WINDOW_ADJUST when the window is used up.
    bool sendChannelData(unsigned clientChannel, const unsigned char* data, unsigned n, SshReadParams& rp,
                         SocketParams& sp, LogBase& log);
    // The same with data packets of at most maxChunk bytes (0: 1024).
    bool channelSendData2(unsigned clientChannel, const unsigned char* data, unsigned n, unsigned maxChunk,
                          SshReadParams& rp, SocketParams& sp, LogBase& log);
    // Waits until the server's window for the channel is open again.
    bool readUntilRcvWindowAdjust(unsigned clientChannel, SshReadParams& rp, SocketParams& sp, LogBase& log);
    // Delivers the channel's buffered data to rp.m_dataOut (and its error
    // output to rp.m_extDataOut unless stdoutOnly), reading until the
    // channel has news when nothing is buffered; the end and exit facts go
    // to rp. False on a timeout (sp.m_timedOut) or failure.
    bool readChannelData2(unsigned clientChannel, bool stdoutOnly, SshReadParams& rp, SocketParams& sp, LogBase& log);
    bool readChannelData(unsigned clientChannel, SshReadParams& rp, SocketParams& sp, LogBase& log) {
        return readChannelData2(clientChannel, false, rp, sp, log);
    }
    // One message read for any channel: 1 with the channel it was for (-1
    // for a transport message), 0 on a timeout, -1 on failure.
    int waitForChannelData(SshReadParams& rp, int& channelNum, SocketParams& sp, LogBase& log);
    // The exit facts of a channel, open or closed by the server.
    bool getExitStatus(unsigned clientChannel, bool& received, uint32_t& status);
    bool getExitSignal(unsigned clientChannel, bool& received, StringBuffer& name, bool& coreDumped,
                       StringBuffer& message);
    // Sends CLOSE and reads until the server's CLOSE, discarding data.
    bool closeChannel(unsigned clientChannel, bool& disconnected, SshReadParams& rp, SocketParams& sp, LogBase& log);
    bool readChannelToClose(unsigned clientChannel, SshReadParams& rp, bool& disconnected, SocketParams& sp,
                            LogBase& log);
    // Sends EOF on the channel (this side sends no more).
    bool channelSendEof(unsigned clientChannel, SocketParams& sp, LogBase& log);
    bool channelSendClose2(unsigned clientChannel, SocketParams& sp, LogBase& log);
    // Files one connection-layer message (numbers 80 to 100) as the read
    // loop does; for readers that take packets themselves.
    bool processChannelMsg(const DataBuffer& payload, SshReadParams& rp, SocketParams& sp, LogBase& log) {
        return applyConnectionMessage(payload, &rp, sp, log);
    }
    ChannelPool& channelPool() { return m_channelPool; }
    // The owner took n bytes out of the channel's buffers: the server's
    // window reopens by as much once little of it is left.
    bool channelDataTaken(SshChannel& ch, uint32_t n, SocketParams& sp, LogBase& log);
    // The reason code of the last DISCONNECT the server sent; 0 for none.
    uint32_t disconnectCode() const { return m_disconnectCode; }
    unsigned numOpenChannels() { return m_channelPool.numOpenChannels(); }
    void appendChannelStateXml(StringBuffer& out) { m_channelPool.appendChannelStateXml(out); }
    // RFC 4254 section 8: the encoded terminal modes, always ending in 0;
    // names that are no mnemonic are skipped.
    static void encodeTerminalModes(const ExtPtrArraySb& names, const std::vector<uint32_t>& values, DataBuffer& out);
    static bool isValidTtyMode(const char* name);

    // ---- SshTunnel ----
    bool openDirectTcpChannel(const StringBuffer& host, int port, unsigned maxPacket, unsigned& channelOut,
                              bool& disconnected, SocketParams& sp, LogBase& log) override;
    bool closeChannel(unsigned channel, bool& disconnected, SocketParams& sp, LogBase& log) override;
    void releaseChannel(unsigned channel) override;
    bool channelSendData(unsigned channel, const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs,
                         SocketParams& sp, LogBase& log) override;
    bool readChannelData(unsigned channel, DataBuffer& out, unsigned waitMs, bool& eof, bool& closed,
                         bool& disconnected, bool& vanished, SocketParams& sp, LogBase& log) override;
    bool authenticatePassword(XString& login, XString& password, SocketParams& sp, LogBase& log) override;
    bool authenticatePublicKey(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) override;
    void disconnect(SocketParams& sp, LogBase& log) override { sendDisconnect(sp, log); }

    // Appends prefix + text + suffix to the session log when it is kept;
    // consecutive CHANNEL_DATA lines fold into one "CHANNEL_DATA..." line.
    void toSessionLog(const char* prefix, const char* text, const char* suffix);

private:
    SshTransport();

    // ---- transport layer (SshTransport.cpp) ----
    // The steps of sshSetupConnection, which closes the endpoint when they
    // fail.
    bool setupOnConnectedEndpoint(bool& retryKex, bool& retryCompression, SocketParams& sp, LogBase& log);
    // The current keys have protected as much as they safely can.
    bool keysWornOut() const;
    // Every TCP connection is a new SSH connection.
    void resetConnectionState();
    // detail follows the message name in the session log.
    bool sendPayload(const DataBuffer& payload, SocketParams& sp, LogBase& log, const char* detail = nullptr);
    // Compression of one payload per the negotiated method; out is the
    // payload itself when compression is off.
    bool compressPayload(const DataBuffer& payload, DataBuffer& out, LogBase& log);
    bool decompressPayload(DataBuffer& payload, LogBase& log);
    // Puts the negotiated compression in force for a direction; delayed
    // compression waits for the login.
    void startCompression(bool outgoing, int method);
    // zlib@openssh.com starts after the login succeeded.
    void startDelayedCompression();
    StringBuffer* stringProp(const char* name);
    // Both fingerprint texts of m_hostKeyBlob (SshHostKey.cpp).
    bool setHostKeyFingerprints(LogBase& log);
    bool sendMessage(const SshMessage& msg, SocketParams& sp, LogBase& log, const char* detail = nullptr);
    // One packet as it came (waitMs before its first byte).
    bool readPacket(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log);
    // The next message that the transport layer does not consume itself;
    // channel messages are applied to the channels and also returned.
    bool nextMessage(DataBuffer& payload, unsigned waitMs, SocketParams& sp, LogBase& log);
    // A key exchange; serverKexInit is the server's KEXINIT when the server
    // started it (a rekey), else empty.
    bool keyExchange(const DataBuffer& serverKexInit, SocketParams& sp, LogBase& log, bool* retryKex = nullptr,
                     bool* retryCompression = nullptr);
    // What the new keys installed, in the log's words.
    void logInstalledAlgs(bool compressNow, LogBase& log);
    // The JSON facts of the algorithms a key exchange put in place.
    void recordInstalledAlgs(LogBase& log);
    // The texts, when given, say which read failed (readFailure) and which
    // message did not come (unexpected).
    bool readKexMessage(unsigned char expected, DataBuffer& payload, SocketParams& sp, LogBase& log,
                        const char* readFailure = nullptr, const char* unexpected = nullptr);
    bool handleDisconnectMsg(const DataBuffer& payload, LogBase& log);
    void lostConnection(SocketParams& sp);
    // Sends DISCONNECT with the reason, closes, and returns false.
    bool fatal(uint32_t reason, const char* text, SocketParams& sp, LogBase& log);

    // ---- negotiation (SshNegotiation.cpp) ----
    // The lists offered to this server; kexListFor says whether the list is
    // the default one (not a server quirk's).
    bool kexListFor(StringBuffer& list, LogBase& log) const;
    void hostKeyListFor(StringBuffer& list) const;
    void cipherListFor(StringBuffer& list) const;
    void macListFor(StringBuffer& list, LogBase& log) const;
    bool choose_kex_algorithm(const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log);
    bool choose_hostkey_algorithm(const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log);
    bool choose_crypt_algorithm(int& id, const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log);
    bool choose_mac_algorithm(int& id, const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log);
    bool choose_compression(int& id, const ExtPtrArraySb& server, StringBuffer& chosen);

    // ---- user authentication (SshTransportAuth.cpp, SshTransportAuthPk.cpp) ----
    bool requestUserAuthService(SocketParams& sp, LogBase& log);
    // One reply to an authentication request (window adjustments skipped);
    // false when none was read.
    bool readAuthReply(DataBuffer& reply, SocketParams& sp, LogBase& log);
    bool sendAuthMessage(const SshMessage& msg, const char* detail, SocketParams& sp, LogBase& log);
    // USERAUTH_SUCCESS arrived.
    void authSucceeded(LogBase& log);
    // The "none" request: 52 (no login needed), 51 with the methods, or
    // anything else.
    bool sendUserAuthQuery(const char* user, DataBuffer& reply, SocketParams& sp, LogBase& log);
    bool sendKeyboardInteractiveRequest(const char* user, SocketParams& sp, LogBase& log);
    void logUserAuthFailure(const DataBuffer& payload, LogBase& log);
    bool passwordAuth(XString& login, XString& password, bool changeMode, const StringBuffer& oldPassword,
                      const StringBuffer& newPassword, int& failCode, SocketParams& sp, LogBase& log,
                      bool& passwordChangeRequested);
    bool keyboardInteractiveAuth(XString& login, XString& password, bool changeMode, const StringBuffer& oldPassword,
                                 const StringBuffer& newPassword, int& failCode, SocketParams& sp, LogBase& log,
                                 bool& passwordChangeRequested);
    // One INFO_RESPONSE and its reply: done is false when the reply is a
    // further request, whose prompts are then in nextPrompts.
    bool sshKeyboardInteractive(const ExtPtrArraySb& responses, SocketParams& sp, LogBase& log,
                                ExtPtrArraySb& nextPrompts, bool& done, bool& passwordChangeRequested);
    bool sendInfoResponse(const ExtPtrArraySb& responses, SocketParams& sp, LogBase& log);
    // The password request after a public key; failCode set on failure.
    bool pkThenPassword(XString& login, XString& password, int& failCode, SocketParams& sp, LogBase& log);
    // EXT_INFO (RFC 8308): the server's signature algorithms.
    void takeExtInfo(const DataBuffer& payload, LogBase& log);
    // The RSA signature of public-key login from the host-key list and the
    // server-sig-algs extension.
    void decideUserAuthRsaAlg(LogBase& log);

    // ---- channels (SshTransportChannels.cpp) ----
    // Applies a channel or global message from the server; false on a
    // protocol violation (already sent as DISCONNECT) or a failed answer.
    // rp, when given, is the read's: its handler takes channel messages.
    bool applyConnectionMessage(const DataBuffer& payload, SshReadParams* rp, SocketParams& sp, LogBase& log);
    // One connection-layer message being applied: a reader past the fields
    // taken so far, and the channel it names (null for global messages).
    struct ConnectionMessage {
        const DataBuffer& payload;
        SshMessageReader& r;
        unsigned char type;
        uint32_t recipient;
        SshChannel* ch;
        SshReadParams* rp;
        SocketParams& sp;
        LogBase& log;
    };
    // The handlers of applyConnectionMessage's table, by message number.
    using ConnectionHandler = bool (SshTransport::*)(ConnectionMessage& m);
    bool onGlobalRequest(ConnectionMessage& m);
    bool onChannelOpen(ConnectionMessage& m);
    bool onOpenConfirmation(ConnectionMessage& m);
    bool onOpenFailure(ConnectionMessage& m);
    bool onWindowAdjust(ConnectionMessage& m);
    // DATA and EXTENDED_DATA.
    bool onChannelData(ConnectionMessage& m);
    bool onChannelEof(ConnectionMessage& m);
    bool onChannelClose(ConnectionMessage& m);
    bool onChannelRequest(ConnectionMessage& m);
    // CHANNEL_SUCCESS and CHANNEL_FAILURE.
    bool onChannelReply(ConnectionMessage& m);
    // The message goes to rp's handler too, when the read has one.
    void passToHandler(ConnectionMessage& m);
    // Data the reader took: the server's window reopens once little of it
    // is left.
    bool adjustClientWindowSize(SshChannel& ch, uint32_t consumed, SocketParams& sp, LogBase& log);
    // One message for rp's read (nextMessage with rp's waits).
    bool sshReadMessage(SshReadParams& rp, SocketParams& sp, LogBase& log);
    // A want-reply channel request; texts: what to log on success and
    // failure.
    bool sendChannelRequest(const SshChannelInfo& info, const SshMessage& msg, const char* what, SshReadParams& rp,
                            bool& disconnected, SocketParams& sp, LogBase& log);
    // The total time of rp's read ran out (sp marked timed out).
    bool sshRead_TooMuchTime(SshReadParams& rp, SocketParams& sp);
    unsigned packetWait(const SshReadParams& rp) const;

    _tsStringBuffer m_sessionLog;
    bool m_keepSessionLog = false;
    bool m_useOldGexRequest = false;
    bool m_isRekey = false;
    bool m_preferRsaHostKeyAlgorithm = true;
    _lvStringTable m_kexPrefs, m_cipherPrefs, m_hostKeyPrefs, m_macPrefs;
    int m_userAuthRsaAlg = 1;
    uint64_t m_lastSendTickMs = 0;
    TlsEndpoint m_endpoint;
    bool m_newOutZlibStream = true, m_newInZlibStream = true;
    LumvekDeflate m_deflater, m_inflater;
    unsigned m_ignoreIntervalMs = 0;
    int m_storedPacketsLeft = 0;
    int m_port = 22;
    StringBuffer m_hostname;
    bool m_serverHmacBug = false;
    bool m_allowCompression = false;
    bool m_ctrCiphersFirst = true;
    unsigned m_idleTimeoutMs = 30000;
    unsigned m_readTimeoutMs = 30000;
    StringBuffer m_serverVersion, m_clientVersion;
    DataBuffer m_clientKexInit, m_serverKexInit;
    StringBuffer m_authBanner;
    // The server's host-key algorithms and its server-sig-algs, as lists.
    StringBuffer m_serverHostKeyAlgs, m_serverSigAlgs;
    StringBuffer m_forceCipher;
    DataBuffer m_kexCookie;
    DataBuffer m_hostKeyBlob;
    StringBuffer m_hostKeyFingerprint;  // the MD5 text ("ssh-rsa 2048 aa:bb:...")
    StringBuffer m_hostKeySha256;
    DataBuffer m_sessionId;
    int m_inCompression = 0, m_outCompression = 0;
    bool m_delayedCompression = false;
    int m_keyAlg = 1, m_kexHashAlg = 1, m_hostKeyAlg = 1;
    int m_newInCipher = 0, m_newOutCipher = 0, m_newInMac = 0, m_newOutMac = 0;
    int m_newInCompression = 0, m_newOutCompression = 0;
    // A forced cipher name outside the table won; installing keys refuses it.
    bool m_unknownInCipher = false, m_unknownOutCipher = false;
    bool m_lostDuringKex = false;
    uint32_t m_disconnectCode = 0;
    StringBuffer m_disconnectReason;
    SshTransport* m_outer = nullptr;  // holds a reference

    SshNegotiated m_alg;
    SshPacketWriter m_writer;
    SshPacketReader m_reader;
    unsigned m_kexCount = 0;
    bool m_inKex = false;
    // Connection-layer messages held back until our NEWKEYS is out.
    std::vector<DataBuffer> m_deferred;
    bool m_connected = false;
    bool m_serviceAccepted = false;
    bool m_authenticated = false;
    ChannelPool m_channelPool;
    // Sends since the last read, to look for window adjustments now and then.
    unsigned m_numSendsSinceRead = 0;
};
