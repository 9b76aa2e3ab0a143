// Loading the certificate and its token-held key from a smart card: the
// readers and their cards' ATRs, the card table's PKCS #11 modules, the
// login and the certificate search.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "x509/ClsCert.h"
#include "x509/SmartcardServices.h"
#include "x509/TokenKeySession.h"

namespace {

// The parts a certificate specification may name, tested in this order.
const char* const kCertParts[] = {
    "subjectcn=", "cn=",       "o=",        "email=",     "e=",      "organization=", "l=",
    "ou=",        "s=",        "st=",       "c=",         "serial=", "policyoid=",    "subjectdn_withtags=",
    "subjectdn=", "keyusage=", "issuercn=", "thumbprint="};

// The first part the lower-case specification begins with; null for none.
const char* certPartOf(XString& spec) {
    // Only a copy is lower-cased, so the prefix may be typed in any letter case while the value
    // keeps its own. Leading blanks are not removed: " cn=x" names no part. The returned pointer
    // refers to the static table and outlives the copy.
    StringBuffer lower;
    lower.append(spec.getUtf8());
    lower.toLowerCase();
    for (const char* p : kCertParts)
        if (lower.beginsWith(p)) return p;
    return nullptr;
}

// The options are read from the log object, not from the component, and letter case is ignored.
// Since this is a substring test, a new keyword must not contain an existing one.
bool optionHasNoCase(LogBase& log, const char* keyword) {
    return log.m_uncommonOptions.containsSubstringNoCase(keyword);
}

// One reader's entries in the inventory report.
struct ReaderReport {
    StringBuffer name, state, vendor, serial, systemName, atr;

    // put_I sets the index that "[i]" in the paths below stands for, so it must come before the
    // look-ups: with i at 2 they read reader[2]. The look-ups use a silent log, so entries a
    // reader lacks add no noise.
    void read(ClsJsonObject& report, int i, LogBase& log) {
        LogNull quiet;
        report.put_I(i);
        report.sbOfPathUtf8("reader[i].name", name, quiet);
        report.sbOfPathUtf8("reader[i].state", state, quiet);
        report.sbOfPathUtf8("reader[i].vendorName", vendor, quiet);
        report.sbOfPathUtf8("reader[i].serialNumber", serial, quiet);
        report.sbOfPathUtf8("reader[i].systemName", systemName, quiet);
        report.sbOfPathUtf8("reader[i].card.atr", atr, quiet);
        log.LogDataSb("readerName", name);
        log.LogDataSb("readerState", state);
    }
    // This is separate from read so that card details are logged only for a reader that holds a
    // card. It needs read to have run first.
    void logCard(LogBase& log) const {
        log.LogDataSb("vendor", vendor);
        log.LogDataSb("serial", serial);
        log.LogDataSb("systemName", systemName);
        log.LogDataSb("cardAtr", atr);
    }
};

// The report is switched to its non-compact layout to be readable in the log, and it keeps that
// setting afterwards. If the text cannot be produced, nothing is logged and the search goes on.
void logReport(ClsJsonObject& report, const char* name, LogBase& log) {
    StringBuffer text;
    report.put_EmitCompact(false);
    if (report.emitToSb(text, log)) log.LogDataSb(name, text);
}

void logFoundCard(const char* found, XString& name, bool readOnly, ExtPtrArraySb& paths, LogBase& log) {
    log.LogInfo(found);
    log.LogDataX("name", name);
    log.LogDataBool("readOnly", readOnly);
    LogContextExitor ctx(log, "libPaths");
    for (int i = 0; i < paths.getSize(); ++i)
        if (const StringBuffer* p = paths.sbAt(i)) log.LogDataSb("path", *p);
}

// A refused or locked PIN: trying it again only counts down the card's
// retries.
bool pinRefused(TokenKeySession& session) {
    const uint32_t rv = session.tokenLastResult();
    return rv == TokenKeySession::kPinIncorrect || rv == TokenKeySession::kPinLocked;
}

// Paths are compared as plain text, so "/usr/lib/libx.so" and "libx.so" count as two candidates
// and each gets its own try.
bool alreadyTried(const std::vector<StringBuffer>& tried, const StringBuffer& path) {
    for (const StringBuffer& t : tried)
        if (t.equals(path)) return true;
    return false;
}

}  // namespace

