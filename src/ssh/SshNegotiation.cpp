// Our KEXINIT and the choice of every algorithm from the server's: the
// offered lists depend on the server's software, because many servers
// mishandle some algorithms; the client's order decides each choice.
#include <strings.h>

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "crypto/LumvekRand.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

// Weak methods stand last in the default lists: a server that offers
// anything better never gets them.
const char kKexDefault[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group14-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,"
    "diffie-hellman-group-exchange-sha1";
const char kKexCleo[] =
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group14-"
    "sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,"
    "diffie-hellman-group14-sha256,";
const char kKexWod[] =
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group14-"
    "sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1";
const char kKex771[] =
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group14-"
    "sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1";
const char kKexEikona[] =
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group-"
    "exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,diffie-hellman-group14-sha1";

const char kHostKeysRsaFirst[] =
    "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,ssh-rsa,"
    "ssh-dss";
const char kHostKeysDefault[] =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa,"
    "ssh-dss";

const char kCiphersIss[] =
    "aes256-ctr,aes256-cbc,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes128-cbc,aes192-cbc";
const char kCiphersWod[] = "aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
const char kCiphersCoreFtp[] =
    "aes128-ctr,aes256-ctr,aes192-ctr,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,"
    "3des-cbc,arcfour128,arcfour256";
const char kCiphersCtrFirst[] =
    "chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr,aes192-ctr,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
    "aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
const char kCiphersCbcFirst[] =
    "chacha20-poly1305@openssh.com,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,"
    "3des-cbc,arcfour128,arcfour256,aes128-ctr,aes256-ctr,aes192-ctr,aes256-gcm@openssh.com,aes128-gcm@openssh.com";

const char kEtmSha256First[] = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,";
const char kEtmSha512First[] = "hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,";
const char kEtmDefault[] = "hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,";
const char kMacsSha2First[] = "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-ripemd160,hmac-sha1-96,hmac-md5";
const char kMacsDefault[] = "hmac-sha1,hmac-sha2-256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5";

// Removes every entry equal to name from the list, keeping single commas
// and no trailing one.
void removeListEntry(StringBuffer& list, const char* name) {
    list.replaceAllOccurances(name, "");
    while (list.replaceAllOccurances(",,", ",") > 0) {}
    if (list.beginsWith(",")) {
        StringBuffer rest(list.getString() + 1);
        list.setString(rest);
    }
    if (list.lastChar() == ',') list.shorten(1);
}

// The list without its "none" entries; the others, empty ones included,
// stay in order.
void dropNone(StringBuffer& list) {
    ExtPtrArraySb names;
    list.split(names, ',', false, false);
    StringBuffer out;
    bool first = true;
    for (int i = 0; i < names.getSize(); ++i) {
        const char* name = names.strAt(i);
        if (!name || strcasecmp(name, "none") == 0) continue;
        if (!first) out.appendChar(',');
        out.append(name);
        first = false;
    }
    names.removeAllSbs();
    list.setString(out);
}

void fillTable(_lvStringTable& table, const StringBuffer& list) {
    table.clearStringTable();
    table.splitToTable(list.getString(), ',', false, false);
}

void logList(const char* context, const ExtPtrArraySb& names, LogBase& log) {
    LogContextExitor ctx(log, context);
    for (int i = 0; i < names.getSize(); ++i) log.LogData("algorithm", names.strAt(i));
}

}  // namespace

bool SshTransport::kexListFor(StringBuffer& list, LogBase& log) const {
    const StringBuffer& v = m_serverVersion;
    bool isDefault = false;
    if (v.containsSubstring("Cleo") || v.containsSubstring("Erlang"))
        list.setString(kKexCleo);
    else if (v.containsSubstring("wodFTPD 3") || v.containsSubstring("SSHD-CORE-0"))
        list.setString(kKexWod);
    else if (v.containsSubstring("7.7.1.0_openssh") && !v.containsSubstring("7.7.1.0_openssh TDI"))
        list.setString(kKex771);
    else if (v.containsSubstring("SSH-2.0-EIKONA"))
        list.setString(kKexEikona);
    else
        isDefault = list.setString(kKexDefault);
    const StringBuffer& options = log.m_uncommonOptions;
    if (options.containsSubstring("no-diffie-hellman")) {
        if (options.containsSubstring("no-diffie-hellman-group-exchange-sha1"))
            removeListEntry(list, "diffie-hellman-group-exchange-sha1");
        if (options.containsSubstring("no-diffie-hellman-group1-sha1"))
            removeListEntry(list, "diffie-hellman-group1-sha1");
    }
    return isDefault;
}

