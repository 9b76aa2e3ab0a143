#include <string>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/ExtPtrArray.h"
#include "core/lvStringTable.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/ClsSCard.h"
#include "pkcs11/WindowsCardServices.h"
#include "pkcs11/PcscLibrary.h"
#include "platform/FileSys.h"
#include "util/ClsStringTable.h"

using namespace pcsc;

namespace {

// One record per reader, names kept alive for the calls.
class ReaderStates {
public:
    explicit ReaderStates(_lvStringTable& names) {
        m_names.reserve(names.numStrings());
        StringBuffer name;
        for (unsigned i = 0; i < names.numStrings(); ++i) {
            name.clear();
            names.getStringUtf8(i, name);
            m_names.emplace_back(name.getString());
        }
        m_states.resize(m_names.size());
        for (size_t i = 0; i < m_names.size(); ++i) {
            SCARD_READERSTATE& s = m_states[i];
            s = SCARD_READERSTATE();
            s.szReader = m_names[i].c_str();
            s.dwCurrentState = SCARD_STATE_UNAWARE;
        }
    }
    SCARD_READERSTATE* data() { return m_states.data(); }
    DWORD count() const { return static_cast<DWORD>(m_states.size()); }
    SCARD_READERSTATE& operator[](size_t i) { return m_states[i]; }
    const char* name(size_t i) const { return m_names[i].c_str(); }

private:
    std::vector<std::string> m_names;
    std::vector<SCARD_READERSTATE> m_states;
};

// Clears the in-progress flag however the call ends.
class InProgress {
public:
    InProgress(std::atomic<bool>& flag, std::atomic<SCARDCONTEXT>& waiting) : m_flag(flag), m_waiting(waiting) {}
    ~InProgress() {
        m_waiting.store(0);
        m_flag.store(false);
    }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    std::atomic<bool>& m_flag;
    std::atomic<SCARDCONTEXT>& m_waiting;
};

void writeState(ClsJsonObject& json, const char* path, DWORD state, LogBase& log) {
    StringBuffer text;
    pcsclib::readerStateText(state, text);
    json.updateString(path, text.getString(), log);
}

}  // namespace

void ClsSCard::describeCard(int index, ClsJsonObject& json, LogBase& log) {
    json.put_I(index);
    static const struct {
        const char* attribute;
        const char* path;
    } kFields[] = {
        {"VENDOR_NAME", "reader[i].vendorName"},
        {"VENDOR_IFD_SERIAL_NO", "reader[i].serialNumber"},
        {"DEVICE_SYSTEM_NAME", "reader[i].systemName"},
        {"ATR_STRING", "reader[i].card.atr"},
    };
    StringBuffer value, atr;
    for (const auto& f : kFields) {
        if (!getAttribStr(f.attribute, value, log)) continue;
        json.updateString(f.path, value.getString(), log);
        if (f.path[10] == 'c') atr.setString(value);
    }
    // Many reader drivers answer no ATR attribute: the ATR of the status
    // query made on connecting is the same card's.
    if (!atr.getSize() && !m_cardAtr.isEmpty()) {
        atr.append(m_cardAtr.getUtf8());
        json.updateString("reader[i].card.atr", atr.getString(), log);
    }
    if (!disconnectFromReader("leave", log)) {
        json.updateString("reader[i].error", "Failed to disconnect from reader.", log);
        return;
    }
    if (!atr.getSize()) return;
#ifdef _WIN32
    StringBuffer card, minidriver, csp, ksp;
    if (lookupCardInfoByAtr(atr.getString(), card, minidriver, csp, ksp, log)) {
        if (minidriver.getSize()) json.updateString("reader[i].card.windows.miniDriver", minidriver.getString(), log);
        if (csp.getSize()) json.updateString("reader[i].card.windows.cryptoProvider", csp.getString(), log);
        if (ksp.getSize()) json.updateString("reader[i].card.windows.keyStorageProvider", ksp.getString(), log);
    }
#endif
    XString atrText, name;
    atrText.appendUtf8(atr.getString());
    bool readOnly = false;
    ExtPtrArraySb paths;
    paths.setOwnsObjects(true);
    LogNull quiet;
    if (!ClsPkcs11::CardDataLookupAtr2(atrText, name, readOnly, paths, quiet)) return;
    int existing = 0;
    for (int j = 0; j < paths.getSize(); ++j) {
        const StringBuffer* path = paths.sbAt(j);
        if (!path) continue;
        json.put_J(j);
        json.updateString("reader[i].card.pkcs11_driver.possible[j]", path->getString(), log);
        if (FileSys::fileExistsUtf8(path->getString(), nullptr, nullptr)) {
            json.put_K(existing++);
            json.updateString("reader[i].card.pkcs11_driver.exists[k]", path->getString(), log);
        }
    }
}

