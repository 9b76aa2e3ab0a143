// The socket component through its C functions: against python3 echo
// servers and against itself on the loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetPeer.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/LvSocketU.h"
#include "lumvek/LvString.h"

namespace {

// The C functions take uint16_t units while the literals are char16_t. Nothing is copied, so the
// source text must live until the call returns; a temporary such as widen(...) does when it is
// made inside the call's argument.
const uint16_t* u16(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }

// Each byte becomes one UTF-16 unit, which is right for ASCII only.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ASCII view of a returned UTF-16 text; "(null)" for a null pointer.
std::string narrow(const uint16_t* p) {
    // A null pointer is how the text functions report failure, so it must not look like an empty
    // text.
    if (!p) return "(null)";
    std::string out;
    // The cast keeps the low byte alone: U+0141 would come out as 'A'.
    for (; *p; ++p) out.push_back(static_cast<char>(*p));
    return out;
}

// Owns one handle and disposes it at the end of its scope, whether the handle was created here or
// returned by an accept or a clone. Copying is deleted because two owners would dispose the same
// handle twice.
struct Sock {
    // The default argument is evaluated at each call, so every Sock built without a handle gets a
    // new object.
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() { LvSocketU_DisposeW(h); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return narrow(LvSocketU_lastErrorTextW(h)); }
    LvSocketU* h;
};

struct Bytes {
    Bytes() : h(LvByteData_CreateA()) {}
    ~Bytes() { LvByteData_DisposeA(h); }
    // Built from pointer and size, so zero bytes in the data do not end the text.
    std::string str() const {
        return std::string(reinterpret_cast<const char*>(LvByteData_getData(h)), LvByteData_getSize(h));
    }
    LvByteData* h;
};

bool connectTo(Sock& s, int port) { return LvSocketU_ConnectW(s.h, u16(u"127.0.0.1"), port, 0, 3000); }

bool sendRaw(Sock& s, const std::string& data) {
    return LvSocketU_SendBytes2W(s.h, data.data(), static_cast<int>(data.size()));
}

// Receives exactly n bytes. On failure the marker text shows up in the comparison, and bytes that
// arrived before the failure are dropped with b; a test that wants those calls ReceiveBytesN
// itself.
std::string receiveN(Sock& s, int n) {
    Bytes b;
    if (!LvSocketU_ReceiveBytesNW(s.h, n, b.h)) return "(failed)";
    return b.str();
}

// A listener of our own and one connected pair on it.
struct Pair {
    // Port 0 lets the system pick a free port, which is then read back. The client can connect
    // before the accept on this one thread, because the kernel completes the connection in the
    // listen queue. The ASSERT macros cannot be used in a constructor, so a test has to check
    // server->h itself before it goes on.
    Pair() {
        EXPECT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 16)) << listener.log();
        port = LvSocketU_getListenPortW(listener.h);
        EXPECT_TRUE(connectTo(client, port)) << client.log();
        server.reset(new Sock(LvSocketU_AcceptNextConnectionW(listener.h, 3000)));
        EXPECT_NE(server->h, nullptr) << listener.log();
    }
    Sock listener;
    Sock client;
    std::unique_ptr<Sock> server;
    int port = 0;
};

// A null handle gives a plain failure value by return type: -1, false or a null text. A setter has
// nothing to return and must simply come back.
TEST(SocketComponent, NullHandlesGiveTheDefaults) {
    EXPECT_EQ(LvSocketU_getRemotePortW(nullptr), -1);
    EXPECT_FALSE(LvSocketU_getIsConnectedW(nullptr));
    EXPECT_EQ(LvSocketU_remoteIpAddressW(nullptr), nullptr);
    EXPECT_FALSE(LvSocketU_ConnectW(nullptr, u16(u"127.0.0.1"), 1, 0, 100));
    EXPECT_EQ(LvSocketU_ReceiveCountW(nullptr), -1);
    LvSocketU_putSoRcvBufW(nullptr, 1);
    Sock s;
    // Here the handle is good and the output object is null, which is refused as well.
    EXPECT_FALSE(LvSocketU_ReceiveBytesW(s.h, nullptr));
}

