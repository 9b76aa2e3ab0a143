// The SSH key blobs against the files ssh-keygen and puttygen write: what
// we read from their blobs we write back byte for byte, and ssh-keygen
// reads the openssh-key-v1 file made from our record.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "ssh/SshWire.h"

namespace {

// Prints, in hex on three lines, the public and private blobs of an
// unencrypted PuTTY file and the private-key record of an unencrypted
// openssh-key-v1 file (without its check words, comment and padding).
const char kSplitBlobs[] = R"PY(
import base64, struct, sys
ppk, ossh = open(sys.argv[1]).read().splitlines(), open(sys.argv[2]).read().splitlines()
def block(name):
    for i, l in enumerate(ppk):
        if l.startswith(name + ': '):
            n = int(l.split(': ')[1])
            return base64.b64decode(''.join(ppk[i + 1:i + 1 + n]))
raw = base64.b64decode(''.join(l for l in ossh if not l.startswith('-----')))
def string(b, i):
    n = struct.unpack('>I', b[i:i + 4])[0]
    return b[i + 4:i + 4 + n], i + 4 + n
i = len(b'openssh-key-v1\0')
for _ in range(3):
    _, i = string(raw, i)
i += 4
_, i = string(raw, i)
priv, _ = string(raw, i)
pad = priv[-1]
if pad > 16 or priv[len(priv) - pad:] != bytes(range(1, pad + 1)):
    pad = 0
comment = open(sys.argv[3]).read().split()[2].encode()
end = len(priv) - pad - 4 - len(comment)
print(block('Public-Lines').hex())
print(block('Private-Lines').hex())
print(priv[8:end].hex())
)PY";

struct Blobs {
    DataBuffer pub, priv, record;
};

bool fromHex(const std::string& hex, DataBuffer& out) {
    out.clear();
    return out.appendEncoded(hex.c_str(), "hex");
}

bool splitBlobs(TempDir& dir, const std::string& name, Blobs& b) {
    const std::string out = toolOutput("/usr/bin/python3 " + dir.file("split.py") + " " + dir.file(name + ".ppk") +
                                       " " + dir.file(name) + " " + dir.file(name + ".pub"));
    const size_t a = out.find('\n'), c = out.find('\n', a + 1), e = out.find('\n', c + 1);
    return e != std::string::npos && fromHex(out.substr(0, a), b.pub) &&
           fromHex(out.substr(a + 1, c - a - 1), b.priv) && fromHex(out.substr(c + 1, e - c - 1), b.record);
}

std::string hex(const DataBuffer& b) {
    StringBuffer s;
    s.appendHexDataNoWS(b.getData2(), b.getSize(), false);
    return s.getString();
}

// The type and base64 of a public-key line, without the comment.
std::string keyPart(const std::string& line) {
    const size_t a = line.find(' ');
    const size_t b = line.find_first_of(" \n", a + 1);
    return line.substr(0, b);
}

TEST(SshKeyBlobs, RoundTripKeysOfSshKeygenAndPuttygen) {
    TempDir dir;
    ASSERT_TRUE(dir.write("split.py", kSplitBlobs));
    const char* types[][2] = {{"rsa", "-t rsa -b 2048"},   {"dsa", "-t dsa"},           {"p256", "-t ecdsa -b 256"},
                              {"p384", "-t ecdsa -b 384"}, {"p521", "-t ecdsa -b 521"}, {"ed25519", "-t ed25519"}};
    for (auto& t : types) {
        const std::string name = t[0];
        SCOPED_TRACE(name);
        ASSERT_EQ(0, runTool("ssh-keygen -q -N '' -C lv@test " + std::string(t[1]) + " -f " + dir.file(name)).status);
        ASSERT_EQ(0, runTool("puttygen " + dir.file(name) + " -O private -o " + dir.file(name + ".ppk")).status);
        Blobs b;
        ASSERT_TRUE(splitBlobs(dir, name, b));
        lvtest::RecordingLog log;

        // PuTTY's two blobs.
        _lvPublicKey key;
        ASSERT_TRUE(SshMessage::puttyKeyBlobsToKey(b.pub, b.priv, false, key, log)) << log.all();
        ASSERT_TRUE(key.isPrivateKey());
        DataBuffer pub, priv;
        ASSERT_TRUE(SshMessage::keyToPuttyPublicKeyBlob(key, pub, log));
        ASSERT_TRUE(SshMessage::keyToPuttyPrivateKeyBlob(key, priv, log));
        EXPECT_EQ(hex(b.pub), hex(pub));
        EXPECT_EQ(hex(b.priv), hex(priv));
        // Public only: the private blob is not read.
        _lvPublicKey pubOnly;
        ASSERT_TRUE(SshMessage::puttyKeyBlobsToKey(b.pub, DataBuffer(), true, pubOnly, log));
        EXPECT_FALSE(pubOnly.isPrivateKey());

        // The OpenSSH record.
        _lvPublicKey fromRecord;
        ASSERT_TRUE(SshMessage::openSShPrivKeyBlobToKey(b.record, fromRecord, log)) << log.all();
        DataBuffer record;
        ASSERT_TRUE(SshMessage::openSshKeyToPrivateKeyBlob(fromRecord, record, log));
        EXPECT_EQ(hex(b.record), hex(record));
        DataBuffer pubAgain;
        ASSERT_TRUE(SshMessage::keyToPuttyPublicKeyBlob(fromRecord, pubAgain, log));
        EXPECT_EQ(hex(b.pub), hex(pubAgain));

        // ssh-keygen reads the file built on our record.
        XString none;
        StringBuffer file;
        ASSERT_TRUE(fromRecord.toOpenSshKeyV1(none, "lv@test", file, log)) << log.all();
        ASSERT_TRUE(dir.write(name + ".ours", file.getString()));
        runTool("chmod 600 " + dir.file(name + ".ours"));
        EXPECT_EQ(keyPart(dir.read(name + ".pub")),
                  keyPart(toolOutput("ssh-keygen -y -f " + dir.file(name + ".ours"))));
    }
}