bool ClsSCard::findCardsOf(_lvStringTable& readers, ClsJsonObject& json, bool statesOnly, LogBase& log) {
    auto fn = pcscFunction<FnGetStatusChange>("SCardGetStatusChange", true, log);
    if (!fn) return false;
    if (readers.numStrings() == 0) {
        log.LogError("There are no connected smart card readers.");
        return false;
    }
    ReaderStates states(readers);
    for (unsigned i = 0; i < states.count(); ++i) {
        json.put_I(static_cast<int>(i));
        json.updateString("reader[i].name", states.name(i), log);
    }
    const LONG rv = fn(m_hContext, 5000, states.data(), states.count());
    setLastScError(rv);
    if (rv != 0) {
        log.LogError("First call to get current states failed.");
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        logSuccessFailure2(false, log);
        return false;
    }
    for (unsigned i = 0; i < states.count(); ++i) {
        const DWORD state = states[i].dwEventState;
        json.put_I(static_cast<int>(i));
        writeState(json, "reader[i].state", state, log);
        if (statesOnly || !(state & SCARD_STATE_PRESENT) || (state & SCARD_STATE_EXCLUSIVE)) continue;
        if (state & SCARD_STATE_MUTE) log.LogInfo("Connecting to card in mute state...");
        if (!connectToCardInReader(states.name(i), "shared", "", log)) {
            json.put_I(static_cast<int>(i));
            json.updateString("reader[i].error", "Failed to connect to reader.", log);
            continue;
        }
        describeCard(static_cast<int>(i), json, log);
    }
    return true;
}

bool ClsSCard::findSmartcards(ClsJsonObject& json, bool statesOnly, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findSmartcards");
    json.clear(log);
    if (m_hContext == 0 && !establishContext("user", log)) return false;
    _lvStringTable readers;
    if (!listReaders(readers, log)) return false;
    m_statusChangeInProgress.store(true);
    InProgress done(m_statusChangeInProgress, m_waitingContext);
    m_scardError.clear();
    json.clear(log);
    return findCardsOf(readers, json, statesOnly, log);
}

bool ClsSCard::FindSmartcards(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindSmartcards");
    const bool ok = findSmartcards(json, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSCard::GetStatusChange(int timeoutMs, ClsStringTable& readerTable, ClsJsonObject& json, ProgressEvent*) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStatusChange");
    LogBase& log = m_log;
    log.LogDataLong("timeoutMs", timeoutMs);
    if (timeoutMs < 0) timeoutMs = 30000;
    m_statusChangeInProgress.store(true);
    InProgress done(m_statusChangeInProgress, m_waitingContext);
    m_scardError.clear();
    json.clear(log);
    if (!verifyScardContext(log)) return false;
    auto fn = pcscFunction<FnGetStatusChange>("SCardGetStatusChange", true, log);
    if (!fn) return false;
    const DWORD timeout = timeoutMs == 0 ? kInfinite : static_cast<DWORD>(timeoutMs);
    _lvStringTable names;
    {
        XString name;
        for (int i = 0; i < readerTable.get_Count(); ++i) {
            name.clear();
            if (!readerTable.StringAt(i, name) || !names.appendToTable(true, name.getUtf8Sb())) return false;
        }
    }
    if (names.numStrings() == 0) {
        log.LogError("Input string table of reader names is empty.");
        logSuccessFailure(false);
        return false;
    }
    ReaderStates states(names);
    m_waitingContext.store(m_hContext);
    LONG rv = fn(m_hContext, timeout < 2000 ? timeout : 2000, states.data(), states.count());
    setLastScError(rv);
    if (rv != 0) {
        log.LogError("First call to get current states failed.");
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        logSuccessFailure(false);
        return false;
    }
    for (DWORD i = 0; i < states.count(); ++i) states[i].dwCurrentState = states[i].dwEventState;
    rv = fn(m_hContext, timeout, states.data(), states.count());
    setLastScError(rv);
    if (rv != 0) {
        pcsclib::logResult(static_cast<uint32_t>(rv), log);
        logSuccessFailure(false);
        return false;
    }
    int changed = 0;
    for (DWORD i = 0; i < states.count(); ++i)
        if (states[i].dwEventState & SCARD_STATE_CHANGED) ++changed;
    json.updateInt("numChanged", changed, log);
    for (DWORD i = 0; i < states.count(); ++i) {
        const SCARD_READERSTATE& s = states[i];
        log.LogDataLong("index", static_cast<int32_t>(i));
        log.LogData("reader", s.szReader);
        log.LogHex("state", static_cast<uint32_t>(s.dwEventState));
        json.put_I(static_cast<int>(i));
        json.updateString("reader[i].name", s.szReader, log);
        json.updateBool("reader[i].changed", (s.dwEventState & SCARD_STATE_CHANGED) != 0, log);
        writeState(json, "reader[i].state", s.dwEventState, log);
        if (s.cbAtr != 0) {
            StringBuffer atr;
            pcsclib::readerStateAtr(s, atr);
            json.updateString("reader[i].atr", atr.getString(), log);
        }
    }
    logSuccessFailure(true);
    return true;
}

bool ClsSCard::GetStatusChangeCancel() {
    if (!m_statusChangeInProgress.load()) return false;
    const SCARDCONTEXT context = m_waitingContext.load();
    if (context == 0 || !pcsclib::isOpen()) return false;
    auto fn = reinterpret_cast<FnCancel>(pcsclib::findFunction("SCardCancel", false));
    if (!fn) return false;
    return fn(context) == 0;
}

#ifdef _WIN32
bool ClsSCard::lookupCardInfoByAtr(const char* atrHex, StringBuffer& cardName, StringBuffer& minidriver,
                                   StringBuffer& cryptoProvider, StringBuffer& keyStorageProvider, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "lookupCardInfoByAtr");
    cardName.clear();
    minidriver.clear();
    cryptoProvider.clear();
    keyStorageProvider.clear();
    const WindowsCardServices* services = WindowsCardServices::get(log);
    return services &&
           services->lookupCardInfoByAtr(atrHex, cardName, minidriver, cryptoProvider, keyStorageProvider, log);
}
#endif
