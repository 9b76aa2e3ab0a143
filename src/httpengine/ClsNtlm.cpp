#include "httpengine/ClsNtlm.h"

#include <cstring>
#include <ctime>
#include <new>

#include "crypto/DesCore.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "platform/LogBase.h"
#include "platform/Psdk.h"
#include "text/ContentCoding.h"

namespace {

constexpr unsigned kUnicode = 0x00000001;            // A
constexpr unsigned kNtOnly = 0x00000400;             // I
constexpr unsigned kDomainSupplied = 0x00001000;     // K
constexpr unsigned kWorkstationSupplied = 0x00002000;  // L
constexpr unsigned kExtendedSession = 0x00080000;    // Q
constexpr unsigned kVersion = 0x02000000;            // U

void putU16(DataBuffer& b, unsigned at, unsigned v) {
    unsigned char* p = b.getData2() + at;
    p[0] = (unsigned char)(v & 0xFF);
    p[1] = (unsigned char)((v >> 8) & 0xFF);
}

void putU32(DataBuffer& b, unsigned at, unsigned v) {
    putU16(b, at, v & 0xFFFF);
    putU16(b, at + 2, v >> 16);
}

unsigned getU16(const unsigned char* p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }
unsigned getU32(const unsigned char* p) { return getU16(p) | (getU16(p + 2) << 16); }

// Appends bytes and points the security buffer at `at` to them.
void appendField(DataBuffer& msg, unsigned at, const unsigned char* data, unsigned n) {
    const unsigned offset = msg.getSize();
    if (n) msg.append(data, n);
    putU16(msg, at, n);
    putU16(msg, at + 2, n);
    putU32(msg, at + 4, offset);
}

// The bytes of the security buffer at `at`; false when it points outside.
bool readField(const DataBuffer& msg, unsigned at, DataBuffer& out) {
    out.clear();
    if ((uint64_t)at + 8 > msg.getSize()) return false;
    const unsigned char* p = msg.getData2() + at;
    const uint64_t len = getU16(p);
    const uint64_t offset = getU32(p + 4);
    if (len == 0) return true;
    if (offset + len > msg.getSize()) return false;
    return out.append(msg.getData2() + offset, (unsigned)len);
}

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
    memset(key, 0, sizeof key);
    memset(static_cast<void*>(&ks), 0, sizeof ks);
}

// 100-nanosecond units since 1601-01-01.
uint64_t fileTimeNow() { return ((uint64_t)time(nullptr) + 11644473600ull) * 10000000ull; }

}  // namespace

ClsNtlm::ClsNtlm()
    : m_ntlmVersion(1), m_flags(kDefaultFlags), m_hasFixedTimestamp(false), m_fixedTimestamp(0) {
    m_password.setSecureX(true);
}

ClsNtlm::~ClsNtlm() { m_password.secureClear(); }

ClsNtlm* ClsNtlm::createNewCls() { return new (std::nothrow) ClsNtlm(); }

void ClsNtlm::appendText(XString& text, DataBuffer& msg, unsigned flags, LogBase& log) {
    DataBuffer bytes;
    if (flags & kUnicode)
        text.getUtf16_le(false, bytes);
    else
        ClsBase::xstringToDb_cp(Psdk::getOemCodePage(), false, text, bytes, log);
    msg.append(bytes);
}

bool ClsNtlm::genType1(XString& out, LogBase& log) {
    out.clear();
    m_flags = m_domain.isEmpty() ? (m_flags & ~kDomainSupplied) : (m_flags | kDomainSupplied);
    m_flags = m_workstation.isEmpty() ? (m_flags & ~kWorkstationSupplied) : (m_flags | kWorkstationSupplied);
    log.LogHex("t1_flags", m_flags);
    DataBuffer msg;
    msg.append("NTLMSSP\0", 8);
    msg.appendCharN(0, 24);
    putU32(msg, 8, 1);
    putU32(msg, 12, m_flags);
    if (m_flags & kVersion) msg.appendCharN(0, 8);
    DataBuffer domain, workstation;
    if (!m_domain.isEmpty()) ClsBase::xstringToDb_cp(Psdk::getAnsiCodePage(), false, m_domain, domain, log);
    if (!m_workstation.isEmpty())
        ClsBase::xstringToDb_cp(Psdk::getAnsiCodePage(), false, m_workstation, workstation, log);
    if (domain.getSize()) appendField(msg, 16, domain.getData2(), domain.getSize());
    if (workstation.getSize()) appendField(msg, 24, workstation.getData2(), workstation.getSize());
    StringBuffer b64;
    if (!ContentCoding::encodeBase64_noCrLf(msg.getData2(), msg.getSize(), b64)) return false;
    return out.appendUtf8(b64.getString());
}