#ifdef _WIN32
// A null part and value are passed when no particular certificate is asked for, as in the
// first-certificate search. The ATR member is set only after a successful load, so a miss leaves
// it alone for the next route.
bool ClsCert::loadViaMinidriver(const char* reader, const char* part, const char* value, LogBase& log) {
    SmartcardMinidriver* md = SmartcardMinidriver::get();
    if (!md) return false;
    XString atr;
    if (!md->loadCert(*this, reader, part, value, atr, log)) return false;
    propagateSmartCardSettings(true);
    m_cardAtr.copyFromX(atr);
    return true;
}
#endif

// The comparison is exact and sensitive to letter case, unlike the minidriver test below, so the
// ATR must be upper-case hex without separators. A null ATR gives false, which leaves PKCS #11
// open.
bool ClsCert::isNonWorkingAtr_with_Pkcs11(const char* atr) {
    return atr && strcmp(atr, "3BFF9600008131FE4380318065B0855956FB120FFE82900000") == 0;
}

bool ClsCert::isNonWorkingAtr_with_ScMinidriver(const char* atr, const char* systemName) {
    static const char* const kExact[] = {
        "3BFF1300008131FE450031B9640444ECC17394018082900012", "3B7F96000080318065B0850300EF120268829000",
        "3B9F958131FE9F006646530501001171DF000046000055", "3B9F958131FE9F006646530540081871DF000046000015",
        "3BFD1800008031FE45736674652D63643038302D6E66DC"};
    static const char* const kPrefix[] = {"3BBB1800C01031FE4580670412B00303000081",
                                          "3B9F9681B1FE451F070064051EB20031B0739621DB",
                                          "3BDD96FF8131FE4580595F5374645F496E697481"};
    // A null ATR becomes an empty string, which matches neither list, so the decision then rests
    // on the system name alone.
    StringBuffer a(atr ? atr : "");
    for (const char* e : kExact)
        if (a.equalsIgnoreCase(e)) return true;
    // These entries match the start of an ATR, so cards that differ only in the later bytes are
    // covered by one entry. The list above needs the whole ATR to agree.
    for (const char* p : kPrefix)
        if (a.beginsWithIgnoreCase(p)) return true;
    return systemName && strcmp(systemName, "SafeNet Token JC 0") == 0;
}

// The argument decides the route: with "=" in it, it is a certificate specification such as
// "cn=test"; otherwise it is a provider name, which may be empty. The PIN must be set beforehand
// for the PKCS #11 routes. Every route ends in the same place, where a failure clears the
// certificate.
bool ClsCert::LoadFromSmartcard(XString& arg) {
    CritSecExitor cs(this);
    put_VerboseLogging(true);
    LogContextExitor ctx(*this, "LoadFromSmartcard");
    LogBase& log = m_log;
    log.LogDataX("arg", arg);
    log.LogInfo("Using internal smartcard PKCS11 database updated on 28-July-2022");
    log.LogInfo(m_smartCardPin.isEmpty() ? "SmartCardPin has not been set." : "SmartCardPin is set.");
    if (Certificate* c = getCertificateDoNotDelete()) {
        // The PIN is fetched only to log whether there is one; its value is not logged, and the
        // copy is wiped straight away.
        XString pin;
        pin.setSecureX(true);
        log.LogInfo(c->getSmartCardPin(pin) ? "Internal SmartCardPin is set."
                                            : "Internal SmartCardPin has not been set.");
        pin.secureClear();
    }
    const bool isSpec = arg.containsSubstringUtf8("=");
    // An ATR left by an earlier call must not be reported for the card loaded now, so it goes
    // before any search begins.
    m_cardAtr.clear();
    if (optionHasNoCase(log, "NoScMinidriver")) log.LogInfo("NoScminidriver present in UncommonOptions");
    const bool noPkcs11 = optionHasNoCase(log, "NoPkcs11");
    if (noPkcs11) log.LogInfo("NoPkcs11 present in UncommonOptions");
    if (optionHasNoCase(log, "CardLoginEveryTime")) log.LogInfo("CardLoginEveryTime present in UncommonOptions");

    bool ok = false;
    SmartcardServices* cards = SmartcardServices::get(log);
    // Without card services there is no report, ok stays false, and the call ends like any other
    // failed load.
    ClsJsonObject* report = cards ? ClsJsonObject::createNewCls() : nullptr;
    if (report) {
        _clsOwner ownReport;
        ownReport.m_p = report;
        if (isSpec) {
            ok = findLoadCertFromSmartcard(*cards, arg, *report, log);
#ifdef _WIN32
            // The report filled by the search is handed on, because this fallback decides by the
            // cards found there whether it is worth trying.
            if (!ok) ok = loadSpecViaCng(arg, *report, log);
#endif
        } else {
            // Trimming and lower-casing give the provider look-ups one spelling: " My CSP "
            // becomes "my csp".
            StringBuffer provider(arg.getUtf8());
            provider.trim2();
            provider.toLowerCase();
            ok = loadByProviderName(*cards, *report, provider, noPkcs11, log);
        }
    }
    // A failed load leaves the component without a certificate.
    if (!ok) clearCert(log);
    logSuccessFailure(ok);
    return ok;
}

