// DKIM signing and verification of 4 KB messages (relaxed/relaxed,
// rsa-sha256, RSA-2048): ours and libopendkim on the same messages in the
// same iteration. Verification checks one message that we signed, with the
// key pre-loaded for us and in opendkim's key file for it (which also shows
// that it accepts our signatures). LV_DKIM_BENCH_MESSAGES sets the number
// of messages per iteration (default 10000).
// The header is C and spells its booleans _Bool.
#define _Bool bool
#include <opendkim/dkim.h>
#undef _Bool

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/ToolRunner.h"
#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "mail/ClsDkim.h"

namespace {

// Keys, key file and messages that both benchmarks share. ok turns true only at the end of the
// constructor, so a missing temporary directory, an empty private or public key, or a message
// count of zero makes both benchmarks skip with "no key".
struct Fixture {
    TempDir temp;
    std::string dir, keyPem, pubPem, queryFile;
    std::vector<std::string> messages;
    bool ok = false;

    Fixture() {
        if (!temp.ok()) return;
        dir = temp.path();
        toolOutput("cd " + dir +
                   " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem 2>/dev/null"
                   " && openssl pkey -in k.pem -pubout -out k.pub");
        keyPem = temp.read("k.pem");
        pubPem = temp.read("k.pub");
        // The p= tag of a DKIM key record holds the DER public key in base64. The -w0 keeps it on
        // one line, as the key file has one record per line.
        const std::string p = toolOutput("openssl pkey -in " + dir + "/k.pem -pubout -outform DER | base64 -w0");
        queryFile = dir + "/keys";
        // The record name is made of the selector, "._domainkey." and the domain. It has to match
        // the "sel" and "lvtest.example" used for signing, or opendkim finds no key. The temporary
        // stream closes at the end of the statement, so the file is complete before opendkim reads
        // it.
        std::ofstream(queryFile) << "sel._domainkey.lvtest.example v=DKIM1; k=rsa; p=" << p << "\n";
        const char* env = getenv("LV_DKIM_BENCH_MESSAGES");
        // atoi gives 0 for text that is not a number, which leaves ok false.
        const int count = env ? atoi(env) : 10000;
        paired::Rng rng;
        for (int i = 0; i < count; ++i) {
            std::ostringstream m;
            m << "From: Sender <sender@lvtest.example>\r\nTo: rcpt" << i
              << "@lvtest.example\r\nSubject: Report  number " << i
              << "\r\nDate: Tue, 29 Dec 2026 02:00:00 +0000\r\nMessage-ID: <" << i
              << "@lvtest.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n";
            // Adds whole lines until the message reaches 4096 bytes, so it ends less than one line
            // beyond that.
            while (m.tellp() < 4096) {
                // Words 0, 4 and 8 are followed by two spaces and a tab, the others by one space,
                // and the line ends in a space. Relaxed canonicalization has to collapse these
                // runs and strip the trailing one, so both sides have real work to do, as with the
                // double space in the subject.
                for (int w = 0; w < 10; ++w) m << "word" << (rng.next() % 1000) << (w % 4 ? " " : "  \t");
                m << "\r\n";
            }
            messages.push_back(m.str());
        }
        ok = !keyPem.empty() && !p.empty() && count > 0;
    }
};

// The fixture is built on the first call, which both benchmarks make before timing starts.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

// Sets up one object for both jobs: the private key, domain and selector serve signing, and the
// public key is registered under the same selector and domain for verification. The caller
// releases it with decRefCount.
ClsDkim* ourComponent(const Fixture& f) {
    ClsDkim* d = ClsDkim::createNewCls();
    XString key, pw, sel, dom, pub;
    key.setFromUtf8(f.keyPem.c_str());
    sel.setFromUtf8("sel");
    dom.setFromUtf8("lvtest.example");
    pub.setFromUtf8(f.pubPem.c_str());
    d->LoadDkimPk(key, pw);
    d->put_DkimDomain(dom);
    d->put_DkimSelector(sel);
    d->LoadPublicKey(sel, dom, pub);
    return d;
}

// Makes opendkim look keys up in the fixture's file instead of DNS. Options are passed by address
// and size, so the method needs a variable of its own. The caller ends with dkim_close.
DKIM_LIB* opendkimLibrary(const Fixture& f) {
    DKIM_LIB* lib = dkim_init(nullptr, nullptr);
    int method = DKIM_QUERY_FILE;
    dkim_options(lib, DKIM_OP_SETOPT, DKIM_OPTS_QUERYMETHOD, &method, sizeof method);
    dkim_options(lib, DKIM_OP_SETOPT, DKIM_OPTS_QUERYINFO, const_cast<char*>(f.queryFile.c_str()), f.queryFile.size());
    return lib;
}

// Signs one message with a handle of its own, using the same selector, domain and algorithm as our
// side. The -1L means that the whole body is signed, without a length limit.
bool opendkimSign(DKIM_LIB* lib, const Fixture& f, const std::string& msg) {
    DKIM_STAT st;
    DKIM* d = dkim_sign(lib, reinterpret_cast<const unsigned char*>("bench"), nullptr,
                        reinterpret_cast<dkim_sigkey_t>(const_cast<char*>(f.keyPem.c_str())),
                        reinterpret_cast<const unsigned char*>("sel"),
                        reinterpret_cast<const unsigned char*>("lvtest.example"), DKIM_CANON_RELAXED,
                        DKIM_CANON_RELAXED, DKIM_SIGN_RSASHA256, -1L, &st);
    if (!d) return false;
    unsigned char header[4096];
    // The order is fixed: message bytes, an empty chunk that marks the end of input, dkim_eom to
    // finish the hashes, then the signature header. The && chain stops at the first failure, and
    // dkim_free still runs.
    bool ok =
        dkim_chunk(d, reinterpret_cast<unsigned char*>(const_cast<char*>(msg.data())), msg.size()) == DKIM_STAT_OK &&
        dkim_chunk(d, nullptr, 0) == DKIM_STAT_OK && dkim_eom(d, nullptr) == DKIM_STAT_OK &&
        dkim_getsighdr(d, header, sizeof header, 16) == DKIM_STAT_OK;
    dkim_free(d);
    return ok;
}

// Takes the same steps as signing, but the selector and domain come from the signature in the
// message. dkim_eom fetches the key and checks the signature, so its status decides the result.
bool opendkimVerify(DKIM_LIB* lib, const std::string& msg) {
    DKIM_STAT st;
    DKIM* d = dkim_verify(lib, reinterpret_cast<const unsigned char*>("bench"), nullptr, &st);
    if (!d) return false;
    bool ok =
        dkim_chunk(d, reinterpret_cast<unsigned char*>(const_cast<char*>(msg.data())), msg.size()) == DKIM_STAT_OK &&
        dkim_chunk(d, nullptr, 0) == DKIM_STAT_OK && dkim_eom(d, nullptr) == DKIM_STAT_OK;
    dkim_free(d);
    return ok;
}

void BM_DkimSign(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no key");
    ClsDkim* ours = ourComponent(f);
    DKIM_LIB* lib = opendkimLibrary(f);
    double oursMs = 0, peerMs = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Our pass and opendkim's run one after the other over the same messages, sharing t1 as
        // end and start. A failure on either side ends the benchmark with an error, so no times
        // are reported for a partial pass.
        auto t0 = paired::Clock::now();
        for (const std::string& m : f.messages) {
            DataBuffer in, out;
            in.append(m.data(), static_cast<uint32_t>(m.size()));
            if (!ours->AddDkimSignature(in, out)) return state.SkipWithError("our signing failed");
        }
        auto t1 = paired::Clock::now();
        for (const std::string& m : f.messages)
            if (!opendkimSign(lib, f, m)) return state.SkipWithError("opendkim signing failed");
        auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    for (const std::string& m : f.messages) bytes += m.size();
    paired::report(state, oursMs, peerMs, bytes);
    dkim_close(lib);
    ours->decRefCount();
}

void BM_DkimVerify(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no key");
    ClsDkim* ours = ourComponent(f);
    DKIM_LIB* lib = opendkimLibrary(f);
    // Signing happens here, ahead of the timing, so the loop measures verification alone. Both
    // sides then check these same signed bytes.
    std::vector<std::string> signedMessages;
    for (const std::string& m : f.messages) {
        DataBuffer in, out;
        in.append(m.data(), static_cast<uint32_t>(m.size()));
        ours->AddDkimSignature(in, out);
        signedMessages.emplace_back(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }
    double oursMs = 0, peerMs = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        for (const std::string& m : signedMessages) {
            DataBuffer in;
            in.append(m.data(), static_cast<uint32_t>(m.size()));
            if (!ours->VerifyDkimSignature(0, in, nullptr)) return state.SkipWithError("our verification failed");
        }
        auto t1 = paired::Clock::now();
        for (const std::string& m : signedMessages)
            if (!opendkimVerify(lib, m)) return state.SkipWithError("opendkim did not verify our signature");
        auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    for (const std::string& m : signedMessages) bytes += m.size();
    paired::report(state, oursMs, peerMs, bytes);
    dkim_close(lib);
    ours->decRefCount();
}

}  // namespace

// One iteration is already a full pass over the messages, so the message count sets the amount of
// work. With the default of 10000, each side handles about 41 MB.
BENCHMARK(BM_DkimSign)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DkimVerify)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
