// The three NTLM messages: building, and decoding from outside bytes.
#include <cstring>

#include "crypto/LumvekRand.h"
#include "httpengine/ClsNtlm.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

constexpr unsigned kUnicode = 0x00000001;              // A
constexpr unsigned kOem = 0x00000002;                  // B
constexpr unsigned kRequestTarget = 0x00000004;        // C
constexpr unsigned kDomainSupplied = 0x00001000;       // K
constexpr unsigned kWorkstationSupplied = 0x00002000;  // L
constexpr unsigned kTargetInfo = 0x00800000;           // T
constexpr unsigned kVersion = 0x02000000;              // U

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

// Signature, type and room for the fixed part; the version field follows
// when the flags written into the message ask for it.
void startMessage(DataBuffer& msg, unsigned type, unsigned fixedSize) {
    msg.append("NTLMSSP\0", 8);
    msg.appendCharN(0, fixedSize - 8);
    putU32(msg, 8, type);
}

void appendVersion(DataBuffer& msg, unsigned flags) {
    if (flags & kVersion) msg.appendCharN(0, 8);
}

// Appends bytes and points the security buffer at `at` to them; an empty
// value gets the offset at which it would have stood.
void appendField(DataBuffer& msg, unsigned at, const DataBuffer& data) {
    const unsigned offset = msg.getSize();
    msg.append(data);
    putU16(msg, at, data.getSize());
    putU16(msg, at + 2, data.getSize());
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

bool checkHeader(const DataBuffer& msg, unsigned type, const char* sigError, const char* typeError, LogBase& log) {
    if (memcmp(msg.getData2(), "NTLMSSP", 7) != 0) {
        log.LogError(sigError);
        return false;
    }
    if (getU32(msg.getData2() + 8) != type) {
        log.LogError(typeError);
        return false;
    }
    return true;
}

void utf16Text(const DataBuffer& bytes, XString& out) {
    out.clear();
    out.appendUtf16N_le(bytes.getData2(), bytes.getSize() / 2);
}

void ansiText(const DataBuffer& bytes, XString& out) {
    out.clear();
    out.appendAnsiN((const char*)bytes.getData2(), bytes.getSize());
}

void appendAvPair(DataBuffer& info, unsigned id, XString& value) {
    DataBuffer utf16;
    value.getUtf16_le(false, utf16);
    const unsigned at = info.getSize();
    info.appendCharN(0, 4);
    putU16(info, at, id);
    putU16(info, at + 2, utf16.getSize());
    info.append(utf16);
}

// Names from the AV pairs; a pair longer than what remains ends the list.
void readAvPairs(const DataBuffer& info, ClsNtlm::Type2& out) {
    const unsigned char* p = info.getData2();
    unsigned left = info.getSize();
    while (left >= 4) {
        const unsigned id = getU16(p);
        const unsigned len = getU16(p + 2);
        if (id == 0 || len > left - 4) break;
        XString* name = nullptr;
        switch (id) {
            case 1: name = &out.netBiosComputer; break;
            case 2: name = &out.netBiosDomain; break;
            case 3: name = &out.dnsComputer; break;
            case 4: name = &out.dnsDomain; break;
            default: break;
        }
        if (name) {
            name->clear();
            name->appendUtf16N_le(p + 4, len / 2);
        }
        p += 4 + len;
        left -= 4 + len;
    }
}

}  // namespace

// ---- text forms ----

bool ClsNtlm::decodeText(XString& msg, DataBuffer& bytes, LogBase& log) {
    bytes.clear();
    return decodeBinary(msg, bytes, false, log);
}

bool ClsNtlm::encodeMessage(const DataBuffer& msg, XString& out, LogBase& log) {
    return encodeBinary(msg, out, false, log);
}

void ClsNtlm::appendText(XString& text, DataBuffer& msg, unsigned flags, LogBase& log) {
    DataBuffer bytes;
    if (flags & kUnicode)
        text.getUtf16_le(false, bytes);
    else
        ClsBase::xstringToDb_cp(m_oemCodePage, false, text, bytes, log);
    msg.append(bytes);
}

// ---- building ----

bool ClsNtlm::genType1(XString& out, LogBase& log) {
    out.clear();
    m_flags = m_domain.isEmpty() ? (m_flags & ~kDomainSupplied) : (m_flags | kDomainSupplied);
    m_flags = m_workstation.isEmpty() ? (m_flags & ~kWorkstationSupplied) : (m_flags | kWorkstationSupplied);
    log.LogHex("t1_flags", m_flags);
    DataBuffer msg;
    startMessage(msg, 1, 32);
    putU32(msg, 12, m_flags);
    appendVersion(msg, m_flags);
    DataBuffer field;
    if (!m_domain.isEmpty()) {
        ClsBase::xstringToDb_cp(Psdk::getAnsiCodePage(), false, m_domain, field, log);
        appendField(msg, 16, field);
    }
    if (!m_workstation.isEmpty()) {
        ClsBase::xstringToDb_cp(Psdk::getAnsiCodePage(), false, m_workstation, field, log);
        appendField(msg, 24, field);
    }
    return encodeMessage(msg, out, log);
}

