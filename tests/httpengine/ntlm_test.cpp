// The NTLM engine against the published MS-NLMP (section 4.2) vectors, and
// the HTTP proxy client's NTLM road against a python3 proxy that checks the
// NTLMv2 proof itself.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "httpengine/ClsNtlm.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "../support/ToolRunner.h"

namespace {

std::string hex(const DataBuffer& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < d.getSize(); ++i) {
        s += digits[d.getData2()[i] >> 4];
        s += digits[d.getData2()[i] & 15];
    }
    return s;
}

void setX(XString& v, const char* s) {
    v.clear();
    v.appendUtf8(s);
}

void utf16(const char* s, DataBuffer& out) {
    for (; *s; ++s) {
        out.appendChar((unsigned char)*s);
        out.appendChar(0);
    }
}

unsigned u16(const DataBuffer& d, unsigned at) { return d.getData2()[at] | (d.getData2()[at + 1] << 8); }
unsigned u32(const DataBuffer& d, unsigned at) { return u16(d, at) | (u16(d, at + 2) << 16); }

// The bytes of a TYPE3 security buffer, read here without the engine.
std::string field(const DataBuffer& msg, unsigned at) {
    DataBuffer f;
    f.append(msg.getData2() + u32(msg, at + 4), u16(msg, at));
    return hex(f);
}

// A TYPE2 with the vectors' server challenge and target information
// (NetBIOS domain "Domain", NetBIOS computer "Server").
std::string type2(unsigned flags) {
    DataBuffer info;
    const unsigned char domainId[4] = {2, 0, 12, 0};
    info.append(domainId, 4);
    utf16("Domain", info);
    const unsigned char serverId[4] = {1, 0, 12, 0};
    info.append(serverId, 4);
    utf16("Server", info);
    info.appendCharN(0, 4);
    DataBuffer m;
    m.append("NTLMSSP\0", 8);
    const unsigned char head[] = {2, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0};
    m.append(head, sizeof head);
    for (int i = 0; i < 4; ++i) m.appendChar((unsigned char)(flags >> (8 * i)));
    const unsigned char challenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    m.append(challenge, 8);
    m.appendCharN(0, 8);
    const unsigned char infoBuf[8] = {(unsigned char)info.getSize(), 0, (unsigned char)info.getSize(), 0, 48, 0, 0, 0};
    m.append(infoBuf, 8);
    m.append(info);
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(m.getData2(), m.getSize(), b64);
    return b64.getString();
}

struct Type3Result {
    std::string lm, nt;
    DataBuffer raw;
};

// A TYPE3 for the published vectors' user, password, domain and client
// challenge (and time stamp 0).
Type3Result makeType3(int version, unsigned type2Flags) {
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    XString user, pw, dom, ws, client;
    setX(user, "User");
    setX(pw, "Password");
    setX(dom, "Domain");
    setX(ws, "COMPUTER");
    setX(client, "qqqqqqqqqqo=");
    ntlm->put_UserName(user);
    ntlm->put_Password(pw);
    ntlm->put_Domain(dom);
    ntlm->put_Workstation(ws);
    ntlm->put_NtlmVersion(version);
    ntlm->put_ClientChallenge(client);
    ntlm->setTimestamp(0);
    XString t2, t3;
    setX(t2, type2(type2Flags).c_str());
    LogNull log;
    Type3Result r;
    EXPECT_TRUE(ntlm->genType3(t2, t3, log));
    ntlm->deleteSelf();
    const StringBuffer& b = t3.getUtf8Sb();
    ContentCoding::decodeBase64ToDb(b.getString(), b.getSize(), r.raw);
    if (r.raw.getSize() < 64) return r;
    r.lm = field(r.raw, 12);
    r.nt = field(r.raw, 20);
    return r;
}

