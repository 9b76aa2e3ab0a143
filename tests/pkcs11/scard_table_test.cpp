// The card table, the PC/SC result names and the parsers of what the PC/SC
// library returns, without a reader.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvStringTable.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/ClsSCard.h"
#include "pkcs11/PcscLibrary.h"

namespace {

std::string logText(const lvtest::RecordingLog& log) {
    std::string all;
    for (const std::string& line : log.lines) all += line + "\n";
    return all;
}

TEST(CardTable, AtrRulesMapAFamilyToItsRow) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // exact rows stay as they are, in upper case and trimmed
        {" 3b7f960000006a444e4965200101550410039000\t", "3B7F960000006A444E4965200101550410039000"},
        // prefix and contained bytes
        {"3b9f958131fe9f006646530540051871df000046000099", "3B9F958131FE9F006646530540081871DF000046000015"},
        {"3BFF1800008131FE45006B04050100012101434E5310318059", "3BFF1800008131FE45006B05052000012101434E5310318079"},
        // the prefix without the contained bytes is left alone
        {"3BFF1800008131FE45006B0405010001210100", "3BFF1800008131FE45006B0405010001210100"},
        // prefix alone
        {"3BDD96FF8131FE4580595F5374645F496E697481AA", "3BDD96FF8131FE4580595F5374645F496E6974810000"},
        {"3B9F9681B1FE451F070064051EB20031B0739621DB0102", "3B9F9681B1FE451F070064051EB20031B0739621DB00000000"},
        {"3BBB1800C01031FE4580670412B00303000081", "3BBB1800C01031FE4580670412B003030000810000"},
        {"3B8E80", "3B8E80"},
    };
    for (const auto& c : cases) {
        StringBuffer atr;
        atr.append(c.in);
        ClsPkcs11::normalizeAtr(atr);
        EXPECT_STREQ(atr.getString(), c.out) << c.in;
    }
}

struct Lookup {
    bool found;
    std::string name;
    bool readOnly;
    std::string paths;  // joined by '|'
    std::string log;
};

Lookup lookup(const char* atr) {
    XString a, name;
    a.appendUtf8(atr);
    ExtPtrArraySb paths;
    paths.setOwnsObjects(true);
    lvtest::RecordingLog log;
    Lookup r;
    r.readOnly = false;
    r.found = ClsPkcs11::CardDataLookupAtr2(a, name, r.readOnly, paths, log);
    r.name = name.getUtf8();
    for (int i = 0; i < paths.getSize(); ++i) r.paths += (i ? "|" : "") + std::string(paths.strAt(i));
    r.log = logText(log);
    return r;
}

TEST(CardTable, LookupsNameTheCardAndItsModule) {
    // Each system reads its own row of a driver's files.
#ifdef _WIN32
    const std::string spanishPaths = "%WINDIR/System32/opensc-pkcs11.dll";
    const std::string cnsPaths = "%WINDIR/System32/bit4p11.dll";
#else
    const std::string multiarch = sizeof(void*) == 8 ? "x86_64-linux-gnu" : "i386-linux-gnu";
    const std::string spanishPaths =
        "/usr/lib/opensc-pkcs11.so|/usr/local/lib/opensc-pkcs11.so|/usr/lib/" + multiarch + "/opensc-pkcs11.so";
    const std::string cnsPaths = "/usr/lib/bit4id/libbit4p11.so";
#endif
    Lookup spanish = lookup("3b7f960000006a444e4965200101550410039000");
    ASSERT_TRUE(spanish.found) << spanish.log;
    EXPECT_EQ(spanish.name, "National Identity Document: Spanish eID ");
    EXPECT_TRUE(spanish.readOnly);
    EXPECT_EQ(spanish.paths, spanishPaths);

    // A national service card is looked up as the Bit4id row.
    Lookup cns = lookup("3BFF1800008131FE45006B04050100012101434E5310318059");
    ASSERT_TRUE(cns.found) << cns.log;
    EXPECT_EQ(cns.name, "Bit4id Digital-DNA 0");
    EXPECT_FALSE(cns.readOnly);
    EXPECT_EQ(cns.paths, cnsPaths);

    // Its driver has Windows modules only.
    Lookup tuntrust = lookup("3b9f958131fe9f006646530540051871df000046000099");
#ifdef _WIN32
    ASSERT_TRUE(tuntrust.found) << tuntrust.log;
    EXPECT_EQ(tuntrust.name, "TunTrust TN Token ");
    EXPECT_EQ(tuntrust.paths, "%WINDIR/System32/tuntrust_pkcs11.dll");
#else
    EXPECT_FALSE(tuntrust.found);
    EXPECT_NE(tuntrust.log.find("Failed to find driver paths."), std::string::npos);
    EXPECT_TRUE(tuntrust.name.empty());
#endif

    Lookup unknown = lookup("3B8E800180318066B1840C016E0183009000");
    EXPECT_FALSE(unknown.found);
    EXPECT_EQ(unknown.log.find("error: "), std::string::npos) << unknown.log;
}