void SshTransport::hostKeyListFor(StringBuffer& list) const {
    list.setString(m_preferRsaHostKeyAlgorithm ? kHostKeysRsaFirst : kHostKeysDefault);
}

void SshTransport::cipherListFor(StringBuffer& list) const {
    const StringBuffer& v = m_serverVersion;
    if (m_forceCipher.getSize())
        list.setString(m_forceCipher);
    else if (v.beginsWith("SSH-2.0-ISS_SSH"))
        list.setString(kCiphersIss);
    else if (v.containsSubstring("wodFTPD 2.1.4"))
        list.setString(kCiphersWod);
    else if (m_ctrCiphersFirst && v.containsSubstring("SSH-2.0-CoreFTP-0.3"))
        list.setString(kCiphersCoreFtp);
    else
        list.setString(m_ctrCiphersFirst ? kCiphersCtrFirst : kCiphersCbcFirst);
    // An unprotected connection is never offered, not even when forced.
    dropNone(list);
}

void SshTransport::macListFor(StringBuffer& list, LogBase& log) const {
    const StringBuffer& options = log.m_uncommonOptions;
    list.clear();
    if (!options.containsSubstring("NoSshEtm"))
        list.append(options.containsSubstring("PreferSshSha256")   ? kEtmSha256First
                    : options.containsSubstring("PreferSshSha512") ? kEtmSha512First
                                                                   : kEtmDefault);
    const StringBuffer& v = m_serverVersion;
    list.append(v.containsSubstring("SSH-2.0-CoreFTP-0.3") || v.beginsWith("SSH-2.0-ISS_SSH") ? kMacsSha2First
                                                                                              : kMacsDefault);
}

bool SshTransport::build_kexInit(DataBuffer& payload, LogBase& log) {
    LogContextExitor ctx(log, "build_kexInit");
    StringBuffer kex, hostKeys, ciphers, macs;
    const bool defaultKex = kexListFor(kex, log);
    // Strict key exchange (the defence against prefix truncation) is asked
    // for in the first exchange; the quirk lists stay as those servers need.
    // ext-info-c (RFC 8308) lets the server name the signature algorithms
    // it takes for public-key login.
    if (defaultKex && !m_isRekey) {
        kex.appendChar(',');
        kex.append(sshalg::kStrictKexClient);
        kex.append(",ext-info-c");
    }
    hostKeyListFor(hostKeys);
    cipherListFor(ciphers);
    macListFor(macs, log);
    if (m_serverVersion.containsSubstring("S-Filer Portal Server version 4")) m_allowCompression = false;
    if (m_serverVersion.containsSubstring("SSH-2.0-Unknown")) m_allowCompression = true;
    const char* compression = m_allowCompression ? "zlib,zlib@openssh.com,none" : "none";
    fillTable(m_kexPrefs, kex);
    fillTable(m_hostKeyPrefs, hostKeys);
    fillTable(m_cipherPrefs, ciphers);
    fillTable(m_macPrefs, macs);
    if (log.m_verboseLogging) {
        log.LogDataSb("kexPrefList", kex);
        log.LogDataBool("preferRsaHostKeyAlgorithm", m_preferRsaHostKeyAlgorithm);
        log.LogDataSb("hostKeyPrefList", hostKeys);
        log.LogDataSb("cipherPrefList", ciphers);
        log.LogDataSb("macPrefList", macs);
        log.LogDataBool("allowCompression", m_allowCompression);
    }
    unsigned char cookie[16];
    if (!LumvekRand::randomBytes(16, cookie)) return false;
    m_kexCookie.clear();
    m_kexCookie.append(cookie, 16);
    payload.clear();
    return payload.appendChar(sshmsg::kKexInit) && payload.append(cookie, 16) && SshMessage::pack_sb(kex, payload) &&
           SshMessage::pack_sb(hostKeys, payload) && SshMessage::pack_sb(ciphers, payload) &&
           SshMessage::pack_sb(ciphers, payload) && SshMessage::pack_sb(macs, payload) &&
           SshMessage::pack_sb(macs, payload) && SshMessage::pack_string(compression, payload) &&
           SshMessage::pack_string(compression, payload) && SshMessage::pack_string("", payload) &&
           SshMessage::pack_string("", payload) && SshMessage::pack_bool(false, payload) &&
           SshMessage::pack_uint32(0, payload);
}

bool SshTransport::isSupportedByServer(const char* name, const ExtPtrArraySb& serverList) {
    return serverList.containsString(name, true);
}