bool ClsNtlm::genType2(XString& type1, XString& out, LogBase& log) {
    out.clear();
    Type1 t1;
    if (!decodeType1(type1, t1, log)) {
        log.LogError("Invalid Type1 NTLM input message.");
        return false;
    }
    if ((t1.flags & kRequestTarget) && m_targetName.isEmpty()) {
        log.LogError("Negotiate message requires that a target name be supplied.");
        return false;
    }
    const bool haveNames = !m_dnsComputerName.isEmpty() || !m_dnsDomainName.isEmpty() ||
                           !m_netBiosComputerName.isEmpty() || !m_netBiosDomainName.isEmpty();
    if (haveNames && (m_netBiosComputerName.isEmpty() || m_netBiosDomainName.isEmpty())) {
        log.LogError("NetBiosComputerName and NetBiosDomainName must be specified.");
        return false;
    }
    DataBuffer challenge;
    if (m_serverChallenge.getSize() == 8)
        challenge.append(m_serverChallenge);
    else if (!LumvekRand::randomBytes2(8, challenge, log))
        return false;

    DataBuffer msg;
    startMessage(msg, 2, 48);
    const unsigned written = m_flags;
    putU32(msg, 20, written);
    memcpy(msg.getData2() + 24, challenge.getData2(), 8);
    appendVersion(msg, written);
    if (!m_targetName.isEmpty()) {
        DataBuffer name;
        if (written & kUnicode) {
            m_targetName.getUtf16_le(false, name);
        } else {
            ClsBase::xstringToDb_cp(Psdk::getAnsiCodePage(), false, m_targetName, name, log);
            // Tells later messages that the name went out in the code page;
            // this message keeps the flags already written.
            m_flags |= kOem;
        }
        appendField(msg, 12, name);
    }
    if (haveNames) {
        DataBuffer info;
        appendAvPair(info, 2, m_netBiosDomainName);
        appendAvPair(info, 1, m_netBiosComputerName);
        if (!m_dnsDomainName.isEmpty()) appendAvPair(info, 4, m_dnsDomainName);
        if (!m_dnsComputerName.isEmpty()) appendAvPair(info, 3, m_dnsComputerName);
        info.appendCharN(0, 4);
        appendField(msg, 40, info);
    }
    return encodeMessage(msg, out, log);
}