TEST(Ntlm, PublishedHashes) {
    XString pw, user, dom;
    setX(pw, "Password");
    setX(user, "User");
    setX(dom, "Domain");
    DataBuffer out;
    ClsNtlm::NTOWFv1(pw, out);
    EXPECT_EQ(hex(out), "a4f49c406510bdcab6824ee7c30fd852");
    LogNull log;
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    ntlm->LMOWFv1(pw, out, log);
    EXPECT_EQ(hex(out), "e52cac67419a9a224a3b108f3fa6cb6d");
    // Only the first 14 OEM bytes count; an empty password hashes 14 zeros.
    DataBuffer longer, empty, zeros;
    XString pw14, pwLong, none;
    setX(pw14, "Password123456");
    setX(pwLong, "Password123456789");
    ntlm->LMOWFv1(pw14, out, log);
    ntlm->LMOWFv1(pwLong, longer, log);
    EXPECT_EQ(hex(out), hex(longer));
    ntlm->LMOWFv1(none, empty, log);
    EXPECT_EQ(hex(empty), "aad3b435b51404eeaad3b435b51404ee");
    ntlm->deleteSelf();
    ClsNtlm::NTOWFv2(pw, user, dom, out, log);
    EXPECT_EQ(hex(out), "0c868a403bfd7a93a3001ef22ef02e3f");
}

// NTOWFv1 is MD4 of the UTF-16LE password: checked against openssl's MD4.
TEST(Ntlm, NtHashMatchesOpensslMd4) {
    TempDir dir;
    for (const char* password :
         {"", "Password", "P\xc3\xa4sswort \xe2\x82\xac", "a-much-longer-passphrase-of-40-chars!!"}) {
        XString pw;
        setX(pw, password);
        DataBuffer mine, utf16le;
        ClsNtlm::NTOWFv1(pw, mine);
        pw.getUtf16_le(false, utf16le);
        dir.write("pw", std::string((const char*)utf16le.getData2(), utf16le.getSize()));
        const std::string out = toolOutput("openssl dgst -md4 -provider legacy -provider default -r " + dir.file("pw"));
        ASSERT_GE(out.size(), 32u) << out;
        EXPECT_EQ(hex(mine), out.substr(0, 32)) << password;
    }
}