// The routes go from the most specific to the most general: on Windows the PKCS #11 modules known
// for the named provider, then the cards in the readers, then a wider set of modules for the
// provider, and last the provider itself. Elsewhere only the search through the readers exists, so
// its answer is final.
bool ClsCert::loadByProviderName(SmartcardServices& cards, ClsJsonObject& report, StringBuffer& provider, bool noPkcs11,
                                 LogBase& log) {
#ifdef _WIN32
    SmartcardProviders* providers = SmartcardProviders::get();
    if (!noPkcs11 && provider.getSize() && providers) {
        ExtPtrArraySb paths;
        paths.setOwnsObjects(true);
        providers->pkcs11LibsForProvider(provider.getString(), true, paths, log);
        if (paths.getSize()) {
            // "privateKey" with an empty value asks for a certificate that has a private key,
            // without naming one. It also makes the module log in before it searches.
            const TokenOutcome outcome = loadFromPkcs11Lib2(cards, paths, "privateKey", "", log);
            if (outcome == TokenOutcome::Loaded) return true;
            // A module that answered without the certificate ends the call.
            if (outcome != TokenOutcome::NotReached) return false;
        }
    }
#endif
    // Both provider and noPkcs11 are passed by reference. The search may fill in an empty provider
    // from a card and may turn PKCS #11 off, and the Windows steps below act on the changed
    // values.
    const CardSearch found = loadFirstCertFromSmartcard(cards, report, provider, noPkcs11, log);
    // Ended means that the search met a reason to stop, so the remaining routes are skipped. Only
    // NotFound lets them run.
    if (found != CardSearch::NotFound) return found == CardSearch::Loaded;
#ifdef _WIN32
    if (!providers) return false;
    if (!noPkcs11 && provider.getSize() && !provider.containsChar('=')) {
        LogContextExitor ctx(log, "pkcs11_csp_check");
        ExtPtrArraySb paths;
        paths.setOwnsObjects(true);
        providers->pkcs11LibsForProvider(provider.getString(), false, paths, log);
        for (int i = 0; i < paths.getSize(); ++i) {
            LogContextExitor libCtx(log, "loadKnownPkcs11BasedOnCsp");
            log.LogDataSb("csp", provider);
            ExtPtrArraySb one;
            one.setOwnsObjects(true);
            if (const StringBuffer* path = paths.sbAt(i)) one.appendString(path->getString());
            if (loadFromPkcs11Lib2(cards, one, "privateKey", "", log) == TokenOutcome::Loaded) return true;
        }
    }
    if (!providers->loadViaProviders(*this, provider.getString(), log)) return false;
    propagateSmartCardSettings(true);
    return true;
#else
    return false;
#endif
}

#ifdef _WIN32
// This runs after findLoadCertFromSmartcard and relies on the report that call filled. If that
// search stopped before looking for readers, the report lists none and this route is skipped as
// well.
bool ClsCert::loadSpecViaCng(XString& spec, ClsJsonObject& report, LogBase& log) {
    // Cards that keep no certificate store for their provider.
    static const char* const kNoCertStore[] = {"3bfc180000813180459067464a00641606f2727e00e0",
                                               "3bf71800008031fe45736674652d6e66c4"};
    LogNull quiet;
    int present = 0, withoutStore = 0;
    const int numReaders = report.sizeOfArray("reader", quiet);
    for (int i = 0; i < numReaders; ++i) {
        ReaderReport reader;
        reader.read(report, i, quiet);
        if (!reader.state.containsSubstring("present")) continue;
        ++present;
        for (const char* atr : kNoCertStore)
            if (reader.atr.equalsIgnoreCase(atr)) ++withoutStore;
    }
    SmartcardProviders* providers = SmartcardProviders::get();
    // Equal counts mean that no present card could serve. Two cards with one on the list give 2
    // and 1, so the route is tried; one listed card gives 1 and 1, and no card at all gives 0 and
    // 0, so it is skipped.
    if (present == withoutStore || !providers) {
        log.LogError("Skipping CNG/CSP because the card(s) don't support the NCRYPT_USER_CERTSTORE_PROPERTY");
        return false;
    }
    if (!providers->loadViaCng(*this, spec.getUtf8(), log)) return false;
    propagateSmartCardSettings(true);
    return true;
}
#endif

