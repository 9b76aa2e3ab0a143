// The minidriver component through its public wrapper, against the test
// doubles: the card library with scripted readers and a minidriver over a
// scripted card directory. Keys and certificates come from openssl, the
// card files from python, the card database entries from reg.exe; every
// signature is checked by openssl.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../keys/KeysTestUtil.h"
#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "lumvek/C_LvScMinidriverU.h"
#include "ncrypt_double/DoubleStore.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvCertStoreU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvPkcs11U.h"
#include "lumvek/LvPublicKeyU.h"
#include "lumvek/LvSCardU.h"
#include "lumvek/LvScMinidriverU.h"
#include "lumvek/LvStringTableU.h"
#include "lumvek/LvZorar2U.h"
#include "tls/_clsTls.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

namespace {

using keytest::sh;
using lvtest::U16;
using lvtest::utf8;

// The reader that most tests use. The name has to be the one put into LV_TEST_READERS, from which
// the card library double takes its readers.
constexpr const char* kReader = "LvTest Reader 0";
constexpr const char* kAtr = "3B8F800180318065B0850300EF120FFF82900073";
// The same card model with other serial bytes: the database mask ignores them.
constexpr const char* kAtrOther = "3B8F800180318065B085ABCDEF120FFF82900073";
// The policy of Card Three's certificate, which alone has a key usage.
constexpr const char* kCardPolicy = "1.3.6.1.4.1.55555.7";
// Ends in a backslash so that a card's name can be appended directly. The special-token test takes
// this last character off before it deletes the key.
constexpr const char* kCardsKey = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Calais\\SmartCards\\";

// The CryptoAPI card provider double, and where providers are registered.
constexpr const char* kCardCsp = "LvTest Card CSP";
constexpr const char* kProvidersKey = "HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

// Adds or overwrites one registry value through reg.exe (/f suppresses the question) and returns
// true on exit status 0. The key is machine-wide, so the suite needs rights to write under HKLM.
bool regAddKey(const std::string& key, const std::string& value, const std::string& type, const std::string& data) {
    const std::string cmd =
        "reg add \"" + key + "\" /v \"" + value + "\" /t " + type + " /d \"" + data + "\" /f >NUL 2>&1";
    return system(cmd.c_str()) == 0;
}

bool regAdd(const std::string& card, const std::string& value, const std::string& type, const std::string& data) {
    return regAddKey(kCardsKey + card, value, type, data);
}

// Copies a DLL unless the same one is there already: tests running at the
// same time may have it loaded.
bool placeFile(const std::string& from, const std::string& to) {
    // An empty read means the source is missing, which counts as failure. The bytes are compared
    // before copying because Windows refuses to overwrite a DLL that a process has loaded; an
    // identical file needs no copy.
    const std::string bytes = readTestFile(from);
    return !bytes.empty() && (readTestFile(to) == bytes || CopyFileA(from.c_str(), to.c_str(), FALSE));
}

// The test cards' entries in the card database.
bool writeCardDatabase() {
    // A card matches when its ATR agrees with the entry in the bits that the mask sets. The mask
    // has zeros at bytes 10 and 11, where kAtr has 03 00 and kAtrOther AB CD, so both find "LvTest
    // Card". The value 80000001 names the minidriver DLL.
    return regAdd("LvTest Card", "ATR", "REG_BINARY", kAtr) &&
           regAdd("LvTest Card", "ATRMask", "REG_BINARY", "FFFFFFFFFFFFFFFFFFFF0000FFFFFFFFFFFFFFFF") &&
           regAdd("LvTest Card", "80000001", "REG_SZ", "lvtestminidriver.dll") &&
           regAdd("LvTest Card", "Crypto Provider", "REG_SZ", "Microsoft Base Smart Card Crypto Provider") &&
           regAdd("LvTest Beside", "ATR", "REG_BINARY", "3B0401020304") &&
           regAdd("LvTest Beside", "ATRMask", "REG_BINARY", "FFFFFFFFFFFF") &&
           regAdd("LvTest Beside", "80000001", "REG_SZ", "lvtestbeside.dll");
}

// Runs the component against doubles that are steered through environment variables and plain
// directories. Keys, certificates and installed DLLs are made once for the suite; each test gets a
// new card directory and an empty key storage store. Since the environment belongs to the process,
// SetUp sets these variables again, and a test that changes them must run before or after the
// others, never beside them in one process.
class ScMinidriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The card providers' store comes from the test ncrypt.dll, bound
        // before the library asks for ncrypt.dll (wine's cannot list
        // providers).
        HMODULE bound = GetModuleHandleA("ncrypt.dll");
        // Stops when a different ncrypt.dll is already in the process, told by the missing export,
        // or when the double does not load. made then stays false and the tests are skipped
        // instead of running against the wrong library.
        if ((bound && !GetProcAddress(bound, "LvNcryptDoubleOutstanding")) || !LoadLibraryA(LV_NCRYPT_DOUBLE)) return;
        keys = new TempDir();
        const std::string d = keys->path();
        const std::string subj1 = "/CN=Card One/O=Lumvek Test", subj2 = "/CN=Card Two/O=Lumvek Test";
        // Makes three identities: k1 (RSA) for the key already on the card, k2 (RSA) for imports
        // and the card provider, and k3 (P-256) for the ECC cases. Each private key is exported in
        // the form its reader takes: MSBLOB for the card directory, PKCS#8 for the provider store.
        // The fixed serial numbers are searched for in later tests.
        made =
            keys->ok() && sh("openssl genrsa -out " + d + "/k1.pem 2048") &&
            sh("openssl rsa -in " + d + "/k1.pem -outform MSBLOB -out " + d + "/k1.blob") &&
            sh("openssl rsa -in " + d + "/k1.pem -pubout -out " + d + "/k1.pub") &&
            sh("openssl req -new -x509 -key " + d + "/k1.pem -subj '" + subj1 +
               "' -set_serial 0x1A2B3C -days 30 -outform DER -out " + d + "/c1.der") &&
            sh("openssl genrsa -out " + d + "/k2.pem 2048") &&
            sh("openssl rsa -in " + d + "/k2.pem -pubout -out " + d + "/k2.pub") &&
            sh("openssl rsa -in " + d + "/k2.pem -RSAPublicKey_out -outform DER -out " + d + "/k2.rsapub") &&
            sh("openssl req -new -x509 -key " + d + "/k2.pem -subj '" + subj2 +
               "' -set_serial 0x4D5E -days 30 -outform DER -out " + d + "/c2.der") &&
            sh("openssl x509 -inform DER -in " + d + "/c2.der -out " + d + "/c2.pem") &&
            sh("openssl pkcs8 -topk8 -nocrypt -in " + d + "/k2.pem -outform DER -out " + d + "/k2.p8") &&
            sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "/k3.pem") &&
            sh("openssl pkcs8 -topk8 -nocrypt -in " + d + "/k3.pem -outform DER -out " + d + "/k3.p8") &&
            sh("openssl req -new -x509 -key " + d + "/k3.pem -subj '/CN=Card Three/O=Lumvek Test' -set_serial 0x77 " +
               "-addext keyUsage=critical,digitalSignature -addext certificatePolicies=" + kCardPolicy +
               " -days 30 -outform DER -out " + d + "/c3.der");
        // The minidriver lives in the system directory, where the component
        // looks for it; the card library double is opened for the process.
        char sys[MAX_PATH];
        GetSystemDirectoryA(sys, MAX_PATH);
        const std::string doubles = LV_SC_DOUBLES_DIR;
        // Placing the DLLs and writing the registry entries are part of made, since no test can
        // succeed without them. The provider's Type 1 is PROV_RSA_FULL.
        made = made && placeFile(doubles + "/lvtestminidriver.dll", std::string(sys) + "\\lvtestminidriver.dll") &&
               writeCardDatabase() && placeFile(doubles + "/lvtestcsp.dll", std::string(sys) + "\\lvtestcsp.dll") &&
               regAddKey(std::string(kProvidersKey) + kCardCsp, "Image Path", "REG_SZ",
                         std::string(sys) + "\\lvtestcsp.dll") &&
               regAddKey(std::string(kProvidersKey) + kCardCsp, "Type", "REG_DWORD", "1");
        // A DLL of the registered name beside the program is never the one loaded.
        char exe[MAX_PATH];
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string exeDir(exe);
        // Cuts the path at its last separator and leaves the program's directory.
        exeDir.resize(exeDir.find_last_of("\\/"));
        placeFile(doubles + "/lvtestminidriver.dll", exeDir + "\\lvtestbeside.dll");
        // The card library is opened once per process: the double first.
        std::unique_ptr<LvSCardU> pcsc(LvSCardU::createNew());
        // The path must be set before EstablishContext, which is what opens the library. The
        // context itself is not needed and is released at once.
        pcsc->put_PcscLibPath(U16(doubles + "/lvtestwinscard.dll"));
        made = made && pcsc->EstablishContext(U16("user")) && pcsc->ReleaseContext();
        // The list has the form name=ATR, divided by semicolons; an empty ATR is a reader without
        // a card. The order counts: the reader listing test expects the empty reader at index 2
        // and the PIV reader at index 4.
        SetEnvironmentVariableA("LV_TEST_READERS", (std::string(kReader) + "=" + kAtr + ";Other Reader=" + kAtrOther +
                                                    ";Empty Reader=;Beside Reader=3B0401020304;Piv Reader=3B0199")
                                                       .c_str());
    }
    static void TearDownTestSuite() {
        delete keys;
        keys = nullptr;
    }

    void SetUp() override {
        if (!made) GTEST_SKIP() << "openssl, reg.exe or the doubles were not available";
        // A null value removes the variable. A version limit set by an earlier test in this
        // process would otherwise still bind the minidriver double.
        SetEnvironmentVariableA("LV_TEST_MD_MAXVERSION", nullptr);
        SetEnvironmentVariableA("LV_TEST_MD_ASK", nullptr);
        // A new card for each test, so used-up PIN tries, changed PINs and imported keys do not
        // carry over.
        ASSERT_TRUE(makeCard(card));
        SetEnvironmentVariableA("LV_TEST_CARD_DIR", card.path().c_str());
        // No key storage provider until a test makes one.
        ASSERT_TRUE(cngStore.ok());
        // Points the ncrypt double at this test's own store. It is empty, so the CNG road finds
        // nothing until makeCardProvider fills it.
        SetEnvironmentVariableA(ncryptdouble::kStoreVariable, cngStore.path().c_str());
    }

    // Microsoft's card key storage provider with the card's RSA key and
    // certificate (Card Two) and its P-256 key and certificate (Card
    // Three); the card takes PIN 1234.
    bool makeCardProvider() {
        // The store is a directory tree: one directory for the provider with its card and pin
        // files, and below it user/ with a key file and a certificate file under the same key
        // name. The mkdir comes first because the later writes go into that directory.
        const std::string ksp = "Microsoft Smart Card Key Storage Provider", user = ksp + "/user/";
        return sh("mkdir -p '" + cngStore.file(user) + "'") && cngStore.write(ksp + "/card", "") &&
               cngStore.write(ksp + "/pin", "1234") &&
               cngStore.write(user + ncryptdouble::keyFileName("card-rsa"),
                              ncryptdouble::keyFileBytes(0, keys->read("k2.p8"))) &&
               cngStore.write(user + ncryptdouble::certFileName("card-rsa"), keys->read("c2.der")) &&
               cngStore.write(user + ncryptdouble::keyFileName("card-ec"),
                              ncryptdouble::keyFileBytes(0, keys->read("k3.p8"))) &&
               cngStore.write(user + ncryptdouble::certFileName("card-ec"), keys->read("c3.der"));
    }

    // LoadFromSmartcard with the options and PIN 1234; text gets the log.
    static bool loadFromCard(LvCertU& cert, const std::string& arg, const char* options, std::string& text) {
        // The options and the PIN have to be set before the load, which reads them. The log is
        // taken after a failure too, since callers check the reason of refused loads.
        cert.put_UncommonOptions(U16(options));
        cert.put_SmartCardPin(U16("1234"));
        const bool loaded = cert.LoadFromSmartcard(U16(arg));
        text = utf8(cert.lastErrorText());
        return loaded;
    }

    // Signs a file with the loaded certificate's key; openssl verifies it.
    void expectCmsVerifies(LvCertU& cert, const std::string& what) {
        // The signature is detached, so openssl is given the content apart. -noverify skips only
        // the check of the signer's chain, which these self-signed certificates would fail; the
        // signature itself is still verified. -binary keeps line ends as they are. An ASSERT that
        // fails here returns to the caller, which carries on.
        ASSERT_TRUE(card.write("content.txt", "Signed on the card."));
        std::unique_ptr<LvZorar2U> crypt(LvZorar2U::createNew());
        crypt->put_HashAlgorithm(U16("sha256"));
        ASSERT_TRUE(crypt->SetSigningCert(cert)) << what;
        ASSERT_TRUE(crypt->CreateP7S(U16(card.file("content.txt")), U16(card.file("content.p7s"))))
            << what << utf8(crypt->lastErrorText());
        EXPECT_TRUE(sh("openssl cms -verify -binary -noverify -inform DER -in " + card.file("content.p7s") +
                       " -content " + card.file("content.txt") + " -out /dev/null"))
            << what;
    }

    // A card with user PIN 1234 and administrator PIN 87654321, one
    // container (0) holding k1 as the key-exchange key with its
    // certificate, compressed, in kxc00.
    bool makeCard(TempDir& dir) {
        // Builds the card as files: PINs, the file system below files/, and keys named by
        // container and key number, so key0_1 is the exchange key of container 0. kxc00 is 01 00,
        // a two-byte length, then the zlib data. A cmapfile record has 86 bytes: an 80-byte UTF-16
        // GUID, a flags byte (3: valid and default), a zero byte, and two 16-bit key sizes,
        // signature first. Here they are 0 and 2048.
        const std::string d = dir.path(), k = keys->path();
        return dir.ok() && dir.write("pin1", "1234") && dir.write("pin2", "87654321") &&
               sh("mkdir -p " + d + "/files/mscp " + d + "/files/root") &&
               dir.write("files/root/cardid", "0123456789abcdef") && sh("cp " + k + "/k1.blob " + d + "/key0_1") &&
               sh("python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
                  "open(sys.argv[2],'wb').write(b'\\x01\\x00'+struct.pack('<H',len(d))+zlib.compress(d)); "
                  "g='{11111111-2222-4333-8444-555555555555}'.encode('utf-16-le').ljust(80,b'\\0'); "
                  "open(sys.argv[3],'wb').write(g+bytes([3,0])+struct.pack('<HH',0,2048))\" " +
                  k + "/c1.der " + d + "/files/mscp/kxc00 " + d + "/files/mscp/cmapfile");
    }

    std::unique_ptr<LvScMinidriverU> acquired() {
        // Uses EXPECT, as ASSERT cannot be used in a function that returns a value. After a failed
        // acquire the caller therefore still gets an object, one without a context.
        std::unique_ptr<LvScMinidriverU> md(LvScMinidriverU::createNew());
        EXPECT_TRUE(md->AcquireContext(U16(kReader))) << utf8(md->lastErrorText());
        return md;
    }

    static std::string log(LvScMinidriverU& md) { return utf8(md.lastErrorText()); }

    static TempDir* keys;
    static bool made;
    TempDir card;
    TempDir cngStore;
};
TempDir* ScMinidriverTest::keys = nullptr;
bool ScMinidriverTest::made = false;

