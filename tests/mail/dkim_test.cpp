// DKIM and DomainKeys signing and verification against dkimpy (python3-dkim):
// our signatures checked by its verifier, its signatures by ours, with keys
// pre-loaded or served by dnsmasq on a loopback port; forgeries fail with
// their reason in VerifyInfo.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../net/DnsmasqServer.h"
#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "mail/ClsDkim.h"
#include "util/ClsBinData.h"

namespace {

// The same name is written out in dk.py, in the dnsmasq options and in the opendkim commands; a
// change here needs a change in each of them.
const char kDomain[] = "lvtest.example";

// RSA keys of several sizes with their PEM public keys and DNS records, and
// a dkimpy helper that signs and verifies with a given record.
class DkimKeys {
public:
    // The keys are set up at the first call and live to the end of the process, so the references
    // that the helpers keep stay valid.
    static const DkimKeys& get() {
        static DkimKeys keys;
        return keys;
    }
    std::string dir() const { return m_dir.path(); }
    // Returns the text of the key file, not its path: 2048 reads k2048.pem. The sizes made are
    // 512, 1024, 2048 and 4096.
    std::string priv(int bits) const { return m_dir.read("k" + std::to_string(bits) + ".pem"); }
    std::string pub(int bits) const { return m_dir.read("k" + std::to_string(bits) + ".pub"); }
    // The key's p= value.
    std::string p(int bits) const { return m_dir.read("k" + std::to_string(bits) + ".p"); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    // Can be called on the shared const object because what changes is the directory, not a
    // member. The helpers reuse fixed names there, so each call overwrites the message of the one
    // before.
    void write(const std::string& name, const std::string& text) const { m_dir.write(name, text); }

private:
    // 2048 comes from dkimpy's own key maker; the other sizes from openssl.
    // Made once for every test process and copied here, where tests write.
    DkimKeys()
        : m_keys("dkim-keys",
                 "dknewkey k2048 >/dev/null; mv k2048.key k2048.pem\n"
                 "for b in 512 1024 4096; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$b -out k$b.pem; "
                 "done\n"
                 "for b in 512 1024 2048 4096; do openssl pkey -in k$b.pem -pubout -out k$b.pub; "
                 "openssl pkey -in k$b.pem -pubout -outform DER | base64 -w0 > k$b.p; done\n") {
        // When this fails, ok() stays false, and the DkimPeerTest fixture skips its tests instead
        // of running them without keys.
        m_ok = m_keys.copyTo(m_dir.path());
        // In sign mode the script writes the new signature field followed by the message, and an
        // empty header list becomes None, which leaves the choice of fields to dkimpy. In verify
        // mode its look-up function returns the given record for whatever name is asked, so no DNS
        // is involved and the selector plays no part. The answer ends in a line break, hence
        // "ok\n" in the tests.
        m_dir.write("dk.py", R"PY(
import sys, dkim
mode, msg = sys.argv[1], open(sys.argv[2], 'rb').read()
if mode == 'sign':
    key, sel, hc, bc, length, headers = sys.argv[3:9]
    inc = [h.encode() for h in headers.split(':')] if headers else None
    sig = dkim.sign(msg, sel.encode(), b'lvtest.example', open(key, 'rb').read(),
                    canonicalize=(hc.encode(), bc.encode()), include_headers=inc, length=length == '1')
    sys.stdout.buffer.write(sig + msg)
else:
    rec = open(sys.argv[3], 'rb').read()
    print('ok' if dkim.verify(msg, dnsfunc=lambda name, timeout=5: rec) else 'fail')
)PY");
    }
    lvtest::SharedFixture m_keys;
    TempDir m_dir;
    bool m_ok = false;

public:
    bool ok() const { return m_ok; }
};

// The length goes along in both directions, here and in buf, so NUL bytes and CRLF pairs survive.
std::string str(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()); }
DataBuffer buf(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), unsigned(s.size()));
    return b;
}
// The setters take an XString by non-const reference, so the value needs a named object. Passing
// the setter as a member pointer lets one helper serve all the properties.
void set(void (ClsDkim::*put)(XString&), ClsDkim& d, const std::string& v) {
    XString x;
    x.setFromUtf8(v.c_str());
    (d.*put)(x);
}
// The report of the latest verification, as JSON text; the tests search it for whole members such
// as "verified":"yes".
std::string info(ClsDkim& d) {
    XString x;
    d.get_VerifyInfo(x);
    return x.getUtf8();
}

std::string lastErr(ClsDkim& d) {
    XString x;
    d.get_LastErrorText(x);
    return x.getUtf8();
}

// Holds the one reference that createNewCls hands out and gives it back at the end of the scope.
// It must not be copied, since both copies would give back the same reference.
struct Dkim {
    ClsDkim* d = ClsDkim::createNewCls();
    ~Dkim() { d->decRefCount(); }
    ClsDkim* operator->() { return d; }
    ClsDkim& operator*() { return *d; }
};

