#include "ssh/SshAlgorithms.h"

#include <cstring>
#include <strings.h>

#include "crypto/Hash.h"
#include "crypto/_lvCrypt.h"

namespace {

const SshKexInfo kKex[] = {
    {"curve25519-sha256", 25519, 2, SshKexKind::kCurve25519, 0},
    {"curve25519-sha256@libssh.org", 25519, 2, SshKexKind::kCurve25519, 0},
    {"ecdh-sha2-nistp256", 1256, 2, SshKexKind::kEcdh, 256},
    {"ecdh-sha2-nistp384", 1384, 3, SshKexKind::kEcdh, 384},
    {"ecdh-sha2-nistp521", 1521, 4, SshKexKind::kEcdh, 521},
    {"diffie-hellman-group-exchange-sha256", 256, 2, SshKexKind::kDhGroupExchange, 0},
    {"diffie-hellman-group-exchange-sha1", 160, 1, SshKexKind::kDhGroupExchange, 0},
    {"diffie-hellman-group14-sha1", 14, 1, SshKexKind::kDhGroup, 14},
    {"diffie-hellman-group1-sha1", 1, 1, SshKexKind::kDhGroup, 2},
    {"diffie-hellman-group14-sha256", 14256, 2, SshKexKind::kDhGroup, 14},
    {"diffie-hellman-group16-sha512", 16512, 4, SshKexKind::kDhGroup, 16},
    {"diffie-hellman-group18-sha512", 18512, 4, SshKexKind::kDhGroup, 18},
};

const SshHostKeyInfo kHostKeys[] = {
    {"ssh-rsa", 1},      {"ssh-dss", 2},      {"ecdsa-sha2-nistp256", 3}, {"ssh-ed25519", 4},
    {"rsa-sha2-256", 5}, {"rsa-sha2-512", 6}, {"ecdsa-sha2-nistp384", 7}, {"ecdsa-sha2-nistp521", 8},
};

const SshCipherInfo kNoCipher = {"none", 0, SshCipherKind::kNone, 0, 0, 0, 8};
const SshCipherInfo kCiphers[] = {
    {"aes256-cbc", sshcipher::kAes256Cbc, SshCipherKind::kBlockCbc, _lvCrypt::kAes, 32, 16, 16},
    {"aes128-cbc", sshcipher::kAes128Cbc, SshCipherKind::kBlockCbc, _lvCrypt::kAes, 16, 16, 16},
    {"twofish256-cbc", sshcipher::kTwofish256Cbc, SshCipherKind::kBlockCbc, _lvCrypt::kTwofish, 32, 16, 16},
    {"twofish128-cbc", sshcipher::kTwofish128Cbc, SshCipherKind::kBlockCbc, _lvCrypt::kTwofish, 16, 16, 16},
    {"blowfish-cbc", sshcipher::kBlowfishCbc, SshCipherKind::kBlockCbc, _lvCrypt::kBlowfish, 16, 8, 8},
    {"3des-cbc", sshcipher::kTripleDesCbc, SshCipherKind::kBlockCbc, _lvCrypt::kDes, 24, 8, 8},
    {"arcfour128", sshcipher::kArcfour128, SshCipherKind::kArcfour, _lvCrypt::kArc4, 16, 0, 8},
    {"arcfour256", sshcipher::kArcfour256, SshCipherKind::kArcfour, _lvCrypt::kArc4, 32, 0, 8},
    {"aes256-ctr", sshcipher::kAes256Ctr, SshCipherKind::kAesCtr, 0, 32, 16, 16},
    {"aes128-ctr", sshcipher::kAes128Ctr, SshCipherKind::kAesCtr, 0, 16, 16, 16},
    {"aes192-ctr", sshcipher::kAes192Ctr, SshCipherKind::kAesCtr, 0, 24, 16, 16},
    {"aes192-cbc", sshcipher::kAes192Cbc, SshCipherKind::kBlockCbc, _lvCrypt::kAes, 24, 16, 16},
    {"chacha20-poly1305@openssh.com", sshcipher::kChaCha20Poly1305, SshCipherKind::kChaChaPoly, 0, 64, 0, 8},
    {"aes256-gcm@openssh.com", sshcipher::kAes256Gcm, SshCipherKind::kAesGcm, 0, 32, 12, 16},
    {"aes128-gcm@openssh.com", sshcipher::kAes128Gcm, SshCipherKind::kAesGcm, 0, 16, 12, 16},
};

const SshMacInfo kMacs[] = {
    {"hmac-sha1", 1, _lvHash::kSha1, 20, 20, false},
    {"hmac-md5", 2, _lvHash::kMd5, 16, 16, false},
    {"hmac-sha2-256", 3, _lvHash::kSha256, 32, 32, false},
    {"hmac-sha2-512", 4, _lvHash::kSha512, 64, 64, false},
    {"hmac-ripemd160", 5, _lvHash::kRipemd160, 20, 20, false},
    {"hmac-sha1-96", 6, _lvHash::kSha1, 20, 12, false},
    {"hmac-sha1-etm@openssh.com", 7, _lvHash::kSha1, 20, 20, true},
    {"hmac-sha2-256-etm@openssh.com", 8, _lvHash::kSha256, 32, 32, true},
    {"hmac-sha2-512-etm@openssh.com", 9, _lvHash::kSha512, 64, 64, true},
};

template <class T, size_t N>
const T* findIn(const T (&table)[N], const char* name) {
    if (!name) return nullptr;
    for (const T& t : table)
        if (strcasecmp(t.name, name) == 0) return &t;
    return nullptr;
}

template <class T, size_t N>
const T* idIn(const T (&table)[N], int id) {
    for (const T& t : table)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

namespace sshalg {

const SshKexInfo* findKex(const char* name) { return findIn(kKex, name); }
const SshHostKeyInfo* findHostKey(const char* name) { return findIn(kHostKeys, name); }
const SshCipherInfo* findCipher(const char* name) { return findIn(kCiphers, name); }
const SshMacInfo* findMac(const char* name) { return findIn(kMacs, name); }
const SshCipherInfo* cipherById(int id) { return idIn(kCiphers, id); }
const SshMacInfo* macById(int id) { return idIn(kMacs, id); }
const SshCipherInfo& noCipher() { return kNoCipher; }

int kexHashId(int kexHashAlg) {
    switch (kexHashAlg) {
        case 1: return _lvHash::kSha1;
        case 3: return _lvHash::kSha384;
        case 4: return _lvHash::kSha512;
        default: return _lvHash::kSha256;
    }
}

unsigned macKeySizeInBytes(int id) {
    const SshMacInfo* m = macById(id);
    return m ? m->keyLen : 0;
}

unsigned macDigestSizeInBytes(int id) {
    const SshMacInfo* m = macById(id);
    return m ? m->macLen : 0;
}

}  // namespace sshalg
