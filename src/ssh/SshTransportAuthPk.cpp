// Public-key user authentication (RFC 4252 section 7): the query, the
// signed request, and the password that may follow; and the choice of the
// RSA signature from what the server announced (RFC 8308, RFC 8332).
#include <strings.h>

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "ssh/SshSignatures.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {
const char kConnectionService[] = "ssh-connection";
const char kPkNotSupported[] = "Publickey authentication not supported by the server";

void setAuthResult(LogBase& log, bool success, const char* reason) {
    log.updateLastJsonData("authResult", success ? "success" : "failed");
    log.updateLastJsonData(success ? "authSuccessReason" : "authFailReason", reason);
}

// Whether the comma-separated list names the algorithm.
bool listNames(const StringBuffer& list, const char* name) {
    const size_t n = strlen(name);
    const char* s = list.getString();
    while (*s) {
        const char* e = strchr(s, ',');
        const size_t len = e ? size_t(e - s) : strlen(s);
        if (len == n && strncasecmp(s, name, n) == 0) return true;
        if (!e) break;
        s = e + 1;
    }
    return false;
}

void logMethods(const ExtPtrArraySb& methods, bool partial, const char* label, LogBase& log) {
    StringBuffer list;
    for (int i = 0; i < methods.getSize(); ++i) {
        if (i) list.appendChar(',');
        list.append(methods.strAt(i) ? methods.strAt(i) : "");
    }
    log.LogDataBool(label, partial);
    log.LogDataSb("AuthList", list);
}

const char* publicKeyType(const _lvPublicKey& key, const char* algorithm) {
    return key.isDsa() ? "dsa" : key.isRsa() ? "rsa" : key.isEd25519() ? "ed25519" : algorithm;
}
}  // namespace

bool SshTransport::parseExtInfo(const DataBuffer& payload, StringBuffer& serverSigAlgs, LogBase& log) {
    SshMessageReader r(payload);
    unsigned char type = 0;
    uint32_t count = 0;
    if (!r.byte(type) || type != sshmsg::kExtInfo || !r.u32(count)) {
        log.LogError("Malformed EXT_INFO message.");
        return false;
    }
    // Each extension takes two length fields at least.
    if (uint64_t(count) * 8 > r.remaining()) {
        log.LogError("The EXT_INFO message is shorter than its count.");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        StringBuffer name;
        const unsigned char* value = nullptr;
        uint32_t n = 0;
        if (!r.text(name) || !r.string(value, n)) {
            log.LogError("Malformed EXT_INFO message.");
            return false;
        }
        if (!name.equals("server-sig-algs")) continue;
        if (n > SshMessage::kMaxTextString) {
            log.LogError("The server-sig-algs list is too long.");
            return false;
        }
        serverSigAlgs.clear();
        serverSigAlgs.appendN(reinterpret_cast<const char*>(value), n);
        log.LogDataSb("server-sig-algs", serverSigAlgs);
    }
    return true;
}

void SshTransport::takeExtInfo(const DataBuffer& payload, LogBase& log) {
    LogContextExitor ctx(log, "extInfo");
    StringBuffer algs;
    if (!parseExtInfo(payload, algs, log) || algs.getSize() == 0) return;
    m_serverSigAlgs.setString(algs);
    decideUserAuthRsaAlg(log);
}

void SshTransport::decideUserAuthRsaAlg(LogBase& log) {
    m_userAuthRsaAlg = 1;
    // These servers announce SHA-2 signatures that they do not take for a
    // login.
    if (m_serverVersion.equals("SSH-2.0-OpenSSH-7.5p1") || m_serverVersion.equals("SSH-2.0-srtSSHServer_19.00") ||
        log.m_uncommonOptions.containsSubstring("ForceUserAuthRsaSha1"))
        return;
    const StringBuffer* lists[] = {&m_serverHostKeyAlgs, &m_serverSigAlgs};
    for (const StringBuffer* l : lists)
        if (listNames(*l, "rsa-sha2-256")) {
            m_userAuthRsaAlg = 2;
            return;
        }
    for (const StringBuffer* l : lists)
        if (listNames(*l, "rsa-sha2-512")) m_userAuthRsaAlg = 3;
}

