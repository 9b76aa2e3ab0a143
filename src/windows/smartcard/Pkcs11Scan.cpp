// The Windows forms of two smart-card look-ups the token folder asks for:
// the card database (through SmartcardCalais) and the scan of the system
// directory for the token modules of known vendors and of installed
// providers. Registered when the library loads.
#include <map>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/WindowsCardServices.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/LegacyProviders.h"
#include "windows/smartcard/SmartcardCalais.h"

namespace {

// The file name is joined to the system directory; the description is only text for the log and
// the JSON.
struct Row {
    const char* dll;
    const char* descrip;
};

// Tried from top to bottom, and some file names occur twice. The first row that loads supplies the
// description: ngp11v211.dll is reported as "ePass 2000_FT11", and its "ePass 3000" row is then
// skipped.
const Row kKnownModules[] = {
    {"pkcs11.dll", "various"},
    {"cryptoki.dll", "various"},
    {"opensc-pkcs11.dll", "OpenSC"},
    {"smaoscki.dll", "Cryptware SmartOS CK"},
    {"bit4opki.dll", "Bit4ID"},
    {"bit4ipki.dll", "Bit4ID"},
    {"acospkcs11.dll", "ACS ACOS5 smartcards"},
    {"etpkcs11.dll", "Aladdin eToken PRO, eToken R2"},
    {"sadaptor.dll", " Algorithmic Research MiniKey"},
    {"aloaha_pkcs11.dll", "Aloaha Smart Card Connector"},
    {"psepkcs11.dll", "A-Sign"},
    {"asignp11.dll", "A-Trust a-sign"},
    {"cryst32.dll", "Chrysalis"},
    {"cryst201.dll", "LUNA"},
    {"dspkcs.dll", "Dallas Semiconductors iButton"},
    {"sadaptor.dll", "Eutron Crypto Identity"},
    {"ShuttleCsp11_3003.dll", "ePass 3003"},
    {"EP1PK111.dll", "ePass 1000"},
    {"ep2pk11.dll", "ePass 2000"},
    {"ngp11v211.dll", "ePass 2000_FT11"},
    {"ngp11v211.dll", "ePass 3000"},
    {"gclib.dll", "Gemplus"},
    {"pk2priv.dll", "Gemplus"},
    {"w32pk2ig.dll", "GemPlus/GemSoft GemPlus/GemSoft Smartcard"},
    {"gclib.dll", "GemSafe (old)"},
    {"pk2priv.dll", "GemSafe"},
    {"CccSigIT.dll", "IBM Digital Signature for the Internet (DSI) for MFC cards"},
    {"csspkcs11.dll", "IBM Embededded Security Subsystem"},
    {"ibmpkcss.dll", "IBM Netfinity PSG Chip1"},
    {"w32pk2ig.dll", "IBM SecureWay Smartcard"},
    {"id2cbox.dll", "IBM SecureWay Smartcard ID2"},
    {"softokn3.dll", "Mozilla/Netscape Mozilla or Netscape crypto module"},
    {"cknfast.dll", "nShield"},
    {"nxpkcs11.dll", "Nexus"},
    {"micardoPKCS11.dll", "Orga Micardo"},
    {"Cryptoki22.dll", "Rainbow CryptoSwift Accelerator, Ikey 1000"},
    {"iveacryptoki.dll", "CryptoSwift HSM"},
    {"k1pk112.dll", "iKey 1000/1032"},
    {"dkck201.dll", "iKey 2000 series and for DataKey cards"},
    {"dkck232.dll", "iKey 2000/2032"},
    {"p11card.dll", "Safelayer HSM"},
    {"acpkcs.dll", "Schlumberger Cryptoflex"},
    {"slbck.dll", "Schlumberger Technology"},
    {"SetTokI.dll", "SeTec SeTokI"},
    {"siecap11.dll", "Siemens HiPath SIcurity Card"},
    {"eTpkcs11.dll", "Siemens Card OS"},
    {"smartp11.dll", "SmartTrust"},
    {"SpyPK11.dll", "Spyrus"},
    {"pkcs201n.dll", "Utimaco Cryptoki for SafeGuard"},
    {"acpkcs.dll", "ActivCard"},
    {"dkck201.dll", "Datakey"},
    {"pkcs201n.dll", "Entrust Datakey"},
    {"dkck201.dll", "Datakey CIP"},
    {"dkck232.dll", "Datakey/iKey"},
    {"fort32.dll", "201 Fortezza Module"},
    {"AuCryptoki2-0.dll", "Oberthur AuthentIC"},
    {"3gp11csp.dll", "SCW PKCS 3GI 3-G International"},
    {"FortanixKmsPkcs11.dll", "SmartKey"},
    {"cardos11.dll", "ATOS CardOS API"},
    {"cmP11.dll", "Charismathics Smart Security Interface"},
    {"P11TCOS3NetKey.dll", "T-Systems NetKey 3.0"},
    {"idprimepkcs11.dll", "ID Go 800"},
    {"graphitep11.dll", "CryptoTech"},
    {"utPKCS11.dll", "Technotrade uaToken"},
};

const Row kClosingModules[] = {
    {"aetpkss1.dll", "AET Cryptographic Token Interface"},
    {"aetpksse.dll", "Entrust Cryptoki Wrapper"},
    {"asepkcs.dll", "Athena Smartcard System ASE Card"},
    {"acpkcs211.dll", "ActivClient"},
};

struct ProviderRow {
    const char* provider;
    Row row;
};

// A provider may have several rows, and each is tried; the Gemplus name leads to two different
// modules.
const ProviderRow kCspModules[] = {
    {"Athena ASECard Crypto CSP", {"asepkcs.dll", "Athena Smartcard System ASE Card"}},
    {"ActivClient Cryptographic Service Provider", {"acpkcs211.dll", "ActivClient"}},
    {"Gemplus GemSAFE Card CSP v1.0", {"gtop11dotnet.dll", "Gemalto .NET Card"}},
    {"Gemplus GemSAFE Card CSP v1.0", {"gtop11dotnet64.dll", "Gemalto .NET Card"}},
};

// A path whose attributes cannot be read, for whatever reason, counts as absent, and so does a
// directory of that name.
bool fileExists(const char* path) {
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Carries the list of reported modules and the next JSON index from one pass to the next, so one
// object has to serve the whole scan. It keeps references to the JSON object and the directory,
// which must outlive it.
class Scan {
public:
    Scan(ClsJsonObject& json, const StringBuffer& sysDir) : m_json(json), m_sysDir(sysDir) {}

    // One candidate module; true when it loaded and initialised.
    bool checkDll(const char* provider, const Row& row, LogBase& log) {
        // Tested before the log context opens, so a repeated module leaves no trace in the log.
        // False therefore also means "already reported", not just "unusable".
        if (m_reported.count(row.dll)) return false;
        LogContextExitor ctx(log, "checkDll");
        StringBuffer path(m_sysDir);
        path.append("\\");
        path.append(row.dll);
        if (!fileExists(path.getString())) {
            // A missing file is worth a line only when an installed provider pointed to it; the
            // plain tables would fill the log with absent names.
            if (provider) log.LogDataSb("dllNotExist", path);
            return false;
        }
        if (provider) log.LogData("csp", provider);
        log.LogData("descrip", row.descrip);
        log.LogData("dllName", row.dll);
        ClsPkcs11* p11 = ClsPkcs11::createNewCls();
        if (!p11) return false;
        // The full path: a module of that name elsewhere on the search path
        // is never the one loaded.
        XString full;
        full.setFromUtf8(path.getString());
        p11->put_SharedLibPath(full);
        const bool ok = p11->Initialize();
        // Released before the result is examined, so both outcomes give the object up; the scan
        // keeps nothing but the yes or no.
        p11->deleteSelf();
        if (!ok) {
            log.LogInfo("Unavailable");
            return false;
        }
        log.LogInfo("Available");
        // Sets the number that "[i]" stands for in the paths below. It advances only after a
        // success, so the array has no gaps: if the fifth candidate is the first to load, it
        // becomes pkcs11[0].
        m_json.put_I(m_index);
        m_json.updateString("pkcs11[i].descrip", row.descrip, log);
        if (provider) m_json.updateString("pkcs11[i].csp", provider, log);
        m_json.updateString("pkcs11[i].dll", row.dll, log);
        // Only successes are recorded, so after a failure a later row with the same file name gets
        // its own try.
        m_reported[row.dll] = true;
        ++m_index;
        return true;
    }

private:
    ClsJsonObject& m_json;
    const StringBuffer& m_sysDir;
    std::map<std::string, bool> m_reported;
    int m_index = 0;
};

// Finding no module still returns true and adds nothing to the JSON; false means that the system
// directory could not be determined.
bool scanPkcs11(ClsJsonObject& json, LogBase& log) {
    LogContextExitor ctx(log, "scan");
    char dir[256];
    const UINT n = GetSystemDirectoryA(dir, sizeof dir);
    // On success the result is the length without the terminator, 19 for C:\Windows\System32. If
    // the buffer is too small it is the size needed, so a value of 256 or more means dir was not
    // filled.
    if (n == 0 || n >= sizeof dir) {
        log.LogError("Unable to get Win system directory path");
        return false;
    }
    const StringBuffer sysDir(dir);
    Scan scan(json, sysDir);
    for (const Row& row : kKnownModules) scan.checkDll(nullptr, row, log);
    {
        LogContextExitor cng(log, "cngProviders");
        std::vector<std::string> names;
        cngListStorageProviders(names, log);
        for (const std::string& name : names) {
            log.LogData("provider", name.c_str());
            if (name == "SafeSign Key Storage Provider")
                scan.checkDll(name.c_str(), {"aetpkss1.dll", "AET Cryptographic Token Interface"}, log);
        }
    }
    {
        LogContextExitor csp(log, "cspProviders");
        std::vector<std::string> names;
        msLegacyProviders(names, log);
        for (const std::string& name : names) {
            log.LogData("provider", name.c_str());
            // No break after a match, because a provider can have more than one row.
            for (const ProviderRow& p : kCspModules)
                if (name == p.provider) scan.checkDll(name.c_str(), p.row, log);
        }
    }
    for (const Row& row : kClosingModules) scan.checkDll(nullptr, row, log);
    return true;
}

// The four outputs stay untouched when the lookup fails. On success the texts are copied out,
// since the lookup object ends with this call.
bool lookupCardInfo(const char* atrHex, StringBuffer& cardName, StringBuffer& minidriver, StringBuffer& csp,
                    StringBuffer& ksp, LogBase& log) {
    SmartcardCalais calais;
    if (!calais.calaisRegLookup(atrHex, log)) return false;
    cardName.setString(calais.cardName());
    minidriver.setString(calais.minidriver());
    csp.setString(calais.cryptoProvider());
    ksp.setString(calais.keyStorageProvider());
    return true;
}

// Filled by position, so the order must follow the members of WindowsCardServices. It is
// registered by address and therefore has static lifetime.
const WindowsCardServices kServices = {lookupCardInfo, scanPkcs11};

// Defined after kServices so that the table is ready when the constructor registers it; the
// destructor withdraws the pointer when the library unloads.
struct Registration {
    Registration() { WindowsCardServices::registerServices(&kServices); }
    ~Registration() { WindowsCardServices::registerServices(nullptr); }
} g_registration;

}  // namespace