TEST_F(ScMinidriverTest, ContextFromTheCardDatabaseAndCardFiles) {
    std::unique_ptr<LvScMinidriverU> md(LvScMinidriverU::createNew());
    // Without a context the number of containers is -1, so it cannot be confused with a card that
    // has room for none.
    EXPECT_EQ(md->get_MaxContainers(), -1);
    EXPECT_EQ(utf8(md->atr()), "");
    // A reader without a card, and a name no reader has.
    EXPECT_FALSE(md->AcquireContext(U16("Empty Reader")));
    EXPECT_FALSE(md->AcquireContext(U16("No Such Reader")));
    // After two failed acquires the same object still connects: a failure before a card was
    // reached leaves nothing held.
    ASSERT_TRUE(md->AcquireContext(U16("Other Reader"))) << log(*md);
    EXPECT_EQ(utf8(md->cardName()), "LvTest Card");
    EXPECT_EQ(utf8(md->atr()), kAtrOther);
    EXPECT_EQ(md->get_MaxContainers(), 8);
    EXPECT_NE(log(*md).find("Found ATR in SOFTWARE/Microsoft/Cryptography/Calais/SmartCards!"), std::string::npos);
    // A second acquire keeps the first context.
    EXPECT_FALSE(md->AcquireContext(U16(kReader)));
    EXPECT_NE(log(*md).find("A context is already established."), std::string::npos);
    EXPECT_EQ(utf8(md->atr()), kAtrOther);

    std::unique_ptr<LvBinDataU> bd(LvBinDataU::createNew());
    // The empty directory name stands for the card's root, where makeCard wrote cardid.
    ASSERT_TRUE(md->ReadFile(U16(""), U16("cardid"), *bd)) << log(*md);
    EXPECT_EQ(utf8(bd->getEncoded(U16("ascii"))), "0123456789abcdef");
    EXPECT_FALSE(md->ReadFile(U16("mscp"), U16("nothere"), *bd));
    EXPECT_NE(log(*md).find("scardError"), std::string::npos);

    // Writing needs the user PIN; a missing file is created with the data's size.
    std::unique_ptr<LvBinDataU> data(LvBinDataU::createNew());
    data->AppendEncoded(U16("00112233445566778899"), U16("hex"));
    EXPECT_FALSE(md->WriteFile(U16("mscp"), U16("notes"), *data));
    // 8010006a is SCARD_W_SECURITY_VIOLATION, the card's own refusal of a write without the PIN.
    EXPECT_NE(log(*md).find("8010006a"), std::string::npos) << log(*md);
    ASSERT_EQ(md->PinAuthenticate(U16("user"), U16("1234")), 0);
    ASSERT_TRUE(md->WriteFile(U16("mscp"), U16("notes"), *data)) << log(*md);
    // Read straight from the card directory and not through ReadFile, so the check does not depend
    // on the component's own reading.
    EXPECT_EQ(toHex(card.read("files/mscp/notes")), "00112233445566778899");
    std::unique_ptr<LvStringTableU> names(LvStringTableU::createNew());
    ASSERT_TRUE(md->EnumFiles(U16("mscp"), *names));
    std::string all;
    // The comma after each name lets the searches below match the end of a name, so "notes," would
    // not be found in a longer name such as "notes2".
    for (int i = 0; i < names->get_Count(); ++i) all += utf8(names->stringAt(i)) + ",";
    EXPECT_NE(all.find("cmapfile,"), std::string::npos);
    EXPECT_NE(all.find("notes,"), std::string::npos);
    ASSERT_TRUE(md->CardDeleteFile(U16("mscp"), U16("notes")));
    // The helper gives an empty string for a missing file, which here means deleted.
    EXPECT_EQ(card.read("files/mscp/notes"), "");

    ASSERT_TRUE(md->DeleteContext());
    EXPECT_EQ(md->get_MaxContainers(), -1);
    EXPECT_EQ(utf8(md->atr()), "");
    // The object returns to its first state: the members give their defaults again and card calls
    // are refused before they reach a card.
    EXPECT_FALSE(md->ReadFile(U16(""), U16("cardid"), *bd));
    EXPECT_NE(log(*md).find("Must first AcquireContext."), std::string::npos);
    // A new context after the old one.
    ASSERT_TRUE(md->AcquireContext(U16(kReader))) << log(*md);
}

