#include "pkcs11/ClsSCard.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/lvStr.h"
#include "core/lvStringTable.h"
#include "pkcs11/PcscLibrary.h"
#include "util/ClsStringTable.h"

using namespace pcsc;

namespace {

const char* orEmpty(const char* s) { return s ? s : ""; }

DWORD shareModeOf(const char* text) {
    if (lvStrICmp(text, "exclusive") == 0) return SCARD_SHARE_EXCLUSIVE;
    if (lvStrICmp(text, "direct") == 0) return SCARD_SHARE_DIRECT;
    return SCARD_SHARE_SHARED;
}

DWORD protocolsOf(const char* text) {
    if (lvStrICmp(text, "T0") == 0) return SCARD_PROTOCOL_T0;
    if (lvStrICmp(text, "T1") == 0) return SCARD_PROTOCOL_T1;
    if (lvStrICmp(text, "raw") == 0) return SCARD_PROTOCOL_RAW;
    if (strcmp(text, "0") == 0) return 0;
    return SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
}

DWORD dispositionOf(const char* text) {
    if (lvStrICmp(text, "reset") == 0) return SCARD_RESET_CARD;
    if (lvStrICmp(text, "unpower") == 0) return SCARD_UNPOWER_CARD;
    if (lvStrICmp(text, "eject") == 0) return SCARD_EJECT_CARD;
    return SCARD_LEAVE_CARD;
}

// Reconnect's action is matched as a substring, after the lower-casing.
DWORD actionOf(const char* text) {
    if (strstr(text, "reset")) return SCARD_RESET_CARD;
    if (strstr(text, "unpower")) return SCARD_UNPOWER_CARD;
    if (strstr(text, "eject")) return SCARD_EJECT_CARD;
    return SCARD_LEAVE_CARD;
}

void readerStatusText(DWORD state, XString& out) {
    static const char* const kNames[] = {"absent", "present", "swallowed", "powered", "negotiable", "specific"};
    for (unsigned i = 0; i < 6; ++i) {
#ifdef _WIN32
        // The system's library counts the states 1 to 6 rather than giving bits.
        if (state == DWORD(i + 1)) {
#else
        if (state == (DWORD(2) << i)) {
#endif
            out.setFromUtf8(kNames[i]);
            return;
        }
    }
    StringBuffer hex;
    hex.appendHex(static_cast<unsigned>(state), true, 4);
    out.setFromUtf8(hex.getString());
}

}  // namespace

void _lvSCardData::copyScardDataFrom(const _lvSCardData& other) {
    m_vendorName.setString(other.m_vendorName);
    m_serialNumber.setString(other.m_serialNumber);
    m_systemName.setString(other.m_systemName);
    m_cardAtr.setString(other.m_cardAtr);
}

ClsSCard* ClsSCard::createNewCls() { return new (std::nothrow) ClsSCard(); }

ClsSCard::ClsSCard() {}

ClsSCard::~ClsSCard() {
    // Nobody can reach this component any more: its connection and context
    // would otherwise stay with pcscd (a socket each) until the process ends.
    LogNull quiet;
    if (m_hCard) {
        if (auto fn = pcscFunction<FnDisconnect>("SCardDisconnect", false, quiet)) fn(m_hCard, SCARD_LEAVE_CARD);
        m_hCard = 0;
    }
    if (m_hContext) releaseContext(quiet);
}

// ---- Properties ----

void ClsSCard::get_ActiveProtocol(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_activeProtocol);
}
void ClsSCard::get_CardAtr(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_cardAtr);
}
void ClsSCard::get_ConnectedReader(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_connectedReader);
}
void ClsSCard::get_Context(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_context);
}
void ClsSCard::get_PcscLibPath(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_pcscLibPath);
}
void ClsSCard::put_PcscLibPath(XString& path) {
    CritSecExitor cs(this);
    m_pcscLibPath.copyFromX(path);
    m_pcscLibPath.trim2();
}
void ClsSCard::get_ReaderStatus(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_readerStatus);
}
void ClsSCard::get_ScardError(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_scardError);
}

// ---- Shared checks ----

bool ClsSCard::noFunc(const char* name, LogBase& log) {
#ifdef _WIN32
    log.LogError("Function not found in winscard.dll");
#else
    log.LogError("Function not found in pcsc-lite.so");
#endif
    log.LogData("functionName", name);
    logSuccessFailure2(false, log);
    return false;
}