// Loads the private key and sets the domain and the selector, "s2048" for 2048 bits, the name
// preload files the public key under. A failed assertion leaves this helper and not the calling
// test, which then goes on without a key. The password stays empty, as the PEM files are not
// encrypted.
void loadSigner(ClsDkim& d, int bits) {
    XString key, pw;
    key.setFromUtf8(DkimKeys::get().priv(bits).c_str());
    ASSERT_TRUE(d.LoadDkimPk(key, pw));
    set(&ClsDkim::put_DkimDomain, d, kDomain);
    set(&ClsDkim::put_DkimSelector, d, "s" + std::to_string(bits));
}

// Files the public key under the selector and domain loadSigner signs with, so a verification
// finds it without asking DNS.
void preload(ClsDkim& d, int bits) {
    XString sel, dom, key;
    sel.setFromUtf8(("s" + std::to_string(bits)).c_str());
    dom.setFromUtf8(kDomain);
    key.setFromUtf8(DkimKeys::get().pub(bits).c_str());
    ASSERT_TRUE(d.LoadPublicKey(sel, dom, key));
}

// Index 0 is the first signature in the header, which is the one a test has just added.
bool verify(ClsDkim& d, const std::string& mime, int index = 0) {
    DataBuffer m = buf(mime);
    return d.VerifyDkimSignature(index, m, nullptr);
}

// What dkimpy says of a signed message, with a key record of that p= value.
std::string dkimpyVerifyWith(const std::string& mime, const std::string& p) {
    // Message and record go through files of fixed names in the shared directory, so the checks
    // must run one after another.
    const DkimKeys& k = DkimKeys::get();
    k.write("m.eml", mime);
    k.write("rec", "v=DKIM1; k=rsa; p=" + p);
    return toolOutput("/usr/bin/python3 " + k.file("dk.py") + " verify " + k.file("m.eml") + " " + k.file("rec"));
}

// For messages signed with one of the prepared keys; a key from elsewhere goes through
// dkimpyVerifyWith with its own p= value.
std::string dkimpyVerify(const std::string& mime, int bits) { return dkimpyVerifyWith(mime, DkimKeys::get().p(bits)); }

std::string dkimpySign(const std::string& mime, int bits, const std::string& hc, const std::string& bc,
                       bool length = false, const std::string& headers = "") {
    const DkimKeys& k = DkimKeys::get();
    k.write("in.eml", mime);
    // The quotes around the header list matter when it is empty: the script unpacks exactly six
    // arguments after the message, and an unquoted empty list would leave five and end it with an
    // error.
    return toolOutput("/usr/bin/python3 " + k.file("dk.py") + " sign " + k.file("in.eml") + " " +
                      k.file("k" + std::to_string(bits) + ".pem") + " s" + std::to_string(bits) + " " + hc + " " + bc +
                      " " + (length ? "1" : "0") + " '" + headers + "'");
}

// X-Note stands at the top and again further down, for the tests that sign a field twice. The text
// stops before the blank line, so each message adds "\r\n" and then its body.
const char kHead[] =
    "X-Note: first note\r\n"
    "From: Alice <alice@lvtest.example>\r\n"
    "To: bob@lvtest.example\r\n"
    "Subject: Hello\r\n"
    "Date: Tue, 29 Dec 2026 02:00:00 +0000\r\n"
    "Message-ID: <1@lvtest.example>\r\n"
    "X-Note: second note\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain\r\n";

// Drops the carriage returns, which turns CRLF line ends into bare LF.
std::string lfForm(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// The name goes into the trace, so a failure inside the nested loops tells which message it came
// from.
struct Message {
    const char* name;
    std::string text;
};

// The order counts: several tests take the first message as their plain one, and another runs over
// the first five. The bodies are chosen to part the canonicalizations. In "trailing blank lines",
// the line with a single space is kept by simple but is blank to relaxed, which cuts the body back
// to "last\r\n".
std::vector<Message> messages() {
    const std::string h = kHead;
    return {
        {"plain", h + "\r\nHello  world \t\r\nsecond\tline\r\n"},
        {"folded",
         "From: Alice\r\n <alice@lvtest.example>\r\nTo:   bob@lvtest.example  \r\nSubject: a\r\n\t long"
         "\r\n   subject\r\nDate: Tue, 29 Dec 2026 02:00:00 +0000\r\n\r\nbody\r\n"},
        {"empty body", h + "\r\n"},
        {"trailing blank lines", h + "\r\nlast\r\n\r\n\r\n \r\n\r\n"},
        {"no final line end", h + "\r\nno end"},
        {"lf source", lfForm(h + "\r\nline one\r\n\r\nline  two \r\n")},
    };
}

class DkimPeerTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests of this fixture may take the
    // keys for granted.
    void SetUp() override {
        if (!DkimKeys::get().ok()) GTEST_SKIP() << "key generation failed";
    }
};