TEST_F(ScMinidriverTest, MinidriverOnlyFromTheSystemDirectory) {
    std::unique_ptr<LvScMinidriverU> md(LvScMinidriverU::createNew());
    // The registered DLL exists only beside the program.
    EXPECT_FALSE(md->AcquireContext(U16("Beside Reader")));
    EXPECT_NE(log(*md).find("LoadLibraryW failed."), std::string::npos) << log(*md);
    // An ATR no entry knows is taken for a PIV card, whose minidriver is absent here.
    EXPECT_FALSE(md->AcquireContext(U16("Piv Reader")));
    EXPECT_NE(log(*md).find("Assuming PIV device!"), std::string::npos);
    EXPECT_NE(log(*md).find("msclmd.dll"), std::string::npos);
}

TEST_F(ScMinidriverTest, CardDataVersionsAreNegotiated) {
    // maxVersion is the highest card data version the minidriver double accepts, and tried is the
    // list of versions it was offered, one on each line. The component starts at 7 and steps down:
    // with a limit of 5 it offers 7, 6 and 5. It does not go below 5, so a limit of 4 ends without
    // a context.
    struct Case {
        const char* maxVersion;
        bool ask;
        const char* tried;
        bool acquired;
    } cases[] = {
        {"6", true, "7\n6\n", true},
        {"5", false, "7\n6\n5\n", true},
        {"4", false, "7\n6\n5\n", false},
    };
    for (const Case& c : cases) {
        // A card of its own for each row, because the double writes the offered versions into the
        // card directory and the comparison needs just this row's lines.
        TempDir fresh;
        ASSERT_TRUE(makeCard(fresh));
        SetEnvironmentVariableA("LV_TEST_CARD_DIR", fresh.path().c_str());
        SetEnvironmentVariableA("LV_TEST_MD_MAXVERSION", c.maxVersion);
        SetEnvironmentVariableA("LV_TEST_MD_ASK", c.ask ? "1" : nullptr);
        std::unique_ptr<LvScMinidriverU> md(LvScMinidriverU::createNew());
        EXPECT_EQ(md->AcquireContext(U16(kReader)), c.acquired) << c.maxVersion;
        EXPECT_EQ(fresh.read("versions"), c.tried) << c.maxVersion;
        if (!c.acquired) {
            // The reader stays held until DeleteContext, which then frees it.
            EXPECT_FALSE(md->AcquireContext(U16(kReader)));
            // It returns false because there was no context to delete, yet the reader is let go,
            // as the acquire below shows.
            EXPECT_FALSE(md->DeleteContext());
            EXPECT_NE(log(*md).find("No context was acquired."), std::string::npos);
            // With the limit gone the same object must succeed; had the reader stayed held, this
            // acquire would be refused like the one before.
            SetEnvironmentVariableA("LV_TEST_MD_MAXVERSION", nullptr);
            EXPECT_TRUE(md->AcquireContext(U16(kReader))) << log(*md);
        }
    }
}

TEST_F(ScMinidriverTest, PinsAuthenticateChangeAndBlock) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    // Three tries: two wrong answers count down, the third leaves none,
    // which is a blocked PIN, never the success number.
    EXPECT_EQ(md->PinAuthenticate(U16("user"), U16("0000")), 2);
    EXPECT_FALSE(md->get_LastMethodSuccess());
    // "1" and "user" name the same role, so this counts down from the 2 tries left above.
    EXPECT_EQ(md->PinAuthenticate(U16("1"), U16("0000")), 1);
    EXPECT_EQ(md->PinAuthenticate(U16("user"), U16("0000")), -1);
    EXPECT_FALSE(md->get_LastMethodSuccess());
    // Even the right PIN is refused once the tries are used up, and the failed attempt must not
    // put it into the log.
    EXPECT_EQ(md->PinAuthenticate(U16("user"), U16("1234")), -1);
    EXPECT_NE(log(*md).find("PIN is already blocked"), std::string::npos);
    EXPECT_EQ(log(*md).find("1234"), std::string::npos);

    // The administrator role by any text holding "admin", in hex as well.
    EXPECT_EQ(md->PinAuthenticateHex(U16("My Admin PIN"), U16("3837363534333231")), 0);
    EXPECT_TRUE(md->get_LastMethodSuccess());
    // Role 3 has no PIN on this card: another failure.
    EXPECT_EQ(md->PinAuthenticate(U16("3"), U16("1")), -2);

    // A change needs the current PIN; the new one is what the card keeps.
    card.write("tries1", "3");
    // The tries file was just set back to 3, which unblocks the user PIN on the double. The wrong
    // current PIN uses one try and leaves 2, and the PIN on the card stays as it was.
    EXPECT_EQ(md->PinChange(U16("user"), U16("9999"), U16("2468")), 2);
    EXPECT_EQ(md->PinChange(U16("user"), U16("1234"), U16("2468")), 0);
    EXPECT_EQ(card.read("pin1"), "2468");
    EXPECT_EQ(md->PinAuthenticate(U16("user"), U16("2468")), 0);
    EXPECT_EQ(log(*md).find("2468"), std::string::npos);

    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(md->GetCardProperties(*json));
    // Both roles are logged in by now: the administrator since the hex call and the user since the
    // new PIN. Logging one out must leave the other, which the next steps check.
    EXPECT_EQ(json->SizeOfArray(U16("authenticatedState")), 2);
    ASSERT_TRUE(md->PinDeauthenticate(U16("user")));
    ASSERT_TRUE(md->GetCardProperties(*json));
    EXPECT_EQ(json->SizeOfArray(U16("authenticatedState")), 1);
    EXPECT_EQ(utf8(json->stringOf(U16("authenticatedState[0]"))), "admin");
}

TEST_F(ScMinidriverTest, CardPropertiesJson) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    // The card reports no serial number: still a success, without "serial".
    ASSERT_TRUE(md->GetCardProperties(*json)) << log(*md);
    // The whole JSON text is kept for the failure messages and for the search that shows "serial"
    // to be absent, not just empty.
    const std::string text = utf8(json->emit());
    EXPECT_EQ(json->IntOf(U16("bytesAvailable")), 30000) << text;
    EXPECT_EQ(json->IntOf(U16("maxKeyContainers")), 8);
    // The capabilities are facts about the double: it compresses certificates, as kxc00 is stored,
    // and cannot generate keys, which the import test sees as a refusal.
    EXPECT_TRUE(json->BoolOf(U16("capabilities.fCertificateCompression")));
    EXPECT_FALSE(json->BoolOf(U16("capabilities.fKeyGen")));
    EXPECT_EQ(json->IntOf(U16("keySizes.defaultBitlen")), 2048);
    EXPECT_EQ(utf8(json->stringOf(U16("cacheMode"))), "session");
    EXPECT_EQ(utf8(json->stringOf(U16("guid"))), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(text.find("\"serial\""), std::string::npos);
    EXPECT_EQ(utf8(json->stringOf(U16("pins[0]"))), "user");
    EXPECT_EQ(utf8(json->stringOf(U16("pins[1]"))), "admin");
    EXPECT_EQ(utf8(json->stringOf(U16("pin.user.type"))), "regular");
    EXPECT_TRUE(json->BoolOf(U16("pin.user.acceptPlainTextPin")));
    EXPECT_EQ(utf8(json->stringOf(U16("pin.admin.type"))), "challenge/response");
    EXPECT_EQ(utf8(json->stringOf(U16("pin.admin.purpose"))), "administrator");
    EXPECT_EQ(utf8(json->stringOf(U16("pin.admin.changePermission[0]"))), "admin");
    EXPECT_EQ(utf8(json->stringOf(U16("importSupport[0]"))), "plainText");
    EXPECT_EQ(json->SizeOfArray(U16("algorithms")), 3) << text;
    EXPECT_EQ(utf8(json->stringOf(U16("algorithms[2]"))), "ECDH_P256");
    EXPECT_EQ(utf8(json->stringOf(U16("paddingSchemes[0]"))), "block");
    EXPECT_EQ(utf8(json->stringOf(U16("paddingSchemes[2]"))), "pss");
    EXPECT_EQ(utf8(json->stringOf(U16("chainingModes[0]"))), "ChainingModeCBC");
    card.write("serial", "\x0a\xbc\xde");
    // The properties are asked of the card at each call, so the new serial file shows up without
    // another acquire. The bytes become lower-case hex with the leading zero kept: 0a bc de gives
    // 0abcde.
    ASSERT_TRUE(md->GetCardProperties(*json));
    EXPECT_EQ(utf8(json->stringOf(U16("serial"))), "0abcde");
}

