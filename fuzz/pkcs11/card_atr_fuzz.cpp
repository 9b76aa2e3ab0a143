// Hostile text as a card's ATR looked up in the built-in card table.
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    // Built on the first call and kept for the life of the process, so later inputs pay only for
    // the lookup. The lookup therefore has to leave the table unchanged for runs to be repeatable.
    static ClsJsonObject* table = [] {
        ClsJsonObject* t = ClsJsonObject::createNewCls();
        LogNull log;
        ClsPkcs11::GetCardDataJson(*t, log);
        return t;
    }();
    XString atr, name;
    atr.appendUtf8N(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    bool readOnly = false;
    ExtPtrArraySb paths;
    paths.setOwnsObjects(true);
    LogNull log;
    ClsPkcs11::CardDataLookupAtr(*table, atr, name, readOnly, paths, log);
    return 0;
}