TEST(SshKeyBlobs, EdgeCasesOfTheReaders) {
    TempDir dir;
    ASSERT_TRUE(dir.write("split.py", kSplitBlobs));
    ASSERT_EQ(0, runTool("ssh-keygen -q -N '' -C lv@test -t ed25519 -f " + dir.file("e")).status);
    ASSERT_EQ(0, runTool("puttygen " + dir.file("e") + " -O private -o " + dir.file("e.ppk")).status);
    ASSERT_EQ(0, runTool("ssh-keygen -q -N '' -C lv@test -t rsa -b 2048 -f " + dir.file("r")).status);
    ASSERT_EQ(0, runTool("puttygen " + dir.file("r") + " -O private -o " + dir.file("r.ppk")).status);
    Blobs e, r;
    ASSERT_TRUE(splitBlobs(dir, "e", e));
    ASSERT_TRUE(splitBlobs(dir, "r", r));
    lvtest::RecordingLog log;

    // The record's secret is the seed and the public key (64 bytes); the
    // bare 32-byte seed is read too, and gives the same key.
    DataBuffer shortRecord;
    SshMessage::pack_string("ssh-ed25519", shortRecord);
    SshMessage::pack_binString(e.record.getData2() + 19, 32, shortRecord);
    SshMessage::pack_binString(e.record.getData2() + 19 + 32 + 4, 32, shortRecord);
    _lvPublicKey a, b;
    ASSERT_TRUE(SshMessage::openSShPrivKeyBlobToKey(e.record, a, log)) << log.all();
    ASSERT_TRUE(SshMessage::openSShPrivKeyBlobToKey(shortRecord, b, log)) << log.all();
    DataBuffer pa, pb;
    ASSERT_TRUE(SshMessage::keyToPuttyPrivateKeyBlob(a, pa, log) && SshMessage::keyToPuttyPrivateKeyBlob(b, pb, log));
    EXPECT_EQ(hex(pa), hex(pb));

    // An RSA blob labelled with a signature name is still RSA.
    DataBuffer relabelled;
    SshMessage::pack_string("rsa-sha2-256", relabelled);
    relabelled.append(r.pub.getData2() + 11, r.pub.getSize() - 11);
    _lvPublicKey rsa;
    EXPECT_TRUE(SshMessage::puttyKeyBlobsToKey(relabelled, DataBuffer(), true, rsa, log)) << log.all();
    EXPECT_TRUE(rsa.isRsa());

    // Every truncation of a blob fails cleanly.
    for (const DataBuffer* whole : {&e.pub, &r.pub, &r.priv, &e.record, &r.record}) {
        for (unsigned n = 0; n + 1 < whole->getSize(); n += 7) {
            DataBuffer cut;
            cut.append(whole->getData2(), n);
            _lvPublicKey k;
            lvtest::RecordingLog quiet;
            if (whole == &r.priv)
                EXPECT_FALSE(SshMessage::puttyKeyBlobsToKey(r.pub, cut, false, k, quiet)) << n;
            else if (whole == &e.record || whole == &r.record)
                EXPECT_FALSE(SshMessage::openSShPrivKeyBlobToKey(cut, k, quiet)) << n;
            else
                EXPECT_FALSE(SshMessage::puttyKeyBlobsToKey(cut, DataBuffer(), true, k, quiet)) << n;
        }
    }
    // A private blob of another key is refused.
    _lvPublicKey mixed;
    EXPECT_FALSE(SshMessage::puttyKeyBlobsToKey(e.pub, r.priv, false, mixed, log));
}

}  // namespace
