// The smart-card component: a PC/SC resource-manager context, one card
// connection, APDUs, control codes and reader attributes, and JSON
// reports of all readers (an inventory with the card table's modules, and
// a wait for a reader's state to change).
//
// ClsSCard.cpp: context, readers and the connection;
// ClsSCardCommands.cpp: APDUs, control codes and attributes;
// ClsSCardDiscover.cpp: the inventory and the state wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pkcs11/PcscLibrary.h"
#include "pkcs11/PcscTypes.h"

class ClsBinData;
class ClsJsonObject;
class ClsStringTable;
class ProgressEvent;
class _lvStringTable;

// One reader's card as the inventory reports it.
class _lvSCardData {
public:
    virtual ~_lvSCardData() = default;
    void copyScardDataFrom(const _lvSCardData& other);

    StringBuffer m_vendorName;
    StringBuffer m_serialNumber;
    StringBuffer m_systemName;
    StringBuffer m_cardAtr;  // upper-case hexadecimal
};

class ClsSCard : public ClsBase {
public:
    static ClsSCard* createNewCls();
    // Leaves the card as it is and releases the context.
    ~ClsSCard() override;

    // ---- Properties ----
    void get_ActiveProtocol(XString& out);
    void get_CardAtr(XString& out);
    void get_ConnectedReader(XString& out);
    void get_Context(XString& out);
    void get_PcscLibPath(XString& out);
    void put_PcscLibPath(XString& path);
    void get_ReaderStatus(XString& out);
    void get_ScardError(XString& out);

    // ---- Context, readers and the connection (ClsSCard.cpp) ----
    bool EstablishContext(XString& scope);
    bool ReleaseContext();
    bool ListReaders(ClsStringTable& out);
    bool ListReaderGroups(ClsStringTable& out);
    bool Connect(XString& reader, XString& shareMode, XString& preferredProtocol);
    bool Reconnect(XString& shareMode, XString& preferredProtocol, XString& action);
    bool Disconnect(XString& disposition);
    bool CheckStatus();
    bool BeginTransaction();
    bool EndTransaction(XString& disposition);

    // ---- Card commands (ClsSCardCommands.cpp) ----
    bool Transmit(XString& protocol, ClsBinData& apdu, ClsBinData& response, int maxRecvLen);
    bool TransmitHex(XString& protocol, XString& apduHex, ClsBinData& response, int maxRecvLen);
    bool SendControl(uint32_t controlCode, ClsBinData& send, ClsBinData& reply);
    bool SendControlHex(uint32_t controlCode, XString& sendHex, ClsBinData& reply);
    bool GetAttrib(XString& name, ClsBinData& out);
    bool GetAttribStr(XString& name, XString& out);
    // All bits set on failure; LastMethodSuccess tells the two apart.
    uint32_t GetAttribUint(XString& name);

    // ---- Inventory and state wait (ClsSCardDiscover.cpp) ----
    bool FindSmartcards(ClsJsonObject& json);
    bool GetStatusChange(int timeoutMs, ClsStringTable& readers, ClsJsonObject& json, ProgressEvent* progress);
    // Takes no lock: ends a wait running on another thread.
    bool GetStatusChangeCancel();

    // ---- For the certificate loader ----
    bool establishContext(const char* scope, LogBase& log);
    bool releaseContext(LogBase& log);
    bool findSmartcards(ClsJsonObject& json, bool statesOnly, LogBase& log);
    bool listReaders(_lvStringTable& out, LogBase& log);
    bool connectToCardInReader(const char* reader, const char* shareMode, const char* preferredProtocol, LogBase& log);
    bool disconnectFromReader(const char* disposition, LogBase& log);
    bool checkStatus(LogBase& log);
    bool getScardAttribute(const char* name, DataBuffer& out, LogBase& log);
    // Hexadecimal for the ATR and serial-number attributes, text otherwise.
    bool getAttribStr(const char* name, StringBuffer& out, LogBase& log);

#ifdef _WIN32
    // The system's card database for an ATR: the four outputs are cleared,
    // then set from what it names. False when it cannot be read.
    bool lookupCardInfoByAtr(const char* atrHex, StringBuffer& cardName, StringBuffer& minidriver,
                             StringBuffer& cryptoProvider, StringBuffer& keyStorageProvider, LogBase& log);
#endif
    // The PC/SC handles, for a card's minidriver; 0 when not held.
    pcsc::SCARDCONTEXT contextHandle() const { return m_hContext; }
    pcsc::SCARDHANDLE cardHandle() const { return m_hCard; }

    // Attribute identifier of the first keyword the name contains (case
    // ignored); 0 when none.
    static pcsc::DWORD attributeId(const char* name);

private:
    ClsSCard();

    bool verifyScardContext(LogBase& log);
    static bool noFunc(const char* name, LogBase& log);
    // The function, or noFunc's report and null.
    template <class Fn>
    static Fn pcscFunction(const char* name, bool alsoA, LogBase& log) {
        void* p = pcsclib::findFunction(name, alsoA);
        if (!p) noFunc(name, log);
        return reinterpret_cast<Fn>(p);
    }
    void setLastScError(pcsc::LONG rv);
    bool requireCard(LogBase& log);
    bool reconnect(const char* shareMode, const char* preferredProtocol, const char* action, LogBase& log);
    bool resetAfterFailedConnect(LogBase& log);
    bool transmit(const char* protocol, const DataBuffer& apdu, DataBuffer& response, int maxRecvLen, LogBase& log);
    bool sendControl(uint32_t controlCode, const DataBuffer& send, DataBuffer& reply, LogBase& log);
    bool listMultiString(bool groups, _lvStringTable& out, LogBase& log);
    bool listIntoTable(bool groups, ClsStringTable& out, LogBase& log);
    void forgetConnection();
    void setActiveProtocol(pcsc::DWORD protocol);
    bool findCardsOf(_lvStringTable& readers, ClsJsonObject& json, bool statesOnly, LogBase& log);
    void describeCard(int index, ClsJsonObject& json, LogBase& log);

    XString m_context;
    pcsc::SCARDCONTEXT m_hContext = 0;
    pcsc::SCARDHANDLE m_hCard = 0;
    XString m_activeProtocol;
    XString m_connectedReader;
    XString m_readerStatus;
    XString m_cardAtr;
    XString m_scardError;
    XString m_pcscLibPath;
    std::atomic<bool> m_statusChangeInProgress{false};
    // The context GetStatusChangeCancel may cancel; 0 outside a wait.
    std::atomic<pcsc::SCARDCONTEXT> m_waitingContext{0};
};
