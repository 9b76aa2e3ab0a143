#include "windows/smartcard/SmartcardCalais.h"

#include "core/LogBase.h"
#include "windows/smartcard/KnownCards.h"

namespace {

constexpr const char* kCardsPath = "SOFTWARE/Microsoft/Cryptography/Calais/SmartCards";

// A value as text: binary values in hex, strings as they are. False when
// the value is missing.
bool readValue(HKEY key, const char* name, StringBuffer& out) {
    out.clear();
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
        size > _lvRegistry::kMaxValueSize)
        return false;
    DataBuffer bytes;
    if (!bytes.ensureBuffer(size + 1)) return false;
    if (RegQueryValueExA(key, name, nullptr, &type, bytes.getData2(), &size) != ERROR_SUCCESS) return false;
    bytes.setDataSize_CAUTION(size);
    if (type == REG_BINARY) {
        out.appendHexDataNoWS(bytes.getData2(), bytes.getSize(), false);
    } else {
        while (bytes.getSize() && bytes.lastByte() == 0) bytes.shorten(1);
        out.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    }
    return true;
}

// Hex text without blanks and line ends, decoded.
void hexBytes(StringBuffer& text, DataBuffer& out) {
    text.removeCharOccurances(' ');
    text.removeCharOccurances('\r');
    text.removeCharOccurances('\n');
    text.trim2();
    out.clear();
    out.appendEncoded(text.getString(), "hex");
}

}  // namespace

void SmartcardCalais::clear() {
    m_cardName.clear();
    m_minidriver.clear();
    m_cryptoProvider.clear();
    m_keyStorageProvider.clear();
    m_found = false;
}

bool SmartcardCalais::calaisRegLookup(const char* atrHex, LogBase& log) {
    LogContextExitor ctx(log, "calaisRegLookup");
    clear();
    m_atrToFind.setString(atrHex ? atrHex : "");
    m_atrToFind.trim2();
    m_atrToFind.toLowerCase();
    m_atrBytes.clear();
    m_atrBytes.appendEncoded(m_atrToFind.getString(), "hex");
    log.LogDataSb("atrToFind", m_atrToFind);
    m_cards = _lvRegistry::openLocalMachinePath(kCardsPath, true, nullptr, false);
    if (!m_cards) {
        log.LogError("Failed to open SOFTWARE/Microsoft/Cryptography/Calais/SmartCards");
        return false;
    }
    log.LogInfo("Opened SOFTWARE/Microsoft/Cryptography/Calais/SmartCards");
    _lvRegistry::enumSubKeys(m_cards, *this, &log);
    _lvRegistry::closeKey(m_cards);
    m_cards = nullptr;
    if (m_found && m_cardName.equals("Bit4id Digital-DNA 0")) {
        log.LogInfo("Found Bit4id Digital-DNA 0 in SOFTWARE/Microsoft/Cryptography/Calais/SmartCards!");
        m_minidriver.setString("bit4ukcsp.dll");
        m_cryptoProvider.setString("Bit4id UKC Service Provider");
        m_keyStorageProvider.setString("Bit4id UKC Service Provider");
    } else if (m_found) {
        log.LogInfo("Found ATR in SOFTWARE/Microsoft/Cryptography/Calais/SmartCards!");
    } else {
        m_cardName.setString("Identity Device (NIST SP 800-73 [PIV])");
        m_minidriver.setString("msclmd.dll");
        m_cryptoProvider.setString("Microsoft Base Smart Card Crypto Provider");
        m_keyStorageProvider.setString(knowncards::kSmartCardKsp);
        log.LogInfo("Assuming PIV device!");
    }
    return true;
}

void SmartcardCalais::onSubKey(const char* name, bool& stop, LogBase& log) {
    stop = false;
    HKEY sub = nullptr;
    if (_lvRegistry::regOpenKeyEx(m_cards, name, 0, _lvRegistry::kRead, sub) != ERROR_SUCCESS) {
        log.LogError("Failed to open SmartCards subkey");
        log.LogData("subKey", name);
        stop = true;
        return;
    }
    StringBuffer atrText, maskText;
    if (readValue(sub, "ATR", atrText)) {
        readValue(sub, "ATRMask", maskText);
        DataBuffer atr, mask;
        hexBytes(atrText, atr);
        hexBytes(maskText, mask);
        if (knowncards::atrMatchesMask(atr, mask, m_atrBytes)) {
            stop = true;
            m_found = true;
            m_cardName.setString(name);
            readValue(sub, "80000001", m_minidriver);
            readValue(sub, "Crypto Provider", m_cryptoProvider);
            readValue(sub, "Smart Card Key Storage Provider", m_keyStorageProvider);
            m_minidriver.trim2();
            if (m_minidriver.getSize() == 0 && m_cardName.equals("ePass2003")) m_minidriver.setString("eps2003csp11");
            log.LogDataSb("dllFilename", m_minidriver);
            if (m_minidriver.getSize() == 0)
                log.LogInfo("The missing 80000001 entry indicates this card may not have a Minidriver interface...");
            log.LogDataSb("cryptoProvider", m_cryptoProvider);
            log.LogDataSb("smartCardKeyStorageProvider", m_keyStorageProvider);
        }
    }
    _lvRegistry::closeKey(sub);
}
