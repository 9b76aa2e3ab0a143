// The NTLM component through its wrapper and C functions: the server side
// checked by an independent python3 decoder and NTLMv2 verifier, the
// inspection methods, and the property rules.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvNtlmU.h"
#include "lumvek/LvNtlmU.h"
#include "lumvek/LvString.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

std::string text(LvString& s) { return s.getUtf8(); }

std::string flagsOf(LvNtlmU& n) {
    LvString s;
    n.get_Flags(s);
    return text(s);
}

// Decodes a base64 TYPE2 on its own and prints its fields, one a line.
const char* kType2Decoder = R"PY(
import base64, struct, sys
m = base64.b64decode(sys.argv[1])
assert m[:8] == b'NTLMSSP\0' and struct.unpack('<I', m[8:12])[0] == 2
def buf(at):
    n, mx, off = struct.unpack('<HHI', m[at:at+8]); assert n == mx; return m[off:off+n]
flags = struct.unpack('<I', m[20:24])[0]
print('flags %08x' % flags)
print('challenge ' + m[24:32].hex())
print('target ' + buf(12).decode('utf-16-le'))
info = buf(40); pairs = []
while info:
    i, n = struct.unpack('<HH', info[:4])
    if i == 0: break
    pairs.append('%d=%s' % (i, info[4:4+n].decode('utf-16-le'))); info = info[4+n:]
print('pairs ' + ','.join(pairs))
)PY";

// Checks a base64 TYPE3 as a server would: NTLMv2 proof from the NT hash
// of the password (MS-NLMP's "Password" hash), the server challenge and
// the blob; prints "ok user domain" or "bad".
const char* kType3Verifier = R"PY(
import base64, hashlib, hmac, struct, sys
m = base64.b64decode(sys.argv[1]); chal = bytes.fromhex(sys.argv[2])
nt_hash = bytes.fromhex('a4f49c406510bdcab6824ee7c30fd852')
def buf(at):
    n, _, off = struct.unpack('<HHI', m[at:at+8]); return m[off:off+n]
nt, user, dom = buf(20), buf(36).decode('utf-16-le'), buf(28).decode('utf-16-le')
key = hmac.new(nt_hash, (user.upper() + dom).encode('utf-16-le'), hashlib.md5).digest()
good = hmac.new(key, chal + nt[16:], hashlib.md5).digest() == nt[:16]
print(('ok %s %s' % (user, dom)) if good else 'bad')
)PY";

TEST(NtlmComponent, ServerAndClientAgreeWithAnIndependentPeer) {
    TempDir dir;
    dir.write("t2.py", kType2Decoder);
    dir.write("t3.py", kType3Verifier);

    LvNtlmU client;
    client.put_UserName(U16("User"));
    client.put_Password(U16("Password"));
    client.put_Domain(U16("Domain"));
    client.put_Workstation(U16("COMPUTER"));
    client.put_NtlmVersion(2);
    EXPECT_EQ(flagsOf(client), "ABCHMQ");
    LvString type1;
    ASSERT_TRUE(client.GenType1(type1));
    EXPECT_EQ(flagsOf(client), "ABCHKLMQ");

    LvNtlmU server;
    server.put_TargetName(U16("Domain"));
    server.put_NetBiosComputerName(U16("Server"));
    server.put_NetBiosDomainName(U16("Domain"));
    server.put_DnsDomainName(U16("domain.test"));
    server.put_Flags(U16("ABCHMQT"));
    server.put_ServerChallenge(U16("ASNFZ4mrze8="));  // 0123456789abcdef
    LvString type2;
    ASSERT_TRUE(server.GenType2(type1.getUtf16(), type2)) << utf8(server.lastErrorText());
    const std::string decoded = toolOutput("/usr/bin/python3 " + dir.file("t2.py") + " " + text(type2));
    EXPECT_EQ(decoded,
              "flags 00888207\n"
              "challenge 0123456789abcdef\n"
              "target Domain\n"
              "pairs 2=Domain,1=Server,4=domain.test\n");

    LvString type3;
    ASSERT_TRUE(client.GenType3(type2.getUtf16(), type3));
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("t3.py") + " " + text(type3) + " 0123456789abcdef"),
              "ok User Domain\n");

    // The server's dump of what it received.
    LvString xml;
    ASSERT_TRUE(server.ParseType3(type3.getUtf16(), xml));
    const std::string x = text(xml);
    EXPECT_EQ(x.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType3>\r\n\t<flags>00088207</flags>\r\n"
                     "\t<flagChars>ABCHMQ</flagChars>\r\n\t<domain>Domain</domain>\r\n"
                     "\t<username>User</username>\r\n\t<workstation>COMPUTER</workstation>\r\n"),
              0u)
        << x;
    EXPECT_NE(x.find("</ntmlType3>\r\n"), std::string::npos);
}

