#include "pkcs11/SmartcardCertHook.h"

#include <memory>
#include <mutex>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/ClsSCard.h"
#include "x509/SmartcardServices.h"

namespace {

struct ClsDelete {
    void operator()(ClsBase* c) const {
        if (c) c->deleteSelf();
    }
};
template <class T>
using ClsPtr = std::unique_ptr<T, ClsDelete>;

std::mutex g_secondTableLock;
StringBuffer g_secondTable;  // JSON text; empty when none

// One token component; the certificate component takes its own reference
// when it keeps the session.
class Token : public SmartcardToken {
public:
    explicit Token(ClsPkcs11* p11) : m_p11(p11) {}

    bool loadModule(const char* path, LogBase& log) override {
        XString p;
        p.appendUtf8(path);
        m_p11->put_SharedLibPath(p);
        return m_p11->loadPkcs11Dll_2(log) && m_p11->pkcs11_initialize(log);
    }
    bool slotsWithToken(std::vector<unsigned long>& slots, LogBase& log) override {
        CritSecExitor cs(m_p11.get());
        p11::CK_SLOT_ID ids[100];
        uint32_t count = 100;
        if (!m_p11->getSlotIdsWithTokenPresent(ids, count, log)) return false;
        slots.assign(ids, ids + count);
        return true;
    }
    bool openSession(unsigned long slot, LogBase& log) override {
        CritSecExitor cs(m_p11.get());
        return m_p11->C_OpenSession(slot, false, true, log);
    }
    Certificate* findCert(const char* part, const char* value, LogBase& log) override {
        CritSecExitor cs(m_p11.get());
        Certificate* c = m_p11->findPkcs11Cert(part, value, log);
        if (c) c->incRefCount();
        return c;
    }
    bool relinkCert(Certificate& cert, LogBase& log) override {
        CritSecExitor cs(m_p11.get());
        return m_p11->linkCertToPkcs11Session(cert, log);
    }
    void setCardAtr(XString& atr) override { m_p11->setCardAtr(atr); }
    TokenKeySession& keySession() override { return *m_p11; }

private:
    ClsPtr<ClsPkcs11> m_p11;
};

class Services : public SmartcardServices {
public:
    bool findSmartcards(ClsJsonObject& report, LogBase& log) override {
        ClsPtr<ClsSCard> card(ClsSCard::createNewCls());
        return card && card->findSmartcards(report, false, log);
    }
    bool readCardAtr(const char* reader, XString& atr, LogBase& log) override {
        ClsPtr<ClsSCard> card(ClsSCard::createNewCls());
        if (!card || !card->establishContext("user", log) ||
            !card->connectToCardInReader(reader, "shared", "no_preference", log))
            return false;
        card->get_CardAtr(atr);
        card->disconnectFromReader("leave", log);
        card->releaseContext(log);
        return !atr.isEmpty();
    }
    bool loadCardTable(ClsJsonObject& table, LogBase& log) override { return ClsPkcs11::GetCardDataJson(table, log); }
    bool lookupAtr(ClsJsonObject& table, XString& atr, XString& name, bool& readOnly, ExtPtrArraySb& paths,
                   LogBase& log) override {
        if (ClsPkcs11::CardDataLookupAtr(table, atr, name, readOnly, paths, log)) return true;
        DataBuffer second;
        {
            std::lock_guard<std::mutex> lock(g_secondTableLock);
            second.append(g_secondTable);
        }
        if (!second.getSize()) return false;
        ClsPtr<ClsJsonObject> extra(ClsJsonObject::createNewCls());
        return extra && extra->loadJson(second, log) &&
               ClsPkcs11::CardDataLookupAtr(*extra, atr, name, readOnly, paths, log);
    }
    std::unique_ptr<SmartcardToken> newToken() override {
        ClsPkcs11* p11 = ClsPkcs11::createNewCls();
        if (!p11) return nullptr;
        std::unique_ptr<SmartcardToken> token(new (std::nothrow) Token(p11));
        if (!token) p11->deleteSelf();
        return token;
    }
};

struct Registration {
    Registration() { SmartcardServices::registerServices(&m_services); }
    ~Registration() { SmartcardServices::registerServices(nullptr); }
    Services m_services;
};

const Registration g_registration;

}  // namespace

namespace smartcardcert {

bool setSecondCardTable(const StringBuffer& json) {
    std::lock_guard<std::mutex> lock(g_secondTableLock);
    g_secondTable.clear();
    return g_secondTable.append(json);
}

}  // namespace smartcardcert
