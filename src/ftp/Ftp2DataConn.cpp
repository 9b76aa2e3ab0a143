// Data connections: passive (EPSV, PASV) and active (PORT, EPRT, accept),
// and TLS on them.
#include <cstring>

#include "core/LogBase.h"
#include "ftp/FtpDataReply.h"
#include "ftp/FtpSettingScope.h"
#include "ftp/_lvFtp2.h"
#include "net/ConnectFailReason.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "tls/_clsTls.h"

namespace {

const char kNotConnected[] = "Not connected.";

bool isControlKeyword(const StringBuffer& s) { return s.equalsIgnoreCase("control"); }

}  // namespace

void _lvFtp2::put_ForcePortIpAddress(const char* text) {
    StringBuffer v(text ? text : "");
    m_forcePortIpBind = v.beginsWith("bind-");
    m_forcePortIpAddress.setString(m_forcePortIpBind ? v.getString() + 5 : v.getString());
}

bool _lvFtp2::controlPeerAddress(StringBuffer& out) {
    out.clear();
    int port = 0;
    return m_controlSocket && m_controlSocket->GetPeerName(out, port) && out.getSize();
}

bool _lvFtp2::setupDataConnection(bool quiet, _clsTls& tls, Socket2Ref& owner, bool& skipHint, SocketParams& sp,
                                  LogBase& log) {
    LogContextExitor ctx(log, "setupDataConnection", !quiet || log.m_verboseLogging);
    skipHint = false;
    owner.reset();
    if (!m_controlSocket) {
        log.LogError(kNotConnected);
        return false;
    }
    sp.initFlags();
    if (!m_passive) {
        if (!quiet) log.LogInfo("active transfer mode");
        bool tryPassive = false;
        if (setupActiveDataSocket(quiet, tls, tryPassive, skipHint, sp, log)) return true;
        if (!tryPassive) {
            log.LogError("Failed to setup active data socket.");
            log.LogError("Try using passive mode instead.");
            return false;
        }
        log.LogInfo("Trying passive mode instead..");
        m_passive = true;
    } else if (!quiet) {
        log.LogInfo("passive transfer mode");
    }
    if (!setupPassiveDataSocket(quiet, tls, owner, sp, log)) {
        log.LogError("Failed to setup passive data socket");
        return false;
    }
    return true;
}

bool _lvFtp2::setupPassiveDataSocket(bool quiet, _clsTls& tls, Socket2Ref& owner, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "setupPassiveDataSocket", !quiet || log.m_verboseLogging);
    const uint32_t start = Psdk::getTickCount();
    const uint32_t budget = m_idleTimeoutMs > 0 ? uint32_t(m_idleTimeoutMs) : 30000;
    int code = 0;
    StringBuffer reply;
    // A server that answers EPSV with 500 and PASV with a 500 asking for
    // EPSV would otherwise make this alternate for ever.
    int switches = 0;
    for (;;) {
        const char* cmd = m_useEpsv ? "EPSV" : "PASV";
        if (!sendCommandUtf8(cmd, nullptr, quiet, sp, log)) return false;
        if (!readCommandResponse(quiet, code, reply, sp, log)) return false;
        if (code == 500 && m_useEpsv && switches < 2) {
            m_useEpsv = false;
            ++switches;
            continue;
        }
        if (code == 500 && !m_useEpsv && switches < 2 &&
            (reply.containsSubstringNoCase("use the EPSV") || reply.containsSubstringNoCase("use EPSV"))) {
            m_useEpsv = true;
            ++switches;
            continue;
        }
        if (code == 421 && reply.containsSubstringNoCase("Could not create socket")) {
            for (int i = 0; i < 40; ++i) {
                Psdk::sleepMs(50);
                if (sp.spAbortCheck(log)) return false;
            }
            const uint32_t now = Psdk::getTickCount();
            if (now >= start && now - start <= budget) continue;
            return false;
        }
        break;
    }
    if (code < 200 || code > 299) return false;
    reply.toUpperCase();

    StringBuffer controlHost;
    if (m_indirectControl) {
        controlHost.setString(m_indirectDestIp);
        if (log.m_verboseLogging) log.LogDataSb("indirectDestIp", controlHost);
    } else if (!controlPeerAddress(controlHost)) {
        log.LogError(kNotConnected);
        return false;
    }
    controlHost.trim2();
    if (controlHost.getSize() > 99) controlHost.shorten(controlHost.getSize() - 99);
    if (!controlHost.getSize()) {
        log.LogError("Unable to get indirect dest IP address");
        return false;
    }

    int port = 0;
    const char* error = nullptr;
    if (m_useEpsv) {
        if (log.m_verboseLogging) log.LogDataSb("epsvReply", reply);
        if (!FtpDataReply::parseEpsv(reply.getString(), port, error)) {
            log.LogError(error);
            log.LogDataSb("epsv_reply", reply);
            return false;
        }
        if (log.m_verboseLogging) log.LogDataSb("epsvHostAddr", controlHost);
    } else {
        StringBuffer pasvAddress;
        if (!FtpDataReply::parsePasv(reply.getString(), pasvAddress, port, error)) {
            log.LogError(error);
            log.LogDataSb("ReplyText", reply);
            return false;
        }
        if (log.m_verboseLogging) {
            log.LogDataBool("passiveUseHostAddr", m_passiveUseHostAddr);
            log.LogDataBool("indirectControlConnection", m_indirectControl);
            if (!quiet) log.LogDataSb("passiveHostAddr", controlHost);
        }
        // The data connection goes where the control connection goes: an
        // address in the reply could point the client at any host.
        if (!pasvAddress.equals(controlHost)) {
            if (LumvekSocket::isNonRoutableAddress(pasvAddress))
                log.LogInfo("Server sent unroutable address in PASV reply.");
            else
                log.LogInfo("The PASV reply names an address other than the server's.");
            log.LogDataSb("pasvAddress", pasvAddress);
            log.LogInfo("Using server address instead.");
        }
    }
    const bool probe = !m_passiveUseHostAddr && m_dataConnCount == 0;
    Socket2* s = dataConnect(controlHost, port, false, quiet, tls, sp, log);
    if (!s) {
        log.LogError("setupPassiveDataSocket dataConnect failed.");
        return false;
    }
    if (probe && !m_useEpsv) m_passiveUseHostAddr = true;
    owner.reset(s);
    return true;
}