TEST(NtlmComponent, DumpsAreEscapedXml) {
    LvNtlmU server;
    server.put_TargetName(U16("R&D <lab> \xc3\xa9quipe"));
    server.put_ServerChallenge(U16("AQID"));  // 3 bytes, padded with zeros
    LvString type1, type2, xml;
    LvNtlmU client;
    ASSERT_TRUE(client.GenType1(type1));
    ASSERT_TRUE(server.GenType2(type1.getUtf16(), type2));
    ASSERT_TRUE(server.ParseType2(type2.getUtf16(), xml));
    EXPECT_EQ(text(xml),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<ntmlType2>\r\n\t<flags>00088207</flags>\r\n"
              "\t<flagChars>ABCHMQ</flagChars>\r\n\t<targetName>R&amp;D &lt;lab&gt; \xc3\xa9quipe</targetName>\r\n"
              "\t<netBiosComputerName></netBiosComputerName>\r\n\t<netBiosDomainName></netBiosDomainName>\r\n"
              "\t<dnsComputerName></dnsComputerName>\r\n\t<dnsDomainName></dnsDomainName>\r\n"
              "\t<serverChallenge>0102030000000000</serverChallenge>\r\n\t<targetInfo></targetInfo>\r\n"
              "</ntmlType2>\r\n");
    ASSERT_TRUE(server.ParseType1(type1.getUtf16(), xml));
    EXPECT_NE(text(xml).find("<ntmlType1>\r\n\t<flags>00088207</flags>"), std::string::npos) << text(xml);
}

TEST(NtlmComponent, ServerRefusals) {
    LvNtlmU client, server;
    LvString type1, type2;
    ASSERT_TRUE(client.GenType1(type1));
    // The client asked for the target name (C) and none is set.
    EXPECT_FALSE(server.GenType2(type1.getUtf16(), type2));
    EXPECT_NE(utf8(server.lastErrorText()).find("Negotiate message requires that a target name be supplied."),
              std::string::npos);
    server.put_TargetName(U16("T"));
    server.put_DnsDomainName(U16("d.test"));
    EXPECT_FALSE(server.GenType2(type1.getUtf16(), type2));
    EXPECT_NE(utf8(server.lastErrorText()).find("NetBiosComputerName and NetBiosDomainName must be specified."),
              std::string::npos);
    EXPECT_EQ(server.genType2(U16("bm90")), nullptr);
    EXPECT_FALSE(server.get_LastMethodSuccess());
}

// A server that holds the password rebuilds the client's NTLMv1 answer from
// the received TYPE3 and compares the two.
TEST(NtlmComponent, LoadAndCompareType3) {
    for (const char* type2Flags : {"ABCHMQ", "ABCH"}) {
        LvNtlmU server;
        server.put_TargetName(U16("T"));
        server.put_Flags(U16(type2Flags));
        LvNtlmU client;
        client.put_UserName(U16("User"));
        client.put_Password(U16("Password"));
        client.put_Domain(U16("Domain"));
        LvString type1, type2, type3, rebuilt;
        ASSERT_TRUE(client.GenType1(type1));
        ASSERT_TRUE(server.GenType2(type1.getUtf16(), type2));
        ASSERT_TRUE(client.GenType3(type2.getUtf16(), type3));

        LvNtlmU checker;
        ASSERT_TRUE(checker.LoadType3(type3.getUtf16()));
        LvString s;
        checker.get_UserName(s);
        EXPECT_EQ(text(s), "User");
        checker.put_Password(U16("Password"));
        ASSERT_TRUE(checker.GenType3(type2.getUtf16(), rebuilt));
        EXPECT_TRUE(checker.CompareType3(type3.getUtf16(), rebuilt.getUtf16())) << type2Flags;

        checker.put_Password(U16("password"));
        ASSERT_TRUE(checker.GenType3(type2.getUtf16(), rebuilt));
        EXPECT_FALSE(checker.CompareType3(type3.getUtf16(), rebuilt.getUtf16()));
        EXPECT_NE(utf8(checker.lastErrorText()).find("LM and/or NT responses do not match."), std::string::npos);
        // CompareType3 leaves LastMethodSuccess as the call before it left it.
        EXPECT_TRUE(checker.get_LastMethodSuccess());
        EXPECT_FALSE(checker.CompareType3(U16("bm90"), U16("bm90")));
        EXPECT_TRUE(checker.get_LastMethodSuccess());
    }
}

