// The packet protections no packaged SSH server still speaks, checked
// against pycryptodome: python3 decrypts two sealed packets (so the CBC
// chain and the arcfour stream must run on from one to the next) and
// checks each MAC, before or after encryption, with its own HMAC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshPacketCodec.h"

namespace {

// Each row names one cipher and one MAC, and the names travel two ways: to sshalg to find the
// algorithms for the writer, and as arguments to the Python script, which looks them up in its own
// tables. Key bytes and sealed packets then go to the script in hex, and its one line of output is
// compared with the payloads.
struct Row {
    const char* cipher;
    const char* mac;
};

// Without ETM the length is encrypted, so the script decrypts one block to learn n and then the
// rest with the same cipher object; n leaves out its own four bytes, so n + 4 must fill whole
// blocks. With ETM the length is in clear and n alone must. For the 40-byte payload and 16-byte
// blocks the smallest n is 60 without ETM (padding 19, as 3 would be below four) and 48 with it
// (padding 7). The MAC covers a sequence number that starts at 0.
const char kCheck[] = R"PY(
import sys, struct
from Cryptodome.Cipher import AES, Blowfish, DES3, ARC4
from Cryptodome.Hash import HMAC, MD5, SHA1, SHA256, RIPEMD160
cipher, mac, key, iv, mkey, wire = sys.argv[1:7]
key, iv, mkey, wire = (bytes.fromhex(x) for x in (key, iv, mkey, wire))
hashes = {'hmac-sha1': (SHA1, 20), 'hmac-sha1-96': (SHA1, 12), 'hmac-md5': (MD5, 16),
          'hmac-ripemd160': (RIPEMD160, 20), 'hmac-sha2-256': (SHA256, 32),
          'hmac-sha1-etm@openssh.com': (SHA1, 20)}
mods = {'blowfish-cbc': (Blowfish, 16, 8), '3des-cbc': (DES3, 24, 8), 'aes128-cbc': (AES, 16, 16),
        'aes192-cbc': (AES, 24, 16), 'aes256-cbc': (AES, 32, 16)}
if cipher.startswith('arcfour'):
    rc4 = ARC4.new(key[:16 if cipher == 'arcfour128' else 32], drop=1536)
    dec, bs = rc4.decrypt, 8
else:
    mod, kl, bs = mods[cipher]
    c = mod.new(key[:kl], mod.MODE_CBC, iv=iv[:bs])
    dec = c.decrypt
h, ml = hashes[mac]
etm = mac.endswith('-etm@openssh.com')
out, pos = [], 0
for seq in range(2):
    if etm:
        n = struct.unpack('>I', wire[pos:pos + 4])[0]
        enc = wire[pos + 4:pos + 4 + n]
        tag = wire[pos + 4 + n:pos + 4 + n + ml]
        ok = HMAC.new(mkey[:h.digest_size], struct.pack('>I', seq) + wire[pos:pos + 4] + enc, h).digest()[:ml] == tag
        body = dec(enc)
        assert n % bs == 0
        pos += 4 + n + ml
    else:
        first = dec(wire[pos:pos + bs])
        n = struct.unpack('>I', first[:4])[0]
        plain = first + dec(wire[pos + bs:pos + 4 + n])
        tag = wire[pos + 4 + n:pos + 4 + n + ml]
        ok = HMAC.new(mkey[:h.digest_size], struct.pack('>I', seq) + plain, h).digest()[:ml] == tag
        body = plain[4:]
        assert (n + 4) % bs == 0
        pos += 4 + n + ml
    pad = body[0]
    assert pad >= 4
    out.append(('ok ' if ok else 'BADMAC ') + body[1:len(body) - pad].decode())
assert pos == len(wire)
print('|'.join(out))
)PY";

// The result goes unquoted into a shell command, so it must have no spaces: one would split the
// argument and shift those after it.
std::string hex(const DataBuffer& b) {
    return toHex(std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()));
}

}  // namespace