// Three answers are possible: Loaded, Ended when the caller should stop, and NotFound when other
// routes may still help. PKCS #11 is tried card by card; on Windows the minidrivers come
// afterwards, in a second pass over the readers noted in the first.
ClsCert::CardSearch ClsCert::loadFirstCertFromSmartcard(SmartcardServices& cards, ClsJsonObject& report,
                                                        StringBuffer& provider, bool& noPkcs11, LogBase& log) {
    {
        LogContextExitor ctx(log, "findingSmartcards");
        // A failed reader search is NotFound and not Ended, because the caller's provider routes
        // do not depend on this report.
        if (!cards.findSmartcards(report, log)) {
            log.LogError("Unable to find smart cards via SCard.");
            return CardSearch::NotFound;
        }
    }
    LogContextExitor ctx(log, "choosingSmartcardReader");
    logReport(report, "findSmartCards", log);
    ClsJsonObject* table = ClsJsonObject::createNewCls();
    if (!table) return CardSearch::Ended;
    _clsOwner ownTable;
    ownTable.m_p = table;
    // Without the card table no ATR can be matched to a module, and the search ends for the caller
    // too.
    if (!cards.loadCardTable(*table, log)) return CardSearch::Ended;
    LogNull quiet;
    const int numReaders = report.sizeOfArray("reader", quiet);
    bool sawCard = false;
#ifdef _WIN32
    // Readers whose card names a minidriver, tried once PKCS #11 gave nothing.
    std::vector<StringBuffer> minidriverReaders;
#endif
    for (int i = 0; i < numReaders; ++i) {
        LogContextExitor readerCtx(log, "reader");
        ReaderReport reader;
        reader.read(report, i, log);
        // The state may hold more words than one, so it is searched for "present" and not compared
        // as a whole.
        if (!reader.state.containsSubstring("present")) continue;
        sawCard = true;
        LogContextExitor cardCtx(log, "card_present_in_a_reader");
        reader.logCard(log);
#ifdef _WIN32
        StringBuffer minidriver;
        report.sbOfPathUtf8("reader[i].card.windows.miniDriver", minidriver, quiet);
        log.LogDataSb("minidriver", minidriver);
        StringBuffer csp, ksp;
        report.sbOfPathUtf8("reader[i].card.windows.cryptoProvider", csp, quiet);
        report.sbOfPathUtf8("reader[i].card.windows.keyStorageProvider", ksp, quiet);
        log.LogDataSb("csp", csp);
        log.LogDataSb("ksp", ksp);
        // The reader is only noted here, before the PKCS #11 exclusions below, so a card kept off
        // PKCS #11 still gets its turn with the minidriver.
        if (minidriver.getSize() &&
            !isNonWorkingAtr_with_ScMinidriver(reader.atr.getString(), reader.systemName.getString()))
            minidriverReaders.push_back(reader.name);
        // A card's own provider serves when the caller named none.
        if (!provider.getSize() && csp.getSize()) {
            provider.append(csp);
            provider.trim2();
            provider.toLowerCase();
        }
#endif
        // This card and every later one of the call stay off PKCS #11.
        if (isNonWorkingAtr_with_Pkcs11(reader.atr.getString())) noPkcs11 = true;
        if (noPkcs11) continue;
        XString atr, name;
        atr.appendUtf8(reader.atr.getString());
        bool readOnly = false;
        ExtPtrArraySb paths;
        paths.setOwnsObjects(true);
        LogContextExitor checkCtx(log, "check_pkcs11");
        if (!cards.lookupAtr(*table, atr, name, readOnly, paths, log)) {
            log.LogInfo("ATR not found in the JSON card data.");
            log.LogInfo("This means the card vendor likely does not support PKCS11.");
            log.LogInfo(
                "If the card vendor does support PKCS11, send this LastErrorText to the vendor's support so that "
                "the card's ATR and PKCS11 module can be added to the card data.");
            continue;
        }
        logFoundCard("Found ATR in known cards...", name, readOnly, paths, log);
        // The token's signing code reports the card it signs with.
        m_cardAtr.copyFromX(atr);
        const TokenOutcome outcome = loadFromPkcs11Lib2(cards, paths, "privateKey", "", log);
        if (outcome == TokenOutcome::Loaded) {
            log.LogInfo("Loaded 1st certificate found with private key (via PKCS11)");
            return CardSearch::Loaded;
        }
        // The ATR was set in case the load succeeded. After a failure it must not stay, or it
        // would describe a card from which nothing was loaded.
        m_cardAtr.clear();
        // The module worked and the certificate was not obtained through it, so this search stops
        // instead of moving to the next reader. A module that could not be used falls through to
        // the next reader.
        if (outcome == TokenOutcome::ModuleUsed) {
            log.LogError("The desired certificate is not present.");
            return CardSearch::Ended;
        }
        if (outcome == TokenOutcome::PinRefused) return CardSearch::Ended;
        log.LogInfo("Failed to load PKCS11 lib.");
    }
#ifdef _WIN32
    if (!optionHasNoCase(log, "NoScMinidriver") && !minidriverReaders.empty()) {
        LogContextExitor mdCtx(log, "check_scminidriver");
        for (const StringBuffer& name : minidriverReaders) {
            // Null part and value accept what the minidriver finds first. A failure moves on to
            // the next noted reader.
            if (!loadViaMinidriver(name.getString(), nullptr, nullptr, log)) continue;
            log.LogDataSb("chosenReader", name);
            XString dn;
            if (Certificate* c = getCertificateDoNotDelete()) c->getSubjectDN(dn, log);
            log.LogDataX("chosenCert", dn);
            return CardSearch::Loaded;
        }
        log.LogDataLong("numScmContextsChecked", static_cast<int>(minidriverReaders.size()));
        log.LogInfo("Checked one or more cards via ScMinidriver, but no desired certs found.");
        log.LogInfo("trying other possible solutions...");
    }
#endif
    if (!sawCard) log.LogInfo("Did not find a reader with a smart card present.");
    return CardSearch::NotFound;
}

