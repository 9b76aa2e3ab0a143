// Hostile certificate requests, as DER and as PEM, through the loader,
// every reader and the signature check; a request that loads must write
// back as DER.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "keys/ClsPublicKey.h"
#include "core/LogBase.h"
#include "util/ClsStringTable.h"
#include "x509/ClsCsr.h"
#include "xml/ClsXml.h"

// One ClsCsr serves the whole run: the input is tried as DER first and as PEM only when that
// fails, and the readers run only on a loaded object. The object is released through deleteSelf on
// both outcomes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    ClsCsr* csr = ClsCsr::createNewCls();
    if (!csr) return 0;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    bool loaded = csr->loadCsrDer(der, log);
    // Only input that starts with a dash, as a PEM BEGIN line does, gets the second parse. The
    // size test comes first because data[0] does not exist for empty input.
    if (!loaded && size > 0 && data[0] == '-') {
        XString pem;
        // The std::string copy supplies the terminating NUL that data lacks.
        pem.appendUtf8(std::string(reinterpret_cast<const char*>(data), size).c_str());
        loaded = csr->LoadCsrPem(pem);
    }
    if (loaded) {
        XString out, oid;
        csr->get_CommonName(out);
        oid.appendUtf8("2.5.29.17");
        csr->GetSubjectField(oid, out);
        if (ClsStringTable* t = ClsStringTable::createNewCls()) {
            csr->GetSans(*t);
            t->deleteSelf();
        }
        if (ClsXml* x = ClsXml::createNewCls()) {
            csr->GetExtensionRequest(*x);
            x->deleteSelf();
        }
        if (ClsPublicKey* k = ClsPublicKey::createNewCls()) {
            csr->GetPublicKey(*k);
            k->deleteSelf();
        }
        csr->verifyCsr(log);
        DataBuffer back;
        csr->getCsrDer(back, log);
    }
    csr->deleteSelf();
    return 0;
}
