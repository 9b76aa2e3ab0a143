/*
 * Checks DSA signing and verification against published FIPS records and python, over separate r
 * and s values and over the ssh-dss forms. A dsa_key is filled first and then passed to the _lvDsa
 * functions. The verifiers report two things: the return value says whether the input could be
 * processed, and the valid argument holds the verdict, so a wrong signature in a readable form
 * gives true with valid false.
 */
#include <gtest/gtest.h>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "pubkey/Dsa.h"

using namespace pktest;

namespace {

// SHA-224 has no id here and would give -1, so digestOf handles it before asking.
int hashIdOf(const std::string& name) {
    if (name == "SHA-1") return _lvHash::kSha1;
    if (name == "SHA-256") return _lvHash::kSha256;
    if (name == "SHA-384") return _lvHash::kSha384;
    if (name == "SHA-512") return _lvHash::kSha512;
    return -1;
}

Bytes digestOf(const std::string& name, const Bytes& msg) {
    unsigned char out[64];
    if (name == "SHA-224") {
        // The hash registry has no SHA-224; python supplies it.
        const std::string h =
            runPython("import hashlib;print(hashlib.sha224(bytes.fromhex('" + hex(msg) + "')).hexdigest())");
        // 28 bytes are 56 hex digits; the cut drops the newline that print adds.
        return unhex(h.substr(0, 56));
    }
    const int id = hashIdOf(name);
    _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), id, out);
    return Bytes(out, out + _lvHash::hashLen(id));
}

}  // namespace

// FIPS 186-3 SigVer (L/N = 1024/160, 2048/224, 2048/256, 3072/256): the
// published verdicts, then our own signature with the record's x.
TEST(Dsa, FipsVectorsAndOwnSignatures) {
    LogNull log;
    const std::vector<Record> recs = loadRecords("dsa_sigver.txt");
    ASSERT_GE(recs.size(), 50u);
    for (const Record& r : recs) {
        const Bytes h = digestOf(r.at("Hash"), unhex(r.at("Msg")));
        dsa_key key;
        ASSERT_TRUE(key.setKey(db(r.at("P")), db(r.at("Q")), db(r.at("G")), db(r.at("Y")), db(r.at("X")), log));
        const Bytes rb = unhex(r.at("R")), sb = unhex(r.at("S"));
        bool valid = false;
        ASSERT_TRUE(_lvDsa::verify_hash_raw(rb.data(), static_cast<unsigned>(rb.size()), sb.data(),
                                            static_cast<unsigned>(sb.size()), h.data(), static_cast<unsigned>(h.size()),
                                            key, valid, log));
        EXPECT_EQ(valid, r.at("Result") == "P") << r.at("Msg").substr(0, 16);

        // Some failing records carry a changed y, which is not x's.
        if (r.at("Result") != "P") continue;
        DataBuffer sig;
        ASSERT_TRUE(_lvDsa::sign_hash_raw(h.data(), static_cast<unsigned>(h.size()), key, sig, log));
        const unsigned q = key.m_qBytes;
        // r and s each take q's full length, so the verifier can be given them at offsets 0 and q:
        // a 160-bit q gives 20 + 20 bytes, a 256-bit one 32 + 32.
        ASSERT_EQ(sig.getSize(), 2 * q);
        ASSERT_TRUE(_lvDsa::verify_hash_raw(sig.getData2(), q, sig.getData2() + q, q, h.data(),
                                            static_cast<unsigned>(h.size()), key, valid, log));
        EXPECT_TRUE(valid);
    }
}