// Each present card is asked for the specified certificate: on Windows through its minidriver
// first, then through PKCS #11. Unlike the first-certificate search, a module that lacks the
// certificate does not end the loop, since the one wanted may be on another card.
bool ClsCert::findLoadCertFromSmartcard(SmartcardServices& cards, XString& spec, ClsJsonObject& report, LogBase& log) {
    LogContextExitor ctx(log, "findLoadCertFromSmartcard");
    const bool noPkcs11 = optionHasNoCase(log, "NoPkcs11");
    // With both keywords set, neither way of reading a card is left, so the readers are not even
    // listed.
    if (noPkcs11 && optionHasNoCase(log, "NoScMinidriver")) return false;
    log.LogDataX("certSpec", spec);
    const char* prefix = certPartOf(spec);
    if (!prefix) {
        log.LogError("The certificate specification names no known certificate part.");
        return false;
    }
    StringBuffer part, value;
    part.append(prefix);
    // The prefix includes its "=", which shorten removes. For "CN=Test" the prefix is "cn=", the
    // part becomes "cn" of length 2, and the value starts at 2 + 1 = 3, giving "Test" in its
    // original letter case.
    part.shorten(1);
    value.append(spec.getUtf8() + part.getSize() + 1);

    ClsJsonObject* table = ClsJsonObject::createNewCls();
    if (!table) return false;
    _clsOwner ownTable;
    ownTable.m_p = table;
    // A missing table is not fatal here: the minidriver route does not need it, so only the PKCS
    // #11 steps depend on this flag.
    const bool haveTable = cards.loadCardTable(*table, log);
    bool discovered = false;
    {
        LogContextExitor findCtx(log, "findingSmartcards2");
        discovered = cards.findSmartcards(report, log);
    }
    if (discovered) {
        LogContextExitor chooseCtx(log, "choosingSmartcardReader2");
        logReport(report, "cardStates", log);
        LogNull quiet;
        const int numReaders = report.sizeOfArray("reader", quiet);
        for (int i = 0; i < numReaders; ++i) {
            LogContextExitor readerCtx(log, "reader");
            ReaderReport reader;
            reader.read(report, i, log);
            // Being mute is only reported. Whether the reader is skipped depends on "present"
            // alone, tested next.
            if (reader.state.containsSubstring("mute"))
                log.LogInfo(
                    "The card in this reader is mute, meaning that it is in an unresponsive state.  Try removing "
                    "and re-inserting the card.");
            if (!reader.state.containsSubstring("present")) continue;
#ifdef _WIN32
            if (!optionHasNoCase(log, "NoScMinidriver") &&
                !isNonWorkingAtr_with_ScMinidriver(reader.atr.getString(), reader.systemName.getString()) &&
                loadViaMinidriver(reader.name.getString(), part.getString(), value.getString(), log)) {
                log.LogInfo("Success. Using ScMinidriver.");
                return true;
            }
#endif
            if (!haveTable) continue;
            XString atr;
            // The ATR used for the look-up is read from the card now, not taken from the report.
            // If that fails, this reader is passed over.
            if (!cards.readCardAtr(reader.name.getString(), atr, log)) continue;
            log.LogDataX("ATR", atr);
            m_cardAtr.copyFromX(atr);
            if (noPkcs11) continue;
            XString name;
            bool readOnly = false;
            ExtPtrArraySb paths;
            paths.setOwnsObjects(true);
            if (!cards.lookupAtr(*table, atr, name, readOnly, paths, log)) continue;
            logFoundCard("Found ATR in known PKCS11 card data...", name, readOnly, paths, log);
            const TokenOutcome outcome = loadFromPkcs11Lib2(cards, paths, part.getString(), value.getString(), log);
            if (outcome == TokenOutcome::Loaded) {
                log.LogInfo("Success. Using PKCS11.");
                return true;
            }
            // Another reader would be tried with the same PIN, so a refusal ends the loop. The
            // other outcomes go on to the next reader.
            if (outcome == TokenOutcome::PinRefused) break;
        }
    }
    // The loop sets the ATR for each card it reads, so it is cleared once for all the ways of
    // ending without a certificate.
    m_cardAtr.clear();
    log.LogInfo("Did not find the certificate yet...");
    return false;
}