bool ClsSCard::verifyScardContext(LogBase& log) {
    if (!pcsclib::isOpen())
        log.LogError("The DLL/.so is not loaded.");
    else if (m_hContext == 0)
        log.LogError("Context not yet established.");
    else
        return true;
    logSuccessFailure2(false, log);
    return false;
}

void ClsSCard::setLastScError(LONG rv) {
    StringBuffer name;
    pcsclib::resultName(static_cast<uint32_t>(rv), name);
    m_scardError.setFromUtf8(name.getString());
}

bool ClsSCard::requireCard(LogBase& log) {
    if (m_hCard != 0) return verifyScardContext(log);
    log.LogError("Not yet connected to a smart card reader.");
    return false;
}

void ClsSCard::setActiveProtocol(DWORD protocol) {
    const char* name = protocol == SCARD_PROTOCOL_T0    ? "T0"
                       : protocol == SCARD_PROTOCOL_T1  ? "T1"
                       : protocol == SCARD_PROTOCOL_RAW ? "raw"
                                                        : "undefined";
    m_activeProtocol.setFromUtf8(name);
}

void ClsSCard::forgetConnection() {
    m_hCard = 0;
    m_connectedReader.clear();
    m_activeProtocol.clear();
    m_readerStatus.clear();
    m_cardAtr.clear();
}

// ---- Context ----

bool ClsSCard::establishContext(const char* scopeText, LogBase& log) {
    LogContextExitor ctx(log, "establishContext");
    m_scardError.clear();
    if (m_hContext != 0) {
        log.LogError("Context already established.  Must call ReleaseContext before etablishing a new context.");
        return false;
    }
    StringBuffer scope;
    scope.append(orEmpty(scopeText));
    scope.toLowerCase();
    scope.trim2();
    log.LogDataX("pcscLibPath", m_pcscLibPath);
    if (!pcsclib::openLibrary(m_pcscLibPath.getUtf8(), log)) return false;
    auto fn = pcscFunction<FnEstablishContext>("SCardEstablishContext", false, log);
    if (!fn) return false;
    const DWORD dwScope = scope.equals("system")     ? SCARD_SCOPE_SYSTEM
                          : scope.equals("terminal") ? SCARD_SCOPE_TERMINAL
                                                     : SCARD_SCOPE_USER;
    SCARDCONTEXT h = 0;
    const LONG rv = fn(dwScope, nullptr, nullptr, &h);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    m_hContext = h;
    return true;
}

bool ClsSCard::releaseContext(LogBase& log) {
    LogContextExitor ctx(log, "releaseContext");
    m_scardError.clear();
    if (!verifyScardContext(log)) return false;
    auto fn = pcscFunction<FnReleaseContext>("SCardReleaseContext", false, log);
    if (!fn) return false;
    const LONG rv = fn(m_hContext);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResultCode(static_cast<uint32_t>(rv), log);
        return false;
    }
    m_hContext = 0;
    return true;
}

