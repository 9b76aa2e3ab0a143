// The NTLM component (NTLMSSP, MS-NLMP): the negotiate (TYPE1), challenge
// (TYPE2) and authenticate (TYPE3) messages with LM, NTLMv1, NTLM2-session
// and NTLMv2 responses, their decoders and XML dumps. Messages cross the
// interface as text in the component's encoding mode (base64 by default).
// The HTTP proxy client of the socket layer reaches the client side through
// the factory this folder registers.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvSecureData.h"
#include "frame/ClsBase.h"
#include "text/clsEncode.h"

class LogBase;

class ClsNtlm : public ClsBase, public _clsEncode {
public:
    static constexpr uint32_t kDefaultFlags = 0x00088207;

    // One reference, the creator's; null when memory runs out.
    static ClsNtlm* createNewCls();
    ~ClsNtlm() override;
    void dotNetDispose() override;

    // ---- public methods (lock, log context, success entry) ----
    bool GenType1(XString& out);
    bool GenType2(XString& type1, XString& out);
    bool GenType3(XString& type2, XString& out);
    bool ParseType1(XString& msg, XString& xml);
    bool ParseType2(XString& msg, XString& xml);
    bool ParseType3(XString& msg, XString& xml);
    bool CompareType3(XString& msg1, XString& msg2);
    bool LoadType3(XString& msg);
    // The flag of the text's first character; false only when the text has
    // no ANSI form.
    bool SetFlag(XString& letter, bool on);
    void ClearFlags() { m_flags = 0; }

    // ---- properties ----
    void get_Domain(XString& out);
    void put_Domain(XString& v);
    void get_Workstation(XString& out);
    void put_Workstation(XString& v);
    void get_UserName(XString& out);
    void put_UserName(XString& v);
    void get_TargetName(XString& out);
    void put_TargetName(XString& v);
    void get_NetBiosComputerName(XString& out);
    void put_NetBiosComputerName(XString& v);
    void get_NetBiosDomainName(XString& out);
    void put_NetBiosDomainName(XString& v);
    void get_DnsComputerName(XString& out);
    void put_DnsComputerName(XString& v);
    void get_DnsDomainName(XString& out);
    void put_DnsDomainName(XString& v);
    // Kept only in protected form; both sides mark the caller's text secure.
    void get_Password(XString& out);
    void put_Password(XString& v);
    // None or 8 bytes, in the encoding mode. A shorter decoded value is
    // padded with zeros, a longer one cut to 8; empty text draws random
    // bytes for each message.
    void get_ClientChallenge(XString& out);
    void put_ClientChallenge(XString& v);
    void get_ServerChallenge(XString& out);
    void put_ServerChallenge(XString& v);
    // The letters A to X of the set flags, in bit order.
    void get_Flags(XString& out);
    void put_Flags(XString& letters);
    int get_NtlmVersion() const { return m_ntlmVersion; }
    void put_NtlmVersion(int v) { m_ntlmVersion = v == 2 ? 2 : 1; }
    int get_OemCodePage() const { return m_oemCodePage; }
    void put_OemCodePage(int cp) { m_oemCodePage = cp; }
    void get_EncodingMode(XString& out);
    void put_EncodingMode(XString& name);

    // A fixed NTLMv2 time stamp (file time), for reproducible messages.
    void setTimestamp(uint64_t fileTime) {
        m_fixedTimestamp = fileTime;
        m_hasFixedTimestamp = true;
    }

    // ---- the engine (no lock; the caller's log) ----
    bool genType1(XString& out, LogBase& log);
    bool genType2(XString& type1, XString& out, LogBase& log);
    bool genType3(XString& type2, XString& out, LogBase& log);

    struct Type1 {
        unsigned flags = 0;
        XString domain;
        XString workstation;
    };
    struct Type2 {
        unsigned flags = 0;
        XString targetName;
        XString netBiosComputer;
        XString netBiosDomain;
        XString dnsComputer;
        XString dnsDomain;
        DataBuffer serverChallenge;  // always 8 bytes after a decode
        DataBuffer targetInfo;
    };
    struct Type3 {
        unsigned flags = 0;
        DataBuffer lmResponse;
        DataBuffer ntResponse;
        XString domain;
        XString user;
        XString workstation;
    };
    // Decoders of the message bytes. Every security buffer is checked
    // against the message length before it is read.
    static bool decodeType1(const DataBuffer& msg, Type1& out, LogBase& log);
    static bool decodeType2(const DataBuffer& msg, Type2& out, LogBase& log);
    bool decodeType3(const DataBuffer& msg, Type3& out, LogBase& log);
    // The same from message text in the encoding mode.
    bool decodeType1(XString& msg, Type1& out, LogBase& log);
    bool decodeType2(XString& msg, Type2& out, LogBase& log);
    bool decodeType3(XString& msg, Type3& out, LogBase& log);

    bool parseType1(XString& msg, XString& xml, LogBase& log);
    bool parseType2(XString& msg, XString& xml, LogBase& log);
    bool parseType3(XString& msg, XString& xml, LogBase& log);
    bool compareType3(XString& msg1, XString& msg2, LogBase& log);
    bool loadType3(XString& msg, LogBase& log);

    // ---- hashes and responses ----
    static void NTOWFv1(XString& password, DataBuffer& out);
    bool LMOWFv1(XString& password, DataBuffer& out, LogBase& log);
    static void NTOWFv2(XString& password, XString& user, XString& domain, DataBuffer& out, LogBase& log);
    // DES of the 8 bytes under each 7 bytes of the 16-byte key padded to 21.
    static bool DESL(const DataBuffer& key16, const unsigned char data8[8], DataBuffer& out24);

    // ---- flag letters ----
    static void getFlags(unsigned flags, XString& out);
    // Upper-case A to X only; anything else changes nothing.
    static void setFlag(char letter, bool on, unsigned& flags);
    // Only the bits that have a letter.
    static unsigned letteredBits(unsigned flags);

private:
    ClsNtlm();
    void appendText(XString& text, DataBuffer& msg, unsigned flags, LogBase& log);
    bool decodeText(XString& msg, DataBuffer& bytes, LogBase& log);
    bool encodeMessage(const DataBuffer& msg, XString& out, LogBase& log);
    bool computeV1(const Type2& t2, XString& password, const DataBuffer& client, DataBuffer& lm, DataBuffer& nt,
                   LogBase& log);
    void computeV2(const Type2& t2, XString& password, const DataBuffer& client, DataBuffer& lm, DataBuffer& nt,
                   LogBase& log);
    void getChallenge(const DataBuffer& stored, XString& out);
    void putChallenge(XString& text, DataBuffer& stored);

    DataBuffer m_passwordKey;  // seals m_password; never leaves the object
    int m_ntlmVersion;
    unsigned m_flags;
    XString m_domain;
    XString m_workstation;
    XString m_targetName;
    XString m_netBiosComputerName;
    XString m_netBiosDomainName;
    XString m_dnsComputerName;
    XString m_dnsDomainName;
    DataBuffer m_serverChallenge;
    XString m_userName;
    lvSecureString m_password;
    DataBuffer m_clientChallenge;
    int m_oemCodePage;
    bool m_hasFixedTimestamp;
    uint64_t m_fixedTimestamp;
};