// The candidates are tried in two passes, first as listed and then by bare file name. The first
// module that gets beyond loading and listing its slots settles the outcome, whether or not it had
// the certificate; NotReached means that none got so far.
ClsCert::TokenOutcome ClsCert::loadFromPkcs11Lib2(SmartcardServices& cards, ExtPtrArraySb& paths, const char* part,
                                                  const char* value, LogBase& log) {
    LogContextExitor ctx(log, "loadFromPkcs11Lib2");
    // Without a PIN no login could follow, so no module is loaded. The answer is NotReached, which
    // leaves the caller free to try routes other than PKCS #11.
    if (m_smartCardPin.isEmpty()) {
        log.LogError("SmartCardPin must be set prior to calling LoadFromSmartcard.");
        log.LogError("Failed because not smart card PIN has been set.");
        return TokenOutcome::NotReached;
    }
    log.LogData("certPart", part);
    log.LogData("partValue", value);
    std::vector<StringBuffer> tried;
    for (int i = 0; i < paths.getSize(); ++i) {
        const StringBuffer* path = paths.sbAt(i);
        // Empty entries and repeats are skipped, so a module that failed to load is not loaded
        // again under the same path.
        if (!path || !path->getSize() || alreadyTried(tried, *path)) continue;
        const TokenOutcome outcome = loadFromPkcs11Lib2a(cards, path->getString(), part, value, log);
        if (outcome != TokenOutcome::NotReached) return outcome;
        tried.push_back(*path);
    }
    // A bare file name goes to the system loader's own search, never to the
    // current directory.
    if (const char* searchPath = std::getenv("LD_LIBRARY_PATH")) {
        log.LogData("LD_LIBRARY_PATH", searchPath);
    } else {
        log.LogInfo("Informational: LD_LIBRARY_PATH not defined (this is not an error)");
    }
    for (int i = 0; i < paths.getSize(); ++i) {
        const StringBuffer* path = paths.sbAt(i);
        if (!path) continue;
        const char* slash = strrchr(path->getString(), '/');
        // A path without a slash was already tried as it stands, and one that ends in a slash has
        // no file name. From "/usr/lib/libx.so" the second pass takes "libx.so", and only once
        // even if several folders list it.
        if (!slash || !slash[1]) continue;
        StringBuffer bare;
        bare.append(slash + 1);
        if (alreadyTried(tried, bare)) continue;
        const TokenOutcome outcome = loadFromPkcs11Lib2a(cards, bare.getString(), part, value, log);
        if (outcome != TokenOutcome::NotReached) return outcome;
        tried.push_back(bare);
    }
    return TokenOutcome::NotReached;
}