// Our signatures, simple and relaxed, over every message and three key
// sizes, pass dkimpy and our own verifier.
TEST_F(DkimPeerTest, OurSignaturesPassDkimpy) {
    const int sizes[] = {1024, 2048, 4096};
    int round = 0;
    for (const Message& m : messages()) {
        for (const char* canon : {"simple", "relaxed"}) {
            // Six messages by two canonicalizations make 12 rounds, so each size comes up four
            // times. As simple has the even rounds and relaxed the odd ones, each of them meets
            // each size twice: simple runs 1024, 4096, 2048 and then the same again.
            const int bits = sizes[round++ % 3];
            SCOPED_TRACE(std::string(m.name) + " " + canon + " " + std::to_string(bits));
            Dkim d;
            loadSigner(*d, bits);
            preload(*d, bits);
            set(&ClsDkim::put_DkimCanon, *d, canon);
            DataBuffer in = buf(m.text), out;
            ASSERT_TRUE(d->AddDkimSignature(in, out));
            // Signing must leave the source buffer alone; the signed message goes to out.
            EXPECT_EQ(str(in), m.text);
            EXPECT_EQ(dkimpyVerify(str(out), bits), "ok\n");
            EXPECT_TRUE(verify(*d, str(out))) << info(*d);
            EXPECT_NE(info(*d).find("\"verified\":\"yes\""), std::string::npos);
        }
    }
}

// Signed-header lists that name a field twice (the second X-Note field
// from the bottom up) and one the message lacks, and a body length limit.
TEST_F(DkimPeerTest, HeaderListsAndBodyLength) {
    // This message has two X-Note fields and one Subject. Naming x-note twice signs both, while
    // the second subject and x-absent find no field left and must still give a signature that both
    // verifiers accept.
    const std::string msg = messages()[0].text;
    Dkim d;
    loadSigner(*d, 2048);
    preload(*d, 2048);
    set(&ClsDkim::put_DkimHeaders, *d, "from:x-note:x-note:subject:subject:x-absent");
    DataBuffer in = buf(msg), out;
    ASSERT_TRUE(d->AddDkimSignature(in, out));
    EXPECT_EQ(dkimpyVerify(str(out), 2048), "ok\n");
    EXPECT_TRUE(verify(*d, str(out))) << info(*d);
    // The upper X-Note field is signed too: changing it breaks the signature.
    std::string changed = str(out);
    // "first" and "fixed" are both five letters, so the field keeps its length and nothing else in
    // the message moves.
    changed.replace(changed.find("first note"), 5, "fixed");
    EXPECT_FALSE(verify(*d, changed));
    EXPECT_EQ(dkimpyVerify(changed, 2048), "fail\n");

    // The hash now covers the first ten bytes of the canonicalized body, and the signature says so
    // in its l= tag.
    d->put_DkimBodyLengthCount(10);
    set(&ClsDkim::put_DkimHeaders, *d, "from:to:subject");
    // Signs the unsigned source again, so the result is compared for the new settings and not as a
    // second signature on top of the first.
    ASSERT_TRUE(d->AddDkimSignature(in, out));
    const std::string limited = str(out);
    EXPECT_NE(limited.find(" l=10;"), std::string::npos);
    EXPECT_EQ(dkimpyVerify(limited, 2048), "ok\n");
    // Text added after the signed part still verifies, and the report says
    // how much of the body the signature leaves out.
    const std::string appended = limited + "appended by someone else\r\n";
    // The message already ended in a line break, so the added text is a line of its own past the
    // ten bytes.
    EXPECT_TRUE(verify(*d, appended)) << info(*d);
    EXPECT_NE(info(*d).find("\"unsignedBodyLength\":\""), std::string::npos) << info(*d);
}

// RFC 6376 wants exactly one From field signed: a message with none or
// two is refused, as our verifier would refuse its signature; so is one
// whose first header line is folded, which would fold into the signature.
TEST_F(DkimPeerTest, MessagesWithoutExactlyOneFromAreNotSigned) {
    const std::string msg = messages()[0].text;
    const size_t from = msg.find("From:");
    ASSERT_NE(from, std::string::npos);
    // Two more steps over the CRLF, so fromField is a whole line with its end. Cutting it out or
    // adding another after it leaves the rest of the header well formed.
    const size_t end = msg.find("\r\n", from) + 2;
    const std::string fromField = msg.substr(from, end - from);
    const std::string none = msg.substr(0, from) + msg.substr(end);
    const std::string two = msg.substr(0, from) + fromField + "From: other@example.org\r\n" + msg.substr(end);
    Dkim d;
    loadSigner(*d, 2048);
    for (const std::string& m : {none, two}) {
        DataBuffer in = buf(m), out;
        EXPECT_FALSE(d->AddDkimSignature(in, out));
        EXPECT_NE(lastErr(*d).find("The message does not have exactly one From field."), std::string::npos)
            << lastErr(*d);
        // The refusal must also hold for the output: no signature may be found there, whatever
        // else it has.
        EXPECT_EQ(str(out).find("DKIM-Signature:"), std::string::npos);
    }
    // The signature field goes in front of the message, so this first line would read as its
    // continuation and bring a b= tag of its own.
    DataBuffer folded = buf(" b=forged;\r\n" + msg), refused;
    EXPECT_FALSE(d->AddDkimSignature(folded, refused));
    EXPECT_NE(lastErr(*d).find("begins with a folded"), std::string::npos) << lastErr(*d);
    EXPECT_FALSE(d->AddDomainKeySignature(folded, refused));
    // The same component signs a proper message after four refusals, so a refusal must leave its
    // key and settings usable.
    DataBuffer in = buf(msg), out;
    EXPECT_TRUE(d->AddDkimSignature(in, out)) << lastErr(*d);
    EXPECT_EQ(dkimpyVerify(str(out), 2048), "ok\n");
}

