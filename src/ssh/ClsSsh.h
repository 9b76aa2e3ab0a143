// The SSH client component: one connection to an SSH server, logged in
// with a password or a key, that socket components borrow for their
// tunnels. The caller decides whether the server's host key fingerprint is
// the one it expects; the component keeps no list of known hosts.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "net/_clsTcp.h"

class ClsSshKey;
class ProgressEvent;
class SshTransport;

// ClsBase comes first: the socket component receives this object as its
// ClsBase through the generic wrapper pointer.
class ClsSsh : public ClsBase {
public:
    static constexpr int kClassNumber = 36;

    // Null when memory runs out.
    static ClsSsh* createNewCls();
    ~ClsSsh() override;

    // ---- Public members ----
    bool get_StderrToStdout();
    void put_StderrToStdout(bool on);
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int ms);
    int get_ConnectTimeoutMs();
    void put_ConnectTimeoutMs(int ms);
    bool get_IsConnected();
    // "SHA256:..." of the server's host key; empty before a connect.
    void get_HostKeyFingerprint(XString& out);
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& username, ClsSshKey& key, ProgressEvent* progress);
    void Disconnect();

    // ---- For other components ----
    // The connection without an added reference; null when not connected.
    SshTransport* getSshTransport();

private:
    ClsSsh();
    void dropTransport(bool sayGoodbye);

    TcpSettings m_tcp;
    SshTransport* m_transport = nullptr;  // one reference
    bool m_stderrToStdout = true;
    unsigned m_idleTimeoutMs = 30000;
};