bool ClsSCard::EstablishContext(XString& scope) {
    CritSecExitor cs(this);
    m_log.m_verboseLogging = true;
    LogContextExitor ctx(*this, "EstablishContext");
    const bool ok = establishContext(scope.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::ReleaseContext() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReleaseContext");
    const bool ok = releaseContext(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Readers ----

bool ClsSCard::listMultiString(bool groups, _lvStringTable& out, LogBase& log) {
    out.clearStringTable();
    m_scardError.clear();
    if (!verifyScardContext(log)) return false;
    auto listReaders = groups ? nullptr : pcscFunction<FnListReaders>("SCardListReaders", true, log);
    auto listGroups = groups ? pcscFunction<FnListReaderGroups>("SCardListReaderGroups", true, log) : nullptr;
    if (!listReaders && !listGroups) return false;
    auto release = pcscFunction<FnFreeMemory>("SCardFreeMemory", false, log);
    if (!release) return false;
    // With SCARD_AUTOALLOCATE the library writes a pointer to its own buffer.
    char* names = nullptr;
    DWORD len = kAutoAllocate;
    const LONG rv = groups ? listGroups(m_hContext, reinterpret_cast<char*>(&names), &len)
                           : listReaders(m_hContext, nullptr, reinterpret_cast<char*>(&names), &len);
    setLastScError(rv);
    if (rv != 0) {
        // The group listing reports the code alone.
        if (groups)
            pcsclib::logResultCode(static_cast<uint32_t>(rv), log);
        else
            pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    bool ok = pcsclib::splitMultiString(names, names ? len : 0, out);
    if (!ok) log.LogError("The list is not a valid multi-string.");
    const LONG freed = release(m_hContext, names);
    if (freed != 0) {
        log.LogError("Failed to SCardFreeMemory");
        pcsclib::logResultCode(static_cast<uint32_t>(freed), log);
        ok = false;
    }
    return ok;
}

bool ClsSCard::listReaders(_lvStringTable& out, LogBase& log) {
    LogContextExitor ctx(log, "listReaders");
    return listMultiString(false, out, log);
}

bool ClsSCard::listIntoTable(bool groups, ClsStringTable& out, LogBase& log) {
    _lvStringTable names;
    const bool ok = groups ? listMultiString(true, names, log) : listReaders(names, log);
    out.Clear();
    StringBuffer name;
    for (unsigned i = 0; i < names.numStrings(); ++i) {
        name.clear();
        if (!names.getStringUtf8(i, name) || !out.appendUtf8(name.getString(), log)) return false;
    }
    return ok;
}

bool ClsSCard::ListReaders(ClsStringTable& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ListReaders");
    const bool ok = listIntoTable(false, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::ListReaderGroups(ClsStringTable& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ListReaderGroups");
    const bool ok = listIntoTable(true, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Connection ----

bool ClsSCard::resetAfterFailedConnect(LogBase& log) {
    LogContextExitor ctx(log, "reconnectToCard");
    auto fn = pcscFunction<FnReconnect>("SCardReconnect", true, log);
    if (!fn) return false;
    DWORD active = 0;
    const LONG rv = fn(m_hCard, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &active);
    setLastScError(rv);
    pcsclib::logResult(static_cast<uint32_t>(rv), log);
    bool ok = rv == 0;
    if (ok) {
        setActiveProtocol(active);
        ok = checkStatus(log);
    } else {
        // The handle PC/SC left is of no use: drop it so Connect can retry.
        m_hCard = 0;
    }
    logSuccessFailure2(ok, log);
    return ok;
}

bool ClsSCard::connectToCardInReader(const char* reader, const char* shareMode, const char* preferredProtocol,
                                     LogBase& log) {
    LogContextExitor ctx(log, "connectToCardInReader");
    reader = orEmpty(reader);
    shareMode = orEmpty(shareMode);
    preferredProtocol = orEmpty(preferredProtocol);
    m_scardError.clear();
    if (m_hCard != 0) {
        log.LogError("Already connected to a card.  Must first disconnect.");
        return false;
    }
    log.LogData("reader", reader);
    log.LogData("shareMode", shareMode);
    log.LogData("preferredProtocol", preferredProtocol);
    if (!verifyScardContext(log)) return false;
    auto fn = pcscFunction<FnConnect>("SCardConnect", true, log);
    if (!fn) return false;
    SCARDHANDLE h = 0;
    DWORD active = 0;
    const LONG rv = fn(m_hContext, reader, shareModeOf(shareMode), protocolsOf(preferredProtocol), &h, &active);
    const uint32_t code = static_cast<uint32_t>(rv);
    if (rv != 0) pcsclib::logResult(code, log);
    if (code == SCARD_W_REMOVED_CARD)
        log.LogError(
            "Try disconnecting the smart card reader or USB token and then reconnect (i.e. unplug the USB reader and "
            "then plug back in).");
    if (rv != 0 && h != 0) {
        m_hCard = h;
        return resetAfterFailedConnect(log);
    }
    setLastScError(rv);
    if (code == SCARD_E_UNKNOWN_READER) {
        // Another reader's card must not receive this caller's commands:
        // the names are listed to help, and the call fails.
        StringBuffer msg;
        msg.append("There is no smartcard reader or USB token named ");
        msg.append(reader);
        msg.append(" connected to this system.");
        log.LogError(msg.getString());
        _lvStringTable names;
        LogNull quiet;
        if (listReaders(names, quiet)) {
            StringBuffer all, name;
            for (unsigned i = 0; i < names.numStrings(); ++i) {
                name.clear();
                names.getStringUtf8(i, name);
                if (i) all.append(", ");
                all.append(name);
            }
            log.LogDataSb("connectedReaders", all);
        }
        setLastScError(rv);
    }
    if (rv != 0) return false;
    m_hCard = h;
    setActiveProtocol(active);
    m_connectedReader.setFromUtf8(reader);
    return checkStatus(log);
}

bool ClsSCard::reconnect(const char* shareModeText, const char* protocolText, const char* actionText, LogBase& log) {
    LogContextExitor ctx(log, "scard_reconnect");
    m_scardError.clear();
    if (m_hCard == 0) {
        log.LogError("Not yet connected to a card.");
        return false;
    }
    log.LogData("shareMode", orEmpty(shareModeText));
    log.LogData("preferredProtocol", orEmpty(protocolText));
    log.LogData("action", orEmpty(actionText));
    if (!verifyScardContext(log)) return false;
    auto fn = pcscFunction<FnReconnect>("SCardReconnect", true, log);
    if (!fn) return false;
    StringBuffer share, protocol, action;
    for (auto pair : {std::make_pair(&share, shareModeText), std::make_pair(&protocol, protocolText),
                      std::make_pair(&action, actionText)}) {
        pair.first->append(orEmpty(pair.second));
        pair.first->toLowerCase();
        pair.first->trim2();
    }
    DWORD active = 0;
    const LONG rv = fn(m_hCard, shareModeOf(share.getString()), protocolsOf(protocol.getString()),
                       actionOf(action.getString()), &active);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        return false;
    }
    setActiveProtocol(active);
    return checkStatus(log);
}

bool ClsSCard::disconnectFromReader(const char* disposition, LogBase& log) {
    LogContextExitor ctx(log, "disconnectFromReader");
    m_scardError.clear();
    if (m_hCard == 0) {
        log.LogError("Not yet connected to a smart card reader.");
        return false;
    }
    log.LogData("disposition", orEmpty(disposition));
    if (!verifyScardContext(log)) return false;
    auto fn = pcscFunction<FnDisconnect>("SCardDisconnect", false, log);
    if (!fn) return false;
    const LONG rv = fn(m_hCard, dispositionOf(orEmpty(disposition)));
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResultCode(static_cast<uint32_t>(rv), log);
        return false;
    }
    forgetConnection();
    return true;
}

bool ClsSCard::checkStatus(LogBase& log) {
    LogContextExitor ctx(log, "checkStatus");
    m_scardError.clear();
    if (!requireCard(log)) return false;
    auto fn = pcscFunction<FnStatus>("SCardStatus", true, log);
    if (!fn) return false;
    char name[401] = {0};
    DWORD nameLen = 400;
    DWORD state = 0, protocol = 0;
    unsigned char atr[kMaxAtrSize];
    DWORD atrLen = kMaxAtrSize;
    const LONG rv = fn(m_hCard, name, &nameLen, &state, &protocol, atr, &atrLen);
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResultCode(static_cast<uint32_t>(rv), log);
        return false;
    }
    if (atrLen > kMaxAtrSize || nameLen > 400) {
        log.LogError("The reader's status reply is longer than its buffers.");
        return false;
    }
    setActiveProtocol(protocol);
    m_connectedReader.setFromUtf8N(name, static_cast<int>(strnlen(name, nameLen)));
    StringBuffer hex;
    hex.appendHexDataNoWS(atr, static_cast<unsigned>(atrLen), false);
    m_cardAtr.setFromUtf8(hex.getString());
    readerStatusText(state, m_readerStatus);
    return true;
}

bool ClsSCard::Connect(XString& reader, XString& shareMode, XString& preferredProtocol) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect");
    const bool ok = connectToCardInReader(reader.getUtf8(), shareMode.getUtf8(), preferredProtocol.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::Reconnect(XString& shareMode, XString& preferredProtocol, XString& action) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Reconnect");
    const bool ok = reconnect(shareMode.getUtf8(), preferredProtocol.getUtf8(), action.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::Disconnect(XString& disposition) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    const bool ok = disconnectFromReader(disposition.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::CheckStatus() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckStatus");
    const bool ok = checkStatus(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::BeginTransaction() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BeginTransaction");
    m_scardError.clear();
    if (!requireCard(m_log)) return false;
    auto fn = pcscFunction<FnBeginTransaction>("SCardBeginTransaction", false, m_log);
    if (!fn) return false;
    const LONG rv = fn(m_hCard);
    setLastScError(rv);
    if (rv != 0) pcsclib::logResult(static_cast<uint32_t>(rv), m_log);
    return rv == 0;
}

bool ClsSCard::EndTransaction(XString& disposition) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EndTransaction");
    m_scardError.clear();
    if (!requireCard(m_log)) return false;
    auto fn = pcscFunction<FnEndTransaction>("SCardEndTransaction", false, m_log);
    if (!fn) return false;
    const LONG rv = fn(m_hCard, dispositionOf(disposition.getUtf8()));
    setLastScError(rv);
    if (rv != 0) pcsclib::logResult(static_cast<uint32_t>(rv), m_log);
    return rv == 0;
}