TEST(SocketComponent, ObjectIdsAndSelectorIndexes) {
    Sock a, b;
    // Ids are handed out in steps of one; this holds because no other object is created between a
    // and b.
    EXPECT_EQ(LvSocketU_getObjectIdW(b.h), LvSocketU_getObjectIdW(a.h) + 1);
    // The indexes exclude one another. Setting SelectorIndex puts the read index 3 back to -1, and
    // setting the write index then puts SelectorIndex back to -1, so the latest one set decides
    // which member a call reaches.
    LvSocketU_putSelectorReadIndexW(a.h, 3);
    LvSocketU_putSelectorIndexW(a.h, 2);
    EXPECT_EQ(LvSocketU_getSelectorReadIndexW(a.h), -1);
    LvSocketU_putSelectorWriteIndexW(a.h, 1);
    EXPECT_EQ(LvSocketU_getSelectorIndexW(a.h), -1);
    EXPECT_EQ(LvSocketU_getSelectorWriteIndexW(a.h), 1);
    // A selector beyond the (empty) set: calls act on the object itself.
    LvSocketU_putSelectorIndexW(a.h, 7);
    LvSocketU_putUserDataW(a.h, u16(u"mine"));
    EXPECT_EQ(narrow(LvSocketU_userDataW(a.h)), "mine");
}

TEST(SocketComponent, EchoLinesPiecesAndSessionLog) {
    PythonServer echo("echo", false);
    ASSERT_GT(echo.port(), 0);
    Sock s;
    // Must be on before the first send, or the log searched below would lack it.
    LvSocketU_putKeepSessionLogW(s.h, 1);
    ASSERT_TRUE(connectTo(s, echo.port())) << s.log();
    EXPECT_TRUE(LvSocketU_getIsConnectedW(s.h));
    EXPECT_EQ(LvSocketU_getRemotePortW(s.h), echo.port());
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, u16(u"abc\r\ndef")));
    // The returned text includes the CRLF it searched for.
    EXPECT_EQ(narrow(LvSocketU_receiveToCRLFW(s.h)), "abc\r\n");
    // The rest came in the same chunk and waits in the look-ahead buffer.
    Bytes rest;
    ASSERT_TRUE(LvSocketU_ReceiveBytesW(s.h, rest.h)) << s.log();
    EXPECT_EQ(rest.str(), "def");
    const std::string log = narrow(LvSocketU_sessionLogW(s.h));
    EXPECT_NE(log.find("SendString: abc\\r\\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ReceiveBytes0: def"), std::string::npos) << log;
    // The encoding is applied when the log is read, not when it is written: the bytes logged as
    // "def" now read 646566.
    LvSocketU_putSessionLogEncodingW(s.h, u16(u"HEX"));
    EXPECT_NE(narrow(LvSocketU_sessionLogW(s.h)).find("ReceiveBytes0: 646566"), std::string::npos);
    // The flag is forced to false first, so the true below can only come from ClearSessionLog.
    LvSocketU_putLastMethodSuccessW(s.h, 0);
    LvSocketU_ClearSessionLogW(s.h);
    EXPECT_TRUE(LvSocketU_getLastMethodSuccessW(s.h));
    EXPECT_EQ(narrow(LvSocketU_sessionLogW(s.h)), "\r\n");

    // Two-byte receive steps: the match and the counts cross step boundaries,
    // and what a step brings past the request waits for the next receive.
    LvSocketU_putReceivePacketSizeW(s.h, 2);
    // The steps bring 01, 23, XY, Zt, so the match ends inside a step and "t" is left over. The
    // next request takes that "t" and "ai". The search for '3' then reads l1 and 23, returns "l12"
    // without the '3' and drops it, which leaves "45".
    ASSERT_TRUE(sendRaw(s, "0123XYZtail12345"));
    EXPECT_EQ(narrow(LvSocketU_receiveUntilMatchW(s.h, u16(u"XYZ"))), "0123XYZ");
    EXPECT_EQ(receiveN(s, 3), "tai");
    EXPECT_EQ(narrow(LvSocketU_receiveStringUntilByteW(s.h, '3')), "l12");
    EXPECT_EQ(receiveN(s, 2), "45");
    EXPECT_TRUE(LvSocketU_CloseW(s.h, 500));
    EXPECT_FALSE(LvSocketU_getIsConnectedW(s.h));
}

