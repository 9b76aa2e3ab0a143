// The certificate component's road to a card through its minidriver
// (LoadFromSmartcard of the Windows build), registered when the library
// loads.
#include "core/LogBase.h"
#include "core/XString.h"
#include "windows/smartcard/ClsScMinidriver.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/SmartcardServices.h"

namespace {

class MinidriverCertLoader : public SmartcardMinidriver {
public:
    bool loadCert(ClsCert& cert, const char* reader, const char* part, const char* value, XString& atr,
                  LogBase& log) override {
        LogContextExitor ctx(log, "findLoadCertViaMinidriver");
        ClsScMinidriver* md = ClsScMinidriver::createNewCls();
        if (!md) return false;
        // The certificate component's options (CardLoginEveryTime) hold for the card too.
        XString options;
        options.appendUtf8(log.m_uncommonOptions.getString());
        md->put_UncommonOptions(options);
        bool ok = false;
        {
            CritSecExitor cs(md);
            ok = md->acquireContext(reader, log);
            if (ok) ok = part ? md->findCert(part, value, cert, log) : md->getCert(-1, "", cert, log);
            if (ok) {
                md->get_Atr(atr);
                log.LogData("chosenReaderName", reader);
                if (Certificate* c = cert.getCertificateDoNotDelete()) {
                    XString dn, serial;
                    c->getSubjectDN(dn, log);
                    c->getSerialNumber(serial, log);
                    log.LogDataX("loadedCertSubjectDN", dn);
                    log.LogDataX("loadedCertSerial", serial);
                }
            } else {
                md->deleteContext(true, true, log);
            }
        }
        // The loaded certificate's key link keeps the card component.
        md->deleteSelf();
        return ok;
    }
};

MinidriverCertLoader g_loader;

struct Registration {
    Registration() { SmartcardMinidriver::registerService(&g_loader); }
    ~Registration() { SmartcardMinidriver::registerService(nullptr); }
} g_registration;

}  // namespace