// Python's cryptography checks our ssh-dss signature, and we check its
// signature; then the hostile cases.
TEST(Dsa, AgreesWithPythonAndRejectsHostileSignatures) {
    LogNull log;
    // Prints p, q, g, y and x, then r and s as 40 hex digits each. The padding to q's 20 bytes
    // keeps s at byte 20 even when r is small.
    const std::string out = runPython(
        "from cryptography.hazmat.primitives.asymmetric import dsa, utils\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "k=dsa.generate_private_key(1024)\n"
        "n=k.private_numbers(); pn=n.public_numbers.parameter_numbers\n"
        "for v in (pn.p,pn.q,pn.g,n.public_numbers.y,n.x): print('%x'%v)\n"
        "r,s=utils.decode_dss_signature(k.sign(b'abc', hashes.SHA1()))\n"
        "print('%040x%040x'%(r,s))\n");
    std::istringstream in(out);
    std::string f[6];
    for (std::string& s : f) std::getline(in, s);
    ASSERT_FALSE(f[5].empty());
    dsa_key key;
    ASSERT_TRUE(key.setKey(db(f[0]), db(f[1]), db(f[2]), db(f[3]), db(f[4]), log));
    const Bytes msg = {'a', 'b', 'c'};
    const Bytes theirs = unhex(f[5]);
    bool valid = false;
    // With the flag false the data is the message itself; the calls below pass true with the
    // finished 20-byte digest.
    ASSERT_TRUE(_lvDsa::dssVerifySig(key, theirs.data(), 40, false, msg.data(), 3, valid, log));
    EXPECT_TRUE(valid);

    unsigned char h[20];
    _lvHash::doHash(msg.data(), 3, _lvHash::kSha1, h);
    DataBuffer sig;
    ASSERT_TRUE(_lvDsa::sign_hash_for_ssh(h, 20, key, sig, log));
    ASSERT_EQ(sig.getSize(), 40u);
    // verify raises an exception on a bad signature, so ok is printed only when python accepts
    // ours.
    const std::string check = runPython(
        "from cryptography.hazmat.primitives.asymmetric import dsa, utils\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "pn=dsa.DSAParameterNumbers(int('" +
        f[0] + "',16),int('" + f[1] + "',16),int('" + f[2] +
        "',16))\n"
        "pub=dsa.DSAPublicNumbers(int('" +
        f[3] +
        "',16),pn).public_key()\n"
        "s=bytes.fromhex('" +
        hex(sig.getData2(), 40) +
        "')\n"
        "pub.verify(utils.encode_dss_signature(int.from_bytes(s[:20],'big'),int.from_bytes(s[20:],'big')),b'abc',"
        "hashes.SHA1())\n"
        "print('ok')\n");
    EXPECT_EQ(check, "ok\n");

    // The ssh-dss blob form verifies too.
    DataBuffer blob;
    // Length 7, the name, length 40, then r and s: 4 + 7 + 4 + 40 = 55 bytes.
    blob.appendUint32_be(7);
    blob.append("ssh-dss", 7);
    blob.appendUint32_be(40);
    blob.append(sig);
    ASSERT_TRUE(_lvDsa::dssVerifySig(key, blob.getData2(), blob.getSize(), true, h, 20, valid, log));
    EXPECT_TRUE(valid);
    // Byte 4 is the name's first letter, just after the length; a wrong name makes the call itself
    // fail, not just the verdict.
    blob.getData2()[4] = 'x';
    EXPECT_FALSE(_lvDsa::dssVerifySig(key, blob.getData2(), blob.getSize(), true, h, 20, valid, log));

    const Bytes q = unhexPadded(f[1], 20);
    // r must lie between 1 and q - 1, so 0 and q are the nearest values outside. s is copied from
    // the good signature so that r alone is wrong.
    Bytes zeroR(40, 0), rIsQ(40, 0);
    std::copy(sig.getData2() + 20, sig.getData2() + 40, zeroR.begin() + 20);
    std::copy(q.begin(), q.end(), rIsQ.begin());
    std::copy(sig.getData2() + 20, sig.getData2() + 40, rIsQ.begin() + 20);
    for (const Bytes* bad : {&zeroR, &rIsQ}) {
        // Starts as true so that a call leaving it untouched would be noticed.
        valid = true;
        EXPECT_TRUE(_lvDsa::dssVerifySig(key, bad->data(), 40, true, h, 20, valid, log));
        EXPECT_FALSE(valid);
    }

    StringBuffer fp;
    ASSERT_TRUE(_lvDsa::calc_fingerprint(key, fp));
    // These 13 characters are the name, the bit size and two spaces; the hash after them is not
    // compared.
    EXPECT_EQ(std::string(fp.getString()).substr(0, 13), "ssh-dss 1024 ");
}