TEST_F(ScMinidriverTest, SignaturesVerifyWithOpenssl) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvBinDataU> data(LvBinDataU::createNew()), sig(LvBinDataU::createNew());
    data->AppendString(U16("The card signs this text."), U16("utf-8"));
    // The same bytes go into a file, from which openssl computes its own digest.
    ASSERT_TRUE(data->WriteFile(U16(card.file("data"))));
    EXPECT_FALSE(md->SignData(0, U16("kex"), U16("sha256"), *data, *sig));
    EXPECT_NE(log(*md).find("Did you forget to set the smartcard PIN?"), std::string::npos);
    ASSERT_EQ(md->PinAuthenticate(U16("user"), U16("1234")), 0);
    const std::string pub = keys->file("k1.pub");
    for (const char* scheme : {"PSS", "PKCS1"}) {
        md->put_RsaPaddingScheme(U16(scheme));
        for (const char* hash : {"sha1", "sha256", "sha384", "sha512"}) {
            // The container holds a key-exchange key only: asked for the
            // signature key, the component takes it with a warning.
            ASSERT_TRUE(md->SignData(0, U16("sig"), U16(hash), *data, *sig)) << scheme << hash << log(*md);
            EXPECT_NE(log(*md).find("has only a key-exchange key"), std::string::npos);
            ASSERT_TRUE(sig->WriteFile(U16(card.file("sig"))));
            // A salt length of -1 tells openssl to expect a salt as long as the digest, so a PSS
            // signature with another salt length fails here. PKCS1 needs no extra options.
            const std::string opts =
                std::string(scheme) == "PSS" ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1" : "";
            EXPECT_TRUE(sh("openssl dgst -" + std::string(hash) + opts + " -verify " + pub + " -signature " +
                           card.file("sig") + " " + card.file("data")))
                << scheme << " " << hash;
        }
    }
    // A digest given as it is: RsaPaddingHash names it.
    md->put_RsaPaddingScheme(U16("pkcs1"));
    md->put_RsaPaddingHash(U16("SHA384"));
    std::unique_ptr<LvBinDataU> digest(LvBinDataU::createNew());
    ASSERT_TRUE(sh("openssl dgst -sha384 -binary -out " + card.file("digest") + " " + card.file("data")));
    ASSERT_TRUE(digest->LoadFile(U16(card.file("digest"))));
    // With "none" the data is taken as a finished digest and is not hashed again; the padding
    // still needs the hash's name, so RsaPaddingHash has to be set first.
    ASSERT_TRUE(md->SignData(0, U16("kex"), U16("none"), *digest, *sig)) << log(*md);
    ASSERT_TRUE(sig->WriteFile(U16(card.file("sig"))));
    // openssl hashes the original data, so this passes only if the digest was signed as given and
    // labelled as SHA-384.
    EXPECT_TRUE(
        sh("openssl dgst -sha384 -verify " + pub + " -signature " + card.file("sig") + " " + card.file("data")));
    // A hash the card's signing record cannot name is refused.
    EXPECT_FALSE(md->SignData(0, U16("kex"), U16("md5"), *data, *sig));
    EXPECT_FALSE(md->SignData(0, U16("kex"), U16("nosuchhash"), *data, *sig));
    EXPECT_NE(log(*md).find("Unsupported hash algorithm"), std::string::npos);
}

TEST_F(ScMinidriverTest, ImportedKeysSignAndComeBack) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvPrivateKeyU> key(LvPrivateKeyU::createNew());
    ASSERT_TRUE(key->LoadPem(U16(keys->read("k2.pem"))));
    std::unique_ptr<LvPrivateKeyU> empty(LvPrivateKeyU::createNew());
    // An empty key object is refused with its own message, before the missing PIN can matter.
    EXPECT_FALSE(md->ImportKey(1, U16("sig"), *empty, U16("user")));
    EXPECT_NE(log(*md).find("The passed in private key object is empty."), std::string::npos);
    EXPECT_FALSE(md->ImportKey(1, U16("sig"), *key, U16("user")));  // no PIN yet
    ASSERT_EQ(md->PinAuthenticate(U16("user"), U16("1234")), 0);
    ASSERT_TRUE(md->ImportKey(1, U16("sig"), *key, U16("user"))) << log(*md);
    // The blob's fields are sized from the modulus: 20 + 2 x 256 + 5 x 128.
    EXPECT_EQ(card.read("key1_2").size(), 20u + 2 * 256 + 5 * 128);

    std::unique_ptr<LvPublicKeyU> sigKey(LvPublicKeyU::createNew()), kexKey(LvPublicKeyU::createNew());
    // Succeeds when the container holds at least one key. The object for the key that is not there
    // comes back empty, as checked for kexKey below.
    ASSERT_TRUE(md->GetContainerKeys(1, *sigKey, *kexKey)) << log(*md);
    {
        TempDir t;
        t.write("sig.pem", utf8(sigKey->getPem(true)));
        EXPECT_TRUE(sh("openssl rsa -RSAPublicKey_in -in " + t.file("sig.pem") +
                       " -RSAPublicKey_out -outform DER -out " + t.file("sig.der")));
        // Compared as DER written by openssl, so differences in PEM line layout do not count, only
        // the key.
        EXPECT_EQ(t.read("sig.der"), keys->read("k2.rsapub"));
    }
    EXPECT_EQ(utf8(kexKey->getPem(true)), "");

    std::unique_ptr<LvBinDataU> data(LvBinDataU::createNew()), sig(LvBinDataU::createNew());
    data->AppendString(U16("imported"), U16("utf-8"));
    ASSERT_TRUE(data->WriteFile(U16(card.file("data"))));
    ASSERT_TRUE(md->SignData(1, U16("sig"), U16("sha256"), *data, *sig)) << log(*md);
    ASSERT_TRUE(sig->WriteFile(U16(card.file("sig"))));
    // No padding scheme was set on this object, so the check with PSS options also fixes PSS as
    // the default.
    EXPECT_TRUE(sh("openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1 -verify " +
                   keys->file("k2.pub") + " -signature " + card.file("sig") + " " + card.file("data")));

    ASSERT_TRUE(md->DeleteKeyContainer(1));
    EXPECT_FALSE(md->GetContainerKeys(1, *sigKey, *kexKey));
    // Deleting twice is an error and not a silent success, unlike DeleteCert with a certificate
    // the card does not hold.
    EXPECT_FALSE(md->DeleteKeyContainer(1));
    // Generation is not offered by this card: the minidriver's code is the answer.
    EXPECT_FALSE(md->GenerateKey(2, U16("sig"), U16("rsa"), 2048, U16("user")));
    // 80100022 is SCARD_E_UNSUPPORTED_FEATURE, passed through from the minidriver.
    EXPECT_NE(log(*md).find("80100022"), std::string::npos);
}

