// User authentication (RFC 4252) with a password or a public key.
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "ssh/SshSignatures.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {
const char kConnectionService[] = "ssh-connection";
}  // namespace

bool SshTransport::sendServiceRequest(const char* name, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendServiceRequest");
    log.LogData("svcName", name);
    SshMessage req(sshmsg::kServiceRequest);
    req.string(name);
    if (sendMessage(req, sp, log, name)) {
        log.LogInfo("SentServiceReq");
        return true;
    }
    log.LogError("Error requesting service");
    log.LogData("ServiceName", name);
    return false;
}

bool SshTransport::requestUserAuthService(SocketParams& sp, LogBase& log) {
    if (m_serviceAccepted) return true;
    if (!sendServiceRequest("ssh-userauth", sp, log)) return false;
    DataBuffer reply;
    const unsigned wait = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        if (!nextMessage(reply, wait, sp, log)) return false;
        const unsigned char type = reply.firstByte();
        if (type == sshmsg::kServiceAccept) break;
        if (type == sshmsg::kExtInfo || type == sshmsg::kUserauthBanner) continue;
        log.LogDataLong("messageType", type);
        return fatal(sshmsg::kReasonProtocolError, "The server did not accept the ssh-userauth service.", sp, log);
    }
    m_serviceAccepted = true;
    return true;
}

bool SshTransport::awaitAuthResult(int& status, bool& partial, SocketParams& sp, LogBase& log) {
    partial = false;
    DataBuffer reply;
    const unsigned wait = m_idleTimeoutMs ? m_idleTimeoutMs : kDefaultIdleMs;
    for (;;) {
        if (!nextMessage(reply, wait, sp, log)) {
            status = kAuthConnectionLost;
            return false;
        }
        switch (reply.firstByte()) {
            case sshmsg::kUserauthSuccess:
                status = kAuthSucceeded;
                m_authenticated = true;
                startDelayedCompression();
                log.LogInfo("SSH authentication succeeded.");
                return true;
            case sshmsg::kUserauthFailure: {
                SshMessageReader r(reply);
                unsigned char type;
                StringBuffer methods;
                r.byte(type) && r.text(methods) && r.boolean(partial);
                log.LogDataSb("methodsThatCanContinue", methods);
                if (partial) log.LogInfo("Partial success: the server wants another method too.");
                status = kAuthRejected;
                log.LogError("SSH authentication failed.");
                return false;
            }
            case sshmsg::kUserauthBanner: {
                SshMessageReader r(reply);
                unsigned char type;
                StringBuffer text;
                if (r.byte(type) && r.text(text)) {
                    log.LogDataSb("banner", text);
                    m_authBanner.setString(text);
                }
                continue;
            }
            case sshmsg::kExtInfo: continue;
            default:
                // 60 answers a password change request or a key query,
                // neither of which this client makes.
                log.LogDataLong("messageType", reply.firstByte());
                status = kAuthRejected;
                log.LogError("Unexpected reply to the SSH authentication request.");
                return false;
        }
    }
}

bool SshTransport::sshAuthenticatePw(XString& login, XString& password, int& status, SocketParams& sp, LogBase& log,
                                     bool& partial) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePw");
    password.setSecureX(true);
    status = kAuthConnectionLost;
    partial = false;
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        sp.m_connClosed = true;
        return false;
    }
    log.LogDataX("login", login);
    if (!requestUserAuthService(sp, log)) return false;
    SshMessage req(sshmsg::kUserauthRequest);
    req.setSecure();
    req.string(login.getUtf8())
        .string(kConnectionService)
        .string("password")
        .boolean(false)
        .string(password.getUtf8(), password.getSizeUtf8());
    if (!sendMessage(req, sp, log)) return false;
    return awaitAuthResult(status, partial, sp, log);
}

bool SshTransport::sshAuthenticatePk(XString& login, const char* /*keyAlgorithm*/, _lvPublicKey& key, int& status,
                                     SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePk");
    status = kAuthConnectionLost;
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        sp.m_connClosed = true;
        return false;
    }
    log.LogDataX("login", login);
    StringBuffer algorithm;
    DataBuffer pubBlob;
    if (!sshsig::publicKeyAlgorithm(key, algorithm, pubBlob, log)) {
        status = kAuthRejected;
        return false;
    }
    log.LogDataSb("algorithm", algorithm);
    if (!requestUserAuthService(sp, log)) return false;
    // RFC 4252 section 7: the signature covers the session id and the
    // request up to the signature itself.
    SshMessage body(sshmsg::kUserauthRequest);
    body.string(login.getUtf8())
        .string(kConnectionService)
        .string("publickey")
        .boolean(true)
        .string(algorithm.getString())
        .string(pubBlob);
    DataBuffer signedData, sigBlob;
    if (!body.ok() || !sshblob::appendString(signedData, m_sessionId.getData2(), m_sessionId.getSize()) ||
        !signedData.append(body.payload()) || !sshsig::sign(key, signedData, sigBlob, log)) {
        status = kAuthRejected;
        return false;
    }
    body.string(sigBlob);
    if (!sendMessage(body, sp, log)) return false;
    bool partial = false;
    return awaitAuthResult(status, partial, sp, log);
}

bool SshTransport::authenticatePassword(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    int status = 0;
    bool partial = false;
    return sshAuthenticatePw(login, password, status, sp, log, partial);
}

bool SshTransport::authenticatePublicKey(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) {
    int status = 0;
    return sshAuthenticatePk(login, nullptr, key, status, sp, log);
}
