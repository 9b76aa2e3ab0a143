// The server's side of a key exchange: byte 0 picks the method and byte 1
// the host-key algorithm; then a group-exchange group and a reply, each
// after a two-byte length. The group and the reply are read as the
// exchange reads them, and the reply's host key and signature (or, when
// the reply does not parse, the rest of the input cut in two) go through
// the host-key readers, the fingerprints and the signature check.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "keys/PublicKey.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshKeyExchange.h"
#include "ssh/SshSignatures.h"

namespace {

// Fixed groups larger than 2048 bits are left out: their arithmetic is
// the same and only slower.
const char* const kMethods[] = {"curve25519-sha256",
                                "ecdh-sha2-nistp256",
                                "ecdh-sha2-nistp384",
                                "ecdh-sha2-nistp521",
                                "diffie-hellman-group14-sha256",
                                "diffie-hellman-group1-sha1",
                                "diffie-hellman-group-exchange-sha256",
                                "diffie-hellman-group-exchange-sha1"};
const char* const kHostKeyAlgs[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
                                    "ssh-rsa",     "rsa-sha2-256",        "rsa-sha2-512",        "ssh-dss"};

// A chunk after a two-byte length; the rest when the length runs over.
void takeChunk(const uint8_t*& p, size_t& left, DataBuffer& out) {
    size_t n = left;
    if (left >= 2) {
        n = size_t(p[0]) << 8 | p[1];
        p += 2;
        left -= 2;
        if (n > left) n = left;
    }
    out.append(p, unsigned(n));
    p += n;
    left -= n;
}

void checkHostKey(const char* alg, const DataBuffer& blob, const DataBuffer& sig, const DataBuffer& hash) {
    LogNull log;
    _lvPublicKey key;
    StringBuffer fp, sha256;
    if (key.loadSshPublicBlob(blob, log)) key.calc_fingerprint(fp, log);
    sshsig::fingerprintSha256(blob, sha256);
    sshsig::verify(alg, blob, sig, hash, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 20000) return 0;
    LogNull log;
    const SshKexInfo* kex = sshalg::findKex(kMethods[data[0] % (sizeof kMethods / sizeof kMethods[0])]);
    const char* hostKeyAlg = kHostKeyAlgs[data[1] % (sizeof kHostKeyAlgs / sizeof kHostKeyAlgs[0])];
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    DataBuffer group, reply;
    takeChunk(p, left, group);
    takeChunk(p, left, reply);

    SshKeyExchange exchange(*kex, SshKeyExchange::calcKeyExchangeNumBits(9, kex->kexHashAlg), data[1] & 0x80);
    DataBuffer init;
    if (!exchange.makeInit(init, log)) return 0;
    if (exchange.isGroupExchange() && !exchange.processGroup(group, init, log)) return 0;
    const StringBuffer clientIdent("SSH-2.0-Client"), serverIdent("SSH-2.0-Server");
    const DataBuffer clientKexInit, serverKexInit;
    const SshHashContext hc{&clientIdent, &serverIdent, &clientKexInit, &serverKexInit};
    if (exchange.processReply(reply, hc, log)) {
        checkHostKey(hostKeyAlg, exchange.hostKeyBlob(), exchange.signature(), exchange.exchangeHash());
        return 0;
    }
    DataBuffer blob, sig;
    takeChunk(p, left, blob);
    sig.append(p, unsigned(left));
    checkHostKey(hostKeyAlg, blob, sig, group);
    return 0;
}
