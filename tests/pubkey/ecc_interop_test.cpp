/*
 * Checks that elliptic-curve keys, signatures and shared secrets made here are understood by
 * openssl, python and ssh-keygen, and theirs here. For the key exchanges each side keeps its own
 * private key and gets the other's public one, and the two secrets must match. PEM and DER files
 * in a TempDir carry the data to the tools, so each file has to be written before the command that
 * reads it. The second test builds SSH records by hand, loads them back, and tries damaged or
 * mismatched ones.
 */
#include <gtest/gtest.h>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/SshKeyBlob.h"
#include "text/ContentCoding.h"

using namespace pktest;

namespace {

std::string hexOf(const DataBuffer& d) { return hex(d.getData2(), d.getSize()); }

}  // namespace

// openssl pkeyutl -derive against our ECDH (P-256, P-384) and X25519, and
// openssl dgst -sign / -verify against our ECDSA; python3 only moves keys
// and signatures between raw and PEM or DER forms.
TEST(EccInterop, OpensslDeriveAndDgst) {
    LogNull log;
    _lvPrngR250 prng;
    TempDir dir;
    for (const char* curve : {"P-256", "P-384"}) {
        _lvEccKey ours;
        StringBuffer name(curve);
        ASSERT_TRUE(ours.generateNewKey(name, prng, log));
        DataBuffer point;
        ASSERT_TRUE(ours.exportEccPoint(point, log));
        const std::string pyCurve = std::string(curve) == "P-256" ? "SECP256R1" : "SECP384R1";
        const std::string hashName = std::string(curve) == "P-256" ? "SHA256" : "SHA384";
        // Makes the peer's key and saves three files: its private key, its public key, and our
        // point rewrapped as a PEM public key. The only output is the peer's uncompressed point in
        // hex, which is loaded below.
        const std::string theirPoint = runPython(
            "from cryptography.hazmat.primitives.asymmetric import ec\n"
            "from cryptography.hazmat.primitives import serialization as s\n"
            "c=ec." +
            pyCurve +
            "()\n"
            "k=ec.generate_private_key(c)\n"
            "open('" +
            dir.file("theirs.pem") +
            "','wb').write(k.private_bytes(s.Encoding.PEM,s.PrivateFormat.PKCS8,s.NoEncryption()))\n"
            "open('" +
            dir.file("theirpub.pem") +
            "','wb').write(k.public_key().public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n"
            "p=ec.EllipticCurvePublicKey.from_encoded_point(c,bytes.fromhex('" +
            hexOf(point) +
            "'))\n"
            "open('" +
            dir.file("ours.pem") +
            "','wb').write(p.public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n"
            "print(k.public_key().public_bytes(s.Encoding.X962,s.PublicFormat.UncompressedPoint).hex())\n");
        _lvEccKey theirs;
        // The last character is print's newline, which is not part of the hex.
        ASSERT_TRUE(theirs.loadEccPublicRaw(db(theirPoint.substr(0, theirPoint.size() - 1)), log)) << theirPoint;
        DataBuffer shared;
        ASSERT_TRUE(ours.sharedSecret(theirs, shared, log));
        // openssl works from the peer's private key and our public one, the reverse of the call
        // above. od and tr turn its binary output into plain hex. The strings are compared whole,
        // so leading zero bytes count: the secret has the full field size, 32 bytes for P-256 and
        // 48 for P-384.
        EXPECT_EQ(toolOutput("openssl pkeyutl -derive -inkey " + dir.file("theirs.pem") + " -peerkey " +
                             dir.file("ours.pem") + " | od -An -tx1 | tr -d ' \\n'"),
                  hexOf(shared))
            << curve;

        // Our signature through openssl dgst -verify.
        const std::string msg = "message to sign";
        // openssl hashes this file itself, so it must hold exactly the bytes hashed below, with no
        // newline added.
        dir.write("msg.txt", msg);
        const int hashId = hashName == "SHA256" ? _lvHash::kSha256 : _lvHash::kSha384;
        unsigned char h[64];
        _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), hashId, h);
        DataBuffer sig;
        ASSERT_TRUE(ours.eccSignHash(h, _lvHash::hashLen(hashId), prng, false, sig, log));
        // The raw signature is r and s at equal length, so half of it is one number: 32 bytes for
        // P-256, 48 for P-384.
        const unsigned n = sig.getSize() / 2;
        // openssl dgst reads ECDSA signatures as DER, so the raw halves are re-encoded first.
        runPython(
            "from cryptography.hazmat.primitives.asymmetric import utils\n"
            "s=bytes.fromhex('" +
            hexOf(sig) +
            "')\n"
            "open('" +
            dir.file("sig.der") + "','wb').write(utils.encode_dss_signature(int.from_bytes(s[:" + std::to_string(n) +
            "],'big'),int.from_bytes(s[" + std::to_string(n) + ":],'big')))\n");
        const std::string dgst = std::string(" -") + (hashName == "SHA256" ? "sha256" : "sha384");
        // The exit status carries the verdict, 0 for a good signature, so the printed text is
        // thrown away.
        EXPECT_EQ(runTool("openssl dgst" + dgst + " -verify " + dir.file("ours.pem") + " -signature " +
                          dir.file("sig.der") + " " + dir.file("msg.txt") + " >/dev/null 2>&1")
                      .status,
                  0)
            << curve;

        // openssl's signature through our verifier.
        ASSERT_EQ(runTool("openssl dgst" + dgst + " -sign " + dir.file("theirs.pem") + " -out " + dir.file("osig.der") +
                          " " + dir.file("msg.txt"))
                      .status,
                  0);
        // DER integers vary in length, so to_bytes pads both numbers to n bytes; without it the
        // halves would not line up.
        const std::string raw = runPython(
            "from cryptography.hazmat.primitives.asymmetric import utils\n"
            "r,s=utils.decode_dss_signature(open('" +
            dir.file("osig.der") +
            "','rb').read())\n"
            "print(r.to_bytes(" +
            std::to_string(n) + ",'big').hex()+s.to_bytes(" + std::to_string(n) + ",'big').hex())\n");
        const Bytes rs = unhex(raw.substr(0, raw.size() - 1));
        bool valid = false;
        ASSERT_TRUE(theirs.eccVerifyHash(rs.data(), static_cast<unsigned>(rs.size()), false, h,
                                         _lvHash::hashLen(hashId), valid, log, 0));
        EXPECT_TRUE(valid) << curve;

        // The raw form is exactly twice the curve's size: the same r and s
        // each behind a zero byte, or cut short, are refused, not split.
        Bytes longForm(1, 0);
        longForm.insert(longForm.end(), rs.begin(), rs.begin() + n);
        longForm.push_back(0);
        longForm.insert(longForm.end(), rs.begin() + n, rs.end());
        const Bytes shortForm(rs.begin() + 1, rs.end() - 1);
        const Bytes* const badForms[] = {&longForm, &shortForm};
        for (const Bytes* bad : badForms) {
            // Starts as true to show that a refused call also clears the verdict. Unlike a
            // well-formed but wrong signature, a wrong length makes the call return false.
            valid = true;
            EXPECT_FALSE(theirs.eccVerifyHash(bad->data(), static_cast<unsigned>(bad->size()), false, h,
                                              _lvHash::hashLen(hashId), valid, log, 0))
                << curve << " " << bad->size();
            EXPECT_FALSE(valid);
        }
    }

    // X25519: our public key as PEM for openssl, its public key raw for us.
    DataBuffer rnd;
    ASSERT_TRUE(prng.prng_read(32, rnd, log));
    unsigned char pub[32], priv[32], shared[32];
    ASSERT_TRUE(_lvCurve25519b::genKeyAgreePair(rnd.getData2(), pub, priv, log));
    // Saves the peer's private key and our public key as PEM, and prints the peer's public key as
    // raw hex.
    const std::string theirPub = runPython(
        "from cryptography.hazmat.primitives.asymmetric import x25519\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "k=x25519.X25519PrivateKey.generate()\n"
        "open('" +
        dir.file("x.pem") +
        "','wb').write(k.private_bytes(s.Encoding.PEM,s.PrivateFormat.PKCS8,s.NoEncryption()))\n"
        "p=x25519.X25519PublicKey.from_public_bytes(bytes.fromhex('" +
        hex(pub, 32) +
        "'))\n"
        "open('" +
        dir.file("xours.pem") +
        "','wb').write(p.public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n"
        "print(k.public_key().public_bytes(s.Encoding.Raw,s.PublicFormat.Raw).hex())\n");
    // 32 bytes are 64 hex digits, plus print's newline. Checking this first ensures the 64 digits
    // cut out below are a whole key.
    ASSERT_EQ(theirPub.size(), 65u);
    ASSERT_TRUE(_lvCurve25519b::genSharedSecret(priv, unhex(theirPub.substr(0, 64)).data(), shared, log));
    EXPECT_EQ(toolOutput("openssl pkeyutl -derive -inkey " + dir.file("x.pem") + " -peerkey " + dir.file("xours.pem") +
                         " | od -An -tx1 | tr -d ' \\n'"),
              hex(shared, 32));
}

