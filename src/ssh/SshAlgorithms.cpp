#include "ssh/SshAlgorithms.h"

#include <cstring>

#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "ssh/SshWire.h"

namespace {

const SshKexInfo kKex[] = {
    {"curve25519-sha256", SshKexKind::kCurve25519},
    {"curve25519-sha256@libssh.org", SshKexKind::kCurve25519},
    {"ecdh-sha2-nistp256", SshKexKind::kEcdhP256},
    {"diffie-hellman-group14-sha256", SshKexKind::kDhGroup14},
};

const SshCipherInfo kNoCipher = {"none", SshCipherKind::kNone, 0, 0, 8};
const SshCipherInfo kCiphers[] = {
    {"chacha20-poly1305@openssh.com", SshCipherKind::kChaChaPoly, 64, 0, 8},
    {"aes256-gcm@openssh.com", SshCipherKind::kAesGcm, 32, 12, 16},
    {"aes128-ctr", SshCipherKind::kAesCtr, 16, 16, 16},
    {"aes256-ctr", SshCipherKind::kAesCtr, 32, 16, 16},
};

const SshMacInfo kMacs[] = {
    {"hmac-sha2-256-etm@openssh.com", _lvHash::kSha256, 32, 32, true},
    {"hmac-sha2-512-etm@openssh.com", _lvHash::kSha512, 64, 64, true},
    {"hmac-sha2-256", _lvHash::kSha256, 32, 32, false},
    {"hmac-sha2-512", _lvHash::kSha512, 64, 64, false},
};

const char* const kHostKeys[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256"};

// The name at [p, end) of a comma-separated list equals name.
bool nameIs(const char* p, const char* end, const char* name) {
    const size_t n = strlen(name);
    return size_t(end - p) == n && memcmp(p, name, n) == 0;
}

template <class T, size_t N>
const T* findIn(const T (&table)[N], const char* name) {
    for (const T& t : table)
        if (strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

}  // namespace

namespace sshalg {

const SshKexInfo* findKex(const char* name) { return findIn(kKex, name); }
const SshCipherInfo* findCipher(const char* name) { return findIn(kCiphers, name); }
const SshMacInfo* findMac(const char* name) { return findIn(kMacs, name); }
const SshCipherInfo& noCipher() { return kNoCipher; }

bool isHostKeyAlgorithm(const char* name) {
    for (const char* h : kHostKeys)
        if (strcmp(h, name) == 0) return true;
    return false;
}

const char* kexList() {
    return "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,diffie-hellman-group14-sha256,"
           "kex-strict-c-v00@openssh.com";
}
const char* hostKeyList() { return "ssh-ed25519,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256"; }
const char* cipherList() { return "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-ctr,aes256-ctr"; }
const char* macList() {
    return "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
}

bool listContains(const StringBuffer& list, const char* name) {
    const char* p = list.getString();
    const char* end = p + list.getSize();
    while (p < end) {
        const char* comma = static_cast<const char*>(memchr(p, ',', size_t(end - p)));
        const char* stop = comma ? comma : end;
        if (nameIs(p, stop, name)) return true;
        p = stop + 1;
    }
    return false;
}

bool chooseFirstCommon(const char* clientList, const StringBuffer& serverList, StringBuffer& out) {
    out.clear();
    const char* p = clientList;
    while (*p) {
        const char* comma = strchr(p, ',');
        const char* stop = comma ? comma : p + strlen(p);
        StringBuffer name;
        name.appendN(p, unsigned(stop - p));
        if (listContains(serverList, name.getString())) return out.setString(name);
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

}  // namespace sshalg

bool SshKexInitLists::parse(const DataBuffer& payload, LogBase& log) {
    SshMessageReader r(payload);
    unsigned char type = 0;
    uint32_t reserved = 0;
    StringBuffer langC2S, langS2C;
    r.byte(type) && r.skip(16) && r.text(kex) && r.text(hostKey) && r.text(cipherC2S) && r.text(cipherS2C) &&
        r.text(macC2S) && r.text(macS2C) && r.text(compC2S) && r.text(compS2C) && r.text(langC2S) && r.text(langS2C) &&
        r.boolean(firstKexPacketFollows) && r.u32(reserved);
    if (!r.ok() || type != sshmsg::kKexInit) {
        log.LogError("Malformed KEXINIT message.");
        return false;
    }
    return true;
}

bool SshNegotiated::negotiate(const SshKexInitLists& server, LogBase& log) {
    LogContextExitor ctx(log, "negotiateAlgorithms");
    StringBuffer name;
    if (!sshalg::chooseFirstCommon(sshalg::kexList(), server.kex, name) || !(kex = sshalg::findKex(name.getString()))) {
        log.LogError("No key exchange method in common with the server.");
        log.LogDataSb("serverKex", server.kex);
        return false;
    }
    log.LogDataSb("kex", name);
    strictKex = sshalg::listContains(server.kex, sshalg::kStrictKexServer);
    if (!sshalg::chooseFirstCommon(sshalg::hostKeyList(), server.hostKey, hostKeyAlg)) {
        log.LogError("No host key algorithm in common with the server.");
        log.LogDataSb("serverHostKeys", server.hostKey);
        return false;
    }
    log.LogDataSb("hostKeyAlg", hostKeyAlg);
    struct Direction {
        const StringBuffer& ciphers;
        const StringBuffer& macs;
        const StringBuffer& comp;
        const SshCipherInfo*& cipher;
        const SshMacInfo*& mac;
        const char* tag;
    } dirs[] = {{server.cipherC2S, server.macC2S, server.compC2S, cipherC2S, macC2S, "c2s"},
                {server.cipherS2C, server.macS2C, server.compS2C, cipherS2C, macS2C, "s2c"}};
    for (Direction& d : dirs) {
        if (!sshalg::chooseFirstCommon(sshalg::cipherList(), d.ciphers, name)) {
            log.LogError("No cipher in common with the server.");
            log.LogDataSb("serverCiphers", d.ciphers);
            return false;
        }
        d.cipher = sshalg::findCipher(name.getString());
        log.LogDataSb(d.tag, name);
        d.mac = nullptr;
        if (d.cipher->kind != SshCipherKind::kAesGcm && d.cipher->kind != SshCipherKind::kChaChaPoly) {
            if (!sshalg::chooseFirstCommon(sshalg::macList(), d.macs, name)) {
                log.LogError("No MAC in common with the server.");
                log.LogDataSb("serverMacs", d.macs);
                return false;
            }
            d.mac = sshalg::findMac(name.getString());
            log.LogDataSb(d.tag, name);
        }
        if (!sshalg::listContains(d.comp, "none")) {
            log.LogError("The server requires compression.");
            return false;
        }
    }
    return true;
}
