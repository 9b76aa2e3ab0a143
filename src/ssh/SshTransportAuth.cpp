// User authentication (RFC 4252): the service request, the method query,
// password login with its change form, and keyboard-interactive login
// (RFC 4256), both answered from the password and step by step by the
// application.
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "net/SocketParams.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {
const char kConnectionService[] = "ssh-connection";

void setAuthResult(LogBase& log, bool success, const char* reason) {
    log.updateLastJsonData("authResult", success ? "success" : "failed");
    log.updateLastJsonData(success ? "authSuccessReason" : "authFailReason", reason);
}

bool listHas(const ExtPtrArraySb& methods, const char* name) { return methods.containsString(name, true); }

void joinList(const ExtPtrArraySb& names, StringBuffer& out) {
    out.clear();
    for (int i = 0; i < names.getSize(); ++i) {
        if (i) out.appendChar(',');
        out.append(names.strAt(i) ? names.strAt(i) : "");
    }
}

// A status text of the step-wise keyboard-interactive exchange.
void setStatus(XString& xml, const char* tag, const char* text) {
    StringBuffer t(text);
    t.encodeXMLSpecial();
    StringBuffer s;
    s.append3("<", tag, ">");
    s.append(t);
    s.append3("</", tag, ">");
    xml.setFromUtf8(s.getString());
}

// The answer to each prompt: the password, or in change mode the new one
// for a prompt that asks for it and the old one otherwise.
bool answerPrompts(const ExtPtrArraySb& prompts, XString& password, bool changeMode, const StringBuffer& oldPassword,
                   const StringBuffer& newPassword, ExtPtrArraySb& answers, LogBase& log) {
    answers.setOwnsObjects(true);
    answers.removeAllSbs();
    for (int i = 0; i < prompts.getSize(); ++i) {
        StringBuffer prompt;
        prompts.getStringSb(i, prompt);
        const StringBuffer* value = &password.getUtf8Sb();
        if (!changeMode) {
            log.LogInfo("Sending password...");
        } else if (prompt.containsSubstringNoCase("new password") && !prompt.containsSubstringNoCase("old password")) {
            log.LogInfo("Sending NEW password...");
            value = &newPassword;
        } else {
            log.LogInfo("Sending OLD password...");
            value = &oldPassword;
        }
        StringBuffer* answer = StringBuffer::createNewSB();
        if (!answer) return false;
        answer->setSecureBuf(true);
        if (!answer->append(*value) || !answers.appendSb(answer)) return false;
    }
    return true;
}
}  // namespace

bool SshTransport::sendAuthMessage(const SshMessage& msg, const char* detail, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    return sendMessage(msg, sp, log, detail);
}

bool SshTransport::readAuthReply(DataBuffer& reply, SocketParams& sp, LogBase& log) {
    reply.clear();
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    for (;;) {
        if (!sshReadMessage(rp, sp, log)) return false;
        // Connection-layer traffic has been applied; authentication waits
        // for its own messages.
        if (rp.m_msgType >= sshmsg::kGlobalRequest) continue;
        reply.takeData(rp.m_dbReturnPayload);
        return true;
    }
}

void SshTransport::authSucceeded(LogBase& log) {
    m_authenticated = true;
    startDelayedCompression();
    if (m_delayedCompression) log.LogInfo("Compression starts now that the login succeeded.");
}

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
    // A server takes one service request per connection.
    if (m_serviceAccepted) return true;
    LogContextExitor ctx(log, "requestUserAuthService");
    sp.initFlags();
    if (!sendServiceRequest("ssh-userauth", sp, log)) {
        log.LogError("Failed to send ssh-userauth service request.");
        return false;
    }
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading service accept.");
        return false;
    }
    if (reply.firstByte() != sshmsg::kServiceAccept) {
        log.LogError("Unexpected response to ssh-userauth service request.");
        log.LogData("msgType", msgTypeName(msgType(reply)));
        return false;
    }
    log.LogInfo("ssh-userauth service accepted.");
    m_serviceAccepted = true;
    return true;
}