TEST(SocketComponent, IntegersAndCountsOnTheWire) {
    Pair p;
    ASSERT_NE(p.server->h, nullptr);
    Sock& c = p.client;
    Sock& srv = *p.server;
    // Pairs a send with the exact bytes the peer must see. Values too wide for their field lose
    // their upper bits: 0x12345 goes out as 23 45 and 0x1FF as FF. Texts with zero bytes need the
    // explicit length, or they would end at the first zero.
    struct Case {
        std::function<bool()> send;
        std::string wire;
    } cases[] = {
        {[&] { return LvSocketU_SendCountW(c.h, 1); }, std::string("\x01\x00\x00\x00", 4)},
        {[&] { return LvSocketU_SendInt16W(c.h, 0x12345, 1); }, "\x23\x45"},
        {[&] { return LvSocketU_SendInt16W(c.h, 0x1234, 0); }, "\x34\x12"},
        {[&] { return LvSocketU_SendInt32W(c.h, 0x01020304, 1); }, "\x01\x02\x03\x04"},
        {[&] { return LvSocketU_SendByteW(c.h, 0x1FF); }, "\xFF"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(k.send()) << c.log();
        EXPECT_EQ(receiveN(srv, static_cast<int>(k.wire.size())), k.wire);
    }
    // Switches the byte order of counts: 1 now goes out as 00 00 00 01, where the first case above
    // sent 01 00 00 00 with the property at its default.
    LvSocketU_putBigEndianW(c.h, 0);
    ASSERT_TRUE(LvSocketU_SendCountW(c.h, 1));
    EXPECT_EQ(receiveN(srv, 4), std::string("\x00\x00\x00\x01", 4));

    // Each value is sent twice and read once as unsigned and once as signed: 0x80 gives 128 and
    // then -128, FF FE gives 65534 and then -2. Read in the other byte order FF FE would be 65279,
    // so the order is checked too.
    ASSERT_TRUE(sendRaw(srv, "\x80\x80\xFF\xFE\xFF\xFE"));
    ASSERT_TRUE(LvSocketU_ReceiveByteW(c.h, 1));
    EXPECT_EQ(LvSocketU_getReceivedIntW(c.h), 128);
    ASSERT_TRUE(LvSocketU_ReceiveByteW(c.h, 0));
    EXPECT_EQ(LvSocketU_getReceivedIntW(c.h), -128);
    ASSERT_TRUE(LvSocketU_ReceiveInt16W(c.h, 1, 1));
    EXPECT_EQ(LvSocketU_getReceivedIntW(c.h), 65534);
    ASSERT_TRUE(LvSocketU_ReceiveInt16W(c.h, 1, 0));
    EXPECT_EQ(LvSocketU_getReceivedIntW(c.h), -2);

    // Counts: -1 on the wire is a failure; BigEndian true reads LSB first.
    ASSERT_TRUE(sendRaw(srv, std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8)));
    LvSocketU_putBigEndianW(c.h, 1);
    // The return value alone is the same for a count of -1 and for a failed read; the reason code
    // 3 tells this case. The four FF bytes are used up, so the next call starts at the count of 1.
    EXPECT_EQ(LvSocketU_ReceiveCountW(c.h), -1);
    EXPECT_EQ(LvSocketU_getReceiveFailReasonW(c.h), 3);
    EXPECT_EQ(LvSocketU_ReceiveCountW(c.h), 1);
}