Socket2* _lvFtp2::dataConnect(const StringBuffer& host, int port, bool noRetry, bool quiet, _clsTls& tls,
                              SocketParams& sp, LogBase& log) {
    const bool logged = !quiet || log.m_verboseLogging;
    LogNull silent;
    LogBase& clog = logged ? log : silent;
    LogContextExitor ctx(clog, "dataConnect");
    clog.LogDataSb("hostname", host);
    clog.LogDataLong("port", port);
    FtpSettingScope<bool> quietHandshake(tls.m_quietLogging, quiet);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Socket2Ref s(Socket2Ref::createWithRef());
        if (!s) return nullptr;
        s->put_IdleTimeoutMs(unsigned(m_receiveTimeoutMs));
        if (s->socket2Connect(host, port, false, tls, unsigned(m_receiveTimeoutMs), sp, clog)) {
            ++m_dataConnCount;
            LogNull discard;
            LogBase& optLog = quiet ? static_cast<LogBase&>(discard) : log;
            if (tls.m_soSndBuf && !tls.m_sndBufUnset) s->setSoSndBuf(unsigned(tls.m_soSndBuf), optLog);
            if (tls.m_soRcvBuf && !tls.m_rcvBufUnset) s->setSoRcvBuf(unsigned(tls.m_soRcvBuf), optLog);
            clog.LogDataBool("dataConnectSuccess", true);
            return s.release();
        }
        clog.LogDataBool("dataConnectSuccess", false);
        if (!quiet || noRetry || sp.m_aborted) break;
        LogContextExitor retry(log, "dataConnectRetry");
        log.LogDataSb("hostname", host);
        log.LogDataLong("port", port);
    }
    if (!logged) log.LogError("Failed to connect the data connection.");
    return nullptr;
}

void _lvFtp2::closeDataListenSocket(bool quiet, const char* why, LogBase& log) {
    if (!m_dataListenSocket) return;
    if (!quiet && why) log.LogInfo(why);
    m_dataListenSocket->sockCloseNoLogging(true, false, 100, nullptr);
    m_dataListenSocket.reset();
}