// Loads one module and goes through its slots until a certificate is found. The token object ends
// with this call, so on success its session has to be handed to the component by holdTokenCert
// before the return.
ClsCert::TokenOutcome ClsCert::loadFromPkcs11Lib2a(SmartcardServices& cards, const char* path, const char* part,
                                                   const char* value, LogBase& log) {
    LogContextExitor ctx(log, "loadFromPkcs11Lib2a");
    log.LogData("sharedLibPath", path);
    std::unique_ptr<SmartcardToken> token = cards.newToken();
    if (!token || !token->loadModule(path, log)) return TokenOutcome::NotReached;
    std::vector<unsigned long> slots;
    // A module that cannot list its slots counts as not reached, so the next path gets a chance.
    // An empty list is a proper answer: the module works but sees no token, and other paths are
    // not tried.
    if (!token->slotsWithToken(slots, log)) {
        log.LogError("Failed to get slot IDs");
        return TokenOutcome::NotReached;
    }
    if (slots.empty()) {
        log.LogError("No slots have a token present.");
        return TokenOutcome::ModuleUsed;
    }
    TokenKeySession& session = token->keySession();
    StringBuffer partName;
    partName.append(part);
    partName.trim2();
    partName.toLowerCase();
    // PKCS #11 shows private objects only after login, so a search by private key must log in
    // first. For other parts the login waits until the certificate is found, which spends no PIN
    // attempt on a token without it.
    const bool loginFirst = partName.equals("privatekey");
    // On failure the session is closed; a refused PIN ends the whole call.
    bool refused = false;
    auto login = [&]() {
        log.LogInfo("Trying to PKCS11 login with smart card PIN...");
        if (session.tokenLogin(TokenKeySession::kUserNormal, m_smartCardPin, false, log)) return true;
        // The refusal is read before the session is closed, because tokenLastResult tells only of
        // the latest operation and the close could replace it.
        refused = pinRefused(session);
        if (refused)
            log.LogError("The token refused the PIN: no further login is tried, to spare the card's PIN retries.");
        session.tokenCloseSession(log);
        return false;
    };
    for (unsigned long slot : slots) {
        LogContextExitor slotCtx(log, "trySlot");
        if (!token->openSession(slot, log)) continue;
        // A session that is already logged in skips the login. A failed login has closed the
        // session, so continuing with the next slot leaves nothing open.
        if (loginFirst && !session.tokenUserLoggedIn() && !login()) {
            if (refused) return TokenOutcome::PinRefused;
            continue;
        }
        // The owner holds the reference returned by findCert and releases it on each way out of
        // this pass. The component must therefore take its own hold on the certificate, which
        // holdTokenCert arranges.
        RefCountedObjectOwner found;
        found.m_held = token->findCert(part, value, log);
        Certificate* cert = static_cast<Certificate*>(found.m_held);
        if (!cert) {
            session.tokenCloseSession(log);
            continue;
        }
        if (!session.tokenUserLoggedIn()) {
            if (!login()) {
                if (refused) return TokenOutcome::PinRefused;
                continue;
            }
            // The certificate was found before the login, when its private key could not be seen,
            // so its link to the token is made again now that the user is logged in.
            token->relinkCert(*cert, log);
        }
        // The first certificate found decides the call; later slots are not tried even if the
        // component cannot take it over.
        return holdTokenCert(*token, *cert, log) ? TokenOutcome::Loaded : TokenOutcome::ModuleUsed;
    }
    // This is also reached when no slot let a session be opened: the module itself answered, so
    // the caller does not try it under another path.
    return TokenOutcome::ModuleUsed;
}

// The order of the steps matters. Taking over the certificate drops the old session, so the new
// session is held only afterwards; the other way round it would be dropped at once. The ATR passed
// on is the one the card search stored, and it is empty when the module was chosen by provider
// name.
bool ClsCert::holdTokenCert(SmartcardToken& token, Certificate& cert, LogBase& log) {
    // The previous certificate, and any token session it held, go first.
    if (!setFromCertificate(&cert, log)) return false;
    token.setCardAtr(m_cardAtr);
    holdTokenSession(&token.keySession());
    return true;
}