TEST_F(ScMinidriverTest, CertificatesFoundImportedAndDeleted) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvStringTableU> list(LvStringTableU::createNew());
    ASSERT_TRUE(md->ListCerts(U16("CN"), *list)) << log(*md);
    ASSERT_EQ(list->get_Count(), 1);
    EXPECT_EQ(utf8(list->stringAt(0)), "Card One");
    ASSERT_TRUE(md->ListCerts(U16("issuerCN"), *list));
    // issuerCN lists the serial number and the issuer's name with a colon between. The certificate
    // is self-signed, so the issuer is Card One too.
    EXPECT_EQ(utf8(list->stringAt(0)), "1A2B3C:Card One");

    std::unique_ptr<LvCertU> cert(LvCertU::createNew());
    ASSERT_TRUE(md->GetCert(0, U16("kex"), *cert)) << log(*md);
    ASSERT_TRUE(cert->ExportCertDerFile(U16(card.file("out.der"))));
    // Equal bytes show that the certificate was unpacked from its compressed form without change.
    EXPECT_EQ(card.read("out.der"), keys->read("c1.der"));
    // The container has no signature key, so no signature certificate.
    EXPECT_FALSE(md->GetCert(0, U16("sig"), *cert));
    EXPECT_NE(log(*md).find("No signature key in this container."), std::string::npos);
    EXPECT_FALSE(md->GetCert(-1, U16("sig"), *cert));
    // The container map has one record, so 3 is past its end although the card has room for 8
    // containers.
    EXPECT_FALSE(md->GetCert(3, U16(""), *cert));
    EXPECT_NE(log(*md).find("keyContainerIndex out of range"), std::string::npos);

    std::unique_ptr<LvCertU> found(LvCertU::createNew());
    EXPECT_TRUE(md->FindCert(U16("serial"), U16("1A2B3C"), *found)) << log(*md);
    // Name values are compared with their case; the same search spelled "Card One" succeeds next.
    EXPECT_FALSE(md->FindCert(U16("CN"), U16("card one"), *found));
    EXPECT_TRUE(md->FindCert(U16("CN"), U16("Card One"), *found));
    EXPECT_TRUE(md->FindCert(U16("O"), U16("Lumvek Test"), *found));

    // A certificate with its key into container 5 of a one-record map.
    std::unique_ptr<LvCertU> two(LvCertU::createNew());
    ASSERT_TRUE(two->LoadFromFile(U16(keys->file("c2.pem"))));
    ASSERT_TRUE(two->SetPrivateKeyPem(U16(keys->read("k2.pem"))));
    // The card's own certificate: its key stays on the card.
    EXPECT_FALSE(md->ImportCert(*cert, 5, U16("sig"), U16("user")));
    EXPECT_NE(log(*md).find("Certificate has a private key, but it is not exportable."), std::string::npos);
    std::unique_ptr<LvCertU> bare(LvCertU::createNew());
    ASSERT_TRUE(bare->LoadFromFile(U16(keys->file("c2.pem"))));
    EXPECT_FALSE(md->ImportCert(*bare, 5, U16("sig"), U16("user")));
    EXPECT_NE(log(*md).find("Certificate does not have a private key."), std::string::npos);
    ASSERT_EQ(md->PinAuthenticate(U16("user"), U16("1234")), 0);
    ASSERT_TRUE(md->ImportCert(*two, 5, U16("sig"), U16("user"))) << log(*md);
    const std::string map = card.read("files/mscp/cmapfile");
    // Writing to container 5 extends the map from one record to six, 516 bytes. The records
    // between, bytes 86 to 429, must be zero, which marks those containers as unused.
    ASSERT_EQ(map.size(), 6u * 86);
    EXPECT_EQ(map.substr(86, 4 * 86), std::string(4 * 86, '\0'));
    // Offset 80 in a record is the flags byte, whose lowest bit marks the container as valid. The
    // two bytes at 82 are the signature key's size, low byte first: 00 08 is 2048.
    EXPECT_EQ(map[5 * 86 + 80] & 1, 1);
    EXPECT_EQ((unsigned char)map[5 * 86 + 82] | ((unsigned char)map[5 * 86 + 83] << 8), 2048);
    // Unpacks the stored certificate with Python's zlib, independent of the library. The script
    // exits with 0 only when the two-byte header and the unpacked data both match.
    ASSERT_TRUE(
        sh("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
           "sys.exit(d[:2]!=b'\\x01\\x00' or zlib.decompress(d[4:])!=open(sys.argv[2],'rb').read())\" " +
           card.file("files/mscp/ksc05") + " " + keys->file("c2.der")));

    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(md->GetCspContainerMap(*json)) << log(*md);
    // The map has six records, but only the valid ones are listed. The position in the array is
    // therefore not the container's index: containers[1] has index 5.
    EXPECT_EQ(json->SizeOfArray(U16("containers")), 2) << utf8(json->emit());
    EXPECT_EQ(utf8(json->stringOf(U16("containers[0].guid"))), "{11111111-2222-4333-8444-555555555555}");
    EXPECT_TRUE(json->BoolOf(U16("containers[0].default")));
    EXPECT_EQ(utf8(json->stringOf(U16("containers[0].kexCert.subjectCN"))), "Card One");
    EXPECT_EQ(json->IntOf(U16("containers[1].index")), 5);
    EXPECT_EQ(utf8(json->stringOf(U16("containers[1].sigCert.serialNum"))), "4D5E");
    // -1 means the first container that fits. Container 0 has no signature key and is passed over,
    // so the answer is Card Two from container 5.
    ASSERT_TRUE(md->GetCert(-1, U16("sig"), *cert)) << log(*md);
    ASSERT_TRUE(cert->ExportCertDerFile(U16(card.file("out.der"))));
    EXPECT_EQ(card.read("out.der"), keys->read("c2.der"));

    // A certificate the card does not hold changes nothing.
    std::unique_ptr<LvCertU> other(LvCertU::createNew());
    ASSERT_TRUE(sh("openssl req -new -x509 -newkey rsa:1024 -nodes -keyout " + card.file("o.key") +
                   " -subj /CN=Elsewhere -days 3 -out " + card.file("o.pem")));
    ASSERT_TRUE(other->LoadFromFile(U16(card.file("o.pem"))));
    // The wanted state, a card without this certificate, is already there, so the call succeeds;
    // the map must stay the same byte for byte.
    EXPECT_TRUE(md->DeleteCert(*other, true));
    EXPECT_EQ(card.read("files/mscp/cmapfile"), map);
    ASSERT_TRUE(md->DeleteCert(*two, true)) << log(*md);
    // The record is cleared in place and the map keeps its six records, since removing one from
    // the middle would shift the indexes of those after it. With true the key goes along with the
    // certificate file.
    EXPECT_EQ(card.read("files/mscp/cmapfile").substr(5 * 86), std::string(86, '\0'));
    EXPECT_EQ(card.read("files/mscp/ksc05"), "");
    EXPECT_EQ(card.read("key5_2"), "");
    ASSERT_TRUE(md->ListCerts(U16("CN"), *list));
    EXPECT_EQ(list->get_Count(), 1);
}

TEST_F(ScMinidriverTest, CmsSignaturesWithTheCardsKeyVerify) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvCertU> cert(LvCertU::createNew());
    // Index -1 with an empty key name takes whichever certificate is there, here the exchange
    // certificate of container 0.
    ASSERT_TRUE(md->GetCert(-1, U16(""), *cert)) << log(*md);
    EXPECT_TRUE(cert->HasPrivateKey());
    // The card component may go: the certificate keeps its key's card.
    md.reset();
    ASSERT_TRUE(card.write("content.txt", "Signed on the card."));
    for (const char* alg : {"PKCS1-V1_5", "RSASSA-PSS"}) {
        std::unique_ptr<LvZorar2U> crypt(LvZorar2U::createNew());
        crypt->put_HashAlgorithm(U16("sha256"));
        crypt->put_SigningAlg(U16(alg));
        // Without the PIN the card refuses; the certificate's PIN logs in.
        cert->put_SmartCardPin(U16("1234"));
        ASSERT_TRUE(crypt->SetSigningCert(*cert)) << utf8(crypt->lastErrorText());
        // The signing happens after the minidriver component is gone, so the certificate itself
        // must keep the card connection alive. Both paddings are made by the same card key.
        ASSERT_TRUE(crypt->CreateP7S(U16(card.file("content.txt")), U16(card.file("content.p7s"))))
            << alg << utf8(crypt->lastErrorText());
        EXPECT_EQ(utf8(crypt->lastErrorText()).find("1234"), std::string::npos);
        EXPECT_TRUE(sh("openssl cms -verify -binary -noverify -inform DER -in " + card.file("content.p7s") +
                       " -content " + card.file("content.txt") + " -out /dev/null"))
            << alg;
    }
    // A wrong PIN: the card refuses and the signature is not made.
    std::unique_ptr<LvCertU> other(LvCertU::createNew());
    // A new connection and a second certificate object, so the PIN login of the first certificate
    // is not what is being tested.
    md = acquired();
    ASSERT_TRUE(md->FindCert(U16("CN"), U16("Card One"), *other));
    other->put_SmartCardPin(U16("9999"));
    std::unique_ptr<LvZorar2U> crypt(LvZorar2U::createNew());
    ASSERT_TRUE(crypt->SetSigningCert(*other));
    // SetSigningCert succeeds with the wrong PIN because nothing has been signed yet; the refusal
    // comes with the first use of the key.
    EXPECT_FALSE(crypt->CreateP7S(U16(card.file("content.txt")), U16(card.file("bad.p7s"))));
}

TEST_F(ScMinidriverTest, ReaderListingNamesTheCardsSoftware) {
    std::unique_ptr<LvSCardU> pcsc(LvSCardU::createNew());
    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(pcsc->FindSmartcards(*json)) << utf8(pcsc->lastErrorText());
    const std::string text = utf8(json->emit());
    // The array follows the order of LV_TEST_READERS, so the fixed indexes below hold only while
    // that list stays as SetUpTestSuite wrote it.
    ASSERT_EQ(utf8(json->stringOf(U16("reader[0].name"))), kReader) << text;
    EXPECT_EQ(utf8(json->stringOf(U16("reader[0].card.atr"))), kAtr) << text;
    EXPECT_EQ(utf8(json->stringOf(U16("reader[0].card.windows.miniDriver"))), "lvtestminidriver.dll") << text;
    EXPECT_EQ(utf8(json->stringOf(U16("reader[0].card.windows.cryptoProvider"))),
              "Microsoft Base Smart Card Crypto Provider");
    // An empty reader has no card members; an unknown card is taken for PIV.
    EXPECT_FALSE(json->HasMember(U16("reader[2].card.windows.miniDriver"))) << text;
    EXPECT_EQ(utf8(json->stringOf(U16("reader[4].card.windows.miniDriver"))), "msclmd.dll") << text;
    EXPECT_EQ(utf8(json->stringOf(U16("reader[4].card.windows.keyStorageProvider"))),
              "Microsoft Smart Card Key Storage Provider");
}

