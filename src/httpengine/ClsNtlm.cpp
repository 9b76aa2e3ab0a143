#include "httpengine/ClsNtlm.h"

#include <new>

#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

struct FlagLetter {
    char letter;
    unsigned bit;
};

// Bits without a letter are never shown and cannot be set by letter.
constexpr FlagLetter kLetters[] = {
    {'A', 0x00000001}, {'B', 0x00000002}, {'C', 0x00000004}, {'D', 0x00000010}, {'E', 0x00000020}, {'F', 0x00000040},
    {'G', 0x00000080}, {'H', 0x00000200}, {'I', 0x00000400}, {'J', 0x00000800}, {'K', 0x00001000}, {'L', 0x00002000},
    {'M', 0x00008000}, {'N', 0x00010000}, {'O', 0x00020000}, {'P', 0x00040000}, {'Q', 0x00080000}, {'R', 0x00100000},
    {'S', 0x00400000}, {'T', 0x00800000}, {'U', 0x02000000}, {'V', 0x20000000}, {'W', 0x40000000}, {'X', 0x80000000},
};

unsigned bitOf(char letter) {
    for (const FlagLetter& f : kLetters)
        if (f.letter == letter) return f.bit;
    return 0;
}

}  // namespace

ClsNtlm::ClsNtlm()
    : m_ntlmVersion(1), m_flags(kDefaultFlags), m_oemCodePage(Psdk::getOemCodePage()), m_hasFixedTimestamp(false),
      m_fixedTimestamp(0) {
    m_passwordKey.setSecure(true);
}

ClsNtlm::~ClsNtlm() {
    m_password.secureClear();
    m_passwordKey.secureClear();
}

ClsNtlm* ClsNtlm::createNewCls() { return new (std::nothrow) ClsNtlm(); }

void ClsNtlm::dotNetDispose() { CritSecExitor cs(this); }

// ---- flag letters ----

void ClsNtlm::getFlags(unsigned flags, XString& out) {
    out.clear();
    StringBuffer letters;
    for (const FlagLetter& f : kLetters)
        if (flags & f.bit) letters.appendChar(f.letter);
    out.appendUtf8(letters.getString());
}

void ClsNtlm::setFlag(char letter, bool on, unsigned& flags) {
    const unsigned bit = bitOf(letter);
    flags = on ? (flags | bit) : (flags & ~bit);
}

unsigned ClsNtlm::letteredBits(unsigned flags) {
    unsigned mask = 0;
    for (const FlagLetter& f : kLetters) mask |= f.bit;
    return flags & mask;
}

// ---- public methods ----

bool ClsNtlm::GenType1(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType1");
    const bool ok = genType1(out, m_log);
    if (ok) m_log.LogDataX("msg", out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::GenType2(XString& type1, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType2");
    const bool ok = genType2(type1, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::GenType3(XString& type2, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenType3");
    const bool ok = genType3(type2, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType1(XString& msg, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType1");
    const bool ok = parseType1(msg, xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType2(XString& msg, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType2");
    const bool ok = parseType2(msg, xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::ParseType3(XString& msg, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseType3");
    const bool ok = parseType3(msg, xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::CompareType3(XString& msg1, XString& msg2) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompareType3");
    const bool ok = compareType3(msg1, msg2, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::LoadType3(XString& msg) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadType3");
    const bool ok = loadType3(msg, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsNtlm::SetFlag(XString& letter, bool on) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFlag");
    const char* ansi = letter.getAnsi();
    if (!ansi) return false;
    if (*ansi) setFlag(*ansi, on, m_flags);
    return true;
}

// ---- properties ----

void ClsNtlm::get_Domain(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_domain);
}
void ClsNtlm::put_Domain(XString& v) {
    CritSecExitor cs(this);
    m_domain.copyFromX(v);
}
void ClsNtlm::get_Workstation(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_workstation);
}
void ClsNtlm::put_Workstation(XString& v) {
    CritSecExitor cs(this);
    m_workstation.copyFromX(v);
}
void ClsNtlm::get_UserName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_userName);
}
void ClsNtlm::put_UserName(XString& v) {
    CritSecExitor cs(this);
    m_userName.copyFromX(v);
}
void ClsNtlm::get_TargetName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_targetName);
}
void ClsNtlm::put_TargetName(XString& v) {
    CritSecExitor cs(this);
    m_targetName.copyFromX(v);
}
void ClsNtlm::get_NetBiosComputerName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_netBiosComputerName);
}
void ClsNtlm::put_NetBiosComputerName(XString& v) {
    CritSecExitor cs(this);
    m_netBiosComputerName.copyFromX(v);
}
void ClsNtlm::get_NetBiosDomainName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_netBiosDomainName);
}
void ClsNtlm::put_NetBiosDomainName(XString& v) {
    CritSecExitor cs(this);
    m_netBiosDomainName.copyFromX(v);
}
void ClsNtlm::get_DnsComputerName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_dnsComputerName);
}
void ClsNtlm::put_DnsComputerName(XString& v) {
    CritSecExitor cs(this);
    m_dnsComputerName.copyFromX(v);
}
void ClsNtlm::get_DnsDomainName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_dnsDomainName);
}
void ClsNtlm::put_DnsDomainName(XString& v) {
    CritSecExitor cs(this);
    m_dnsDomainName.copyFromX(v);
}

void ClsNtlm::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    m_password.getSecStringX(m_passwordKey, out, m_log);
}

void ClsNtlm::put_Password(XString& v) {
    CritSecExitor cs(this);
    v.setSecureX(true);
    m_password.setSecString(m_passwordKey, v.getUtf8(), m_log);
}

void ClsNtlm::getChallenge(const DataBuffer& stored, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (stored.getSize()) encodeBinary(stored, out, false, m_log);
}

void ClsNtlm::putChallenge(XString& text, DataBuffer& stored) {
    CritSecExitor cs(this);
    stored.clear();
    if (text.isEmpty()) return;
    DataBuffer bytes;
    decodeBinary(text, bytes, false, m_log);
    if (bytes.getSize() > 8) bytes.shorten(bytes.getSize() - 8);
    stored.append(bytes);
    stored.appendCharN(0, 8 - stored.getSize());
}

void ClsNtlm::get_ClientChallenge(XString& out) { getChallenge(m_clientChallenge, out); }
void ClsNtlm::put_ClientChallenge(XString& v) { putChallenge(v, m_clientChallenge); }
void ClsNtlm::get_ServerChallenge(XString& out) { getChallenge(m_serverChallenge, out); }
void ClsNtlm::put_ServerChallenge(XString& v) { putChallenge(v, m_serverChallenge); }

void ClsNtlm::get_Flags(XString& out) { getFlags(m_flags, out); }

void ClsNtlm::put_Flags(XString& letters) {
    unsigned flags = 0;
    for (const char* p = letters.getUtf8(); *p; ++p) setFlag(*p, true, flags);
    m_flags = flags;
}

void ClsNtlm::get_EncodingMode(XString& out) {
    CritSecExitor cs(this);
    _clsEncode::get_EncodingMode(out);
}
void ClsNtlm::put_EncodingMode(XString& name) {
    CritSecExitor cs(this);
    _clsEncode::put_EncodingMode(name);
}