namespace {

// Walks our preferences in order; the first the server lists wins.
bool firstCommon(_lvStringTable& prefs, const ExtPtrArraySb& server, StringBuffer& chosen) {
    chosen.clear();
    for (unsigned i = 0; i < prefs.numStrings(); ++i) {
        StringBuffer name;
        if (!prefs.getStringUtf8(i, name) || name.getSize() == 0) continue;
        if (SshTransport::isSupportedByServer(name.getString(), server)) return chosen.setString(name);
    }
    return false;
}

}  // namespace

bool SshTransport::choose_crypt_algorithm(int& id, const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log) {
    id = 0;
    if (!firstCommon(m_cipherPrefs, server, chosen)) {
        log.LogError("No matching crypt algorithms supported.");
        return false;
    }
    const SshCipherInfo* c = sshalg::findCipher(chosen.getString());
    if (c)
        id = c->id;
    else
        log.LogDataSb("unrecognizedCryptAlg", chosen);
    return true;
}

bool SshTransport::choose_mac_algorithm(int& id, const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log) {
    id = 0;
    if (!firstCommon(m_macPrefs, server, chosen)) {
        log.LogError("No matching mac algorithms supported.");
        return false;
    }
    const SshMacInfo* m = sshalg::findMac(chosen.getString());
    if (m)
        id = m->id;
    else
        log.LogDataSb("unrecognizedMacAlg", chosen);
    return true;
}

bool SshTransport::choose_compression(int& id, const ExtPtrArraySb& server, StringBuffer& chosen) {
    id = 0;
    chosen.clear();
    if (m_allowCompression) {
        if (isSupportedByServer("zlib", server)) {
            id = 1;
            m_delayedCompression = false;
            return chosen.setString("zlib");
        }
        if (isSupportedByServer("zlib@openssh.com", server)) {
            id = 2;
            m_delayedCompression = true;
            return chosen.setString("zlib@openssh.com");
        }
    }
    return isSupportedByServer("none", server) && chosen.setString("none");
}

bool SshTransport::choose_kex_algorithm(const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log) {
    if (!firstCommon(m_kexPrefs, server, chosen)) return false;
    const SshKexInfo* k = sshalg::findKex(chosen.getString());
    if (!k) {
        log.LogError("Unsupported KEX algorithm.");
        log.LogDataSb("kexAlg", chosen);
        return false;
    }
    m_keyAlg = k->keyAlg;
    m_kexHashAlg = k->kexHashAlg;
    m_alg.kex = k;
    return true;
}

bool SshTransport::choose_hostkey_algorithm(const ExtPtrArraySb& server, StringBuffer& chosen, LogBase& log) {
    LogContextExitor ctx(log, "choose_hostkey_algorithm");
    m_serverHostKeyAlgs.clear();
    for (int i = 0; i < server.getSize(); ++i) {
        if (i) m_serverHostKeyAlgs.appendChar(',');
        m_serverHostKeyAlgs.append(server.strAt(i) ? server.strAt(i) : "");
    }
    decideUserAuthRsaAlg(log);
    if (!firstCommon(m_hostKeyPrefs, server, chosen)) return false;
    const SshHostKeyInfo* h = sshalg::findHostKey(chosen.getString());
    if (!h) {
        log.LogError("Unsupported host key algorithm.");
        log.LogDataSb("hostKeyAlg", chosen);
        return false;
    }
    m_hostKeyAlg = h->id;
    return m_alg.hostKeyAlg.setString(h->name);
}

