// The check of the server's signature over the exchange hash, against
// signatures python3's cryptography makes with keys of every host-key type:
// each valid one passes under its algorithm, and fails over other data,
// under another algorithm name or when cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "ssh/SshSignatures.h"

namespace {

// One line per case: name, negotiated algorithm, key blob, signature blob
// and signed data, the last three in hex.
const char kSigner[] = R"PY(
import os, struct
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, padding, rsa
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
def s(b): return struct.pack('>I', len(b)) + b
def mp(i, width=0):
    b = i.to_bytes(max(width, (i.bit_length() + 8) // 8), 'big')
    return s(b)
def blob(key):
    line = key.public_key().public_bytes(serialization.Encoding.OpenSSH, serialization.PublicFormat.OpenSSH)
    import base64
    return base64.b64decode(line.split()[1])
data = os.urandom(32)
out = []
k = ed25519.Ed25519PrivateKey.generate()
out.append(('ed25519', 'ssh-ed25519', blob(k), s(b'ssh-ed25519') + s(k.sign(data))))
for curve, h, name in ((ec.SECP256R1(), hashes.SHA256(), 'nistp256'), (ec.SECP384R1(), hashes.SHA384(), 'nistp384'),
                       (ec.SECP521R1(), hashes.SHA512(), 'nistp521')):
    k = ec.generate_private_key(curve)
    r, sv = decode_dss_signature(k.sign(data, ec.ECDSA(h)))
    alg = ('ecdsa-sha2-' + name).encode()
    out.append((name, alg.decode(), blob(k), s(alg) + s(mp(r) + mp(sv))))
    if name == 'nistp521':
        out.append(('nistp521 r of 67 bytes', alg.decode(), blob(k), s(alg) + s(mp(r, 67) + mp(sv))))
k = rsa.generate_private_key(65537, 2048)
for alg, h in (('ssh-rsa', hashes.SHA1()), ('rsa-sha2-256', hashes.SHA256()), ('rsa-sha2-512', hashes.SHA512())):
    out.append((alg, alg, blob(k), s(alg.encode()) + s(k.sign(data, padding.PKCS1v15(), h))))
k = dsa.generate_private_key(1024)
r, sv = decode_dss_signature(k.sign(data, hashes.SHA1()))
raw = r.to_bytes(20, 'big') + sv.to_bytes(20, 'big')
out.append(('dss', 'ssh-dss', blob(k), s(b'ssh-dss') + s(raw)))
out.append(('dss bare', 'ssh-dss', blob(k), raw))
for name, alg, b, sig in out:
    print('%s|%s|%s|%s|%s' % (name, alg, b.hex(), sig.hex(), data.hex()))
)PY";

// One case from the script's output. The name labels the case and is what the table of wrong
// algorithms refers to; alg is the algorithm passed to verify. sig holds a complete SSH signature
// blob, except in "dss bare", where it is just the 40 bytes of r and s.
struct Signed {
    std::string name, alg;
    DataBuffer key, sig, data;
};

// Runs the script, which makes new keys and data on each call, and decodes its lines. Output that
// cannot be used gives fewer cases instead of an error, so the caller has to check the count.
std::vector<Signed> makeSignatures() {
    std::vector<Signed> out;
    const std::string text = runPython(kSigner);
    size_t at = 0;
    // Handles only lines that end in a newline; end is the position of that newline.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::vector<std::string> f;
        // Splits at "|", with the newline closing the last field. For "a|b\n", end is 3: the first
        // round takes "a" and moves to 2, the second takes "b" and moves to 4, which is past end
        // and stops the loop.
        for (size_t a = at, b; a <= end; a = b + 1) {
            b = text.find_first_of("|\n", a);
            f.push_back(text.substr(a, b - a));
        }
        // Skips lines that are not a case, so the indexes below are valid.
        if (f.size() != 5) continue;
        Signed s{f[0], f[1], {}, {}, {}};
        s.key.appendEncoded(f[2].c_str(), "hex");
        s.sig.appendEncoded(f[3].c_str(), "hex");
        s.data.appendEncoded(f[4].c_str(), "hex");
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

TEST(SshHostSignature, EveryKeyTypeAgainstPythonCryptography) {
    const std::vector<Signed> cases = makeSignatures();
    // One ed25519, three curves, the long r for nistp521, three RSA and two dss cases make 10.
    // Without this check, a failed script would leave the loops empty and the test would pass.
    ASSERT_EQ(10u, cases.size());
    for (const Signed& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::RecordingLog log;
        EXPECT_TRUE(sshsig::verify(c.alg.c_str(), c.key, c.sig, c.data, log)) << log.all();
        DataBuffer other;
        other.append(c.data);
        // One added byte is enough to make it other data.
        other.appendChar('x');
        EXPECT_FALSE(sshsig::verify(c.alg.c_str(), c.key, c.sig, other, log));
        DataBuffer cut;
        // Leaves off the last byte: the lengths inside the blob then promise more than is there,
        // and the bare dss signature has 39 bytes instead of 40.
        cut.append(c.sig.getData2(), c.sig.getSize() - 1);
        EXPECT_FALSE(sshsig::verify(c.alg.c_str(), c.key, cut, c.data, log));
    }
    // A signature must be of the negotiated algorithm (RFC 8332 section 3),
    // and of the key's type.
    const struct {
        // Matched against the case name, not its algorithm, so it is "ed25519" and not
        // "ssh-ed25519".
        const char* signedAs;
        const char* negotiated;
    } wrong[] = {{"ssh-rsa", "rsa-sha2-256"},        {"rsa-sha2-512", "rsa-sha2-256"},    {"rsa-sha2-256", "ssh-rsa"},
                 {"ed25519", "ecdsa-sha2-nistp256"}, {"nistp256", "ecdsa-sha2-nistp384"}, {"dss", "ssh-rsa"}};
    for (const auto& w : wrong) {
        SCOPED_TRACE(std::string(w.signedAs) + " as " + w.negotiated);
        for (const Signed& c : cases) {
            if (c.name != w.signedAs) continue;
            lvtest::RecordingLog log;
            // The signature is valid for this key and data; only the algorithm name passed in
            // differs.
            EXPECT_FALSE(sshsig::verify(w.negotiated, c.key, c.sig, c.data, log));
            // The message shows that the name caused the refusal, and not a failed signature
            // calculation.
            EXPECT_TRUE(log.hasError("Host key signature of the wrong algorithm.")) << log.all();
        }
    }
}