TEST_F(ScMinidriverTest, DiscoverScansTheSystemDirectory) {
    // The scan lists the key storage providers, which wine's library
    // cannot: this runs as windows_pkcs11_scan, with the test ncrypt.dll
    // beside the program, over a store of two providers.
    if (!getenv("LV_TEST_NCRYPT_DOUBLE")) GTEST_SKIP() << "runs as windows_pkcs11_scan";
    TempDir store;
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(SetEnvironmentVariableA(ncryptdouble::kStoreVariable, store.path().c_str()));
    // In the ncrypt double's store a directory stands for an installed provider; these two need no
    // keys, only their names.
    for (const char* provider : {"Microsoft Software Key Storage Provider", "SafeSign Key Storage Provider"})
        ASSERT_TRUE(CreateDirectoryA((store.path() + "/" + provider).c_str(), nullptr)) << provider;
    char sys[MAX_PATH];
    GetSystemDirectoryA(sys, MAX_PATH);
    const std::string module = std::string(LV_SC_DOUBLES_DIR) + "/lvtestpkcs11.dll";
    // sadaptor.dll stands in two rows of the list; cryptoki.dll fails to
    // start; aetpkss1.dll belongs to an installed storage provider.
    for (const char* name : {"opensc-pkcs11.dll", "sadaptor.dll", "cryptoki.dll", "aetpkss1.dll"})
        ASSERT_TRUE(placeFile(module, std::string(sys) + "\\" + name)) << name;
    // Makes the double fail to start when it is loaded under this name, as a module without its
    // device might.
    SetEnvironmentVariableA("LV_TEST_P11_FAIL", "cryptoki.dll");
    std::unique_ptr<LvPkcs11U> p11(LvPkcs11U::createNew());
    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(p11->Discover(false, *json)) << utf8(p11->lastErrorText());
    const std::string text = utf8(json->emit());
    // Four files were placed. cryptoki.dll drops out because it fails to start, and sadaptor.dll
    // counts once in spite of its two rows, which leaves three.
    ASSERT_EQ(json->SizeOfArray(U16("pkcs11")), 3) << text << utf8(p11->lastErrorText());
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[0].descrip"))), "OpenSC");
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[0].dll"))), "opensc-pkcs11.dll");
    // The leading blank belongs to the expected label.
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[1].descrip"))), " Algorithmic Research MiniKey");
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[1].dll"))), "sadaptor.dll");
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[2].csp"))), "SafeSign Key Storage Provider")
        << utf8(p11->lastErrorText());
    EXPECT_EQ(utf8(json->stringOf(U16("pkcs11[2].dll"))), "aetpkss1.dll");
    // csp is present only for a module that was found through an installed storage provider;
    // OpenSC was found by its file name.
    EXPECT_FALSE(json->HasMember(U16("pkcs11[0].csp")));
    const std::string log = utf8(p11->lastErrorText());
    EXPECT_NE(log.find("SharedLibPath is empty, scanning CSP's..."), std::string::npos);
    EXPECT_NE(log.find("Unavailable"), std::string::npos);
    SetEnvironmentVariableA("LV_TEST_P11_FAIL", nullptr);
}

TEST_F(ScMinidriverTest, SpecialTokensWithoutTheCardDatabase) {
    // Without a card database every other test here fails: this runs as
    // windows_ScMinidriver_special_tokens, alone, and writes the database back.
    if (!getenv("LV_TEST_NO_CARD_DATABASE")) GTEST_SKIP() << "runs as windows_ScMinidriver_special_tokens";
    std::string cards(kCardsKey);
    // reg.exe wants the key without a trailing backslash, and a backslash before the closing quote
    // would also escape that quote on the command line.
    cards.pop_back();
    ASSERT_EQ(system(("reg delete \"" + cards + "\" /f >NUL 2>&1").c_str()), 0);
    constexpr const char* kTokenAtr = "3B8A800145504153533230303300";
    constexpr const char* kDnieAtr = "3B7F380000006A444E49651001028C10C0FF9000";
    // Replaces the reader list for the rest of the process, one more reason for this test to run
    // alone. kReader is kept as the counterexample: an ordinary card that must not be taken for a
    // special token.
    SetEnvironmentVariableA("LV_TEST_READERS", (std::string("FS USB Token 0=") + kTokenAtr + ";HYPERSECU USB Token 0=" +
                                                kTokenAtr + ";DNIe Reader=" + kDnieAtr + ";" + kReader + "=" + kAtr)
                                                   .c_str());
    char sys[MAX_PATH];
    GetSystemDirectoryA(sys, MAX_PATH);
    const std::string sysDir = std::string(sys) + "\\",
                      module = std::string(LV_SC_DOUBLES_DIR) + "/lvtestminidriver.dll";
    const char* drivers[] = {"eps2003csp11.dll", "HyperPKICsp11_2003.dll", "DNIeCMx64.dll"};
    // Each row says which reader is asked, which driver DLL is installed, which card name must
    // result and which lines the log must hold. The two USB readers have the same ATR, so the
    // reader's name decides: the HYPERSECU one tries its own driver first and falls back to
    // eps2003csp11.dll.
    struct Case {
        const char* reader;
        const char* present;   // the one driver in the system directory, or "*" for all
        const char* cardName;  // null: no context
        std::vector<std::string> logged;
    } cases[] = {
        {"FS USB Token 0", "eps2003csp11.dll", "ePass2003", {"Found ePass2003 driver..."}},
        {"HYPERSECU USB Token 0",
         "HyperPKICsp11_2003.dll",
         "ePass2003",
         {"Checking HYPERSECU USB Token 0...", "checkDllExists", sysDir + "HyperPKICsp11_2003.dll",
          "Found HyperSECU driver..."}},
        {"HYPERSECU USB Token 0",
         "eps2003csp11.dll",
         "ePass2003",
         {"DLL does not exist.", sysDir + "eps2003csp11.dll", "Found ePass2003 driver..."}},
        {"DNIe Reader", "DNIeCMx64.dll", "DNIeCM", {"Found HID Global OMNIKEY 3x21 driver...", "DNIeCMx64.dll"}},
        {"FS USB Token 0", "DNIeCMx64.dll", nullptr, {"Failed to open SOFTWARE/Microsoft/Cryptography/Calais"}},
        {"HYPERSECU USB Token 0", "DNIeCMx64.dll", nullptr, {"DLL does not exist."}},
        {"DNIe Reader", "eps2003csp11.dll", nullptr, {}},
        {kReader, "*", nullptr, {}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.reader) + " with " + c.present;
        // Brings the system directory into the state the row describes. Drivers left from the row
        // before are deleted, or a fallback could succeed where none is expected.
        for (const char* dll : drivers) {
            if (!strcmp(c.present, "*") || !strcmp(c.present, dll))
                ASSERT_TRUE(placeFile(module, sysDir + dll)) << dll;
            else
                DeleteFileA((sysDir + dll).c_str());
        }
        std::unique_ptr<LvScMinidriverU> md(LvScMinidriverU::createNew());
        EXPECT_EQ(md->AcquireContext(U16(c.reader)), c.cardName != nullptr) << what << log(*md);
        const std::string text = log(*md);
        for (const std::string& line : c.logged) EXPECT_NE(text.find(line), std::string::npos) << what << line;
        if (!c.cardName) {
            // Released: no driver loaded and no reader held for a second try.
            EXPECT_EQ(utf8(md->atr()), "") << what;
            EXPECT_EQ(text.find("Loaded minidriver DLL."), std::string::npos) << what;
            // The second try must fail for the same reason as the first and not because the first
            // left something open.
            EXPECT_FALSE(md->AcquireContext(U16(c.reader)));
            EXPECT_EQ(log(*md).find("A context is already established."), std::string::npos) << what;
            continue;
        }
        EXPECT_EQ(utf8(md->cardName()), c.cardName) << what;
        EXPECT_NE(text.find("Loaded minidriver DLL."), std::string::npos) << what;
        std::unique_ptr<LvBinDataU> bd(LvBinDataU::createNew());
        // Reading a file shows that the driver found this way works as a minidriver and was not
        // merely loaded.
        ASSERT_TRUE(md->ReadFile(U16(""), U16("cardid"), *bd)) << what << log(*md);
        EXPECT_EQ(utf8(bd->getEncoded(U16("ascii"))), "0123456789abcdef");
        EXPECT_TRUE(md->DeleteContext()) << what;
    }
    // Takes the planted drivers out again and then restores the database that the other tests
    // depend on.
    for (const char* dll : drivers) DeleteFileA((sysDir + dll).c_str());
    EXPECT_TRUE(writeCardDatabase());
}

