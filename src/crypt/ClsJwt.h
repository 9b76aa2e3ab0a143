// The JWT component (RFC 7519): compact tokens signed with an HMAC secret
// or a private key, their verification, their header and claims, and the
// "exp" and "nbf" checks against the clock. It keeps no token.
//
// A token's header is outside input: its "alg" is checked against the
// kind and curve of the key given, never trusted alone. Times are 64-bit seconds.
#pragma once

#include <cstdint>
#include <string>

#include "core/XString.h"
#include "crypt/JoseCommon.h"
#include "frame/ClsBase.h"

class ClsPrivateKey;
class ClsPublicKey;

class ClsJwt : public ClsBase {
public:
    static ClsJwt* createNewCls();
    ~ClsJwt() override;

    // ---- Public members ----
    bool get_AutoCompact();
    void put_AutoCompact(bool on);

    bool CreateJwt(XString& header, XString& payload, XString& secret, XString& out);
    bool CreateJwtPk(XString& header, XString& payload, ClsPrivateKey& key, XString& out);
    bool VerifyJwt(XString& token, XString& secret);
    bool VerifyJwtPk(XString& token, ClsPublicKey& key);
    bool GetHeader(XString& token, XString& out);
    bool GetPayload(XString& token, XString& out);
    bool IsTimeValid(XString& token, int leewaySeconds);
    int64_t GenNumericDate(int secondsOffset);

    // ---- For other components and tests ----
    // The clock the time checks read (seconds since 1970); 0 means the
    // system clock.
    void setFixedNow(int64_t now) { m_fixedNow = now; }
    int64_t now() const;

private:
    ClsJwt();

    bool prepareSigningInput(XString& header, XString& payload, std::string& input, std::string& alg, LogBase& log);
    bool jsonPart(const std::string& text, bool isHeader, std::string& bytes, std::string& alg, LogBase& log);
    bool splitForVerify(const std::string& token, std::string& signedText, DataBuffer& sig, std::string& alg,
                        LogBase& log);
    bool part(const std::string& token, unsigned index, std::string& out, LogBase& log);

    bool m_autoCompact;
    int64_t m_fixedNow;
};