TEST(SshPacketCiphers, PycryptodomeOpensWhatTheWriterSeals) {
    // A new row needs its MAC in the script's hashes and its cipher in mods; only arcfour names
    // are handled apart, by their prefix.
    const Row rows[] = {
        {"blowfish-cbc", "hmac-sha1"},
        {"arcfour128", "hmac-md5"},
        {"arcfour256", "hmac-sha1-96"},
        {"3des-cbc", "hmac-ripemd160"},
        {"aes128-cbc", "hmac-sha1-etm@openssh.com"},
        {"aes192-cbc", "hmac-sha2-256"},
        {"aes256-cbc", "hmac-md5"},
    };
    TempDir dir;
    ASSERT_TRUE(dir.write("check.py", kCheck));
    const std::string first = "first payload, some forty bytes of text.";
    const std::string second = "second";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.cipher) + " " + row.mac);
        lvtest::RecordingLog log;
        SshDirectionKeys keys;
        keys.cipher = sshalg::findCipher(row.cipher);
        keys.mac = sshalg::findMac(row.mac);
        ASSERT_TRUE(keys.cipher && keys.mac);
        // 64 bytes exceed what any row uses; the script takes prefixes, such as 24 key bytes for
        // 3des-cbc and a MAC key as long as the hash's full digest, even where the tag is cut to
        // 12. The three formulas differ so that swapped fields would show.
        for (unsigned i = 0; i < 64; ++i) {
            keys.key.appendChar((unsigned char)(i * 11 + 3));
            keys.iv.appendChar((unsigned char)(i * 5 + 9));
            keys.macKey.appendChar((unsigned char)(i * 17 + 1));
        }
        SshPacketWriter w;
        ASSERT_TRUE(w.setKeys(keys, log)) << log.all();
        DataBuffer wire, a, b;
        a.append(first.data(), unsigned(first.size()));
        b.append(second.data(), unsigned(second.size()));
        // Both packets are appended to one buffer by one writer, in this order, because the script
        // opens them with one running cipher state and sequence numbers 0 and 1.
        ASSERT_TRUE(w.seal(a, wire, log) && w.seal(b, wire, log)) << log.all();
        const std::string out =
            toolOutput("/usr/bin/python3 " + dir.file("check.py") + " " + row.cipher + " " + row.mac + " " +
                       hex(keys.key) + " " + hex(keys.iv) + " " + hex(keys.macKey) + " " + hex(wire) + " 2>&1");
        // A wrong MAC changes "ok" to "BADMAC", and a failed assert in the script leaves a
        // traceback, which 2>&1 puts into the compared text.
        EXPECT_EQ("ok " + first + "|ok " + second + "\n", out);
    }
}

// The Twofish rows have no independent peer here: the cipher itself is
// checked with its published vectors in the crypto tests, and here the
// reader must open what the writer sealed, with the chain running on.
TEST(SshPacketCiphers, TwofishRoundTrips) {
    for (const char* name : {"twofish128-cbc", "twofish256-cbc"}) {
        SCOPED_TRACE(name);
        lvtest::RecordingLog log;
        SshDirectionKeys keys;
        keys.cipher = sshalg::findCipher(name);
        keys.mac = sshalg::findMac("hmac-sha1");
        for (unsigned i = 0; i < 64; ++i) {
            keys.key.appendChar((unsigned char)i);
            keys.iv.appendChar((unsigned char)(255 - i));
            keys.macKey.appendChar((unsigned char)(i + 1));
        }
        // Both ends get the same keys and start fresh, so their chains and sequence numbers agree
        // from the first packet on.
        SshPacketWriter w;
        SshPacketReader r;
        ASSERT_TRUE(w.setKeys(keys, log) && r.setKeys(keys, log)) << log.all();
        DataBuffer wire;
        // The middle text has 31 bytes and cannot fit one 16-byte block with its header, so
        // chaining is exercised inside a packet as well as between packets.
        for (const char* text : {"one", "two two two two two two two two", "three"}) {
            DataBuffer p;
            p.append(text, unsigned(strlen(text)));
            ASSERT_TRUE(w.seal(p, wire, log));
        }
        r.feed(wire.getData2(), wire.getSize());
        for (const char* text : {"one", "two two two two two two two two", "three"}) {
            DataBuffer payload;
            unsigned need = 0;
            // All three packets were fed at once, so each call must deliver the next one without
            // asking for more bytes.
            ASSERT_EQ(SshPacketReader::kPacket, r.next(payload, need, log)) << log.all();
            EXPECT_EQ(std::string(text),
                      std::string(reinterpret_cast<const char*>(payload.getData2()), payload.getSize()));
        }
    }
}