TEST_F(ScMinidriverTest, LoadFromSmartcardTakesTheMinidriversCertificate) {
    // An empty arg takes the card's first certificate. The serial is written in lower case here
    // and still matches 1A2B3C. With NoScMinidriver nothing is left to answer, because this test
    // makes no card provider.
    struct Case {
        const char* arg;
        const char* options;
        bool loads;
    } cases[] = {
        {"", "", true},           {"cn=Card One", "NoPkcs11", true}, {"serial=1a2b3c", "CardLoginEveryTime", true},
        {"cn=Nobody", "", false}, {"", "NoScMinidriver", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LvCertU> cert(LvCertU::createNew());
        std::string text;
        const bool loaded = loadFromCard(*cert, c.arg, c.options, text);
        ASSERT_EQ(loaded, c.loads) << c.arg << " " << c.options << text;
        EXPECT_EQ(text.find("1234"), std::string::npos);
        // A refused row ends here; the log was already checked, so the PIN is shown to stay out of
        // it for failures too.
        if (!loaded) continue;
        EXPECT_EQ(utf8(cert->subjectCN()), "Card One");
        expectCmsVerifies(*cert, c.arg);
    }
}

TEST_F(ScMinidriverTest, LoadFromSmartcardThroughTheCardProviders) {
    ASSERT_TRUE(makeCardProvider());
    // openssl prints "sha1 Fingerprint=AB:CD:...".
    const ToolResult print =
        runTool("openssl x509 -inform DER -in " + keys->file("c3.der") + " -noout -fingerprint -sha1");
    ASSERT_EQ(print.status, 0);
    std::string thumb;
    // Keeps the hex digits after the equals sign and so drops the colons and the line end; the
    // selector takes the thumbprint as plain hex.
    for (char ch : print.out.substr(print.out.find('=') + 1))
        if (isxdigit(static_cast<unsigned char>(ch))) thumb += ch;
    // cn is the expected subject, or null for a refused call, and logged is a text that shows
    // which road or search gave the answer. The policy row with 1.3.6.1.4.1.55555 is a mere prefix
    // of the card's policy and must not match: an OID is compared whole.
    struct Case {
        std::string arg;
        const char* options;
        const char* cn;  // null: the call fails
        const char* logged;
    } cases[] = {
        // A selector no card answered goes to the CNG card provider's store.
        {"cn=Card Two", "NoScMinidriver", "Card Two", "lookingForSubjectCN"},
        {"serial=4D5E", "NoScMinidriver", "Card Two", "lookingForSerial"},
        {"thumbprint=" + thumb, "NoScMinidriver", "Card Three", "lookingForThumbprint"},
        {"cn=Nobody", "NoScMinidriver", nullptr, "Failed to find certificate by subject CN."},
        // Card Two, the store's first, has neither the usage nor the policy.
        {"keyusage=DigitalSignature", "NoScMinidriver", "Card Three", "lookingForIntendedKeyUsage"},
        {"policyoid=" + std::string(kCardPolicy), "NoScMinidriver", "Card Three", "lookingForPolicyOid"},
        {"keyusage=codeSigning", "NoScMinidriver", nullptr,
         "Failed to find a certificate for the intended key usage(s)."},
        {"policyoid=1.3.6.1.4.1.55555", "NoScMinidriver", nullptr,
         "Failed to find a certificate with the desired policy OID."},
        // No reader list, so no card that could keep a store.
        {"x=1", "", nullptr, "Skipping CNG/CSP because the card(s) don't support the NCRYPT_USER_CERTSTORE_PROPERTY"},
        {"cn=Card Two", "NoScMinidriver,NoPkcs11", nullptr, "Skipping CNG/CSP"},
        // The card's CryptoAPI provider is served by the key storage
        // provider, whose store lists the RSA certificate first.
        {"", "NoScMinidriver", "Card Two", "Loaded from CNG"},
        {"Microsoft Base Smart Card Crypto Provider", "NoScMinidriver,NoPkcs11", "Card Two", "Loaded from CNG"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LvCertU> cert(LvCertU::createNew());
        std::string text;
        const bool loaded = loadFromCard(*cert, c.arg, c.options, text);
        ASSERT_EQ(loaded, c.cn != nullptr) << c.arg << " " << c.options << text;
        // Checked for refused rows as well, so a call that fails for another reason than the
        // expected one is noticed.
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.arg << text;
        EXPECT_EQ(text.find("1234"), std::string::npos) << c.arg;
        if (!loaded) continue;
        EXPECT_EQ(utf8(cert->subjectCN()), c.cn) << c.arg;
        expectCmsVerifies(*cert, c.arg);
    }
}

// A card certificate as a TLS client certificate: s_server asks for one of
// the card certificates and names the one it got; the CertificateVerify is
// signed on the card, through the minidriver or the card's CNG provider,
// at TLS 1.2 and (RSA-PSS) at TLS 1.3.
TEST_F(ScMinidriverTest, TlsClientCertificateSignsOnTheCard) {
    ASSERT_TRUE(makeCardProvider());
    const std::string k = keys->path();
    // The card certificates are self-signed, so s_server can accept them only if they are in its
    // CA file. The server gets a certificate of its own that has nothing to do with the card.
    ASSERT_TRUE(sh("cd " + k + " && openssl x509 -inform DER -in c1.der -out cards.pem && cat c2.pem >> cards.pem" +
                   " && openssl req -x509 -newkey rsa:2048 -nodes -keyout srv.key -out srv.pem -subj /CN=localhost" +
                   " -days 2"));
    // signedBy is a log text that only the expected road writes; it tells a signature made through
    // the minidriver from one made through CNG.
    struct Case {
        const char* arg;
        const char* options;
        const char* subject;
        const char* signedBy;
    } cases[] = {
        {"", "", "CN=Card One", "certVerify_pkcs11"},
        {"cn=Card Two", "NoScMinidriver", "CN=Card Two", "Signed CertificateVerify using MS CNG."},
    };
    for (const Case& c : cases)
        for (const char* version : {"-tls1_2", "-tls1_3"}) {
            SCOPED_TRACE(std::string(c.subject) + " " + version);
            std::unique_ptr<LvCertU> cert(LvCertU::createNew());
            std::string text;
            ASSERT_TRUE(loadFromCard(*cert, c.arg, c.options, text)) << text;
            // The card link answers for the key; Windows is not asked.
            lvtest::RecordingLog asked;
            EXPECT_TRUE(static_cast<ClsCert*>(cert->getImpl())->getCertificateDoNotDelete()->hasPrivateKey(asked));
            TlsSettings settings;
            settings.put_RequireSslCertVerify(false);  // the server's throwaway certificate
            ASSERT_TRUE(settings.SetSslClientCert(*static_cast<ClsCert*>(cert->getImpl())));
            // -Verify asks for a client certificate and insists on one, and -verify_return_error
            // ends the handshake when it does not check out. The -www page names the client's
            // certificate, so the page itself proves which one was accepted.
            tlstest::Peer server("openssl s_server -accept 127.0.0.1:PORT -www -quiet " + std::string(version) +
                                 " -cert " + k + "/srv.pem -key " + k + "/srv.key -Verify 1 -verify_return_error" +
                                 " -CAfile " + k + "/cards.pem");
            lvtest::RecordingLog handshake;
            unsigned reason = 0;
            const std::string page = tlstest::fetch(server.port(), settings, reason, handshake);
            EXPECT_NE(page.find(c.subject), std::string::npos) << reason << page << handshake.all();
            EXPECT_NE(handshake.all().find(c.signedBy), std::string::npos) << handshake.all();
            EXPECT_EQ(handshake.all().find("1234"), std::string::npos);
        }
}

// The certificate-store component on the card provider's store: CNG first,
// CryptoAPI (wine's providers keep no card store) after a CNG failure, and
// "ePass3003" asks CryptoAPI first.
TEST_F(ScMinidriverTest, StoreComponentOpensTheCardsStore) {
    // Opens the store with a new component and returns null on failure; text gets the log in both
    // cases. As the components are new each time, an order remembered from one call to the next
    // cannot be kept in the component.
    auto open = [](const char* csp, std::string& text) {
        std::unique_ptr<LvCertStoreU> store(LvCertStoreU::createNew());
        store->put_SmartCardPin(U16("1234"));
        const bool ok = store->OpenSmartcard(U16(csp));
        text = utf8(store->lastErrorText());
        return ok ? std::move(store) : nullptr;
    };
    std::string text;
    // No card provider: both roads fail, CryptoAPI's last, so CNG leads again.
    EXPECT_FALSE(open("", text));
    EXPECT_NE(text.find("Unable to load the certstore on the smartcard using MS CNG.  Retrying with CryptoAPI..."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("loadCertStoreFromSmartcard_capi:"), std::string::npos) << text;

    ASSERT_TRUE(makeCardProvider());
    std::unique_ptr<LvCertStoreU> store = open("", text);
    ASSERT_TRUE(store) << text;
    EXPECT_NE(text.find("Successfully opened certstore using MS CNG"), std::string::npos) << text;
    // CryptoAPI is not mentioned at all: CNG was asked first and its success ended the search.
    EXPECT_EQ(text.find("CryptoAPI"), std::string::npos) << text;
    EXPECT_EQ(store->get_NumCertificates(), 2);
    std::unique_ptr<LvCertU> found(store->FindCertBySubjectCN(U16("Card Three")));
    ASSERT_TRUE(found);
    EXPECT_EQ(utf8(found->serialNumber()), "77");

    store = open("ePass3003 CSP", text);
    ASSERT_TRUE(store) << text;
    // The position of the CryptoAPI failure is used as the start of the next search, which proves
    // the order of the two attempts and not just that both happened.
    const size_t capi =
        text.find("Unable to load the certstore on the smartcard using CryptoAPI.  Retrying with MS CNG...");
    EXPECT_NE(capi, std::string::npos) << text;
    EXPECT_NE(text.find("Successfully opened certstore using MS CNG", capi), std::string::npos) << text;
    // The CryptoAPI failure turned the order back.
    store = open("", text);
    ASSERT_TRUE(store) << text;
    EXPECT_EQ(text.find("CryptoAPI"), std::string::npos) << text;
    EXPECT_EQ(text.find("1234"), std::string::npos) << text;
}

// The CryptoAPI road: the provider's key-pair certificate, linked to the
// card's container, signs on the card with the PIN (checked by openssl);
// a refused PIN with no dialog stops the signature. The store component
// opens the provider's card store once CNG has none.
TEST_F(ScMinidriverTest, CryptoApiProviderLoadsALinkedCertificate) {
    TempDir csp;
    // The files that stand for the provider's card: its certificate, the private key as a blob and
    // the PIN. Certificate and key must belong together, or the signature could not verify.
    ASSERT_TRUE(csp.write("cert.der", keys->read("c1.der")) && csp.write("key.blob", keys->read("k1.blob")) &&
                csp.write("pin", "1234"));
    SetEnvironmentVariableA("LV_TEST_CSP_DIR", csp.path().c_str());
    std::unique_ptr<LvCertU> cert(LvCertU::createNew());
    std::string text;
    ASSERT_TRUE(loadFromCard(*cert, kCardCsp, "NoScMinidriver,NoPkcs11", text)) << text;
    EXPECT_NE(text.find("Loaded from legacy CSP"), std::string::npos) << text;
    EXPECT_EQ(utf8(cert->subjectCN()), "Card One");
    // Signing goes through the link from the certificate to the provider's container, with the PIN
    // given at the load.
    expectCmsVerifies(*cert, kCardCsp);
    EXPECT_EQ(text.find("1234"), std::string::npos) << text;

    std::unique_ptr<LvCertU> refused(LvCertU::createNew());
    refused->put_UncommonOptions(U16("NoScMinidriver,NoPkcs11"));
    refused->put_SmartCardPin(U16("9999"));
    refused->put_SmartCardNoDialog(true);
    // Loading reads only the certificate and does not try the PIN, so it succeeds; the wrong PIN
    // comes out at signing. The no-dialog option keeps the test from waiting for somebody to type
    // one.
    ASSERT_TRUE(refused->LoadFromSmartcard(U16(kCardCsp))) << utf8(refused->lastErrorText());
    ASSERT_TRUE(card.write("content.txt", "Signed on the card."));
    std::unique_ptr<LvZorar2U> crypt(LvZorar2U::createNew());
    ASSERT_TRUE(crypt->SetSigningCert(*refused));
    EXPECT_FALSE(crypt->CreateP7S(U16(card.file("content.txt")), U16(card.file("content.p7s"))));
    EXPECT_EQ(utf8(crypt->lastErrorText()).find("9999"), std::string::npos);

    std::unique_ptr<LvCertStoreU> store(LvCertStoreU::createNew());
    store->put_SmartCardPin(U16("1234"));
    // makeCardProvider is not called in this test, so the CNG store is empty and the call has to
    // move on to CryptoAPI by itself.
    ASSERT_TRUE(store->OpenSmartcard(U16(kCardCsp))) << utf8(store->lastErrorText());
    text = utf8(store->lastErrorText());
    EXPECT_NE(text.find("Successfully opened certstore using MS CryptoAPI"), std::string::npos) << text;
    EXPECT_EQ(text.find("1234"), std::string::npos) << text;
    ASSERT_EQ(store->get_NumCertificates(), 1);
    std::unique_ptr<LvCertU> found(store->FindCertBySerial(U16("1A2B3C")));
    ASSERT_TRUE(found) << utf8(store->lastErrorText());
    EXPECT_EQ(utf8(found->subjectCN()), "Card One");
}

TEST_F(ScMinidriverTest, CardProviderRefusesAWrongPin) {
    ASSERT_TRUE(makeCardProvider());
    std::unique_ptr<LvCertU> cert(LvCertU::createNew());
    cert->put_UncommonOptions(U16("NoScMinidriver"));
    cert->put_SmartCardPin(U16("9999"));
    cert->put_SmartCardNoDialog(true);
    // As on the CryptoAPI road, the certificate is found without the PIN, and the failure belongs
    // to the signature below.
    ASSERT_TRUE(cert->LoadFromSmartcard(U16("cn=Card Two"))) << utf8(cert->lastErrorText());
    ASSERT_TRUE(card.write("content.txt", "Signed on the card."));
    std::unique_ptr<LvZorar2U> crypt(LvZorar2U::createNew());
    ASSERT_TRUE(crypt->SetSigningCert(*cert));
    EXPECT_FALSE(crypt->CreateP7S(U16(card.file("content.txt")), U16(card.file("content.p7s"))));
    EXPECT_EQ(utf8(crypt->lastErrorText()).find("9999"), std::string::npos);
}

TEST_F(ScMinidriverTest, LastResortOrderFollowsTheLastFailure) {
    ASSERT_TRUE(makeCardProvider());
    // A known vendor's module is looked for in the system directory only;
    // "ePass3003" turns the last resort to CryptoAPI first, whose failure
    // turns it back for the next call.
    char sys[MAX_PATH];
    GetSystemDirectoryA(sys, MAX_PATH);
    // The rows depend on their order. The first turns the last resort to CryptoAPI, whose failure
    // turns it back; the second shows that CNG is then asked first. notLogged is the retry message
    // of the opposite order.
    struct Case {
        const char* provider;
        std::string logged[2];
        const char* notLogged;
    } cases[] = {
        {"ePass3003 CSP",
         {std::string("sharedLibPath: ") + sys + "\\ShuttleCsp11_3003.dll",
          "Unable to load the cert on the smartcard using CryptoAPI.  Retrying with MS CNG..."},
         "Retrying with CryptoAPI..."},
        {"Nobody's CSP", {"tryCngFirst: True", "Choosing 1st certificate..."}, "Retrying with MS CNG..."},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LvCertU> cert(LvCertU::createNew());
        std::string text;
        // The provider names match no installed provider, yet both loads succeed: the last resort
        // takes the store's first certificate, Card Two.
        ASSERT_TRUE(loadFromCard(*cert, c.provider, "NoScMinidriver", text)) << c.provider << text;
        for (const std::string& logged : c.logged)
            EXPECT_NE(text.find(logged), std::string::npos) << c.provider << text;
        EXPECT_EQ(text.find(c.notLogged), std::string::npos) << c.provider << text;
        EXPECT_EQ(utf8(cert->subjectCN()), "Card Two");
    }
}

TEST_F(ScMinidriverTest, EccKeyOnTheCardSigns) {
    // Container 1 holds a P-256 signature key with its certificate (Card
    // Three) in ksc01; the card signs with it through the minidriver.
    const std::string d = card.path(), k = keys->path();
    // The 3 in key1_3 marks this kind of key in the double's directory, beside 1 for RSA exchange
    // and 2 for RSA signature keys; the file is PKCS#8 and not a blob.
    ASSERT_TRUE(sh("cp " + k + "/k3.p8 " + d + "/key1_3"));
    // Opened with 'ab', so the new record lands behind the one makeCard wrote and becomes
    // container 1. Its flags are 1, valid but not the default, and its sizes are 256 for the
    // signature key and 0 for the exchange key.
    ASSERT_TRUE(
        sh("python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
           "open(sys.argv[2],'wb').write(b'\\x01\\x00'+struct.pack('<H',len(d))+zlib.compress(d)); "
           "g='{66666666-2222-4333-8444-555555555555}'.encode('utf-16-le').ljust(80,b'\\0'); "
           "open(sys.argv[3],'ab').write(g+bytes([1,0])+struct.pack('<HH',256,0))\" " +
           k + "/c3.der " + d + "/files/mscp/ksc01 " + d + "/files/mscp/cmapfile"));
    for (const char* arg : {"cn=Card Three", "serial=77"}) {
        std::unique_ptr<LvCertU> cert(LvCertU::createNew());
        std::string text;
        ASSERT_TRUE(loadFromCard(*cert, arg, "", text)) << arg << text;
        // Shows that the minidriver gave the certificate and no later road stepped in.
        EXPECT_NE(text.find("Success. Using ScMinidriver."), std::string::npos) << text;
        EXPECT_EQ(utf8(cert->subjectCN()), "Card Three");
        expectCmsVerifies(*cert, arg);
    }
}

TEST_F(ScMinidriverTest, AnotherCardNeverSeesTheOldContainerMap) {
    std::unique_ptr<LvScMinidriverU> md = acquired();
    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(md->GetCspContainerMap(*json));
    // This call also gives the component the chance to keep the map, which is what the rest of the
    // test is about.
    ASSERT_EQ(json->SizeOfArray(U16("containers")), 1);
    ASSERT_TRUE(md->DeleteContext());
    // The next card has no container map at all.
    TempDir blank;
    ASSERT_TRUE(makeCard(blank));
    ASSERT_TRUE(sh("rm " + blank.file("files/mscp/cmapfile")));
    // Changed between DeleteContext and the next acquire, like a card swapped in the same reader
    // under the same component.
    SetEnvironmentVariableA("LV_TEST_CARD_DIR", blank.path().c_str());
    ASSERT_TRUE(md->AcquireContext(U16(kReader)));
    // The map's file is missing, so this must fail; a success would mean that the first card's map
    // was still in use.
    EXPECT_FALSE(md->GetCspContainerMap(*json));
    std::unique_ptr<LvStringTableU> list(LvStringTableU::createNew());
    // A card without a map has no certificates to list, which is an empty list and not an error.
    EXPECT_TRUE(md->ListCerts(U16("CN"), *list)) << log(*md);
    EXPECT_EQ(list->get_Count(), 0);
}

// The C functions without an object: the int members answer -1, the
// others 0, and a missing component argument is refused.
TEST(ScMinidriverC, NullHandlesAndArguments) {
    const U16 id("user"), pin("1234");
    // -1 and not 0 for these members, since 0 would mean a successful login for the PIN calls.
    EXPECT_EQ(LvScMinidriverU_getMaxContainersW(nullptr), -1);
    EXPECT_EQ(LvScMinidriverU_PinAuthenticateW(nullptr, id, pin), -1);
    EXPECT_EQ(LvScMinidriverU_PinAuthenticateHexW(nullptr, id, pin), -1);
    EXPECT_EQ(LvScMinidriverU_PinChangeW(nullptr, id, pin, pin), -1);
    EXPECT_FALSE(LvScMinidriverU_AcquireContextW(nullptr, U16("reader")));
    LvScMinidriverU* h = LvScMinidriverU_CreateW();
    ASSERT_NE(h, nullptr);
    // The same answer as for a null handle, here because the object has no context yet.
    EXPECT_EQ(LvScMinidriverU_getMaxContainersW(h), -1);
    // No context: every PIN method is "another failure".
    EXPECT_EQ(LvScMinidriverU_PinAuthenticateW(h, id, pin), -2);
    // The object exists but both data arguments are null; the call has to return false without
    // using them.
    EXPECT_FALSE(LvScMinidriverU_SignDataW(h, 0, U16("sig"), U16("sha256"), nullptr, nullptr));
    LvScMinidriverU_DisposeW(h);
}

}  // namespace
#endif