bool SshTransport::sendUserAuthQuery(const char* user, DataBuffer& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendUserAuthQuery");
    SshMessage req(sshmsg::kUserauthRequest);
    req.string(user).string(kConnectionService).string("none");
    if (!sendAuthMessage(req, "none", sp, log)) {
        log.LogError("Error requesting authentication methods");
        return false;
    }
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading userauth response.");
        sp.logSocketResults("userAuthResponse", log);
        return false;
    }
    return true;
}

void SshTransport::logUserAuthFailure(const DataBuffer& payload, LogBase& log) {
    LogContextExitor ctx(log, "userAuthNonSuccess");
    ExtPtrArraySb methods;
    bool partial = false;
    if (!parseUserAuthFailMsg(payload, methods, partial, log)) {
        log.LogError("Failed to parse failed userauth response.");
        return;
    }
    StringBuffer list;
    joinList(methods, list);
    log.LogDataBool("partialSuccess", partial);
    log.LogDataSb("authList", list);
    if (!partial) log.LogInfo("This SSH server only accepts the authentication methods listed above.");
    toSessionLog("TRAN* Partial success: ", partial ? "1" : "0", "\r\n");
    toSessionLog("TRAN* Auth list: ", list.getString(), "\r\n");
}

bool SshTransport::getAuthMethods(SocketParams& sp, StringBuffer& methods, LogBase& log, const char* user) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getAuthMethods");
    methods.clear();
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        return false;
    }
    DataBuffer reply;
    if (!requestUserAuthService(sp, log) || !sendUserAuthQuery(user ? user : "test", reply, sp, log)) return false;
    if (reply.firstByte() == sshmsg::kUserauthSuccess) {
        log.LogInfo("No authentication is necessary...");
        authSucceeded(log);
        return true;
    }
    ExtPtrArraySb list;
    bool partial = false;
    if (reply.firstByte() != sshmsg::kUserauthFailure) {
        log.LogError("Failed while requesting auth methods.");
        return false;
    }
    if (!parseUserAuthFailMsg(reply, list, partial, log)) return false;
    joinList(list, methods);
    log.LogDataSb("AuthMethods", methods);
    return true;
}

bool SshTransport::sshAuthenticatePw(XString& login, XString& password, int& failCode, SocketParams& sp, LogBase& log,
                                     bool& passwordChangeRequested) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePw");
    password.setSecureX(true);
    failCode = kAuthFailNone;
    passwordChangeRequested = false;
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        sp.m_connClosed = true;
        failCode = kAuthFailTransport;
        return false;
    }
    log.LogDataX("login", login);
    DataBuffer reply;
    if (!requestUserAuthService(sp, log) || !sendUserAuthQuery(login.getUtf8(), reply, sp, log)) {
        failCode = kAuthFailTransport;
        return false;
    }
    if (reply.firstByte() == sshmsg::kUserauthSuccess) {
        log.LogInfo("No authentication is necessary...");
        authSucceeded(log);
        log.updateLastJsonData("authMethods.method[0]", "none");
        setAuthResult(log, true, "No password required");
        return true;
    }
    ExtPtrArraySb methods;
    bool partial = false;
    if (reply.firstByte() != sshmsg::kUserauthFailure || !parseUserAuthFailMsg(reply, methods, partial, log)) {
        log.LogError("Failed while requesting auth methods.");
        failCode = kAuthFailProtocol;
        setAuthResult(log, false, "Protocol error");
        return false;
    }
    StringBuffer joined;
    joinList(methods, joined);
    log.LogDataSb("AuthMethods", joined);
    for (int i = 0; i < methods.getSize(); ++i) {
        log.setLastJsonI(i);
        log.updateLastJsonData("authMethods.method[i]", methods.strAt(i));
    }
    StringBuffer oldPassword, newPassword;
    const bool changeMode = parseOldNewPasswords(password.getUtf8Sb(), oldPassword, newPassword);
    if (listHas(methods, "password"))
        return passwordAuth(login, password, changeMode, oldPassword, newPassword, failCode, sp, log,
                            passwordChangeRequested);
    if (listHas(methods, "keyboard-interactive")) {
        if (password.isEmpty()) log.LogInfo("Password is empty. Choosing keyboard-interactive login instead.");
        return keyboardInteractiveAuth(login, password, changeMode, oldPassword, newPassword, failCode, sp, log,
                                       passwordChangeRequested);
    }
    log.LogError("No valid authentication methods found.");
    failCode = kAuthFailNoMethod;
    setAuthResult(log, false, "No valid authentication methods");
    return false;
}

