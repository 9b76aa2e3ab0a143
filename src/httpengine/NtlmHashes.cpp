// The NTLM one-way functions and the LM, NTLMv1, NTLM2-session and NTLMv2
// responses. Every intermediate key is wiped before it goes out of scope.
#include <cstring>

#include "crypto/DesCore.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "httpengine/ClsNtlm.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"

namespace {

constexpr unsigned kNtOnly = 0x00000400;           // I
constexpr unsigned kExtendedSession = 0x00080000;  // Q

void desWith7ByteKey(const unsigned char key7[7], const unsigned char in[8], unsigned char out[8]) {
    unsigned char key[8];
    key[0] = key7[0] & 0xFE;
    key[1] = (unsigned char)(((key7[0] << 7) | (key7[1] >> 1)) & 0xFE);
    key[2] = (unsigned char)(((key7[1] << 6) | (key7[2] >> 2)) & 0xFE);
    key[3] = (unsigned char)(((key7[2] << 5) | (key7[3] >> 3)) & 0xFE);
    key[4] = (unsigned char)(((key7[3] << 4) | (key7[4] >> 4)) & 0xFE);
    key[5] = (unsigned char)(((key7[4] << 3) | (key7[5] >> 5)) & 0xFE);
    key[6] = (unsigned char)(((key7[5] << 2) | (key7[6] >> 6)) & 0xFE);
    key[7] = (unsigned char)((key7[6] << 1) & 0xFE);
    DesKeySchedule ks;
    DesCore::setKey(key, ks);
    DesCore::encryptBlock(ks, in, out);
    lvhash::secureZero(key, sizeof key);
    lvhash::secureZero(static_cast<void*>(&ks), sizeof ks);
}

uint64_t fileTimeNow() {
    LumvekFileTime now;
    now.getCurrentGmt();
    return (uint64_t)(now.toUnixTime64() * LumvekFileTime::kHundredNsPerSecond + LumvekFileTime::kFileTimeEpochOffset);
}

void hmacMd5(const DataBuffer& key, const DataBuffer& data, DataBuffer& out, LogBase& log) {
    unsigned char mac[16];
    Hmac::md5_hmac(key.getData2(), (int)key.getSize(), data.getData2(), (int)data.getSize(), mac, log);
    out.append(mac, 16);
    lvhash::secureZero(mac, sizeof mac);
}

}  // namespace

void ClsNtlm::NTOWFv1(XString& password, DataBuffer& out) {
    DataBuffer utf16;
    utf16.setSecure(true);
    password.getUtf16_le(false, utf16);
    out.clear();
    unsigned char* dst = out.getAppendPtr(16);
    if (!dst) return;
    _lvMd4::md4_bytes(utf16.getData2(), utf16.getSize(), dst);
    out.addToSize(16);
    utf16.secureClear();
}

bool ClsNtlm::LMOWFv1(XString& password, DataBuffer& out, LogBase& log) {
    XString upper;
    upper.setSecureX(true);
    upper.copyFromX(password);
    upper.toUpperCase();
    DataBuffer oem;
    oem.setSecure(true);
    ClsBase::xstringToDb_cp(m_oemCodePage, false, upper, oem, log);
    unsigned char key[14] = {0};
    if (oem.getSize()) memcpy(key, oem.getData2(), oem.getSize() < 14 ? oem.getSize() : 14);
    static const unsigned char magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    unsigned char hash[16];
    desWith7ByteKey(key, magic, hash);
    desWith7ByteKey(key + 7, magic, hash + 8);
    out.clear();
    out.append(hash, 16);
    lvhash::secureZero(key, sizeof key);
    lvhash::secureZero(hash, sizeof hash);
    oem.secureClear();
    upper.secureClear();
    return true;
}

void ClsNtlm::NTOWFv2(XString& password, XString& user, XString& domain, DataBuffer& out, LogBase& log) {
    DataBuffer v1;
    v1.setSecure(true);
    NTOWFv1(password, v1);
    XString text;
    text.copyFromX(user);
    text.toUpperCase();
    text.appendX(domain);
    DataBuffer utf16;
    text.getUtf16_le(false, utf16);
    out.clear();
    hmacMd5(v1, utf16, out, log);
    v1.secureClear();
}

bool ClsNtlm::DESL(const DataBuffer& key16, const unsigned char data8[8], DataBuffer& out24) {
    out24.clear();
    if (key16.getSize() != 16) return false;
    unsigned char key[21] = {0};
    memcpy(key, key16.getData2(), 16);
    unsigned char result[24];
    for (int i = 0; i < 3; ++i) desWith7ByteKey(key + 7 * i, data8, result + 8 * i);
    out24.append(result, 24);
    lvhash::secureZero(key, sizeof key);
    return true;
}

// The choice follows the flags of the TYPE2 as received, not the flags
// the TYPE3 ends up carrying.
bool ClsNtlm::computeV1(const Type2& t2, XString& password, const DataBuffer& client, DataBuffer& lm, DataBuffer& nt,
                        LogBase& log) {
    LogContextExitor ctx(log, "computeNtlmV1Response");
    const unsigned char* server = t2.serverChallenge.getData2();
    DataBuffer ntHash;
    ntHash.setSecure(true);
    NTOWFv1(password, ntHash);
    bool ok;
    if (t2.flags & kExtendedSession) {
        unsigned char both[16], digest[16];
        memcpy(both, server, 8);
        memcpy(both + 8, client.getData2(), 8);
        _lvMd5 md5;
        md5.digestBytes(both, 16, digest);
        ok = DESL(ntHash, digest, nt);
        lm.append(client);
        lm.appendCharN(0, 16);
    } else {
        ok = DESL(ntHash, server, nt);
        if (t2.flags & kNtOnly) {
            lm.append(nt);
        } else {
            DataBuffer lmHash;
            lmHash.setSecure(true);
            ok = ok && LMOWFv1(password, lmHash, log) && DESL(lmHash, server, lm);
            lmHash.secureClear();
        }
    }
    ntHash.secureClear();
    return ok;
}

void ClsNtlm::computeV2(const Type2& t2, XString& password, const DataBuffer& client, DataBuffer& lm, DataBuffer& nt,
                        LogBase& log) {
    LogContextExitor ctx(log, "computeNtlmV2Response");
    DataBuffer key;
    key.setSecure(true);
    NTOWFv2(password, m_userName, m_domain, key, log);
    const uint64_t stamp = m_hasFixedTimestamp ? m_fixedTimestamp : fileTimeNow();
    DataBuffer blob;
    blob.appendChar(1);
    blob.appendChar(1);
    blob.appendCharN(0, 6);
    for (int i = 0; i < 8; ++i) blob.appendChar((unsigned char)(stamp >> (8 * i)));
    blob.append(client);
    blob.appendCharN(0, 4);
    blob.append(t2.targetInfo);
    blob.appendCharN(0, 4);
    DataBuffer input;
    input.append(t2.serverChallenge);
    input.append(blob);
    hmacMd5(key, input, nt, log);
    nt.append(blob);
    input.clear();
    input.append(t2.serverChallenge);
    input.append(client);
    hmacMd5(key, input, lm, log);
    lm.append(client);
    key.secureClear();
}