// dkimpy's signatures in every canonicalization pair, with l= and a field
// listed twice, pass our verifier with the key pre-loaded.
TEST_F(DkimPeerTest, DkimpySignaturesPassOurs) {
    const std::vector<Message> ms = messages();
    // The sixth message, the one with bare LF ends, is left out; the insertion further down finds
    // the body by its CRLF pairs.
    for (size_t i = 0; i < 5; ++i) {
        for (const char* hc : {"simple", "relaxed"}) {
            for (const char* bc : {"simple", "relaxed"}) {
                SCOPED_TRACE(std::string(ms[i].name) + " " + hc + "/" + bc);
                // The plain message gets the list with a doubled and an absent field, the folded
                // one gets l=, and the others go with dkimpy's own choice of fields.
                const std::string headers = i == 0 ? "from:x-note:x-note:subject:x-absent" : "";
                const std::string signedMsg = dkimpySign(ms[i].text, 2048, hc, bc, i == 1, headers);
                ASSERT_NE(signedMsg.find("DKIM-Signature:"), std::string::npos) << signedMsg;
                Dkim d;
                preload(*d, 2048);
                EXPECT_TRUE(verify(*d, signedMsg)) << info(*d);
                // Text put at the body's start is inside the part l= covers too.
                std::string body = signedMsg;
                // Four characters on is the first byte of the body. For the folded message l= is
                // 6, the length of "body\r\n"; after the insertion the first six bytes are
                // "xbody\r", so the hash differs despite the limit.
                body.insert(body.find("\r\n\r\n") + 4, "x");
                EXPECT_FALSE(verify(*d, body));
            }
        }
    }
}

// Forgeries and refused algorithms fail, each with its reason.
TEST_F(DkimPeerTest, ForgeriesFailWithReason) {
    const std::string msg = messages()[0].text;
    // A fresh signer for each call, so no algorithm, key or header list carries over from one
    // forgery to the next.
    auto signWith = [&](int bits, const char* alg, const char* headers) {
        Dkim d;
        loadSigner(*d, bits);
        set(&ClsDkim::put_DkimAlg, *d, alg);
        set(&ClsDkim::put_DkimHeaders, *d, headers);
        DataBuffer in = buf(msg), out;
        // An EXPECT and not an ASSERT, since the latter returns without a value and this lambda
        // has to return a string.
        EXPECT_TRUE(d->AddDkimSignature(in, out));
        return str(out);
    };
    // The variable hides nothing needed below: in front of :: the compiler looks up namespaces and
    // types, so std::string still means the library's.
    const char* std = "from:to:subject:date";
    const std::string good = signWith(2048, "rsa-sha256", std);
    // Works on a copy, so good stays as signed, and changes the first match alone. The text must
    // be there: with no match, replace gets a position past the end and throws.
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The first character of the body hash. The "bad bh" case swaps it for A, or for B where it is
    // A already, so the value is sure to change and still reads as base64.
    const std::string bh = good.substr(good.find("bh=") + 3, 1);
    // dkimpyFails asks for dkimpy's refusal as well. Where it is false dkimpy isn't run at all, so
    // the table says nothing of its verdict there.
    struct Case {
        const char* name;
        std::string mime;
        int bits;
        const char* reason;
        bool dkimpyFails;
    } cases[] = {
        {"changed body", replaced(good, "Hello  world", "Hello  World"), 2048, "body hash mismatch", true},
        {"changed From", replaced(good, "alice@", "mallory@"), 2048, "signature mismatch", true},
        {"second From below", replaced(good, "MIME-Version", "From: mallory@lvtest.example\r\nMIME-Version"), 2048,
         "not one From field", true},
        {"second From above", "From: mallory@lvtest.example\r\n" + good, 2048, "not one From field", false},
        {"bad bh", replaced(good, "bh=" + bh, std::string("bh=") + (bh == "A" ? "B" : "A")), 2048, "body hash mismatch",
         true},
        {"h without From", signWith(2048, "rsa-sha256", "to:subject"), 2048, "From not signed", false},
        {"rsa-sha1", signWith(2048, "rsa-sha1", std), 2048, "rsa-sha1 is not accepted", false},
        {"512-bit key", signWith(512, "rsa-sha256", std), 512, "key shorter than 1024 bits", true},
    };
    // The unchanged message passes, so the refusals below come from the change made in each case
    // and not from the signing.
    EXPECT_EQ(dkimpyVerify(good, 2048), "ok\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dkim d;
        preload(*d, c.bits);
        EXPECT_FALSE(verify(*d, c.mime));
        // The quotes belong to the search, so the reason has to match in full and not as a part of
        // a longer one.
        EXPECT_NE(info(*d).find(std::string("\"reason\":\"") + c.reason + "\""), std::string::npos) << info(*d);
        if (c.dkimpyFails) {
            EXPECT_EQ(dkimpyVerify(c.mime, c.bits), "fail\n");
        }
    }
}