TEST(SocketComponent, FailureCodesOfSendsAndReceives) {
    Sock none;
    EXPECT_FALSE(LvSocketU_SendStringW(none.h, u16(u"x")));
    // Code 2: there is no connection to send on.
    EXPECT_EQ(LvSocketU_getSendFailReasonW(none.h), 2);
    EXPECT_NE(none.log().find("No connection is established"), std::string::npos);

    Pair p;
    ASSERT_NE(p.server->h, nullptr);
    EXPECT_FALSE(LvSocketU_SendStringW(p.client.h, u16(u"")));
    // An empty text is refused with code 4 although the connection is good.
    EXPECT_EQ(LvSocketU_getSendFailReasonW(p.client.h), 4);
    EXPECT_EQ(LvSocketU_receiveStringMaxNW(p.client.h, 0), nullptr);
    EXPECT_EQ(LvSocketU_getReceiveFailReasonW(p.client.h), 4);
    EXPECT_NE(p.client.log().find("maxBytes is 0"), std::string::npos);
    Bytes none0;
    // Zero is treated differently by the two receives: the text receive above fails with code 4,
    // while this one succeeds with nothing and leaves a note in the log.
    EXPECT_TRUE(LvSocketU_ReceiveBytesNW(p.client.h, 0, none0.h));
    EXPECT_NE(p.client.log().find("The application requested 0 bytes."), std::string::npos);

    // A chunk short of the count, then the idle limit: code 5, the bytes
    // that came are in the output.
    LvSocketU_putMaxReadIdleMsW(p.client.h, 300);
    ASSERT_TRUE(sendRaw(*p.server, "123456"));
    Bytes partial;
    EXPECT_FALSE(LvSocketU_ReceiveBytesNW(p.client.h, 10, partial.h));
    EXPECT_EQ(LvSocketU_getReceiveFailReasonW(p.client.h), 5);
    EXPECT_EQ(partial.str(), "123456");

    // The peer closes: code 10.
    p.server.reset();
    Bytes after;
    // The six bytes handed out above were not kept for later; otherwise this request for 4 could
    // be met from them and would not see the close.
    EXPECT_FALSE(LvSocketU_ReceiveBytesNW(p.client.h, 4, after.h));
    EXPECT_EQ(LvSocketU_getReceiveFailReasonW(p.client.h), 10);
}

// Buffered bytes that a failing receive had taken come back to the next one.
TEST(SocketComponent, TakenBytesSurviveAFailedReceive) {
    Pair p;
    ASSERT_NE(p.server->h, nullptr);
    Sock& c = p.client;
    // A short idle limit, since the failing receives below end by running into it.
    LvSocketU_putMaxReadIdleMsW(c.h, 300);
    ASSERT_TRUE(sendRaw(*p.server, "line\r\nxy"));
    EXPECT_EQ(narrow(LvSocketU_receiveToCRLFW(c.h)), "line\r\n");
    // Takes "xy" from the buffer and waits for more. When the limit passes, the caller gets null,
    // so the two bytes must go back for the next call.
    EXPECT_EQ(LvSocketU_receiveStringMaxNW(c.h, 10), nullptr);
    EXPECT_EQ(LvSocketU_getReceiveFailReasonW(c.h), 5);
    EXPECT_EQ(receiveN(c, 2), "xy");

    // A count whose last bytes never come, then its bytes on the next call.
    ASSERT_TRUE(sendRaw(*p.server, std::string("\x02\x00", 2)));
    // Only half of the four-byte count has arrived. The half is kept, and with the two zero bytes
    // sent next it makes 02 00 00 00, which is 2 with the low byte first. Had it been lost, the
    // next call would time out again.
    EXPECT_EQ(LvSocketU_ReceiveCountW(c.h), -1);
    ASSERT_TRUE(sendRaw(*p.server, std::string("\x00\x00", 2)));
    EXPECT_EQ(LvSocketU_ReceiveCountW(c.h), 2);

    // Until-a-byte into a text that times out keeps what arrived.
    ASSERT_TRUE(sendRaw(*p.server, "abc"));
    EXPECT_EQ(LvSocketU_receiveStringUntilByteW(c.h, '!'), nullptr);
    ASSERT_TRUE(sendRaw(*p.server, "!"));
    EXPECT_EQ(narrow(LvSocketU_receiveStringUntilByteW(c.h, '!')), "abc");
}