bool ClsNtlm::decodeType2(const DataBuffer& raw, Type2& out, LogBase& log) {
    // A short message reads its missing fixed fields as zeros.
    DataBuffer msg;
    msg.append(raw);
    msg.appendCharN(0, 48);
    if (memcmp(msg.getData2(), "NTLMSSP", 7) != 0) {
        log.LogError("Expected TYPE2 message to begin with NTLMSSP.");
        return false;
    }
    if (getU32(msg.getData2() + 8) != 2) {
        log.LogError("TYPE2 message type not equal to 2");
        return false;
    }
    out.flags = getU32(msg.getData2() + 20);
    DataBuffer name;
    if (!readField(msg, 12, name)) {
        log.LogError("Failed to get target name from TYPE2 message.");
        return false;
    }
    out.targetName.clear();
    if (out.flags & kUnicode)
        out.targetName.appendUtf16N_le(name.getData2(), name.getSize() / 2);
    else
        out.targetName.appendAnsiN((const char*)name.getData2(), name.getSize());
    out.serverChallenge.clear();
    out.serverChallenge.append(msg.getData2() + 24, 8);
    if (!readField(msg, 40, out.targetInfo)) {
        log.LogError("Failed to get target info data from TYPE2 message.");
        return false;
    }
    return true;
}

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
    ClsBase::xstringToDb_cp(Psdk::getOemCodePage(), false, upper, oem, log);
    unsigned char key[14] = {0};
    if (oem.getSize()) memcpy(key, oem.getData2(), oem.getSize() < 14 ? oem.getSize() : 14);
    static const unsigned char magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    unsigned char hash[16];
    desWith7ByteKey(key, magic, hash);
    desWith7ByteKey(key + 7, magic, hash + 8);
    out.clear();
    out.append(hash, 16);
    memset(key, 0, sizeof key);
    memset(hash, 0, sizeof hash);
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
    unsigned char mac[16];
    Hmac::md5_hmac(v1.getData2(), 16, utf16.getData2(), (int)utf16.getSize(), mac, log);
    out.clear();
    out.append(mac, 16);
    memset(mac, 0, sizeof mac);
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
    memset(key, 0, sizeof key);
    return true;
}

bool ClsNtlm::genType3(XString& type2, XString& out, LogBase& log) {
    LogContextExitor ctx(log, "genType3");
    out.clear();
    DataBuffer raw;
    const StringBuffer& text = type2.getUtf8Sb();
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), raw)) {
        log.LogError("Failed to decode TYPE2 input message.");
        return false;
    }
    Type2 t2;
    if (!decodeType2(raw, t2, log)) {
        log.LogError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.LogDataX("TargetName", t2.targetName);
    log.LogHex("t2_flags", t2.flags);
    const unsigned flags = t2.flags & m_flags;
    log.LogHex("t3_flags", flags);

    DataBuffer msg;
    msg.append("NTLMSSP\0", 8);
    msg.appendCharN(0, 56);
    putU32(msg, 8, 3);
    putU32(msg, 60, flags);
    if (flags & kVersion) {
        log.LogInfo("Adding version structure to TYPE3 message.");
        msg.appendCharN(0, 8);
    }
    DataBuffer field;
    appendText(m_domain, field, flags, log);
    appendField(msg, 28, field.getData2(), field.getSize());
    field.clear();
    appendText(m_userName, field, flags, log);
    appendField(msg, 36, field.getData2(), field.getSize());
    field.clear();
    appendText(m_workstation, field, flags, log);
    appendField(msg, 44, field.getData2(), field.getSize());
    log.LogDataX("ntlmDomain", m_domain);
    log.LogDataX("ntlmUsername", m_userName);
    log.LogDataX("workstation", m_workstation);
    putU32(msg, 52, msg.getSize());  // empty session key at the end

    DataBuffer client;
    if (m_clientChallenge.getSize() == 8) {
        log.LogInfo("Using pre-set client challenge.");
        client.append(m_clientChallenge);
    } else {
        log.LogInfo("Generating random client challenge.");
        if (!LumvekRand::randomBytes(8, client)) return false;
    }
    log.LogDataLong("NtlmVersion", m_ntlmVersion);
    const unsigned char* server = t2.serverChallenge.getData2();
    DataBuffer lm, nt;
    if (m_ntlmVersion == 1) {
        LogContextExitor v1(log, "ntlmVersion1");
        DataBuffer ntHash;
        ntHash.setSecure(true);
        NTOWFv1(m_password, ntHash);
        if (t2.flags & kExtendedSession) {
            unsigned char both[16], digest[16];
            memcpy(both, server, 8);
            memcpy(both + 8, client.getData2(), 8);
            _lvMd5 md5;
            md5.digestBytes(both, 16, digest);
            DESL(ntHash, digest, nt);
            lm.append(client);
            lm.appendCharN(0, 16);
        } else {
            DESL(ntHash, server, nt);
            if (t2.flags & kNtOnly) {
                lm.append(nt);
            } else {
                DataBuffer lmHash;
                lmHash.setSecure(true);
                LMOWFv1(m_password, lmHash, log);
                DESL(lmHash, server, lm);
                lmHash.secureClear();
            }
        }
        ntHash.secureClear();
    } else {
        LogContextExitor v2(log, "ntlmVersion2");
        DataBuffer key;
        key.setSecure(true);
        NTOWFv2(m_password, m_userName, m_domain, key, log);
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
        input.append(server, 8);
        input.append(blob);
        unsigned char proof[16];
        Hmac::md5_hmac(key.getData2(), 16, input.getData2(), (int)input.getSize(), proof, log);
        nt.append(proof, 16);
        nt.append(blob);
        input.clear();
        input.append(server, 8);
        input.append(client);
        Hmac::md5_hmac(key.getData2(), 16, input.getData2(), (int)input.getSize(), proof, log);
        lm.append(proof, 16);
        lm.append(client);
        key.secureClear();
    }
    log.LogDataHexDb("LmResponse", lm);
    log.LogDataHexDb("NtResponse", nt);
    appendField(msg, 12, lm.getData2(), lm.getSize());
    appendField(msg, 20, nt.getData2(), nt.getSize());
    putU32(msg, 52, msg.getSize());
    StringBuffer b64;
    if (!ContentCoding::encodeBase64_noCrLf(msg.getData2(), msg.getSize(), b64)) return false;
    return out.appendUtf8(b64.getString());
}