// dnsmasq serves the key records: a 4096-bit key (a TXT answer of several
// strings, over 512 bytes), a revoked key and one of an unknown type.
TEST_F(DkimPeerTest, KeysFromDns) {
    const DkimKeys& k = DkimKeys::get();
    // dnsmasq makes one character string of each comma-separated piece.
    std::string rec4096 = "v=DKIM1; k=rsa; p=";
    const std::string p = k.p(4096);
    // A character string in a TXT record holds at most 255 bytes. The 736 characters of a 4096-bit
    // key go out as pieces of 200, 200, 200 and 136, after the first string with the tags.
    for (size_t i = 0; i < p.size(); i += 200) rec4096 += "," + p.substr(i, 200);
    std::unique_ptr<BackgroundProcess> dns;
    int port = 0;
    bool answering = false;
    // The port is merely free when asked for, and another process may take it before dnsmasq binds
    // it, so a failed start is tried again on a new port.
    for (int attempt = 0; attempt < 3 && !answering; ++attempt) {
        port = freeUdpPort();
        // Another test's dnsmasq may hold the port: only an answer with
        // this server's own token counts.
        const std::string token = "lv-dkim-" + std::to_string(getpid()) + "-" + std::to_string(port);
        // With --local, names under the domain that have no record are answered here and not
        // passed on, which is what the "missing" selector below relies on. exec puts dnsmasq in
        // the place of the shell that starts it.
        dns.reset(new BackgroundProcess(
            "exec dnsmasq -k --no-resolv --no-hosts --port=" + std::to_string(port) +
            " --listen-address=127.0.0.1 --bind-interfaces --user=root --pid-file= --local=/lvtest.example/"
            " --mx-host=lvtest.example,mx.lvtest.example,10 --txt-record=whoami.lvtest.example," +
            token + " '--txt-record=s4096._domainkey.lvtest.example," + rec4096 +
            "'"
            " '--txt-record=revoked._domainkey.lvtest.example,v=DKIM1; k=rsa; p='"
            " '--txt-record=ed._domainkey.lvtest.example,v=DKIM1; k=ed25519; p=" +
            k.p(1024) + "' >/dev/null 2>&1"));
        // The assignment inside the condition is meant: the loop ends with answering set as soon
        // as the token comes back. Otherwise it pauses up to 200 times for 50 ms, ten seconds in
        // all.
        for (int i = 0; i < 200 && !(answering = answersOn(port, token)); ++i) {
            // A server that has already ended, for one because its port was taken, won't answer
            // any more, so the next attempt starts at once.
            if (dns->waitExit(0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(answering);
    // Set by a static call and not on a component, so it reaches each look-up in this process
    // until the call at the end of the test.
    LumvekResolve::setNameServer("127.0.0.1", (unsigned short)port);

    Dkim d;
    loadSigner(*d, 4096);
    DataBuffer in = buf(messages()[0].text), out;
    ASSERT_TRUE(d->AddDkimSignature(in, out));
    const std::string signedMsg = str(out);
    // No public key was loaded into this component, so the one used here has to come from the
    // server.
    EXPECT_TRUE(verify(*d, signedMsg)) << info(*d);
    // The whole p= value must be there, which shows that the strings of the record were joined in
    // order with nothing between them.
    EXPECT_NE(info(*d).find("\"publicKey\":\"" + p + "\""), std::string::npos);

    // Pre-fetched: the report has no publicKey member, as no look-up is made.
    XString sel, dom;
    sel.setFromUtf8("s4096");
    dom.setFromUtf8(kDomain);
    // Fetches the key while the server is up and keeps it in the component under this selector and
    // domain, where the next verification finds it.
    ASSERT_TRUE(d->PrefetchPublicKey(sel, dom, nullptr));
    EXPECT_TRUE(verify(*d, signedMsg));
    EXPECT_EQ(info(*d).find("publicKey"), std::string::npos);

    for (const auto& c : {std::make_pair("revoked", "key revoked"), std::make_pair("ed", "unsupported key type"),
                          std::make_pair("missing", "no key record")}) {
        SCOPED_TRACE(c.first);
        std::string forged = signedMsg;
        // Pointing s= at another selector also spoils the signature, as that field is itself
        // signed. The reason still has to be the key's, because the look-up comes before the
        // signature can be checked.
        forged.replace(forged.find("s=s4096"), 7, std::string("s=") + c.first);
        EXPECT_FALSE(verify(*d, forged));
        EXPECT_NE(info(*d).find(std::string("\"reason\":\"") + c.second + "\""), std::string::npos) << info(*d);
    }
    LumvekResolve::setNameServer("", 0);
}

// opendkim-tools as a second signer and key maker: its rsa-sha1 signature
// is refused (RFC 8301) while dkimpy still takes it, and its key signs for
// us.
TEST_F(DkimPeerTest, OpendkimSignerAndKeys) {
    TempDir t;
    const std::string d = t.path();
    // The tool writes og.private and og.txt into the current directory, hence the cd into the
    // test's own one.
    if (runTool("cd '" + d + "' && opendkim-genkey -b 2048 -d lvtest.example -s og 2>&1").status != 0)
        GTEST_SKIP() << "opendkim-genkey is not installed";
    // The p= value of the record, whose text is split into quoted strings.
    const std::string p = toolOutput("sed -n 's/.*\"\\(.*\\)\".*/\\1/p' '" + d +
                                     "/og.txt' | tr -d '\\n' | "
                                     "sed 's/.*p=//'");
    ASSERT_FALSE(p.empty());
    // The p= value is the public key as DER in base64. openssl turns it into PEM, the form in
    // which the other tests load public keys too.
    const std::string pem = toolOutput("echo '" + p + "' | base64 -d | openssl pkey -pubin -inform DER");
    const std::string msg = messages()[0].text;
    t.write("m.eml", msg);
    const std::string theirs =
        toolOutput("opendkim-testmsg -C -d lvtest.example -k '" + d + "/og.private' -s og < '" + d + "/m.eml'");
    // The refusal below is about rsa-sha1, so the test stops here if the tool signs with another
    // algorithm.
    ASSERT_NE(theirs.find("a=rsa-sha1"), std::string::npos) << theirs;
    EXPECT_EQ(dkimpyVerifyWith(theirs, p), "ok\n");
    Dkim dk;
    XString sel, dom, key, pw;
    sel.setFromUtf8("og");
    dom.setFromUtf8(kDomain);
    key.setFromUtf8(pem.c_str());
    ASSERT_TRUE(dk->LoadPublicKey(sel, dom, key));
    // dkimpy has just accepted this message with the same key, so the refusal can't be due to a
    // damaged message or a wrong key.
    EXPECT_FALSE(verify(*dk, theirs));
    EXPECT_NE(info(*dk).find("\"reason\":\"rsa-sha1 is not accepted\""), std::string::npos) << info(*dk);

    // The XString that held the public key is used again for the private one; the component has
    // its public key loaded under "og" already.
    key.setFromUtf8(t.read("og.private").c_str());
    ASSERT_TRUE(dk->LoadDkimPk(key, pw));
    set(&ClsDkim::put_DkimDomain, *dk, kDomain);
    set(&ClsDkim::put_DkimSelector, *dk, "og");
    DataBuffer in = buf(msg), out;
    ASSERT_TRUE(dk->AddDkimSignature(in, out));
    EXPECT_EQ(dkimpyVerifyWith(str(out), p), "ok\n");
    // Verifies with the public key loaded before the refusal, so that key and the private key of
    // the tool must be a pair.
    EXPECT_TRUE(verify(*dk, str(out))) << info(*dk);
}

// A python3-dnslib server with hostile answers: UDP answers truncated (the
// key comes over TCP), two TXT records for one name, a p= that is not a
// key, and a record that is not a tag list.
TEST_F(DkimPeerTest, KeysFromHostileDns) {
    const DkimKeys& k = DkimKeys::get();
    TempDir t;
    // The zone maps a selector to its records, each a list of character strings, and a selector
    // that isn't in it gets a reply with no answers. Over TCP each message has its length in two
    // bytes in front, which is why read collects an exact number of bytes. The 'two' answer holds
    // the key twice, passes 512 bytes and so comes over TCP as well, while 'junk' and 'notags' fit
    // into one datagram.
    t.write("dns.py", R"PY(
import socket, sys, threading
from dnslib import DNSRecord, RR, TXT, QTYPE
port, p = int(sys.argv[1]), open(sys.argv[2]).read().strip()
chunks = [p[i:i + 200] for i in range(0, len(p), 200)]
zone = {
    'trunc': [['v=DKIM1; k=rsa; p='] + chunks],
    'two': [['v=DKIM1; k=rsa; p='] + chunks, ['v=DKIM1; k=rsa; p='] + chunks],
    'junk': [['v=DKIM1; k=rsa; p=bm90IGEga2V5']],
    'notags': [['this is not a tag list']],
}
def answer(data, tcp):
    q = DNSRecord.parse(data)
    r = q.reply()
    sel = str(q.q.qname).split('.')[0]
    for strings in zone.get(sel, []):
        r.add_answer(RR(q.q.qname, QTYPE.TXT, rdata=TXT([s.encode() for s in strings]), ttl=60))
    out = r.pack()
    # Over UDP, 'trunc' and every answer past 512 bytes come truncated.
    if not tcp and (sel == 'trunc' or len(out) > 512):
        r = q.reply()
        r.header.tc = 1
        out = r.pack()
    return out
def read(c, n):
    data = b''
    while len(data) < n:
        more = c.recv(n - len(data))
        if not more:
            raise EOFError()
        data += more
    return data
def serve_conn(c):
    # A resolver may keep the connection open for further queries.
    try:
        while True:
            out = answer(read(c, int.from_bytes(read(c, 2), 'big')), True)
            c.sendall(len(out).to_bytes(2, 'big') + out)
    except (EOFError, OSError):
        c.close()
def serve_tcp(ls):
    while True:
        c, _ = ls.accept()
        threading.Thread(target=serve_conn, args=(c,), daemon=True).start()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(('127.0.0.1', port))
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); ls.bind(('127.0.0.1', port)); ls.listen(4)
threading.Thread(target=serve_tcp, args=(ls,), daemon=True).start()
print('ready', flush=True)
while True:
    data, addr = u.recvfrom(4096)
    u.sendto(answer(data, False), addr)
)PY");
    // The script strips this value and cuts it into strings of 200 characters itself.
    t.write("p", k.p(4096));
    std::unique_ptr<BackgroundProcess> dns;
    int port = 0;
    bool ready = false;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        port = freeUdpPort();
        t.write("ready", "");
        dns.reset(new BackgroundProcess("exec /usr/bin/python3 " + t.file("dns.py") + " " + std::to_string(port) + " " +
                                        t.file("p") + " > " + t.file("ready") + " 2>&1"));
        for (int i = 0; i < 200 && !ready; ++i) {
            ready = t.read("ready").find("ready") != std::string::npos;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_TRUE(ready) << t.read("ready");
    LumvekResolve::setNameServer("127.0.0.1", (unsigned short)port);
    // Answered over UDP and, truncated, over TCP, before the cases count:
    // a loaded machine may start the server's threads late.
    bool answering = false;
    for (int i = 0; i < 100 && !answering; ++i) {
        LogNull quiet;
        StringBuffer udp, tcp;
        // One look-up for each transport: the small "notags" answer fits into a datagram, while
        // "two" is too long and has to be fetched again over TCP. The second is asked only after
        // the first has been answered. What the records say doesn't matter yet.
        answering = LumvekResolve::dkimLookup("notags._domainkey.lvtest.example", udp, quiet, false) &&
                    LumvekResolve::dkimLookup("two._domainkey.lvtest.example", tcp, quiet, false);
        if (!answering) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(answering) << t.read("ready");

    // The verifier gets no key of its own, so each case has to ask the server. One component
    // serves all four cases, so a refusal must not spoil the one after it.
    Dkim d;
    DataBuffer in = buf(messages()[0].text);
    struct Case {
        const char* selector;
        bool verifies;
        const char* reason;
    } cases[] = {
        {"two", false, "malformed key record"},
        {"junk", false, "key does not load"},
        {"notags", false, "malformed key record"},
        {"trunc", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Each signature is made with the proper 4096-bit key, so a refusal comes from the record
        // and not from the message. "trunc" proves the reverse: the same key verifies once it is
        // read over TCP.
        Dkim signer;
        // This sets the selector to s4096, so the one for the case has to be set after it.
        loadSigner(*signer, 4096);
        set(&ClsDkim::put_DkimSelector, *signer, c.selector);
        DataBuffer again;
        ASSERT_TRUE(signer->AddDkimSignature(in, again));
        EXPECT_EQ(verify(*d, str(again)), c.verifies) << info(*d) << lastErr(*d);
        if (!c.verifies) {
            EXPECT_NE(info(*d).find(std::string("\"reason\":\"") + c.reason + "\""), std::string::npos)
                << info(*d) << lastErr(*d);
        }
    }
    LumvekResolve::setNameServer("", 0);
}

// DomainKeys: both canonicalizations sign and verify, an empty body too,
// and a change is caught.
TEST_F(DkimPeerTest, DomainKeysRoundTrip) {
    // The DomainKey side has its own key, domain, selector and canonicalization settings, apart
    // from the DKIM ones. The public key is loaded by the same call for both.
    for (const Message& m : messages()) {
        for (const char* canon : {"simple", "nofws"}) {
            SCOPED_TRACE(std::string(m.name) + " " + canon);
            Dkim d;
            XString key, pw;
            key.setFromUtf8(DkimKeys::get().priv(1024).c_str());
            ASSERT_TRUE(d->LoadDomainKeyPk(key, pw));
            set(&ClsDkim::put_DomainKeyDomain, *d, kDomain);
            set(&ClsDkim::put_DomainKeySelector, *d, "s1024");
            set(&ClsDkim::put_DomainKeyCanon, *d, canon);
            preload(*d, 1024);
            DataBuffer in = buf(m.text), out;
            ASSERT_TRUE(d->AddDomainKeySignature(in, out));
            // The 20 characters are the field name with its colon; the signature must be the very
            // first thing in the message.
            EXPECT_EQ(str(out).compare(0, 20, "DomainKey-Signature:"), 0);
            EXPECT_EQ(d->NumDomainKeySignatures(out), 1);
            EXPECT_TRUE(d->VerifyDomainKeySignature(0, out, nullptr)) << info(*d);
            std::string changed = str(out);
            // The first "bob@" is in the To field, and the new text has the same length, so it is
            // the altered recipient that must break the signature.
            changed.replace(changed.find("bob@"), 4, "eve@");
            DataBuffer c = buf(changed);
            EXPECT_FALSE(d->VerifyDomainKeySignature(0, c, nullptr));
        }
    }
}

// Settings, counting, indexes and the key map.
TEST(DkimComponent, SettingsAndIndexes) {
    Dkim d;
    XString x;
    set(&ClsDkim::put_DkimCanon, *d, " Simple ");
    // The setting is trimmed and put into small letters.
    d->get_DkimCanon(x);
    EXPECT_STREQ(x.getUtf8(), "simple");
    set(&ClsDkim::put_DkimCanon, *d, "nofws");
    // "nofws" belongs to DomainKeys and is no DKIM canonicalization. The setting goes to relaxed;
    // it neither takes the value nor keeps the "simple" from before.
    d->get_DkimCanon(x);
    EXPECT_STREQ(x.getUtf8(), "relaxed");
    set(&ClsDkim::put_DomainKeyAlg, *d, "rsa-sha256");
    // DomainKeys stays with rsa-sha1 even when asked for another algorithm.
    d->get_DomainKeyAlg(x);
    EXPECT_STREQ(x.getUtf8(), "rsa-sha1");

    // Two fields with different letter case in the name, both to be counted. Neither holds a real
    // signature, as the test is about counts and indexes.
    const std::string two = "DKIM-Signature: v=1; d=a.example; s=x; b=\r\ndkim-signature: v=1; d=b.example; s=y\r\n" +
                            std::string(kHead) + "\r\nbody\r\n";
    DataBuffer m = buf(two);
    EXPECT_EQ(d->NumDkimSignatures(m), 2);
    EXPECT_EQ(d->NumDomainKeySignatures(m), 0);
    // Indexes start at 0, so with two signatures 2 is the first one out of range. No signature is
    // looked at, and the report stays empty.
    EXPECT_FALSE(d->VerifyDkimSignature(2, m, nullptr));
    EXPECT_EQ(info(*d), "");
    EXPECT_FALSE(d->VerifyDomainKeySignature(0, m, nullptr));
    // Counting stops at the header end; without one the whole text counts.
    DataBuffer noEnd = buf("DKIM-Signature: a\r\nX: b\r\nDKIM-Signature: c\r\n");
    EXPECT_EQ(d->NumDkimSignatures(noEnd), 2);
    DataBuffer bodySig = buf("X: b\r\n\r\nDKIM-Signature: c\r\n");
    // A signature field after the blank line is body text and doesn't count.
    EXPECT_EQ(d->NumDkimSignatures(bodySig), 0);

    // A key pre-loaded twice under one selector keeps the second.
    ASSERT_TRUE(DkimKeys::get().ok());
    XString sel, dom, key;
    sel.setFromUtf8("s2048");
    dom.setFromUtf8(kDomain);
    // The 1024-bit key is filed under the selector of the 2048-bit one, and preload then loads the
    // right key under the same name. The signature below verifies only if the second has taken the
    // place of the first.
    key.setFromUtf8(DkimKeys::get().pub(1024).c_str());
    ASSERT_TRUE(d->LoadPublicKey(sel, dom, key));
    preload(*d, 2048);
    loadSigner(*d, 2048);
    DataBuffer in = buf(messages()[0].text), out;
    ASSERT_TRUE(d->AddDkimSignature(in, out));
    EXPECT_TRUE(d->VerifyDkimSignature(0, out, nullptr)) << info(*d);
    key.setFromUtf8("not a key");
    // A text that is no key is refused when it is loaded, not at a later verification.
    EXPECT_FALSE(d->LoadPublicKey(sel, dom, key));

    // Signing a BinData replaces its content only on success.
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append(messages()[0].text.data(), unsigned(messages()[0].text.size()));
    // Signs in place: the object then holds the signed message, which the next two calls count and
    // verify.
    ASSERT_TRUE(d->DkimSign(*bd));
    EXPECT_EQ(d->NumDkimSigs(*bd), 1);
    EXPECT_TRUE(d->DkimVerify(0, *bd));
    // This component has no private key, so its signing has to fail. The copy is taken after the
    // first signing, so the comparison covers the signed content, which must come through
    // unchanged.
    Dkim noKey;
    DataBuffer before;
    before.append(bd->m_data);
    EXPECT_FALSE(noKey->DkimSign(*bd));
    EXPECT_EQ(str(bd->m_data), str(before));
    // Gives back the reference from createNewCls; unlike the components, this object has no holder
    // to do it.
    bd->decRefCount();
}

}  // namespace