TEST(Ntlm, PublishedResponses) {
    // NTLMv1 (A, H; no extended session security).
    Type3Result v1 = makeType3(1, 0x00000201);
    EXPECT_EQ(v1.nt, "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(v1.lm, "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    // NT-only (I): the LM response is a copy of the NT response.
    Type3Result ntOnly = makeType3(1, 0x00000601);
    EXPECT_EQ(ntOnly.lm, ntOnly.nt);
    EXPECT_EQ(ntOnly.nt, v1.nt);
    // NTLM2 session response (Q), which the component's own flags also
    // carry; the TYPE3 flags are the AND of both.
    Type3Result ess = makeType3(1, 0x00080201);
    EXPECT_EQ(ess.nt, "7537f803ae367128ca458204bde7caf81e97ed2683267232");
    EXPECT_EQ(ess.lm, "aaaaaaaaaaaaaaaa00000000000000000000000000000000");
    EXPECT_EQ(u32(ess.raw, 60), 0x00080201u);
    // NTLMv2 with time stamp 0: the blob carries the TYPE2 target
    // information unchanged between its 28-byte head and 4 zero bytes.
    Type3Result v2 = makeType3(2, 0x00880201);
    EXPECT_EQ(v2.lm, "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    EXPECT_EQ(v2.nt.substr(0, 32), "68cd0ab851e51c96aabc927bebef6a1c");
    const std::string blob = v2.nt.substr(32);
    EXPECT_EQ(blob.substr(0, 56),
              "0101000000000000"
              "0000000000000000"
              "aaaaaaaaaaaaaaaa"
              "00000000");
    EXPECT_EQ(blob.substr(blob.size() - 8), "00000000");
    // Names in UTF-16LE, the user name unchanged; the session key buffer
    // stays all zero.
    DataBuffer u;
    utf16("User", u);
    EXPECT_EQ(field(v2.raw, 36), hex(u));
    EXPECT_EQ(u32(v2.raw, 52) | u32(v2.raw, 56), 0u);
}

TEST(Ntlm, RefusesBadMessages) {
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    struct Case {
        int type;
        const char* b64;
        const char* error;
    } cases[] = {
        {2, "bm90IG50bG0=", "Expected TYPE2 message to begin with NTLMSSP."},
        // TYPE2 that announces target info whose buffer points past the end.
        {2, "TlRMTVNTUAACAAAAAAAAAAAAAAAAAIAAAAAAAAAAAAAAAAAAAAAAAP8A/wAAEAAA",
         "Failed to get target info data from TYPE2 message."},
        {2, "TlRMTVNTUAABAAAA", "TYPE2 message type not equal to 2"},
        {1, "TlRMTVNTUAABAAAA", "TYPE1 message is not long enough."},
        // TYPE1 whose domain buffer runs past the end.
        {1, "TlRMTVNTUAABAAAABwIIAAQABAAeAAAAAAAAACAAAAA=", "Failed to get domain name from TYPE1 message."},
        // TYPE3 of 60 and of 63 bytes.
        {3, "TlRMTVNTUAADAAAAAAAAAEAAAAAAAAAAQAAAAAAAAABAAAAAAAAAAEAAAAAAAAAAQAAAAAAAAABAAAAA",
         "TYPE3 message is not long enough."},
        {3, "TlRMTVNTUAADAAAAAAAAAEAAAAAAAAAAQAAAAAAAAABAAAAAAAAAAEAAAAAAAAAAQAAAAAAAAABAAAAAAAAA",
         "TYPE3 message is not long enough."},
        // TYPE3 whose NT response buffer overflows the 32-bit offset.
        {3, "TlRMTVNTUAADAAAAAAAAAEAAAAAYABgA/////wAAAABAAAAAAAAAAEAAAAAAAAAAQAAAAAAAAABAAAAAAQAAAA==",
         "Failed to get NT Challenge Reponse from TYPE3 message."},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        XString msg, out;
        setX(msg, c.b64);
        bool ok = true;
        if (c.type == 1) ok = ntlm->genType2(msg, out, log);
        if (c.type == 2) ok = ntlm->genType3(msg, out, log);
        if (c.type == 3) ok = ntlm->parseType3(msg, out, log);
        EXPECT_FALSE(ok) << c.b64;
        EXPECT_TRUE(log.hasError(c.error)) << c.b64 << "\n" << log.all();
        EXPECT_TRUE(out.isEmpty());
    }
    ntlm->deleteSelf();
}

// squid's fake NTLM helper sends its target name at a junk offset and no
// target info: the name only informs, so the challenge is still answered.
TEST(Ntlm, JunkTargetNameOffsetIsIgnored) {
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    XString user, msg, out;
    setX(user, "carol");
    ntlm->put_UserName(user);
    setX(msg, "TlRMTVNTUAACAAAACQAJAK6qqqoHoggAU8qWaSLoHzsAAAAAAAA6AFdPUktHUk9VUA==");
    lvtest::RecordingLog log;
    EXPECT_TRUE(ntlm->genType3(msg, out, log)) << log.all();
    EXPECT_FALSE(out.isEmpty());
    ntlm->deleteSelf();
}

// A TYPE2 that stops after the signature and type reads its challenge as
// zeros.
TEST(Ntlm, ShortChallengeReadsZeros) {
    DataBuffer raw;
    raw.append("NTLMSSP\0\2\0\0\0", 12);
    ClsNtlm::Type2 t2;
    LogNull log;
    ASSERT_TRUE(ClsNtlm::decodeType2(raw, t2, log));
    EXPECT_EQ(hex(t2.serverChallenge), "0000000000000000");
    EXPECT_EQ(t2.flags, 0u);
}

// A proxy that speaks the NTLM handshake and checks the NTLMv2 proof with
// the published NT hash of "Password" before it opens the tunnel.
class NtlmProxy {
public:
    NtlmProxy(int destPort) {
        static const char* script = R"PY(
import base64, hashlib, hmac, os, socket, struct, sys, threading
out, dest = sys.argv[1], int(sys.argv[2])
NT_HASH = bytes.fromhex('a4f49c406510bdcab6824ee7c30fd852')
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(8)
open(out + '.tmp', 'w').write(str(s.getsockname()[1])); os.rename(out + '.tmp', out)
def head(c):
    d = b''
    while b'\r\n\r\n' not in d:
        x = c.recv(1)
        if not x: return None
        d += x
    return d.decode('latin-1')
def auth(h):
    for line in h.split('\r\n'):
        if line.lower().startswith('proxy-authorization: ntlm '):
            return base64.b64decode(line[26:].strip())
    return None
def buf(m, at):
    n, _, off = struct.unpack('<HHI', m[at:at+8]); return m[off:off+n]
def relay(a, b):
    try:
        while True:
            x = a.recv(65536)
            if not x: break
            b.sendall(x)
    except OSError: pass
chal = bytes.fromhex('0123456789abcdef')
t2 = b'NTLMSSP\0' + struct.pack('<IHHII', 2, 0, 0, 48, 0x00880201) + chal + b'\0' * 8 + struct.pack('<HHI', 0, 0, 48)
while True:
    c, _ = s.accept()
    h = head(c); m = auth(h) if h else None
    if not m or m[8] != 1:
        c.sendall(b'HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n'); c.close(); continue
    c.sendall(b'HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM ' + base64.b64encode(t2) + b'\r\nContent-Length: 0\r\n\r\n')
    h = head(c); m = auth(h) if h else None
    ok = False
    if m and m[8] == 3:
        nt = buf(m, 20); user = buf(m, 36).decode('utf-16-le'); dom = buf(m, 28).decode('utf-16-le')
        key = hmac.new(NT_HASH, (user.upper() + dom).encode('utf-16-le'), hashlib.md5).digest()
        ok = hmac.new(key, chal + nt[16:], hashlib.md5).digest() == nt[:16]
    if not ok:
        c.sendall(b'HTTP/1.1 407 Auth\r\nContent-Length: 0\r\n\r\n'); c.close(); continue
    c.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
    d = socket.create_connection(('127.0.0.1', dest))
    threading.Thread(target=relay, args=(d, c), daemon=True).start()
    relay(c, d)
)PY";
        m_dir.write("ntlm.py", script);
        m_proc.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("ntlm.py") + " " + m_dir.file("port") +
                                           " " + std::to_string(destPort)));
        const std::string p = waitForFile(m_dir, "port");
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_proc;
    int m_port = 0;
};