bool SshTransport::passwordAuth(XString& login, XString& password, bool changeMode, const StringBuffer& oldPassword,
                                const StringBuffer& newPassword, int& failCode, SocketParams& sp, LogBase& log,
                                bool& passwordChangeRequested) {
    LogContextExitor ctx(log, "passwordAuth");
    log.updateLastJsonData("chosenAuthMethod", "password");
    // A server that takes the password in its own code page rather than
    // UTF-8 gets a second try with the ANSI form.
    for (bool ansi = false;; ansi = true) {
        SshMessage req(sshmsg::kUserauthRequest);
        req.setSecure();
        req.string(ansi ? login.getAnsiSb() : login.getUtf8Sb()).string(kConnectionService).string("password");
        if (changeMode) {
            log.LogInfo("Sending old and new passwords to both change the password and authenticate.");
            req.boolean(true).string(oldPassword).string(newPassword);
        } else {
            req.boolean(false).string(ansi ? password.getAnsiSb() : password.getUtf8Sb());
        }
        if (!sendAuthMessage(req, "password", sp, log)) {
            log.LogError("Error sending login/password");
            failCode = kAuthFailTransport;
            return false;
        }
        log.LogInfo("Sent login/password");
        DataBuffer reply;
        if (!readAuthReply(reply, sp, log)) {
            log.LogError("Error reading password userauth response.");
            sp.logSocketResults("userauth_response", log);
            failCode = kAuthFailTransport;
            return false;
        }
        switch (reply.firstByte()) {
            case sshmsg::kUserauthSuccess:
                log.LogInfo("Password authentication successful.");
                authSucceeded(log);
                setAuthResult(log, true, "Login and password are correct");
                return true;
            case sshmsg::kUserauthPkOk:
                log.LogError("Password change request.");
                failCode = kAuthFailPasswordChange;
                setAuthResult(log, false, "Password change request");
                return false;
            case sshmsg::kUserauthFailure: {
                ExtPtrArraySb methods;
                bool partial = false;
                if (parseUserAuthFailMsg(reply, methods, partial, log)) {
                    StringBuffer list;
                    joinList(methods, list);
                    log.LogError("Authentication failed or partial success. (1)");
                    log.LogDataBool("PartialSuccess1", partial);
                    log.LogDataSb("AuthList", list);
                    logUserAuthFailure(reply, log);
                    if (log.m_uncommonOptions.containsSubstring("KeyboardInteractiveFollowup") &&
                        listHas(methods, "keyboard-interactive")) {
                        LogContextExitor follow(log, "KeyboardInteractiveFollowup");
                        XString xml;
                        if (!sendKeyboardInteractiveRequest(login.getUtf8(), sp, log)) {
                            log.LogError("Error sending keyboard-interactive");
                        } else {
                            const bool ok = getKeyboardAuthResponse(false, xml, sp, log);
                            log.LogDataBool("getKeyboardAuthResponse_success", ok);
                            log.LogDataX("xs", xml);
                            // Only USERAUTH_SUCCESS ends a login: prompts
                            // that nobody answers leave the server waiting.
                            if (ok && m_authenticated) {
                                log.LogInfo("Password authentication with keyboard-interactive followup successful.");
                                setAuthResult(log, true, "Login and password are correct");
                                return true;
                            }
                            if (ok) log.LogError("The keyboard-interactive follow-up asks questions; not logged in.");
                        }
                    }
                    {
                        LogContextExitor important(log, "important");
                        log.LogInfo("This is likely a simple invalid login and/or password error,");
                        log.LogInfo("meaning your application did not send the correct login and/or password.");
                    }
                    setAuthResult(log, false,
                                  partial ? "Login and password correct, but server requires different or additional "
                                            "authentication, such as publickey."
                                          : "Invalid login and/or password");
                }
                if (changeMode || ansi || (login.is7bit() && password.is7bit())) {
                    failCode = kAuthFailRejected;
                    return false;
                }
                log.LogInfo("Retrying with ANSI login/password...");
                continue;
            }
            default:
                log.LogError("Password authentication failed.");
                log.LogData("msgType", msgTypeName(msgType(reply)));
                failCode = kAuthFailProtocol;
                setAuthResult(log, false, "Protocol error");
                return false;
        }
    }
}