bool _lvFtp2::listenForData(bool quiet, _clsTls& tls, int& dataPort, SocketParams& sp, LogBase& log) {
    if (m_dataListenSocket && m_persistDataListenSocket && m_dataListenSocket->isListening()) {
        StringBuffer ip;
        return m_dataListenSocket->GetSockName2(ip, dataPort, log);
    }
    closeDataListenSocket(quiet, "Closing data listen socket (1)", log);
    m_dataListenSocket.reset(Socket2Ref::createWithRef());
    if (!m_dataListenSocket) return false;
    if (!quiet) log.LogInfo("Created data listen socket");
    StringBuffer bindIp(tls.m_clientIpAddress);
    if (m_forcePortIpBind && m_forcePortIpAddress.getSize()) {
        if (isControlKeyword(m_forcePortIpAddress)) {
            controlPeerAddress(bindIp);
        } else {
            bindIp.setString(m_forcePortIpAddress);
        }
    }
    FtpSettingScope<int> clientPort(tls.m_clientPort, 0);
    FtpSettingScope<bool> ipv6(tls.m_preferIpv6, bindIp.containsChar(':'));
    FtpSettingScope<StringBuffer> clientIp(tls.m_clientIpAddress, bindIp);
    bool ok;
    dataPort = 0;
    if (m_activePortRangeStart) {
        if (!quiet) {
            log.LogInfo("Using application defined Active port range.");
            log.LogDataLong("portRangeStart", m_activePortRangeStart);
            log.LogDataLong("portRangeEnd", m_activePortRangeEnd);
        }
        if (m_activePortRangeEnd && m_activePortRangeEnd != m_activePortRangeStart) {
            ok = m_dataListenSocket->tcpSocket().NewSocketAndListenAtPortRange(tls, m_activePortRangeStart,
                                                                               m_activePortRangeEnd, 1, dataPort, log);
            if (ok && !quiet) log.LogDataLong("selectedPort", dataPort);
        } else {
            dataPort = m_activePortRangeStart;
            ok = m_dataListenSocket->bindAndListen(tls, dataPort, 1, sp, log);
        }
    } else {
        if (!quiet) log.LogInfo("Using ephemeral port range for Active data connection.");
        ok = m_dataListenSocket->bindAndListen(tls, dataPort, 1, sp, log);
    }
    if (!ok) {
        closeDataListenSocket(quiet, "Closing data listen socket (2)", log);
        return false;
    }
    if (!m_dataListenSocket->isListening()) log.LogError("ERROR: Socket does not indicate listening!");
    return true;
}

bool _lvFtp2::setupActiveDataSocket(bool quiet, _clsTls& tls, bool& tryPassive, bool& skipHint, SocketParams& sp,
                                    LogBase& log) {
    LogContextExitor ctx(log, "setupActiveDataSocket", !quiet || log.m_verboseLogging);
    tryPassive = false;
    if (!m_controlSocket) {
        log.LogError(kNotConnected);
        return false;
    }
    StringBuffer localIp;
    int localPort = 0;
    if (!m_controlSocket->GetSockName2(localIp, localPort, log)) {
        log.LogError("Failed to get control socket's IP address. Socket may already be disconnected.");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    for (int attempt = 1; attempt <= 8; ++attempt) {
        int dataPort = 0;
        if (!listenForData(quiet, tls, dataPort, sp, log)) return false;
        if (sp.m_progressMonitor) {
            StringBuffer p;
            p.append(dataPort);
            sp.m_progressMonitor->progressInfo("DataPort", p.getString());
        }
        if (!quiet) log.LogDataLong("dataPort", dataPort);
        StringBuffer address(localIp);
        if (m_forcePortIpAddress.getSize()) {
            if (isControlKeyword(m_forcePortIpAddress)) {
                controlPeerAddress(address);
            } else {
                address.setString(m_forcePortIpAddress);
            }
        }
        if (!quiet) log.LogDataSb("portIpAddress", address);
        const bool ipv6 = address.containsChar(':');
        StringBuffer arg;
        if (ipv6) {
            arg.append3("|2|", address.getString(), "|");
            arg.append(dataPort);
            arg.appendChar('|');
        } else {
            FtpDataReply::portArgument(address.getString(), dataPort, arg);
            if (!quiet) log.LogDataSb("MyIPv4", arg);
        }
        for (int retries = 0;;) {
            if (!sendCommandUtf8(ipv6 ? "EPRT" : "PORT", arg.getString(), quiet, sp, log) ||
                !readCommandResponse(quiet, code, reply, sp, log)) {
                if (!m_persistDataListenSocket) closeDataListenSocket(quiet, "Closing data listen socket (3)", log);
                return false;
            }
            if (code >= 200 && code <= 299) return true;
            const char* only = strstr(reply.getString(), "(only to");
            if (!ipv6 && code == 500 && reply.containsSubstring("I won't open a connection") && only &&
                ++retries <= 2) {
                StringBuffer to(only + 8 + (only[8] ? 1 : 0));
                to.removeCharOccurances(')');
                to.trim2();
                if (to.countCharOccurances('.') == 3) {
                    FtpDataReply::portArgument(to.getString(), dataPort, arg);
                    log.LogInfo("Retrying PORT command.");
                    continue;
                }
            } else if ((reply.containsSubstringNoCase("command not understood") ||
                        reply.containsSubstringNoCase("Command ORT not implemented")) &&
                       ++retries <= 7) {
                Psdk::sleepMs(1600);
                log.LogInfo("Retrying PORT command.");
                continue;
            }
            break;
        }
        if (!reply.containsSubstringNoCase("Illegal PORT Command") || attempt == 8) break;
        Psdk::sleepMs(1600);
        log.LogInfo("Retrying with new port.");
    }
    if (code == 521) {
        skipHint = true;
    } else if (code == 504) {
        log.LogInfo(
            "Possible solutions: (1) try calling ClearControlChannel (if using AuthTls/AuthSsl) or (2) try using "
            "passive mode.");
        log.LogInfo("or.. (3) try setting the ForcePortIpAddress property equal to the keyword \"control\"");
    } else if (code == 421) {
        tryPassive = true;
    }
    if (!m_persistDataListenSocket) closeDataListenSocket(quiet, "Closing data listen socket (4)", log);
    return false;
}

bool _lvFtp2::completeDataConnection(bool quiet, _clsTls& tls, Socket2Ref& owner, FtpEarlyReplies& early,
                                     SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "completeDataConnection", !quiet);
    early = FtpEarlyReplies();
    if (!m_passive) {
        Socket2* accepted = acceptDataConnection(quiet, tls, sp, early, log);
        if (!accepted && !m_persistDataListenSocket)
            closeDataListenSocket(quiet, "Closing data listen socket (5)", log);
        if (!accepted) {
            log.LogError("Failed to accept data connection.");
            return false;
        }
        owner.reset(accepted);
        ++m_dataConnCount;
    }
    if (!owner) return false;
    owner->put_IdleTimeoutMs(unsigned(m_idleTimeoutMs));
    return true;
}

