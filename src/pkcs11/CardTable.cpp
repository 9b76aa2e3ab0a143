// The built-in card and driver table: which PKCS#11 module serves a card,
// found by the card's ATR.
#include <cstring>

#include "compress/LumvekDeflate.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "pkcs11/CardTableData.h"
#include "pkcs11/ClsPkcs11.h"
#include "text/ContentCoding.h"

namespace {

// Families of cards whose ATRs vary in a few bytes: each is looked up as
// the one row that stands for it.
struct AtrRule {
    const char* prefix;
    const char* contains;  // null: the prefix alone decides
    const char* replacement;
};
const AtrRule kAtrRules[] = {
    {"3B9F958131FE9F0066465305", "71DF0000460000", "3B9F958131FE9F006646530540081871DF000046000015"},
    {"3BFF1800008131FE", "434E531031", "3BFF1800008131FE45006B05052000012101434E5310318079"},
    {"3BDD96FF8131FE4580595F5374645F496E697481", nullptr, "3BDD96FF8131FE4580595F5374645F496E6974810000"},
    {"3B9F9681B1FE451F070064051EB20031B0739621DB", nullptr, "3B9F9681B1FE451F070064051EB20031B0739621DB00000000"},
    {"3BBB1800C01031FE4580670412B00303000081", nullptr, "3BBB1800C01031FE4580670412B003030000810000"},
};

// The module variant of this build's word size in a driver's per-word-size
// object.
#ifdef _WIN32
const char* const kSystemName = "windows";
#else
const char* const kSystemName = "linux";
#endif
#if defined(__x86_64__) || defined(_WIN64) || (defined(__LP64__) && !defined(__i386__))
const char* const kWordSizeMember = "x64";
#else
const char* const kWordSizeMember = "x86";
#endif

bool appendPath(const StringBuffer& path, ExtPtrArraySb& paths, LogBase& log) {
    if (!path.getSize()) return false;
    log.LogDataSb("path", path);
    return paths.appendString(path.getString());
}

// Appends every non-empty string of the array at path; true when the list
// is not empty afterwards.
bool appendPathArray(ClsJsonObject& driver, const char* path, ExtPtrArraySb& paths, LogBase& log) {
    XString p;
    p.appendUtf8(path);
    ClsJsonArray* arr = driver.ArrayOf(p);
    if (!arr) return false;
    _clsOwner own;
    own.m_p = arr;
    StringBuffer item;
    for (int i = 0; i < arr->get_Size(); ++i) {
        item.clear();
        if (arr->sbAt(i, item) && item.getSize()) appendPath(item, paths, log);
    }
    return paths.getSize() > 0;
}

int typeAt(ClsJsonObject& json, const char* path) {
    XString p;
    p.appendUtf8(path);
    return json.JsonTypeOf(p);
}

}  // namespace

void ClsPkcs11::normalizeAtr(StringBuffer& atr) {
    atr.toUpperCase();
    atr.trim2();
    for (const AtrRule& r : kAtrRules) {
        if (atr.beginsWith(r.prefix) && (!r.contains || atr.containsSubstring(r.contains))) {
            atr.setString(r.replacement);
            return;
        }
    }
}

bool ClsPkcs11::GetCardDataJson(ClsJsonObject& json, LogBase& log) {
    StringBuffer b64;
    for (unsigned i = 0; i < kCardTablePieceCount; ++i) b64.append(kCardTablePieces[i]);
    DataBuffer packed, text;
    if (!ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), packed)) return false;
    if (!LumvekDeflate::inflateDbPM(false, packed, text, false, nullptr, log)) return false;
    return json.loadJson(text, log);
}

bool ClsPkcs11::getPkcs11DriverPaths(ClsJsonObject& driver, const char* system, ExtPtrArraySb& paths, LogBase& log) {
    LogContextExitor ctx(log, "getPkcs11DriverPaths");
    StringBuffer path, value;
    path.append("file.");
    path.append(system);
    switch (typeAt(driver, path.getString())) {
        case JSON_TYPE_STRING:
            return driver.sbOfPathUtf8(path.getString(), value, log) && appendPath(value, paths, log);
        case JSON_TYPE_ARRAY: return appendPathArray(driver, path.getString(), paths, log);
        case JSON_TYPE_OBJECT: {
            path.appendChar('.');
            path.append(kWordSizeMember);
            const int type = typeAt(driver, path.getString());
            if (type == JSON_TYPE_ARRAY) return appendPathArray(driver, path.getString(), paths, log);
            if (type != JSON_TYPE_STRING) return false;
            if (driver.sbOfPathUtf8(path.getString(), value, log) && appendPath(value, paths, log)) return true;
            log.LogError("Failed to get Windows driver path.");
            return false;
        }
        default: return false;
    }
}

bool ClsPkcs11::CardDataLookupAtr(ClsJsonObject& table, XString& atr, XString& name, bool& readOnly,
                                  ExtPtrArraySb& paths, LogBase& log) {
    LogContextExitor ctx(log, "cardDataLookupAtr");
    name.clear();
    readOnly = false;
    paths.removeAllSbs();
    paths.setOwnsObjects(true);
    StringBuffer key;
    key.append(atr.getUtf8());
    normalizeAtr(key);
    XString cardsPath, atrPath, pattern;
    cardsPath.appendUtf8("cards");
    atrPath.appendUtf8("atr");
    pattern.appendUtf8(key.getString());
    ClsJsonObject* card = table.FindRecord(cardsPath, atrPath, pattern, false);
    if (!card) return false;
    _clsOwner ownCard;
    ownCard.m_p = card;
    StringBuffer driverId;
    if (!card->sbOfPathUtf8("driver", driverId, log)) {
        log.LogError("Did not find driver member.");
        return false;
    }
    XString driversPath, idPath, idPattern;
    driversPath.appendUtf8("drivers");
    idPath.appendUtf8("id");
    idPattern.appendUtf8(driverId.getString());
    ClsJsonObject* driver = table.FindRecord(driversPath, idPath, idPattern, false);
    if (!driver) {
        log.LogError("Did not find driver record.");
        return false;
    }
    _clsOwner ownDriver;
    ownDriver.m_p = driver;
    if (!getPkcs11DriverPaths(*driver, kSystemName, paths, log)) {
        log.LogError("Failed to find driver paths.");
        return false;
    }
    StringBuffer cardName;
    const bool ok = card->sbOfPathUtf8("name", cardName, log) && name.appendUtf8(cardName.getString());
    LogNull quiet;
    readOnly = card->boolOf("readOnly", quiet);
    return ok;
}

bool ClsPkcs11::CardDataLookupAtr2(XString& atr, XString& name, bool& readOnly, ExtPtrArraySb& paths, LogBase& log) {
    LogContextExitor ctx(log, "atrToPkcs11Info");
    ClsJsonObject* table = ClsJsonObject::createNewCls();
    if (!table) return false;
    _clsOwner own;
    own.m_p = table;
    return GetCardDataJson(*table, log) && CardDataLookupAtr(*table, atr, name, readOnly, paths, log);
}