TEST(CardTable, DriverPathsFollowTheFileShape) {
    ClsJsonObject* driver = ClsJsonObject::createNewCls();
    lvtest::RecordingLog log;
    const struct {
        const char* json;
        bool ok;
        const char* paths;
    } cases[] = {
        {R"({"file":{"linux":"/a.so"}})", true, "/a.so"},
        {R"({"file":{"linux":""}})", false, ""},
        {R"({"file":{"linux":["/a.so","","/b.so"]}})", true, "/a.so|/b.so"},
        {R"({"file":{"linux":[]}})", false, ""},
        {R"({"file":{"linux":{"x86":"/x86.so","x64":"/x64.so"}}})", true, sizeof(void*) == 8 ? "/x64.so" : "/x86.so"},
        {R"({"file":{"linux":{"x86":["/1.so"],"x64":["/1.so","/2.so"]}}})", true,
         sizeof(void*) == 8 ? "/1.so|/2.so" : "/1.so"},
        {R"({"file":{"linux":{"x86":"","x64":""}}})", false, ""},
        {R"({"file":{"windows":"%WINDIR/x.dll"}})", false, ""},
        {R"({"file":{"linux":7}})", false, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(driver->load(c.json, static_cast<unsigned>(strlen(c.json)), log));
        ExtPtrArraySb paths;
        paths.setOwnsObjects(true);
        EXPECT_EQ(ClsPkcs11::getPkcs11DriverPaths(*driver, "linux", paths, log), c.ok) << c.json;
        std::string joined;
        for (int i = 0; i < paths.getSize(); ++i) joined += (i ? "|" : "") + std::string(paths.strAt(i));
        EXPECT_EQ(joined, c.paths) << c.json;
    }
    driver->deleteSelf();
}

// Every result name pyscard knows, with its value, as our table names it.
TEST(PcscResults, NamesAgreeWithPyscard) {
    const std::string listing = runPython(
        "import smartcard.scard as s\n"
        "for n in sorted(dir(s)):\n"
        "  if n[:8] in ('SCARD_E_','SCARD_F_','SCARD_W_','SCARD_P_') or n == 'SCARD_S_SUCCESS':\n"
        "    v = getattr(s, n)\n"
        "    if isinstance(v, int): print(n, v & 0xffffffff)\n");
    if (listing.empty()) GTEST_SKIP() << "pyscard is not installed";
    std::istringstream lines(listing);
    std::string name;
    unsigned long value;
    int checked = 0;
    while (lines >> name >> value) {
        StringBuffer ours;
        pcsclib::resultName(static_cast<uint32_t>(value), ours);
        // pyscard also keeps Windows-only names for codes pcsc-lite names
        // otherwise; those show as a hex value or pcsc-lite's name.
        if (std::string(ours.getString()) != name) {
            EXPECT_TRUE(name == "SCARD_E_NOT_SUPPORTED" || name == "SCARD_W_INSERTED_CARD" ||
                        name == "SCARD_E_UNEXPECTED")
                << name << " " << std::hex << value << " named " << ours.getString();
            continue;
        }
        ++checked;
    }
    EXPECT_GE(checked, 60);
    const struct {
        uint32_t code;
        const char* name;
    } edges[] = {
        {0x80100022, "80100022"}, {0x80100073, "80100073"}, {0x1, "0001"}, {0x8010001F, "SCARD_E_UNSUPPORTED_FEATURE"}};
    for (const auto& e : edges) {
        StringBuffer ours;
        pcsclib::resultName(e.code, ours);
        EXPECT_STREQ(ours.getString(), e.name);
    }
}

TEST(PcscResults, ExplanationsOnlyForTheListedCodes) {
    lvtest::RecordingLog timeout;
    pcsclib::logResult(0x8010000A, timeout);
    EXPECT_NE(logText(timeout).find("0x8010000a"), std::string::npos);
    EXPECT_EQ(logText(timeout).find("error: "), std::string::npos);
    lvtest::RecordingLog removed;
    pcsclib::logResult(0x80100069, removed);
    EXPECT_NE(logText(removed).find("(SCARD_W_REMOVED_CARD)"), std::string::npos);
}

TEST(PcscParsers, ReaderStateBitsInTheirOrder) {
    const struct {
        unsigned long state;
        const char* text;
    } cases[] = {
        {0x0, "unaware"},
        {0x2, "unaware"},
        {0x12, "empty"},
        {0x0162, "present,inuse,atrMatch"},
        {0x3FF, "ignore,unknown,unavailable,empty,present,exclusive,inuse,mute,atrMatch"},
        {0x50020, "present"},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        pcsclib::readerStateText(c.state, out);
        EXPECT_STREQ(out.getString(), c.text) << c.state;
    }
}

TEST(PcscParsers, ReaderStateAtrIsCappedAtItsBuffer) {
    pcsc::SCARD_READERSTATE state = {};
    for (unsigned i = 0; i < pcsc::kMaxAtrSize; ++i) state.rgbAtr[i] = static_cast<unsigned char>(0xA0 + i % 16);
    StringBuffer hex;
    state.cbAtr = 2;
    pcsclib::readerStateAtr(state, hex);
    EXPECT_STREQ(hex.getString(), "A0A1");
    state.cbAtr = 1000;  // more than the record holds
    pcsclib::readerStateAtr(state, hex);
    EXPECT_EQ(hex.getSize(), 2 * pcsc::kMaxAtrSize);
}

TEST(PcscParsers, MultiStringsAreReadWithinTheirLength) {
    const struct {
        std::string bytes;
        bool ok;
        unsigned count;
    } cases[] = {
        {std::string("VPCD 00 00\0VPCD 00 01\0\0", 24), true, 2},
        {std::string("\0", 1), true, 0},
        {std::string(""), true, 0},
        {std::string("A\0B", 3), false, 1},  // the last name has no end
        {std::string("A\0", 2), true, 1},    // the list may end with the buffer
    };
    for (const auto& c : cases) {
        _lvStringTable names;
        EXPECT_EQ(pcsclib::splitMultiString(c.bytes.data(), c.bytes.size(), names), c.ok);
        EXPECT_EQ(names.numStrings(), c.count);
    }
}

TEST(PcscParsers, AttributeNamesByKeyword) {
    EXPECT_EQ(ClsSCard::attributeId("scard_attr_vendor_name"), 0x00010100u);
    EXPECT_EQ(ClsSCard::attributeId("SYNC_PROTOCOL_TYPES"), 0x00030126u);
    EXPECT_EQ(ClsSCard::attributeId("ASYNC_PROTOCOL_TYPES"), 0x00030120u);
    EXPECT_EQ(ClsSCard::attributeId("ATR"), 0u);
    EXPECT_EQ(ClsSCard::attributeId(""), 0u);
}

}  // namespace