bool SshTransport::sshAuthenticatePk(XString& login, XString* password, _lvPublicKey& key, int& failCode,
                                     SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePk");
    if (password) password->setSecureX(true);
    failCode = kAuthFailNone;
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        sp.m_connClosed = true;
        failCode = kAuthFailTransport;
        return false;
    }
    StringBuffer fingerprint;
    if (key.calc_fingerprint(fingerprint, log)) log.LogDataSb("keyFingerprint", fingerprint);
    log.LogDataX("login", login);
    if (!requestUserAuthService(sp, log)) {
        failCode = kAuthFailTransport;
        return false;
    }
    const char* algorithm = sshsig::userAuthAlgorithm(key, m_userAuthRsaAlg, log);
    if (!algorithm) {
        failCode = kAuthFailKey;
        return false;
    }
    DataBuffer blob;
    if (!SshMessage::keyToPuttyPublicKeyBlob(key, blob, log)) {
        log.LogError("Failed to get public key blob.");
        failCode = kAuthFailKey;
        return false;
    }
    if (log.m_verboseLogging) log.LogDataQP2("dbPkBlob_qp", blob.getData2(), blob.getSize());

    // The query: would the server take this key?
    SshMessage query(sshmsg::kUserauthRequest);
    query.string(login.getUtf8()).string(kConnectionService).string("publickey").boolean(false).string(algorithm);
    query.string(blob);
    if (!sendAuthMessage(query, "publickey", sp, log)) {
        log.LogError("Error sending public-key check");
        failCode = kAuthFailTransport;
        return false;
    }
    log.LogInfo("Sent public-key request.");
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading public key auth response.");
        failCode = kAuthFailTransport;
        return false;
    }
    if (reply.firstByte() == sshmsg::kUserauthPkOk) {
        // RFC 4252 section 7: PK_OK repeats the algorithm and blob of the
        // query; one for another key is no answer to ours.
        SshMessageReader r(reply);
        unsigned char type = 0;
        StringBuffer okAlgorithm;
        DataBuffer okBlob;
        if (!r.byte(type) || !r.text(okAlgorithm) || !r.string(okBlob) || !okAlgorithm.equals(algorithm) ||
            !okBlob.equals(blob)) {
            log.LogError("The server's PK_OK names another key or algorithm.");
            log.LogDataSb("pkOkAlgorithm", okAlgorithm);
            failCode = kAuthFailProtocol;
            setAuthResult(log, false, "Protocol error");
            return false;
        }
        log.LogInfo("OK to proceed with publickey authentication.");
    } else if (reply.firstByte() == sshmsg::kUserauthFailure) {
        ExtPtrArraySb methods;
        bool partial = false;
        const bool parsed = parseUserAuthFailMsg(reply, methods, partial, log);
        if (parsed) logUserAuthFailure(reply, log);
        if (!parsed || !methods.containsString("publickey", true)) {
            log.LogError("Authentication failed or partial success. (3)");
            if (parsed) log.LogDataBool("PartialSuccess3", partial);
            failCode = kAuthFailNoMethod;
            setAuthResult(log, false, kPkNotSupported);
            return false;
        }
        // Some servers refuse the query yet take the signed request.
        log.LogInfo("Proceeding with publickey authentication...");
    } else {
        log.LogError("Unable to proceed with publickey authentication.");
        log.LogData("msgType", msgTypeName(msgType(reply)));
        failCode = kAuthFailProtocol;
        setAuthResult(log, false, kPkNotSupported);
        return false;
    }

    // The signed request: the signature covers the session id and the
    // request up to the signature itself.
    SshMessage req(sshmsg::kUserauthRequest);
    req.string(login.getUtf8()).string(kConnectionService).string("publickey").boolean(true).string(algorithm);
    req.string(blob);
    DataBuffer signedData, sigBlob;
    if (!req.ok() || !sshblob::appendString(signedData, m_sessionId.getData2(), m_sessionId.getSize()) ||
        !signedData.append(req.payload()) || !sshsig::sign(key, algorithm, signedData, sigBlob, log)) {
        failCode = kAuthFailKey;
        return false;
    }
    log.updateLastJsonData("public_key_type", publicKeyType(key, algorithm));
    req.string(sigBlob);
    if (!sendAuthMessage(req, "publickey", sp, log)) {
        log.LogError("Error sending public-key with signature");
        failCode = kAuthFailTransport;
        return false;
    }
    log.LogInfo("Sent public-key request with signature.");
    for (;;) {
        if (!readAuthReply(reply, sp, log)) {
            log.LogError("Error reading final public key auth response.");
            failCode = kAuthFailTransport;
            return false;
        }
        if (reply.firstByte() != sshmsg::kServiceAccept) break;
        log.LogInfo("Received unexpected SERVICE_ACCEPT.");
    }
    if (reply.firstByte() == sshmsg::kUserauthSuccess) {
        log.LogInfo("Public-key authentication succeeded.");
        authSucceeded(log);
        setAuthResult(log, true, "Key is correct");
        return true;
    }
    if (reply.firstByte() != sshmsg::kUserauthFailure) {
        log.LogError("Publickey authentication failed.");
        log.LogData("msgType", msgTypeName(msgType(reply)));
        failCode = kAuthFailProtocol;
        setAuthResult(log, false, "Protocol error");
        return false;
    }
    ExtPtrArraySb methods;
    bool partial = false;
    if (!parseUserAuthFailMsg(reply, methods, partial, log)) {
        log.LogError("Failed to parse user auth failure message.");
        failCode = kAuthFailProtocol;
        setAuthResult(log, false, "Protocol error");
        return false;
    }
    log.LogError("Authentication failed or partial success. (4)");
    if (!partial) {
        log.LogInfo(
            "When partial success is 0, it means you are not using the correct private key that corresponds to the "
            "public key installed in the SSH user account.");
        if (key.isRsa()) {
            log.LogInfo(
                "(less common) It can also mean that Lumvek tried to use rsa-sha2-256 for the authentication, because "
                "the server indicated it supports rsa-sha2-256, but does not actually support it for PK "
                "authentication.");
            log.LogInfo(
                "A workaround is to set the UncommonOptions property equal to \"ForceUserAuthRsaSha1\" and then "
                "re-try.");
        }
        if (key.isDsa())
            log.LogInfo(
                "For DSA keys (ssh-dss), it could be that your SSH server disallows DSA keys for "
                "authentication.");
        log.LogInfo(
            "Also, to force Lumvek to continue with password authentication even if the public-key authentication "
            "fails, set UncommonOptions = \"PubkeyOrPassword\".");
    }
    logMethods(methods, partial, "PartialSuccess4", log);
    logUserAuthFailure(reply, log);
    const bool orPassword = log.m_uncommonOptions.containsSubstringNoCase("PubkeyOrPassword");
    if (!partial && orPassword) log.LogInfo("publickey not accepted, but continuing to authenticate the password...");
    if ((partial || orPassword) && password && methods.containsString("password", true)) {
        log.updateLastJsonData("partialAuthResult", partial ? "publickey success. continue to authenticate with "
                                                              "password..."
                                                            : "publickey failed. continue to authenticate with "
                                                              "password...");
        return pkThenPassword(login, *password, failCode, sp, log);
    }
    log.LogError("Publickey authentication failed..");
    failCode = kAuthFailRejected;
    setAuthResult(log, false, "Key or username is incorrect");
    return false;
}