TEST(SocketComponent, ConnectArgumentsAndFailures) {
    Sock listener;
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 4));
    const int port = LvSocketU_getListenPortW(listener.h);
    Sock byUrl;
    // The host is taken out of the URL and the path is ignored. The port comes from the argument,
    // and the mistake is noted in the log although the connect succeeds.
    ASSERT_TRUE(LvSocketU_ConnectW(byUrl.h, u16(u"http://127.0.0.1/some/path"), port, 0, 3000)) << byUrl.log();
    EXPECT_NE(byUrl.log().find("It should NOT be a URL."), std::string::npos);
    EXPECT_EQ(LvSocketU_getRemotePortW(byUrl.h), port);

    Sock bad;
    // Nothing is left once the scheme is removed, so the connect fails with code 8.
    EXPECT_FALSE(LvSocketU_ConnectW(bad.h, u16(u"https://"), port, 0, 1000));
    EXPECT_EQ(LvSocketU_getConnectFailReasonW(bad.h), 8);

    // Nobody listens once the listener is closed.
    EXPECT_TRUE(LvSocketU_CloseW(listener.h, 100));
    Sock refused;
    EXPECT_FALSE(connectTo(refused, port));
    EXPECT_NE(LvSocketU_getConnectFailReasonW(refused.h), 0);
    EXPECT_FALSE(LvSocketU_getIsConnectedW(refused.h));
    Sock taker;
    // Taking needs a live connection in the source; a socket whose connect failed has none to
    // give.
    EXPECT_FALSE(LvSocketU_TakeConnectionW(taker.h, refused.h));
    EXPECT_NE(taker.log().find("No socket exists for taking."), std::string::npos);
    // The failed connect left no busy flag behind.
    EXPECT_TRUE(LvSocketU_TakeConnectionW(refused.h, byUrl.h)) << refused.log();
}

TEST(SocketComponent, ListenAndAccept) {
    Sock unbound;
    EXPECT_EQ(LvSocketU_AcceptNextConnectionW(unbound.h, 100), nullptr);
    // Code 20 tells a socket that is not listening from one where no client came in time, which is
    // code 5 below.
    EXPECT_EQ(LvSocketU_getAcceptFailReasonW(unbound.h), 20);
    EXPECT_NE(unbound.log().find("Need to first Listen on a port"), std::string::npos);

    Sock listener;
    // Set on the listener before the accept: the accepted socket is expected to take the option
    // over, as checked below.
    LvSocketU_putTcpNoDelayW(listener.h, 1);
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 4)) << listener.log();
    const int port = LvSocketU_getListenPortW(listener.h);
    ASSERT_GT(port, 0);
    EXPECT_EQ(LvSocketU_AcceptNextConnectionW(listener.h, 200), nullptr);
    EXPECT_EQ(LvSocketU_getAcceptFailReasonW(listener.h), 5);

    Sock client;
    ASSERT_TRUE(connectTo(client, port)) << client.log();
    Sock accepted(LvSocketU_AcceptNextConnectionW(listener.h, 3000));
    ASSERT_NE(accepted.h, nullptr) << listener.log();
    EXPECT_TRUE(LvSocketU_getTcpNoDelayW(accepted.h));
    EXPECT_FALSE(LvSocketU_getSslW(accepted.h));
    EXPECT_GT(LvSocketU_getObjectIdW(accepted.h), LvSocketU_getObjectIdW(listener.h));
    // The port seen as remote on one side is the local port of the other, which shows that the two
    // handles are ends of the same connection.
    EXPECT_EQ(LvSocketU_getRemotePortW(accepted.h), LvSocketU_getLocalPortW(client.h));

    // A port range whose ports are all taken.
    Sock second;
    // The range holds one port, and the first listener has it. The call returns a port number on
    // success, so failure is -1.
    EXPECT_EQ(LvSocketU_BindAndListenPortRangeW(second.h, port, port, 4), -1);
}

