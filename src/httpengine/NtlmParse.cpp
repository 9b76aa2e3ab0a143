// Received NTLM messages read back: their XML dumps, the comparison of two
// TYPE3 responses, and taking a TYPE3's settings over.
#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "httpengine/ClsNtlm.h"
#include "core/LogBase.h"

namespace {

// Builds a flat XML document in m_sb: the constructor writes the declaration and opens the root,
// text, hex and flags each add tab-indented elements, and finish closes the root. Nothing reaches
// the caller before finish, which must be the last call and run once. The root name is kept as a
// bare pointer for the closing tag, so it must outlive the object, as a string literal does.
class XmlDump {
public:
    explicit XmlDump(const char* root) : m_root(root) {
        m_sb.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<");
        m_sb.append(root);
        m_sb.append(">\r\n");
    }
    // Only the value is entity-encoded. The tag is written as it stands and so has to be a valid
    // XML name.
    void text(const char* tag, const char* utf8) {
        open(tag);
        m_sb.appendAndXmlEntityEncode(utf8, (unsigned)strlen(utf8));
        close(tag);
    }
    void text(const char* tag, XString& value) { text(tag, value.getUtf8()); }
    void hex(const char* tag, const DataBuffer& bytes) {
        open(tag);
        bytes.toHexString(m_sb);
        close(tag);
    }
    // Writes the same value twice, first as hex digits and then as the letters that getFlags makes
    // of it.
    void flags(unsigned value) {
        open("flags");
        m_sb.appendHex(value, true, 8);
        close("flags");
        XString letters;
        ClsNtlm::getFlags(value, letters);
        text("flagChars", letters);
    }
    // Appends to out without clearing it, which is why the parse methods empty their output first.
    void finish(XString& out) {
        m_sb.append("</");
        m_sb.append(m_root);
        m_sb.append(">\r\n");
        out.appendUtf8(m_sb.getString());
    }

private:
    void open(const char* tag) {
        m_sb.append("\t<");
        m_sb.append(tag);
        m_sb.append(">");
    }
    void close(const char* tag) {
        m_sb.append("</");
        m_sb.append(tag);
        m_sb.append(">\r\n");
    }
    const char* m_root;
    StringBuffer m_sb;
};

}  // namespace

// The output is emptied before decoding, so a message that fails to decode leaves it empty and not
// with an earlier dump. For the same reason msg and xml must be different objects, here and in the
// two methods below.
bool ClsNtlm::parseType1(XString& msg, XString& xml, LogBase& log) {
    xml.clear();
    Type1 t1;
    if (!decodeType1(msg, t1, log)) return false;
    XmlDump dump("ntmlType1");
    dump.flags(t1.flags);
    dump.text("domain", t1.domain);
    dump.text("workstation", t1.workstation);
    dump.finish(xml);
    return true;
}

bool ClsNtlm::parseType2(XString& msg, XString& xml, LogBase& log) {
    xml.clear();
    Type2 t2;
    if (!decodeType2(msg, t2, log)) return false;
    XmlDump dump("ntmlType2");
    dump.flags(t2.flags);
    dump.text("targetName", t2.targetName);
    dump.text("netBiosComputerName", t2.netBiosComputer);
    dump.text("netBiosDomainName", t2.netBiosDomain);
    dump.text("dnsComputerName", t2.dnsComputer);
    dump.text("dnsDomainName", t2.dnsDomain);
    dump.hex("serverChallenge", t2.serverChallenge);
    dump.hex("targetInfo", t2.targetInfo);
    dump.finish(xml);
    return true;
}

bool ClsNtlm::parseType3(XString& msg, XString& xml, LogBase& log) {
    xml.clear();
    Type3 t3;
    if (!decodeType3(msg, t3, log)) return false;
    XmlDump dump("ntmlType3");
    dump.flags(t3.flags);
    dump.text("domain", t3.domain);
    dump.text("username", t3.user);
    dump.text("workstation", t3.workstation);
    dump.hex("lmChallengeResponse", t3.lmResponse);
    dump.hex("ntChallengeResponse", t3.ntResponse);
    dump.finish(xml);
    return true;
}

bool ClsNtlm::compareType3(XString& msg1, XString& msg2, LogBase& log) {
    Type3 a, b;
    bool ok;
    {
        LogContextExitor ctx(log, "extractType3Hashes_1");
        ok = decodeType3(msg1, a, log);
    }
    // The second message is decoded only when the first one succeeded; the log context shows which
    // of them failed.
    if (ok) {
        LogContextExitor ctx(log, "extractType3Hashes_2");
        ok = decodeType3(msg2, b, log);
    }
    if (!ok) {
        log.LogError("Failed to extract LM and NT responses.");
        return false;
    }
    // Responses are proofs of the password: both compared in full, each in
    // constant time.
    const bool lmEqual = lvConstTimeEqualsDb(a.lmResponse, b.lmResponse);
    // Evaluated before the two results are combined, so a mismatch in the LM part does not skip
    // this comparison.
    const bool ntEqual = lvConstTimeEqualsDb(a.ntResponse, b.ntResponse);
    if (lmEqual && ntEqual) {
        log.LogInfo("LM and NT responses match.");
        return true;
    }
    log.LogError("LM and/or NT responses do not match.");
    return false;
}

bool ClsNtlm::loadType3(XString& msg, LogBase& log) {
    Type3 t3;
    if (!decodeType3(msg, t3, log)) return false;
    // Stored after letteredBits, so m_flags can differ from the raw value that parseType3 prints.
    m_flags = letteredBits(t3.flags);
    log.LogHex("flags", m_flags);
    m_domain.copyFromX(t3.domain);
    m_userName.copyFromX(t3.user);
    m_workstation.copyFromX(t3.workstation);
    log.LogDataX("domain", m_domain);
    log.LogDataX("username", m_userName);
    log.LogDataX("workstation", m_workstation);
    // Guards the fixed read of 8 bytes below; a response of 7 bytes or an empty one fails here.
    if (t3.lmResponse.getSize() < 8) {
        log.LogError("LM Challenge Response not large enough.");
        return false;
    }
    m_clientChallenge.clear();
    // Of a 24-byte response, the first 8 bytes are kept and the other 16 are not used.
    m_clientChallenge.append(t3.lmResponse.getData2(), 8);
    log.LogDataHexDb("clientChallenge", m_clientChallenge);
    return true;
}