TEST(ProxyNtlm, ConnectThroughAnNtlmProxy) {
    PythonServer echo("echo", false);
    NtlmProxy proxy(echo.port());
    ASSERT_NE(proxy.port(), 0);
    for (const char* password : {"Password", "wrong"}) {
        TcpSettings tcp;
        tcp.setProxyHostnameAndPort(("127.0.0.1:" + std::to_string(proxy.port())).c_str());
        XString v;
        setX(v, "NTLM");
        tcp.put_HttpProxyAuthMethod(v);
        v.clear();
        v.appendUtf8("User");
        tcp.put_HttpProxyUsername(v);
        v.clear();
        v.appendUtf8(password);
        tcp.put_HttpProxyPassword(v);
        v.clear();
        v.appendUtf8("Domain");
        tcp.put_HttpProxyDomain(v);
        SocketParams sp(nullptr);
        lvtest::RecordingLog log;
        Socket2Ref conn(Socket2Ref::createWithRef());
        StringBuffer host;
        host.append("127.0.0.1");
        const bool ok = conn->socket2Connect(host, echo.port(), false, tcp, 5000, sp, log);
        if (std::string(password) == "wrong") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(sp.m_connectFailReason, 50u);
            continue;
        }
        ASSERT_TRUE(ok) << log.all();
        EXPECT_TRUE(conn->throughProxy());
        ASSERT_TRUE(conn->s2_sendFewBytes((const unsigned char*)"ntlm", 4, 3000, log, sp));
        DataBuffer back;
        ASSERT_TRUE(conn->receiveAtLeastNBytes(back, 4, 64, 3000, sp, log));
        EXPECT_EQ(std::string((const char*)back.getData2(), back.getSize()), "ntlm");
        // The password never reaches the log.
        EXPECT_EQ(log.all().find("Password"), std::string::npos);
    }
}

}  // namespace