bool SshTransport::sendKeyboardInteractiveRequest(const char* user, SocketParams& sp, LogBase& log) {
    SshMessage req(sshmsg::kUserauthRequest);
    // Empty language tag and submethods (RFC 4256 section 3.1).
    req.string(user).string(kConnectionService).string("keyboard-interactive").string("").string("");
    if (!sendAuthMessage(req, "keyboard-interactive", sp, log)) return false;
    log.LogInfo("Sent keyboard-interactive request");
    return true;
}

bool SshTransport::sendInfoResponse(const ExtPtrArraySb& responses, SocketParams& sp, LogBase& log) {
    SshMessage msg(sshmsg::kUserauthInfoResponse);
    msg.setSecure();
    msg.u32(uint32_t(responses.getSize()));
    for (int i = 0; i < responses.getSize(); ++i) {
        const StringBuffer* r = responses.sbAt(i);
        msg.string(r ? r->getString() : "");
    }
    return sendAuthMessage(msg, nullptr, sp, log);
}

bool SshTransport::keyboardInteractiveAuth(XString& login, XString& password, bool changeMode,
                                           const StringBuffer& oldPassword, const StringBuffer& newPassword,
                                           int& failCode, SocketParams& sp, LogBase& log,
                                           bool& passwordChangeRequested) {
    LogContextExitor ctx(log, "keyboardInteractiveAuth");
    log.updateLastJsonData("chosenAuthMethod", "keyboard-interactive");
    if (!sendKeyboardInteractiveRequest(login.getUtf8(), sp, log)) {
        log.LogError("Error sending keyboard-interactive");
        failCode = kAuthFailTransport;
        return false;
    }
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading keyboard-interactive userauth response.");
        failCode = kAuthFailTransport;
        return false;
    }
    switch (reply.firstByte()) {
        case sshmsg::kUserauthSuccess:
            log.LogInfo("No password required for this user.");
            authSucceeded(log);
            setAuthResult(log, true, "No password required");
            return true;
        case sshmsg::kUserauthFailure:
            failCode = kAuthFailRejected;
            logUserAuthFailure(reply, log);
            setAuthResult(log, false, "Incorrect password");
            return false;
        case sshmsg::kUserauthInfoRequest: break;
        default:
            log.LogError("Password authentication failed.");
            failCode = kAuthFailProtocol;
            setAuthResult(log, false, "Protocol error");
            return false;
    }
    ExtPtrArraySb prompts, answers;
    {
        LogContextExitor info(log, "userAuthInfoRequest");
        if (!parseUserAuthInfoRequest(reply, prompts, log, passwordChangeRequested)) {
            log.LogError("keyboard-interactive authentication failed (B)");
            failCode = kAuthFailProtocol;
            setAuthResult(log, false, "Protocol error");
            return false;
        }
    }
    bool done = false;
    for (unsigned round = 0; answerPrompts(prompts, password, changeMode, oldPassword, newPassword, answers, log) &&
                             sshKeyboardInteractive(answers, sp, log, prompts, done, passwordChangeRequested);
         ++round) {
        if (done) {
            log.LogInfo("keyboard-interactive authentication successful.");
            setAuthResult(log, true, "Login and password are correct");
            return true;
        }
        if (round + 1 >= kMaxInfoRounds) {
            log.LogError("The server keeps asking; giving up.");
            break;
        }
    }
    failCode = kAuthFailRejected;
    log.LogError("keyboard-interactive authentication failed (A)");
    setAuthResult(log, false, "Incorrect password");
    return false;
}