TEST(NtlmComponent, Properties) {
    LvNtlmU n;
    EXPECT_EQ(n.get_NtlmVersion(), 1);
    for (int v : {0, 3, -1}) {
        n.put_NtlmVersion(v);
        EXPECT_EQ(n.get_NtlmVersion(), 1) << v;
    }
    n.put_NtlmVersion(2);
    EXPECT_EQ(n.get_NtlmVersion(), 2);

    n.put_Flags(U16("abc"));
    EXPECT_EQ(flagsOf(n), "");
    n.put_Flags(U16("XAYZ?U"));
    EXPECT_EQ(flagsOf(n), "AUX");
    EXPECT_TRUE(n.SetFlag(U16("C"), true));
    EXPECT_TRUE(n.SetFlag(U16("a"), false));
    EXPECT_TRUE(n.SetFlag(U16(""), false));
    EXPECT_TRUE(n.SetFlag(U16("X"), false));
    EXPECT_EQ(flagsOf(n), "ACU");

    struct Case {
        const char* in;
        const char* out;
    } challenges[] = {
        {"AQIDBAUGBwgJCg==", "AQIDBAUGBwg="},  // 10 bytes: the first 8
        {"AQIDBA==", "AQIDBAAAAAA="},          // 4 bytes: padded with zeros
        {"", ""},
    };
    for (const Case& c : challenges) {
        n.put_ClientChallenge(U16(c.in));
        LvString s;
        n.get_ClientChallenge(s);
        EXPECT_EQ(text(s), c.out) << c.in;
    }

    n.put_Password(U16("s3cret"));
    LvString pw;
    n.get_Password(pw);
    EXPECT_EQ(text(pw), "s3cret");

    n.put_EncodingMode(U16("hex"));
    n.put_ServerChallenge(U16("0102030405060708"));
    LvString s;
    n.get_ServerChallenge(s);
    EXPECT_EQ(text(s), "0102030405060708");
    n.put_Flags(U16("ABCHMQ"));
    n.GenType1(s);
    EXPECT_EQ(text(s).substr(0, 24), "4E544C4D5353500001000000");
}

TEST(NtlmComponent, CFunctions) {
    LvNtlmU* h = LvNtlmU_CreateW();
    ASSERT_NE(h, nullptr);
    LvNtlmU_putUserNameW(h, U16("User"));
    EXPECT_EQ(utf8(LvNtlmU_userNameW(h)), "User");
    EXPECT_TRUE(LvNtlmU_SetFlagW(h, U16("U"), 1));
    EXPECT_EQ(utf8(LvNtlmU_flagsW(h)), "ABCHMQU");
    const uint16_t* type1 = LvNtlmU_genType1W(h);
    ASSERT_NE(type1, nullptr);
    EXPECT_EQ(utf8(type1).substr(0, 12), "TlRMTVNTUAAB");
    EXPECT_EQ(LvNtlmU_genType3W(h, U16("bm90")), nullptr);
    EXPECT_FALSE(LvNtlmU_getLastMethodSuccessW(h));
    LvNtlmU_DisposeW(h);
    EXPECT_EQ(LvNtlmU_getNtlmVersionW(nullptr), -1);
    EXPECT_EQ(LvNtlmU_genType1W(nullptr), nullptr);
    EXPECT_FALSE(LvNtlmU_CompareType3W(nullptr, U16("a"), U16("b")));
}

}  // namespace