// The SSH forms: the public blob's MD5 fingerprint as ssh-keygen prints it,
// the OpenSSH private record and the bare mpint scalar.
TEST(EccInterop, SshFormsAndFingerprint) {
    LogNull log;
    _lvPrngR250 prng;
    _lvEccKey key;
    StringBuffer name("nistp256");
    ASSERT_TRUE(key.generateNewKey(name, prng, log));
    DataBuffer blob;
    ASSERT_TRUE(key.toSshPublicBlob(blob, log));
    StringBuffer b64, fp;
    ContentCoding::encodeBase64_noCrLf(blob.getData2(), blob.getSize(), b64);
    TempDir dir;
    // The layout of an OpenSSH public key line: key type, base64 of the blob, then a comment.
    dir.write("key.pub", "ecdsa-sha2-nistp256 " + std::string(b64.getString()) + " test\n");
    const std::string line = toolOutput("ssh-keygen -l -E md5 -f " + dir.file("key.pub"));
    ASSERT_TRUE(key.calc_fingerprint(fp, log));
    const size_t at = line.find("MD5:");
    ASSERT_NE(at, std::string::npos) << line;
    // An MD5 fingerprint is 16 bytes as two hex digits each with 15 colons between, 32 + 15 = 47
    // characters, starting right after the 4 characters of the MD5 tag.
    EXPECT_EQ(std::string(fp.getString()), "ecdsa-sha2-nistp256 256 " + line.substr(at + 4, 47));

    DataBuffer point;
    ASSERT_TRUE(key.exportEccPoint(point, log));
    // The private record holds four fields in this order: key type, curve name, public point and
    // the scalar as an mpint.
    DataBuffer record;
    sshblob::appendString(record, "ecdsa-sha2-nistp256");
    sshblob::appendString(record, "nistp256");
    sshblob::appendString(record, point.getData2(), point.getSize());
    sshblob::appendMpint(record, key.m_d.getData2(), key.m_d.getSize());
    _lvEccKey fromRecord, fromMpint, publicOnly;
    ASSERT_TRUE(fromRecord.loadPrivateFromPuttySsh(name, point, record, log));
    EXPECT_TRUE(fromRecord.m_d.equals(key.m_d));
    DataBuffer mpint;
    sshblob::appendMpint(mpint, key.m_d.getData2(), key.m_d.getSize());
    ASSERT_TRUE(fromMpint.loadPrivateFromPuttySsh(name, point, mpint, log));
    EXPECT_TRUE(fromMpint.m_d.equals(key.m_d));
    // An empty private part is not an error: the key loads from the point alone and isPrivate is
    // false.
    DataBuffer none;
    ASSERT_TRUE(publicOnly.loadPrivateFromPuttySsh(name, point, none, log));
    EXPECT_FALSE(publicOnly.isPrivate());

    // A record cut short, and a point that is not the scalar's own.
    DataBuffer cut;
    // The last 10 bytes belong to the scalar, so its length field now promises more than is left.
    cut.append(record.getData2(), record.getSize() - 10);
    EXPECT_FALSE(fromRecord.loadPrivateFromPuttySsh(name, point, cut, log));
    _lvEccKey other;
    ASSERT_TRUE(other.generateNewKey(name, prng, log));
    DataBuffer otherPoint;
    other.exportEccPoint(otherPoint, log);
    // Accepting this pair would give a key whose signatures do not verify under the public point
    // it shows.
    EXPECT_FALSE(fromMpint.loadPrivateFromPuttySsh(name, otherPoint, mpint, log));

    // The SSH signature blob holds two mpints that verify.
    unsigned char h[32] = {9};
    DataBuffer sshSig;
    ASSERT_TRUE(key.eccSignHash_forSsh(h, 32, prng, sshSig, log));
    const unsigned char* p = sshSig.getData2();
    uint32_t left = sshSig.getSize(), rn, sn;
    const unsigned char *r, *s;
    // Each readString moves on past one field and lowers left, so 0 afterwards means nothing
    // follows s.
    ASSERT_TRUE(sshblob::readString(p, left, r, rn) && sshblob::readString(p, left, s, sn));
    EXPECT_EQ(left, 0u);
    DataBuffer joined;
    joined.append(r, rn);
    joined.append(s, sn);
    bool valid = false;
    // An mpint drops leading zeros and gains a zero byte when its top bit is set, so r may have 33
    // bytes and s 32. Halving would then cut in the wrong place, so r's length is passed; the raw
    // calls above pass 0.
    ASSERT_TRUE(key.eccVerifyHash(joined.getData2(), joined.getSize(), false, h, 32, valid, log, rn));
    EXPECT_TRUE(valid);

    StringBuffer xml;
    ASSERT_TRUE(key.toEccPublicKeyXmlDSig(xml, log));
    // This OID names P-256, the curve called nistp256 when the key was made.
    EXPECT_NE(std::string(xml.getString()).find("<NamedCurve URI=\"urn:oid:1.2.840.10045.3.1.7\" /><PublicKey>"),
              std::string::npos);
}
