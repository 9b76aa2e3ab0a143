// The smart-card component against pcscd with virtual readers and cards;
// expected values come from pyscard and opensc-tool on the same stack.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>

#include "PcscPeer.h"
#include "core/LogBase.h"
#include "json/ClsJsonObject.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvSCardU.h"
#include "lumvek/C_LvStringTableU.h"
#include "lumvek/C_LvTaskU.h"
#include "../support/Utf16Text.h"
#include "util/ClsBinData.h"
#include "util/ClsStringTable.h"

namespace {

using lvtest::U16;

// The Spanish identity card's ATR, which the card table maps to OpenSC.
const char* const kMappedAtr = "3B7F960000006A444E4965200101550410039000";

struct Card {
    Card() : c(ClsSCard::createNewCls()) {}
    ~Card() { c->deleteSelf(); }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;
    ClsSCard* operator->() const { return c; }
    std::string error() {
        XString s;
        c->get_ScardError(s);
        return s.getUtf8();
    }
    std::string log() {
        XString s;
        c->get_LastErrorText(s);
        return s.getUtf8();
    }
    ClsSCard* c;
};

// Text for the component's arguments.
struct X : XString {
    explicit X(const std::string& s) { appendUtf8(s.c_str()); }
};

std::string text(ClsJsonObject& json, const char* path) {
    X p(path);
    XString out;
    json.StringOf(p, out);
    return out.getUtf8();
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

class PcscPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.ready()) GTEST_SKIP() << "pcscd with vpcd did not start (scripts/test-deps.txt installs them)";
    }
    PcscPeer peer;
};

TEST_F(PcscPeerTest, ReadersConnectionsAndCommandsMatchTheSystemTools) {
    peer.insertVicc(0);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, true));
    Card card;
    // No context yet.
    EXPECT_FALSE(card->ReleaseContext());
    EXPECT_NE(card.log().find("Context not yet established."), std::string::npos);
    X scope("  USER ");
    ASSERT_TRUE(card->EstablishContext(scope)) << card.log();
    EXPECT_FALSE(card->EstablishContext(scope));
    EXPECT_NE(card.log().find("Context already established.  Must call ReleaseContext"), std::string::npos);

    ClsStringTable* readers = ClsStringTable::createNewCls();
    ASSERT_TRUE(card->ListReaders(*readers));
    XString all;
    readers->GetStrings(0, 0, false, all);
    readers->deleteSelf();
    const std::string listed = runPython("from smartcard.System import readers\nfor r in readers(): print(r)");
    EXPECT_EQ(all.getUtf8(), listed);
    ClsStringTable* groups = ClsStringTable::createNewCls();
    ASSERT_TRUE(card->ListReaderGroups(*groups)) << card.log();
    groups->GetStrings(0, 0, false, all);
    groups->deleteSelf();
    EXPECT_EQ(all.getUtf8(), runPython("from smartcard.scard import *\n"
                                       "hr, ctx = SCardEstablishContext(SCARD_SCOPE_USER)\n"
                                       "for g in SCardListReaderGroups(ctx)[1]: print(g)"));

    // A name that is no reader fails rather than reaching another card.
    X none("No Such Reader"), shared("shared"), any("");
    EXPECT_FALSE(card->Connect(none, shared, any));
    EXPECT_EQ(card.error(), "SCARD_E_UNKNOWN_READER");

    // pyscard resets the card as it lets go: asked before the connection.
    const std::string pyAttr = trimmed(runPython(
        "from smartcard.scard import *\n"
        "hr, ctx = SCardEstablishContext(SCARD_SCOPE_USER)\n"
        "hr, card, p = SCardConnect(ctx, \"VPCD 00 00\", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)\n"
        "hr, attr = SCardGetAttrib(card, SCARD_ATTR_ATR_STRING)\n"
        "print(hex(hr & 0xffffffff), bytes(attr).hex() if hr == 0 else \"\")\n"
        "SCardDisconnect(card, SCARD_LEAVE_CARD)\n"));
    const std::string pyAtr = trimmed(runPython(
        "from smartcard.System import readers\nfrom smartcard.util import toHexString\n"
        "c = readers()[0].createConnection(); c.connect(); print(toHexString(c.getATR()).replace(\" \", \"\"))"));
    X reader(PcscPeer::kReader0);
    ASSERT_TRUE(card->Connect(reader, shared, any)) << card.log();
    XString v;
    card->get_ConnectedReader(v);
    EXPECT_EQ(std::string(v.getUtf8()), PcscPeer::kReader0);
    card->get_CardAtr(v);
    const std::string atr = v.getUtf8();
    EXPECT_EQ(atr, pyAtr);
    EXPECT_FALSE(card->Connect(reader, shared, any));
    EXPECT_NE(card.log().find("Already connected to a card.  Must first disconnect."), std::string::npos);
    ASSERT_TRUE(card->CheckStatus());
    card->get_ActiveProtocol(v);
    EXPECT_TRUE(v.equalsUtf8("T0") || v.equalsUtf8("T1")) << v.getUtf8();

    X exclusive(" Exclusive "), t1(""), reset("please reset it");
    ASSERT_TRUE(card->Reconnect(exclusive, t1, reset)) << card.log();
    ASSERT_TRUE(card->BeginTransaction()) << card.log();
    X leave("leave");
    ASSERT_TRUE(card->EndTransaction(leave));

    // Selecting the master file answers 90 00, as opensc-tool reports.
    ClsBinData* response = ClsBinData::createNewCls();
    XString protocol;
    card->get_ActiveProtocol(protocol);
    X select("00 A4 00 0C 02 3F 00");
    ASSERT_TRUE(card->TransmitHex(protocol, select, *response, 300)) << card.log();
    EXPECT_EQ(
        toHex(std::string(reinterpret_cast<const char*>(response->m_data.getData2()), response->m_data.getSize())),
        "9000");
    // Reading the file list answers more than two bytes.
    X readBinary("00 B0 00 00 00");
    EXPECT_FALSE(card->TransmitHex(protocol, readBinary, *response, 1));
    EXPECT_EQ(card.error(), "SCARD_E_INSUFFICIENT_BUFFER");
    X empty("");
    EXPECT_FALSE(card->TransmitHex(protocol, empty, *response, 300));
    EXPECT_NE(card.log().find("Input APDU is empty."), std::string::npos);

    // The virtual reader's driver may answer no ATR attribute (it does not
    // for pyscard either): then both report the same refusal.
    X atrName("scard_attr_atr_string");
    const bool gotAttr = card->GetAttrib(atrName, *response);
    if (pyAttr.rfind("0x0 ", 0) == 0) {
        ASSERT_TRUE(gotAttr) << card.log();
        EXPECT_EQ(
            toHex(std::string(reinterpret_cast<const char*>(response->m_data.getData2()), response->m_data.getSize())),
            lowerCase(pyAtr));
    } else {
        EXPECT_FALSE(gotAttr);
        EXPECT_EQ(pyAttr, "0x8010001f");
        EXPECT_EQ(card.error(), "SCARD_E_UNSUPPORTED_FEATURE");
        EXPECT_EQ(response->m_data.getSize(), 0u);
        EXPECT_EQ(card->GetAttribUint(atrName), 0xFFFFFFFFu);
        EXPECT_FALSE(card->get_LastMethodSuccess());
    }
    X bare("ATR");
    EXPECT_FALSE(card->GetAttrib(bare, *response));
    EXPECT_NE(card.log().find("Unrecognized attribute name"), std::string::npos);
    response->deleteSelf();

    X resetWord("RESET");
    ASSERT_TRUE(card->Disconnect(resetWord));
    card->get_CardAtr(v);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_FALSE(card->Disconnect(resetWord));
    ASSERT_TRUE(card->ReleaseContext());
    ASSERT_TRUE(card->EstablishContext(scope));
}

