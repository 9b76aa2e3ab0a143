// Bytes from an SSH server: the first byte picks the protection (none, or a
// cipher and MAC under fixed keys); the packet reader takes the rest in
// pieces and every payload it gives goes to the message decoders (KEXINIT,
// the key exchange reply with its host key and signature). Nothing may read
// past the bytes, and no payload may come out of a packet that failed its
// MAC.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshKeyExchange.h"
#include "ssh/SshPacketCodec.h"
#include "ssh/SshSignatures.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

struct Protection {
    const char* cipher;
    const char* mac;
};
// One of each cipher kind, with MACs before and after encryption.
const Protection kProtections[] = {{nullptr, nullptr},
                                   {"aes128-ctr", "hmac-sha2-256"},
                                   {"aes256-ctr", "hmac-sha2-512-etm@openssh.com"},
                                   {"aes256-gcm@openssh.com", nullptr},
                                   {"chacha20-poly1305@openssh.com", nullptr},
                                   {"aes128-cbc", "hmac-sha1-96"},
                                   {"3des-cbc", "hmac-md5"},
                                   {"blowfish-cbc", "hmac-sha1-etm@openssh.com"},
                                   {"twofish256-cbc", "hmac-ripemd160"},
                                   {"arcfour128", "hmac-sha1"}};

void setFixedKeys(SshDirectionKeys& k, const Protection& p) {
    static const unsigned char bytes[64] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                            33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
                                            49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
    k.cipher = p.cipher ? sshalg::findCipher(p.cipher) : nullptr;
    k.mac = p.mac ? sshalg::findMac(p.mac) : nullptr;
    k.key.append(bytes, 64);
    k.iv.append(bytes + 32, 16);
    k.macKey.append(bytes, 64);
}

void decodeMessage(const DataBuffer& payload, LogBase& log) {
    switch (payload.firstByte()) {
        case sshmsg::kKexInit: {
            static SshTransport* t = SshTransport::createNewSshTransport();
            DataBuffer ours;
            int failed = 0;
            if (t->build_kexInit(ours, log)) t->parseKexInit(payload, failed, log);
            break;
        }
        case sshmsg::kKexDhReply:
        case sshmsg::kKexDhGexReply: {
            // The reply (and, for group exchange, the group) under every
            // kind of exchange.
            static const StringBuffer ci("SSH-2.0-client"), si("SSH-2.0-server");
            static const DataBuffer empty;
            const SshHashContext hc{&ci, &si, &empty, &empty};
            // One exchange per input (the DH ones are slow), picked by the
            // payload's length.
            static const char* const kKexNames[] = {"curve25519-sha256", "ecdh-sha2-nistp256", "ecdh-sha2-nistp521",
                                                    "diffie-hellman-group14-sha256",
                                                    "diffie-hellman-group-exchange-sha256"};
            const SshKexInfo* info = sshalg::findKex(kKexNames[payload.getSize() % 5]);
            SshKeyExchange kex(*info, SshKexSizes{128, 2048}, false);
            DataBuffer init;
            if (!kex.makeInit(init, log)) break;
            if (kex.isGroupExchange() && payload.firstByte() == sshmsg::kKexDhGexGroup) {
                DataBuffer gexInit;
                kex.processGroup(payload, gexInit, log);
                break;
            }
            if (!kex.processReply(payload, hc, log)) break;
            for (const char* alg :
                 {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "rsa-sha2-256", "ssh-rsa", "ssh-dss"})
                sshsig::verify(alg, kex.hostKeyBlob(), kex.signature(), kex.exchangeHash(), log);
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 300000) return 0;
    LogNull log;
    SshPacketReader reader;
    const Protection& p = kProtections[data[0] % (sizeof kProtections / sizeof kProtections[0])];
    SshDirectionKeys keys;
    setFixedKeys(keys, p);
    if (!reader.setKeys(keys, log)) return 0;
    size_t pos = 1;
    DataBuffer payload;
    for (;;) {
        unsigned need = 0;
        const SshPacketReader::Result r = reader.next(payload, need, log);
        if (r == SshPacketReader::kFailed) break;
        if (r == SshPacketReader::kPacket) {
            decodeMessage(payload, log);
            continue;
        }
        if (pos + need > size) break;
        reader.feed(data + pos, need);
        pos += need;
    }
    return 0;
}