TEST(SocketComponent, ManySocketsInOneSelect) {
    Sock listener;
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 16));
    const int port = LvSocketU_getListenPortW(listener.h);
    std::vector<std::unique_ptr<Sock>> clients;
    Sock set;
    // An empty set is an error and gives -1; 0 is the answer when members exist but none became
    // ready in time, as checked after the loop.
    EXPECT_EQ(LvSocketU_SelectForReadingW(set.h, 10), -1);
    EXPECT_NE(set.log().find("No valid sockets in set for select."), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        clients.emplace_back(new Sock());
        ASSERT_TRUE(connectTo(*clients.back(), port));
        Sock accepted(LvSocketU_AcceptNextConnectionW(listener.h, 3000));
        ASSERT_NE(accepted.h, nullptr);
        // The connection moves into the set and the accepted handle is left empty, so disposing it
        // at the end of the round does not close the member. With one accept after each connect,
        // member i belongs to clients[i].
        ASSERT_TRUE(LvSocketU_TakeSocketW(set.h, accepted.h));
        EXPECT_FALSE(LvSocketU_getIsConnectedW(accepted.h));
    }
    EXPECT_EQ(LvSocketU_getNumSocketsInSetW(set.h), 5);
    EXPECT_EQ(LvSocketU_SelectForReadingW(set.h, 100), 0);

    ASSERT_TRUE(sendRaw(*clients[3], "three"));
    ASSERT_TRUE(sendRaw(*clients[1], "one"));
    // Lets both messages arrive before the wait; a select that starts earlier could return with
    // just one member ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(LvSocketU_SelectForReadingW(set.h, 2000), 2) << set.log();
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) {
        // The read index counts the ready members, not the whole set: 0 is member 1 and 1 is
        // member 3. The results therefore come in set order, though "three" was sent first.
        LvSocketU_putSelectorReadIndexW(set.h, i);
        got.push_back(narrow(LvSocketU_receiveStringW(set.h)));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "three"}));

    // A member holding buffered bytes is ready without a wait.
    ASSERT_TRUE(sendRaw(*clients[2], "a\r\nb"));
    ASSERT_TRUE(sendRaw(*clients[4], "z"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reads one line straight from member 2 by its place in the set, which leaves "b" in its
    // look-ahead buffer.
    LvSocketU_putSelectorIndexW(set.h, 2);
    EXPECT_EQ(narrow(LvSocketU_receiveToCRLFW(set.h)), "a\r\n");
    // The answer is 1 although "z" is waiting on member 4: when a member has buffered bytes, the
    // call reports it at once and does not look at the sockets.
    EXPECT_EQ(LvSocketU_SelectForReadingW(set.h, 2000), 1);
    LvSocketU_putSelectorReadIndexW(set.h, 0);
    EXPECT_EQ(narrow(LvSocketU_receiveStringW(set.h)), "b");

    // Close through the set removes the member.
    LvSocketU_putSelectorIndexW(set.h, 0);
    EXPECT_TRUE(LvSocketU_CloseW(set.h, 200));
    // The member is gone from the set, not merely marked as closed, so the count drops from 5 to
    // 4.
    EXPECT_EQ(LvSocketU_getNumSocketsInSetW(set.h), 4);
}

// One wait holds 256 descriptors: a bigger set fails as a whole and keeps
// every member.
TEST(SocketComponent, SetLargerThanOneWaitKeepsItsMembers) {
    Sock listener;
    // The queue can be far shorter than the number of clients, since each connection is accepted
    // before the next one is made.
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 64));
    const int port = LvSocketU_getListenPortW(listener.h);
    Sock set;
    std::vector<std::unique_ptr<Sock>> clients;
    // 257 is one more than a single wait can hold.
    for (int i = 0; i < 257; ++i) {
        clients.emplace_back(new Sock());
        ASSERT_TRUE(connectTo(*clients.back(), port)) << i;
        Sock accepted(LvSocketU_AcceptNextConnectionW(listener.h, 3000));
        ASSERT_NE(accepted.h, nullptr);
        ASSERT_TRUE(LvSocketU_TakeSocketW(set.h, accepted.h));
    }
    EXPECT_EQ(LvSocketU_SelectForReadingW(set.h, 10), -1);
    EXPECT_EQ(LvSocketU_SelectForWritingW(set.h, 10), -1);
    EXPECT_EQ(LvSocketU_getNumSocketsInSetW(set.h), 257);
    LvSocketU_putSelectorIndexW(set.h, 0);
    EXPECT_TRUE(LvSocketU_CloseW(set.h, 100));
    // Closing one member brings the set down to 256, which just fits. No data has been sent on
    // these connections, so they all have room to write and count as ready.
    EXPECT_EQ(LvSocketU_SelectForWritingW(set.h, 2000), 256) << set.log();
    // Clients close first, so the set's members see the peer's close at once.
    for (auto& c : clients) LvSocketU_CloseW(c->h, 1);
}