bool ClsNtlm::genType3(XString& type2, XString& out, LogBase& log) {
    LogContextExitor ctx(log, "genType3");
    out.clear();
    XString password;
    password.setSecureX(true);
    if (!m_password.getSecStringX(m_passwordKey, password, log)) return false;
    Type2 t2;
    if (!decodeType2(type2, t2, log)) {
        log.LogError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.LogDataX("TargetName", t2.targetName);
    log.LogDataX("nbComputer", t2.netBiosComputer);
    log.LogDataX("nbDomain", t2.netBiosDomain);
    log.LogDataX("dnsComputer", t2.dnsComputer);
    log.LogDataX("dnsDomain", t2.dnsDomain);
    log.LogHex("t2_flags", t2.flags);
    const unsigned flags = t2.flags & m_flags;
    log.LogHex("t3_flags", flags);

    DataBuffer msg;
    startMessage(msg, 3, 64);
    putU32(msg, 60, flags);
    if (flags & kVersion) {
        log.LogInfo("Adding version structure to TYPE3 message.");
        appendVersion(msg, flags);
    }
    DataBuffer field;
    appendText(m_domain, field, flags, log);
    appendField(msg, 28, field);
    field.clear();
    appendText(m_userName, field, flags, log);
    appendField(msg, 36, field);
    field.clear();
    appendText(m_workstation, field, flags, log);
    appendField(msg, 44, field);
    log.LogDataX("ntlmDomain", m_domain);
    log.LogDataX("ntlmUsername", m_userName);
    log.LogDataX("workstation", m_workstation);

    DataBuffer client;
    if (m_clientChallenge.getSize() == 8) {
        log.LogInfo("Using pre-set client challenge.");
        client.append(m_clientChallenge);
    } else {
        log.LogInfo("Generating random client challenge.");
        if (!LumvekRand::randomBytes2(8, client, log)) return false;
    }
    log.LogDataHexDb("ClientChallenge", client);
    log.LogDataLong("NtlmVersion", m_ntlmVersion);
    DataBuffer lm, nt;
    if (m_ntlmVersion == 1) {
        LogContextExitor v1(log, "ntlmVersion1");
        if (!computeV1(t2, password, client, lm, nt, log)) return false;
    } else {
        LogContextExitor v2(log, "ntlmVersion2");
        computeV2(t2, password, client, lm, nt, log);
    }
    password.secureClear();
    log.LogDataHexDb("LmResponse", lm);
    log.LogDataHexDb("NtResponse", nt);
    appendField(msg, 12, lm);
    appendField(msg, 20, nt);
    return encodeMessage(msg, out, log);
}

// ---- decoding ----

bool ClsNtlm::decodeType1(const DataBuffer& msg, Type1& out, LogBase& log) {
    if (msg.getSize() < 32) {
        log.LogError("TYPE1 message is not long enough.");
        return false;
    }
    if (!checkHeader(msg, 1, "Expected TYPE1 message to begin with NTLMSSP.", "TYPE1 message type not equal to 1", log))
        return false;
    out.flags = getU32(msg.getData2() + 12);
    DataBuffer field;
    if (!readField(msg, 16, field)) {
        log.LogError("Failed to get domain name from TYPE1 message.");
        return false;
    }
    ansiText(field, out.domain);
    if (!readField(msg, 24, field)) {
        log.LogError("Failed to get workstation name from TYPE1 message.");
        return false;
    }
    ansiText(field, out.workstation);
    return true;
}

bool ClsNtlm::decodeType2(const DataBuffer& raw, Type2& out, LogBase& log) {
    // A short message reads its missing fixed fields as zeros.
    DataBuffer msg;
    msg.append(raw);
    msg.appendCharN(0, 48);
    if (!checkHeader(msg, 2, "Expected TYPE2 message to begin with NTLMSSP.", "TYPE2 message type not equal to 2", log))
        return false;
    out.flags = getU32(msg.getData2() + 20);
    // The target name only informs; some servers send it with a junk offset.
    DataBuffer name;
    if (!readField(msg, 12, name)) log.LogInfo("The TYPE2 target name points outside the message: ignored.");
    if (out.flags & kUnicode)
        utf16Text(name, out.targetName);
    else
        ansiText(name, out.targetName);
    out.serverChallenge.clear();
    out.serverChallenge.append(msg.getData2() + 24, 8);
    if (!readField(msg, 40, out.targetInfo) && (out.flags & kTargetInfo)) {
        log.LogError("Failed to get target info data from TYPE2 message.");
        return false;
    }
    readAvPairs(out.targetInfo, out);
    return true;
}

bool ClsNtlm::decodeType3(const DataBuffer& msg, Type3& out, LogBase& log) {
    if (msg.getSize() < 64) {
        log.LogError("TYPE3 message is not long enough.");
        return false;
    }
    if (!checkHeader(msg, 3, "Expected TYPE3 message to begin with NTLMSSP.", "TYPE3 message type not equal to 3", log))
        return false;
    out.flags = getU32(msg.getData2() + 60);
    DataBuffer domain, user, workstation, sessionKey;
    struct Part {
        unsigned at;
        DataBuffer* into;
        const char* error;
    };
    const Part parts[] = {
        {12, &out.lmResponse, "Failed to get LM Challenge Reponse from TYPE3 message."},
        {20, &out.ntResponse, "Failed to get NT Challenge Reponse from TYPE3 message."},
        {28, &domain, "Failed to get Domain Name from TYPE3 message."},
        {36, &user, "Failed to get Username from TYPE3 message."},
        {44, &workstation, "Failed to get Workstation name from TYPE3 message."},
        {52, &sessionKey, "Failed to get encrypted random session key from TYPE3 message."},
    };
    for (const Part& part : parts) {
        if (!readField(msg, part.at, *part.into)) {
            log.LogError(part.error);
            return false;
        }
    }
    const struct {
        DataBuffer* bytes;
        XString* text;
    } names[] = {{&domain, &out.domain}, {&user, &out.user}, {&workstation, &out.workstation}};
    for (const auto& n : names) {
        if (out.flags & kUnicode) {
            utf16Text(*n.bytes, *n.text);
        } else {
            n.text->clear();
            ClsBase::dbToXString_cp(m_oemCodePage, *n.bytes, *n.text, log);
        }
    }
    return true;
}

bool ClsNtlm::decodeType1(XString& msg, Type1& out, LogBase& log) {
    DataBuffer bytes;
    return decodeText(msg, bytes, log) && decodeType1(bytes, out, log);
}

bool ClsNtlm::decodeType2(XString& msg, Type2& out, LogBase& log) {
    DataBuffer bytes;
    return decodeText(msg, bytes, log) && decodeType2(bytes, out, log);
}

bool ClsNtlm::decodeType3(XString& msg, Type3& out, LogBase& log) {
    DataBuffer bytes;
    return decodeText(msg, bytes, log) && decodeType3(bytes, out, log);
}
