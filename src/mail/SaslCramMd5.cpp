#include "mail/SaslCramMd5.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/Hmac.h"
#include "crypto/Md5.h"

void _lvCramMD5::generateData(const StringBuffer& username, const StringBuffer& password, const DataBuffer& challenge,
                              StringBuffer& out) {
    // HMAC itself hashes a key longer than the 64-byte block, as RFC 2104
    // and RFC 2195 require.
    unsigned char mac[_lvMd5::kDigestLen];
    LogNull quiet;
    if (!Hmac::md5_hmac(reinterpret_cast<const unsigned char*>(password.getString()), int(password.getSize()),
                        challenge.getData2(), int(challenge.getSize()), mac, quiet))
        return;
    out.append(username);
    out.appendChar(' ');
    _lvMd5::toLowercaseHex(mac, int(sizeof mac), out);
}