TEST_F(PcscPeerTest, ConnectCyclesReleaseTheirDescriptors) {
    peer.insertVicc(0);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, true));
    X scope("user"), reader(PcscPeer::kReader0), shared("shared"), any(""), leave("leave");
    {
        // The first context opens the library and its own files.
        Card warm;
        ASSERT_TRUE(warm->EstablishContext(scope));
    }
    const int before = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        Card card;
        ASSERT_TRUE(card->EstablishContext(scope)) << i;
        ASSERT_TRUE(card->Connect(reader, shared, any)) << i << card.log();
        // Every other component goes away still connected.
        if (i % 2) ASSERT_TRUE(card->Disconnect(leave));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(PcscPeerTest, StatusChangeSeesTheCardArriveAndLeave) {
    Card card;
    X scope("user");
    ASSERT_TRUE(card->EstablishContext(scope));
    ClsStringTable* readers = ClsStringTable::createNewCls();
    X r0(PcscPeer::kReader0);
    readers->Append(r0);
    ClsJsonObject* json = ClsJsonObject::createNewCls();

    // Nothing happens within half a second.
    EXPECT_FALSE(card->GetStatusChange(500, *readers, *json, nullptr));
    EXPECT_EQ(card.error(), "SCARD_E_TIMEOUT");
    XString emitted;
    json->Emit(emitted);
    EXPECT_EQ(std::string(emitted.getUtf8()).find("reader"), std::string::npos);

    // The task form, with the card inserted while it waits.
    LvSCardU* h = LvSCardU_CreateW();
    LvStringTableU* table = LvStringTableU_CreateW();
    LvJsonObjectU* result = LvJsonObjectU_CreateW();
    ASSERT_TRUE(LvSCardU_EstablishContextW(h, U16("user")));
    LvStringTableU_AppendW(table, U16(PcscPeer::kReader0));
    LvTaskU* task = LvSCardU_GetStatusChangeAsyncW(h, 20000, table, result);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(LvTaskU_RunW(task));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.insertVicc(0);
    ASSERT_TRUE(LvTaskU_WaitW(task, 30000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(task));
    LvTaskU_DisposeW(task);
    LvJsonObjectU_putEmitCompactW(result, true);
    const std::string arrived = lvtest::utf8(LvJsonObjectU_emitW(result));
    EXPECT_NE(arrived.find("\"numChanged\":1"), std::string::npos) << arrived;
    EXPECT_NE(arrived.find("\"changed\":true"), std::string::npos) << arrived;
    EXPECT_NE(arrived.find("present"), std::string::npos) << arrived;
    EXPECT_NE(arrived.find("\"atr\":\"3B"), std::string::npos) << arrived;

    // The direct form, with the card taken out while it waits.
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.removeCard(0);
    });
    const bool left = card->GetStatusChange(20000, *readers, *json, nullptr);
    remover.join();
    ASSERT_TRUE(left) << card.log();
    EXPECT_EQ(json->intOf("numChanged", card->getLogBase()), 1);
    EXPECT_EQ(text(*json, "reader[0].name"), PcscPeer::kReader0);
    EXPECT_NE(text(*json, "reader[0].state").find("empty"), std::string::npos);

    LvJsonObjectU_DisposeW(result);
    LvStringTableU_DisposeW(table);
    LvSCardU_DisposeW(h);
    json->deleteSelf();
    readers->deleteSelf();
}