// A clone shares the connection: one thread sends through the original
// while another receives the echo through the clone.
TEST(SocketComponent, ConcurrentSendAndReceiveOnOneConnection) {
    PythonServer echo("echo", false);
    ASSERT_GT(echo.port(), 0);
    Sock s;
    ASSERT_TRUE(connectTo(s, echo.port()));
    Sock clone(LvSocketU_CloneSocketW(s.h));
    ASSERT_NE(clone.h, nullptr);
    std::string payload;
    // The pattern repeats after 26 bytes, and 65536 is not a multiple of 26 (the remainder is 16).
    // Neighbouring pieces therefore differ, and two that were swapped would show in the
    // comparison.
    for (int i = 0; i < 1 << 20; ++i) payload.push_back(static_cast<char>('a' + (i * 7) % 26));
    LvSocketU_putMaxReadIdleMsW(clone.h, 5000);
    std::string received;
    // The reader must run while the sends go on. The server echoes as it receives, so with nobody
    // reading, the buffers in both directions could fill up and the sends would stall. The text
    // belongs to this thread until join().
    std::thread reader([&] { received = receiveN(clone, static_cast<int>(payload.size())); });
    for (size_t off = 0; off < payload.size(); off += 65536)
        ASSERT_TRUE(sendRaw(s, payload.substr(off, 65536))) << s.log();
    reader.join();
    EXPECT_EQ(received.size(), payload.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print a megabyte of text; the size check
    // above reports a short transfer with its numbers.
    EXPECT_TRUE(received == payload);
}

TEST(SocketComponent, BuildHttpGetRequest) {
    Sock s;
    // A missing path becomes "/". The Host line carries the port unless it is the default of the
    // scheme, so 443 is left out for https while 8080 and 81 stay. An IPv6 address keeps its
    // brackets, which separate it from the port.
    const struct {
        const char* url;
        const char* firstLine;
        const char* host;
    } cases[] = {
        {"http://h.test/a?x=1", "GET /a?x=1 HTTP/1.1", "Host: h.test\r\n"},
        {"http://h.test", "GET / HTTP/1.1", "Host: h.test\r\n"},
        {"http://h.test:8080/p", "GET /p HTTP/1.1", "Host: h.test:8080\r\n"},
        {"https://h.test:443/p", "GET /p HTTP/1.1", "Host: h.test\r\n"},
        {"http://[::1]:81/", "GET / HTTP/1.1", "Host: [::1]:81\r\n"},
    };
    for (const auto& k : cases) {
        const std::string req = narrow(LvSocketU_buildHttpGetRequestW(s.h, u16(widen(k.url).c_str())));
        EXPECT_EQ(req.substr(0, req.find("\r\n")), k.firstLine) << k.url;
        EXPECT_NE(req.find(k.host), std::string::npos) << req;
        // The blank line that ends the header must close the request, or a server would go on
        // waiting for more fields.
        EXPECT_EQ(req.substr(req.size() - 4), "\r\n\r\n");
    }
    // A line break in the URL would end the request line early and turn the rest into a header
    // field of its own, so the URL is refused with null and not repaired. A tab is refused in the
    // same way.
    EXPECT_EQ(LvSocketU_buildHttpGetRequestW(s.h, u16(u"http://h.test/a\r\nX-Injected: 1")), nullptr);
    EXPECT_EQ(LvSocketU_buildHttpGetRequestW(s.h, u16(u"http://h.test/a\tb")), nullptr);
}

TEST(SocketComponent, TasksRunTheMethods) {
    PythonServer echo("echo", false);
    ASSERT_GT(echo.port(), 0);
    Sock s;
    LvTaskU* connect = LvSocketU_ConnectAsyncW(s.h, u16(u"127.0.0.1"), echo.port(), 0, 3000);
    ASSERT_NE(connect, nullptr);
    // Success here means that the task was made. Nothing is connected until the task is run, as
    // the next check shows.
    EXPECT_TRUE(LvSocketU_getLastMethodSuccessW(s.h));
    EXPECT_FALSE(LvSocketU_getIsConnectedW(s.h));
    ASSERT_TRUE(LvTaskU_RunW(connect));
    // Waiting tells that the task has finished, not that it worked; the result has to be asked for
    // separately.
    ASSERT_TRUE(LvTaskU_WaitW(connect, 5000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(connect));
    LvTaskU_DisposeW(connect);

    Bytes data;
    LvByteData_append2(data.h, "ping", 4);
    LvTaskU* send = LvSocketU_SendBytesAsyncW(s.h, data.h);
    ASSERT_NE(send, nullptr);
    // The task took the bytes over when it was created, before it ran, so the caller's object is
    // already empty.
    EXPECT_EQ(LvByteData_getSize(data.h), 0);
    ASSERT_TRUE(LvTaskU_RunW(send));
    ASSERT_TRUE(LvTaskU_WaitW(send, 5000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(send));
    LvTaskU_DisposeW(send);
    EXPECT_EQ(receiveN(s, 4), "ping");

    Sock listener;
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 4));
    // No client connects, so the accept runs into its 100 ms limit. The task itself still runs and
    // finishes; it just holds no socket for LoadTaskResult to load.
    LvTaskU* accept = LvSocketU_AcceptNextConnectionAsyncW(listener.h, 100);
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(LvTaskU_RunW(accept));
    ASSERT_TRUE(LvTaskU_WaitW(accept, 5000));
    Sock taker;
    EXPECT_FALSE(LvSocketU_LoadTaskResultW(taker.h, accept));
    LvTaskU_DisposeW(accept);
}

TEST(SocketComponent, CppWrapperAndAcceptableCaNames) {
    LvSocketU s;
    // Blanks are trimmed first, so a text of nothing else counts as empty and is refused. The good
    // name below is stored without its outer blanks, while those inside it stay.
    EXPECT_FALSE(s.AddSslAcceptableClientCaDn(u16(u"   ")));
    EXPECT_NE(narrow(s.lastErrorText()).find("Empty string passed in argument."), std::string::npos);
    EXPECT_TRUE(s.AddSslAcceptableClientCaDn(u16(u" CN=Test CA, O=Lab ")));
    EXPECT_EQ(s.get_NumSslAcceptableClientCAs(), 1);
    EXPECT_EQ(narrow(s.sslAcceptableClientCaDn(0)), "CN=Test CA, O=Lab");
    // One name is stored, so 0 is the last good index and 1 gives null.
    EXPECT_EQ(s.getSslAcceptableClientCaDn(1), nullptr);
    LvString req;
    ASSERT_TRUE(s.BuildHttpGetRequest(u16(u"http://a.test:8080/x"), req));
    EXPECT_NE(std::string(req.getUtf8()).find("Host: a.test:8080\r\n"), std::string::npos);
}

TEST(SocketComponent, TakeConnectionMovesTheConnection) {
    Pair p;
    ASSERT_NE(p.server->h, nullptr);
    Sock taker;
    ASSERT_TRUE(LvSocketU_TakeConnectionW(taker.h, p.client.h)) << taker.log();
    EXPECT_FALSE(LvSocketU_getIsConnectedW(p.client.h));
    // The source was emptied by the first take, so a second one fails. That failure must leave the
    // taker's own connection alone, which the send below depends on.
    EXPECT_FALSE(LvSocketU_TakeConnectionW(taker.h, p.client.h));
    EXPECT_NE(taker.log().find("No socket exists for taking."), std::string::npos);
    ASSERT_TRUE(sendRaw(taker, "moved"));
    EXPECT_EQ(receiveN(*p.server, 5), "moved");
}

}  // namespace