bool SshTransport::pkThenPassword(XString& login, XString& password, int& failCode, SocketParams& sp, LogBase& log) {
    log.LogInfo("Continuing to authenticate with the password...");
    SshMessage req(sshmsg::kUserauthRequest);
    req.setSecure();
    req.string(login.getUtf8()).string(kConnectionService).string("password").boolean(false);
    req.string(password.getUtf8Sb());
    if (!sendAuthMessage(req, "password", sp, log)) {
        log.LogError("Error sending login/password");
        failCode = kAuthFailTransport;
        return false;
    }
    log.LogInfo("Sent login/password");
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading PWPK user auth response.");
        failCode = kAuthFailTransport;
        return false;
    }
    if (reply.firstByte() == sshmsg::kUserauthSuccess) {
        log.LogInfo("Password authentication successful..");
        authSucceeded(log);
        setAuthResult(log, true, "Key and password are both correct");
        return true;
    }
    if (reply.firstByte() != sshmsg::kUserauthFailure) {
        log.LogError("Password authentication failed.");
        log.LogData("msgType", msgTypeName(msgType(reply)));
        failCode = kAuthFailProtocol;
        setAuthResult(log, false, "Protocol error");
        return false;
    }
    log.LogInfo("Received SSH2_MSG_USERAUTH_FAILURE response.");
    // Partial success here means the password step was taken but the
    // server wants yet another method: not a login, whatever the flag says.
    failCode = kAuthFailRejected;
    logUserAuthFailure(reply, log);
    setAuthResult(log, false, "Password is incorrect");
    return false;
}