bool _lvFtp2::readEarlyReplies(bool quiet, SocketParams& sp, FtpEarlyReplies& early, LogBase& log) {
    LogContextExitor ctx(log, "controlChannelReply");
    const bool talk = !quiet || log.m_verboseLogging;
    while (!early.gotFinal) {
        int code = 0;
        StringBuffer reply;
        if (!early.gotIntermediate) {
            if (talk) log.LogInfo("Reading intermediate response..");
            if (!readCommandResponse(quiet, code, reply, sp, log)) {
                log.LogError("Failed to read intermediate response.");
                return false;
            }
            early.gotIntermediate = true;
            early.intermediateCode = code;
            early.intermediateText.setString(reply);
        } else {
            if (talk) log.LogInfo("Reading final response..");
            if (!readCommandResponse(quiet, code, reply, sp, log)) {
                log.LogError("Failed to read final response.");
                return false;
            }
            early.gotFinal = true;
            early.finalCode = code;
            early.finalText.setString(reply);
        }
        if (code >= 400) {
            early.gotFinal = true;
            early.quietErrorReply = quiet;
            log.LogError("Final response indicates error.");
            return false;
        }
        if (code >= 200) break;
        LogNull silent;
        if (!early.gotIntermediate || early.gotFinal) break;
        if (!m_controlSocket ||
            (!m_controlSocket->getRumAlreadyBufferedSize() && !m_controlSocket->pollDataAvailable(sp, silent)))
            break;
    }
    return true;
}