bool SshTransport::parseKexInit(const DataBuffer& payload, int& failed, LogBase& log) {
    LogContextExitor ctx(log, "serverKex");
    failed = 0;
    m_serverKexInit.clear();
    m_serverKexInit.append(payload);
    if (msgType(payload) != sshmsg::kKexInit) {
        log.LogError("Unexpected message received.  Expected KEXINIT.");
        log.LogData("msgType", msgTypeName(msgType(payload)));
        StringBuffer hex;
        payload.toHexString(hex);
        log.LogDataSb("payload", hex);
        return false;
    }
    static const char* const kSessionPrefixes[] = {"TRAN* Key Algorithms: ", "TRAN* Host Key Algorithms: ",
                                                   "TRAN* Out Encryption: ", "TRAN* In Encryption: ",
                                                   "TRAN* Out MAC: ",        "TRAN* In MAC: ",
                                                   "TRAN* Out Compress: ",   "TRAN* In Compress: "};
    static const char* const kContexts[] = {"KeyExchangeAlgs", "HostKeyAlgs", "EncCS",  "EncSC",  "MacCS",
                                            "MacSC",           "CompCS",      "CompSC", "LangCS", "LangSC"};
    enum { kKex, kHostKey, kEncCS, kEncSC, kMacCS, kMacSC, kCompCS, kCompSC, kLists = 10 };
    ExtPtrArraySb lists[kLists];
    struct Cleanup {
        ExtPtrArraySb* l;
        ~Cleanup() {
            for (int i = 0; i < kLists; ++i) l[i].removeAllSbs();
        }
    } cleanup{lists};
    uint32_t idx = 17;
    bool ok = payload.getSize() >= 17;
    for (int i = 0; ok && i < kLists; ++i) {
        StringBuffer raw;
        ok = parseNameList3(payload, idx, lists[i], raw);
        if (ok && i < 8) toSessionLog(kSessionPrefixes[i], raw.getString(), "\r\n");
    }
    bool follows = false;
    ok = ok && SshMessage::parseBool(payload, idx, follows);
    for (int i = 0; i < kLists; ++i) logList(kContexts[i], lists[i], log);
    if (!ok) {
        log.LogError("Error in KEXINIT message from server");
        return false;
    }
    m_newInCipher = m_newOutCipher = m_newInMac = m_newOutMac = m_newInCompression = m_newOutCompression = 0;
    StringBuffer name;
    auto logChoice = [&](bool chosen, int category, const char* success, const char* failure) {
        if (chosen) {
            log.LogDataSb(success, name);
        } else {
            log.LogError(failure);
            failed = category;
        }
        return chosen;
    };
    bool all = true;
    all &= logChoice(choose_crypt_algorithm(m_newInCipher, lists[kEncSC], name, log), 4, "ChosenIncomingEncryption",
                     "Unable to agree upon server-to-client encryption algorithm.");
    m_alg.cipherS2C = sshalg::cipherById(m_newInCipher);
    const bool unknownIn = name.getSize() && !m_alg.cipherS2C && !name.equalsIgnoreCase("none");
    all &= logChoice(choose_crypt_algorithm(m_newOutCipher, lists[kEncCS], name, log), 4, "ChosenOutgoingEncryptoin",
                     "Unable to agree upon client-to-server encryption algorithm.");
    m_alg.cipherC2S = sshalg::cipherById(m_newOutCipher);
    m_unknownOutCipher = name.getSize() && !m_alg.cipherC2S && !name.equalsIgnoreCase("none");
    m_unknownInCipher = unknownIn;
    all &= logChoice(choose_mac_algorithm(m_newInMac, lists[kMacSC], name, log), 5, "ChosenIncomingMac",
                     "Unable to agree upon server-to-client MAC algorithm.");
    all &= logChoice(choose_mac_algorithm(m_newOutMac, lists[kMacCS], name, log), 5, "ChosenOutgoingMac",
                     "Unable to agree upon client-to-server MAC algorithm.");
    const auto aead = [](const SshCipherInfo* c) {
        return c && (c->kind == SshCipherKind::kAesGcm || c->kind == SshCipherKind::kChaChaPoly);
    };
    m_alg.macS2C = aead(m_alg.cipherS2C) ? nullptr : sshalg::macById(m_newInMac);
    m_alg.macC2S = aead(m_alg.cipherC2S) ? nullptr : sshalg::macById(m_newOutMac);
    all &= logChoice(choose_compression(m_newInCompression, lists[kCompSC], name), 1, "ChosenIncomingCompression",
                     "Unable to agree upon server-to-client compression algorithm.");
    all &= logChoice(choose_compression(m_newOutCompression, lists[kCompCS], name), 1, "ChosenOutgoingCompression",
                     "Unable to agree upon client-to-server compression algorithm.");
    m_alg.compS2C = m_newInCompression;
    m_alg.compC2S = m_newOutCompression;
    all &= logChoice(choose_kex_algorithm(lists[kKex], name, log), 3, "ChosenKexAlgorithm",
                     "Unable to agree upon key exchange algorithm.");
    all &= logChoice(choose_hostkey_algorithm(lists[kHostKey], name, log), 2, "ChosenHostKeyAlgorithm",
                     "Unable to agree upon host key algorithm.");
    if (!all) return false;
    // Strict key exchange is settled by the first exchange only.
    if (!m_isRekey) m_alg.strictKex = isSupportedByServer(sshalg::kStrictKexServer, lists[kKex]);
    // A server that guessed sends its guess next; a wrong one is dropped.
    m_alg.dropGuessedPacket = false;
    if (follows) {
        const char* firstKex = lists[kKex].strAt(0);
        const char* firstHostKey = lists[kHostKey].strAt(0);
        m_alg.dropGuessedPacket = !firstKex || !firstHostKey || strcasecmp(firstKex, m_alg.kex->name) != 0 ||
                                  !m_alg.hostKeyAlg.equalsIgnoreCase(firstHostKey);
    }
    return true;
}