TEST_F(PcscPeerTest, CancelEndsAWaitOnAnotherThread) {
    Card card;
    X scope("user");
    ASSERT_TRUE(card->EstablishContext(scope));
    EXPECT_FALSE(card->GetStatusChangeCancel());  // nothing waits
    ClsStringTable* readers = ClsStringTable::createNewCls();
    X r1(PcscPeer::kReader1);
    readers->Append(r1);
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    std::atomic<bool> done{false};
    bool result = true;
    std::thread waiter([&] {
        result = card->GetStatusChange(0, *readers, *json, nullptr);
        done = true;
    });
    // A cancel reaching pcscd before the wait starts is lost: repeat it.
    bool cancelled = false;
    for (int i = 0; i < 400 && !done; ++i) {
        cancelled = card->GetStatusChangeCancel() || cancelled;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    waiter.join();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(result);
    EXPECT_EQ(card.error(), "SCARD_E_CANCELLED");
    EXPECT_NE(card.log().find("The action was cancelled by an SCardCancel request. (SCARD_E_CANCELLED)"),
              std::string::npos);
    json->deleteSelf();
    readers->deleteSelf();
}

TEST_F(PcscPeerTest, FindSmartcardsNamesTheModuleOfAMappedCard) {
    peer.insertVicc(0);
    peer.insertCard(1, kMappedAtr);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, true));
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader1, true));
    Card card;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    ASSERT_TRUE(card->FindSmartcards(*json)) << card.log();
    XString doc;
    json->Emit(doc);
    SCOPED_TRACE(doc.getUtf8());
    SCOPED_TRACE(card.log());
    EXPECT_EQ(text(*json, "reader[0].name"), PcscPeer::kReader0);
    EXPECT_NE(text(*json, "reader[0].state").find("present"), std::string::npos);
    EXPECT_EQ(text(*json, "reader[0].card.atr").substr(0, 2), "3B");
    X noDriver("reader[0].card.pkcs11_driver");
    EXPECT_FALSE(json->HasMember(noDriver));  // the emulator's ATR is not in the table
    EXPECT_EQ(text(*json, "reader[1].card.atr"), kMappedAtr);
    EXPECT_EQ(
        text(*json, "reader[1].card.pkcs11_driver.possible[2]"),
        sizeof(void*) == 8 ? "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so" : "/usr/lib/i386-linux-gnu/opensc-pkcs11.so");
    // The existing ones are those the file system has.
    int k = 0;
    for (int j = 0; j < 3; ++j) {
        json->put_J(j);
        const std::string path = text(*json, "reader[1].card.pkcs11_driver.possible[j]");
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        json->put_K(k++);
        EXPECT_EQ(text(*json, "reader[1].card.pkcs11_driver.exists[k]"), path);
    }
    EXPECT_GE(k, 1);
    // The inventory leaves no connection behind.
    XString v;
    card->get_ConnectedReader(v);
    EXPECT_TRUE(v.isEmpty());
    json->deleteSelf();
}

}  // namespace