bool SshTransport::sshKeyboardInteractive(const ExtPtrArraySb& responses, SocketParams& sp, LogBase& log,
                                          ExtPtrArraySb& nextPrompts, bool& done, bool& passwordChangeRequested) {
    LogContextExitor ctx(log, "sshKeyboardInteractive");
    nextPrompts.setOwnsObjects(true);
    nextPrompts.removeAllSbs();
    done = true;
    if (!sendInfoResponse(responses, sp, log)) {
        log.LogError("Error sending keyboard-interactive response");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading keyboard interactive userauth response.");
        return false;
    }
    switch (reply.firstByte()) {
        case sshmsg::kUserauthSuccess:
            log.LogInfo("keyboard-interactive authentication successful");
            authSucceeded(log);
            return true;
        case sshmsg::kUserauthInfoRequest:
            if (!parseUserAuthInfoRequest(reply, nextPrompts, log, passwordChangeRequested)) return false;
            done = false;
            return true;
        case sshmsg::kUserauthFailure: logUserAuthFailure(reply, log); return false;
        default:
            log.LogError("keyboard-interactive authentication failed...");
            log.LogData("msgType", msgTypeName(msgType(reply)));
            return false;
    }
}

bool SshTransport::startKeyboardAuth(XString& login, XString& xml, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "startKeyboardAuth");
    xml.clear();
    if (!m_connected) {
        log.LogError("Not connected to an SSH server.");
        setStatus(xml, "error", "Not connected");
        return false;
    }
    log.LogDataX("login", login);
    if (!requestUserAuthService(sp, log)) {
        setStatus(xml, "error", "USERAUTH Service failure");
        return false;
    }
    if (!sendKeyboardInteractiveRequest(login.getUtf8(), sp, log)) {
        log.LogError("Error sending keyboard-interactive");
        setStatus(xml, "error", "Error sending request");
        return false;
    }
    return getKeyboardAuthResponse(false, xml, sp, log);
}

bool SshTransport::continueKeyboardAuth(XString& responses, XString& xml, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "continueKeyboardAuth");
    responses.setSecureX(true);
    xml.clear();
    ExtPtrArraySb answers;
    if (!readKeyboardResponses(responses.getUtf8Sb(), answers, log)) return false;
    if (!sendInfoResponse(answers, sp, log)) {
        log.LogError("Error sending keyboard-interactive response");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    return getKeyboardAuthResponse(false, xml, sp, log);
}

bool SshTransport::getKeyboardAuthResponse(bool isFinal, XString& xml, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getKeyboardAuthResponse");
    xml.clear();
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading keyboard auth response.");
        if (!m_connected && m_disconnectReason.getSize())
            setStatus(xml, "error", m_disconnectReason.getString());
        else
            setStatus(xml, "error", "Error reading response");
        return false;
    }
    switch (reply.firstByte()) {
        case sshmsg::kUserauthSuccess:
            authSucceeded(log);
            setStatus(xml, "success", "USERAUTH success");
            return true;
        case sshmsg::kUserauthFailure:
            logUserAuthFailure(reply, log);
            setStatus(xml, "error", "USERAUTH failure");
            return false;
        case sshmsg::kUserauthInfoRequest: {
            LogContextExitor info(log, "userAuthInfoRequest");
            StringBuffer doc;
            int numPrompts = 0;
            if (!infoRequestToXml(reply, doc, numPrompts, log)) {
                setStatus(xml, "error", "Unable to parse info request");
                return false;
            }
            if (!isFinal && numPrompts == 0) {
                // RFC 4256 section 3.4: a request without prompts still
                // wants its (empty) response.
                ExtPtrArraySb none;
                if (!sendInfoResponse(none, sp, log)) {
                    log.LogError("Error sending final 0-count keyboard-interactive response");
                    return false;
                }
                log.LogInfo("Sent final keyboard-interactive response.");
                return getKeyboardAuthResponse(true, xml, sp, log);
            }
            xml.setFromUtf8(doc.getString());
            return true;
        }
        default:
            log.LogError("Unknown failure");
            log.LogData("msgType", msgTypeName(msgType(reply)));
            setStatus(xml, "error", "errmsg");
            return false;
    }
}

bool SshTransport::authenticatePassword(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    int failCode = 0;
    bool changeRequested = false;
    return sshAuthenticatePw(login, password, failCode, sp, log, changeRequested);
}

bool SshTransport::authenticatePublicKey(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) {
    int failCode = 0;
    return sshAuthenticatePk(login, nullptr, key, failCode, sp, log);
}
