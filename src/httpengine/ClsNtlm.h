// The NTLM engine (NTLMSSP, MS-NLMP): the client's negotiate (TYPE1) and
// authenticate (TYPE3) messages with NTLMv1, NTLM2-session and NTLMv2
// responses. Messages cross this interface as Base64 text. The HTTP proxy
// client reaches it through the factory this folder registers.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class LogBase;

class ClsNtlm : public ClsBase {
public:
    static constexpr uint32_t kDefaultFlags = 0x00088207;

    // One reference, the creator's; null when memory runs out.
    static ClsNtlm* createNewCls();
    ~ClsNtlm() override;

    void put_UserName(XString& v) { m_userName.copyFromX(v); }
    void put_Password(XString& v) { m_password.copyFromX(v); }
    void put_Domain(XString& v) { m_domain.copyFromX(v); }
    void put_Workstation(XString& v) { m_workstation.copyFromX(v); }
    // 1 or 2.
    void put_NtlmVersion(int v) { m_ntlmVersion = v == 1 ? 1 : 2; }
    int get_NtlmVersion() const { return m_ntlmVersion; }
    unsigned get_Flags() const { return m_flags; }
    // Fixed client challenge (8 bytes) and time stamp, for reproducible
    // messages; an empty challenge draws fresh random bytes.
    void setClientChallenge(const DataBuffer& eight) { m_clientChallenge.copy(eight); }
    void setTimestamp(uint64_t fileTime) { m_fixedTimestamp = fileTime; m_hasFixedTimestamp = true; }

    bool genType1(XString& out, LogBase& log);
    bool genType3(XString& type2, XString& out, LogBase& log);

    // ---- hashes and responses (MS-NLMP section 3.3) ----
    static void NTOWFv1(XString& password, DataBuffer& out);
    bool LMOWFv1(XString& password, DataBuffer& out, LogBase& log);
    static void NTOWFv2(XString& password, XString& user, XString& domain, DataBuffer& out, LogBase& log);
    // DES of the 8 bytes under each 7 bytes of the 16-byte key padded to 21.
    static bool DESL(const DataBuffer& key16, const unsigned char data8[8], DataBuffer& out24);

    // The parsed challenge. Security buffers are checked against the
    // message length before anything is read.
    struct Type2 {
        unsigned flags = 0;
        DataBuffer serverChallenge;
        DataBuffer targetInfo;
        XString targetName;
    };
    static bool decodeType2(const DataBuffer& msg, Type2& out, LogBase& log);

private:
    ClsNtlm();
    void appendText(XString& text, DataBuffer& msg, unsigned flags, LogBase& log);

    int m_ntlmVersion;
    unsigned m_flags;
    XString m_domain;
    XString m_workstation;
    XString m_userName;
    XString m_password;
    DataBuffer m_clientChallenge;
    bool m_hasFixedTimestamp;
    uint64_t m_fixedTimestamp;
};