Socket2* _lvFtp2::acceptDataConnection(bool quiet, _clsTls& tls, SocketParams& sp, FtpEarlyReplies& early,
                                       LogBase& log) {
    LogContextExitor ctx(log, "acceptDataConnection", !quiet);
    int64_t budget = m_idleTimeoutMs > 0 ? m_idleTimeoutMs : 360000;
    StringBuffer serverIp;
    if (m_indirectControl) {
        serverIp.setString(m_indirectDestIp);
    } else {
        controlPeerAddress(serverIp);
    }
    LogNull silent;
    while (m_dataListenSocket) {
        const unsigned slice = unsigned(budget < 50 ? budget : 50);
        sp.initFlags();
        if (m_dataListenSocket->waitForDataHB(slice, sp, silent)) {
            const uint32_t t0 = Psdk::getTickCount();
            Socket2Ref accepted(
                m_dataListenSocket->acceptNextConnectionHB(false, tls, false, unsigned(m_idleTimeoutMs), sp, log));
            if (accepted) {
                StringBuffer peer;
                int peerPort = 0;
                accepted->GetPeerName(peer, peerPort);
                // Only the FTP server may deliver the data: anyone else who
                // reaches the port first would otherwise feed or read it.
                if (serverIp.getSize() && !peer.equals(serverIp)) {
                    log.LogError("Refused a data connection from an address other than the FTP server's.");
                    log.LogDataSb("peerAddress", peer);
                    log.LogDataSb("serverAddress", serverIp);
                    LogNull quietClose;
                    accepted->forcefulClose2(quietClose);
                    budget -= slice;
                    continue;
                }
                if (!quiet) log.LogInfo("Data connection accepted.");
                if (log.m_verboseLogging) log.LogElapsedMs("AcceptDataConnection", t0);
            } else if (sp.m_aborted) {
                log.LogError("Aborted or timed out while waiting to accept data connection");
            } else {
                log.LogError("Failed to accept data connection");
                if (sp.m_timedOut) log.LogError("*** Try using Passive mode instead.");
            }
            if (!m_persistDataListenSocket) closeDataListenSocket(quiet, "Closing data listen socket (5)", log);
            return accepted.release();
        }
        if (sp.m_aborted || sp.m_fatalError || sp.m_connClosed || sp.spAbortCheck(log)) {
            log.LogError("Failed while waiting to accept the data connection.");
            return nullptr;
        }
        budget -= slice;
        if (budget <= 0) {
            log.LogError("Timeout waiting to accept the active-mode FTP data connection.");
            sp.m_timedOut = true;
            return nullptr;
        }
        if (!m_controlSocket) {
            log.LogError(kNotConnected);
            return nullptr;
        }
        sp.initFlags();
        if (early.gotFinal ||
            (!m_controlSocket->getRumAlreadyBufferedSize() && !m_controlSocket->pollDataAvailable(sp, silent)))
            continue;
        if (!readEarlyReplies(quiet, sp, early, log)) return nullptr;
        if (sp.hasNonTimeoutError()) {
            log.LogError("Error on control connection while waiting to accept the data connection.");
            return nullptr;
        }
    }
    return nullptr;
}

bool _lvFtp2::convertDataConnToSsl(bool quiet, int purpose, _clsTls& tls, Socket2& data, SocketParams& sp,
                                   LogBase& log) {
    LogContextExitor ctx(log, "convertDataConnToSsl");
    const uint32_t t0 = Psdk::getTickCount();
    if (!data.getUnderlyingLumvekSocket2()) {
        log.LogError("No data socket exists...");
        return false;
    }
    int protocol = tls.m_protocolCode;
    if (m_msTls12Workaround && m_greeting.containsSubstring("Microsoft")) {
        XString name;
        tls.get_SslProtocol(name);
        if (name.equalsUtf8("TLS 1.0 or higher") || name.equalsUtf8("TLS 1.1 or higher") ||
            name.equalsUtf8("default")) {
            if (log.m_verboseLogging) log.LogInfo("Using TLS 1.0 for Micrsoft FTP server.");
            name.setFromUtf8("TLS 1.0 or lower");
            tls.put_SslProtocol(name);
        }
    }
    FtpSettingScope<TlsSavedSession*> offered(sp.m_tlsSessionInfo, &m_controlTlsSession);
    FtpSettingScope<bool> reuse(sp.m_reuseTlsSession, m_controlTlsSession.containsValidSessionInfo());
    data.set_tls13_enabled(false);
    LogNull silent;
    // The certificate is checked against the server's name; the SNI name of
    // this one connection comes from it too, never from a setting.
    bool ok = data.convertToTls(m_hostname, tls, unsigned(m_idleTimeoutMs), sp,
                                quiet && !log.m_verboseLogging ? static_cast<LogBase&>(silent) : log);
    tls.m_protocolCode = protocol;
    if (!ok && purpose == 1 && sp.m_connectFailReason == kFailNoServerHello)
        log.LogInfo(
            "An FTP server might abort the TLS handshake if the upload targets a remote file that cannot be "
            "overwritten because it is in use or permissions prevent overwriting.");
    if (ok && m_controlSocket && m_controlSocket->isTls()) {
        // The data connection must end at the server the control connection
        // verified.
        std::vector<DataBuffer> control, mine;
        m_controlSocket->getRemoteServerCerts(control);
        data.getRemoteServerCerts(mine);
        if (control.empty() || mine.empty() || !control[0].equals(mine[0])) {
            log.LogError("The data connection's server certificate is not the control connection's.");
            ok = false;
        }
    }
    if (!quiet) log.LogElapsedMs("ConvertToTls", t0);
    if (!ok) {
        if (m_keepSessionLog) m_sessionLog.append("Failed to convert data connection to TLS.\r\n");
        log.LogError("Failed to convert data connection to TLS");
    }
    return ok;
}

bool _lvFtp2::needsShortWaitDataClose(LogBase& log) {
    return log.m_uncommonOptions.containsSubstring("CloseDataConnQuickly");
}
