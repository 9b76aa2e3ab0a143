/*
 * Reads single facts out of a Windows certificate context and turns them into texts, bytes or
 * flags. Names, the serial and the validity dates come straight from the context's CERT_INFO, and
 * the thumbprint is a context property. The e-mail name, key identifiers and usages lie in
 * extensions, which DecodedExtension finds by OID and decodes into its own memory. Outputs are
 * cleared before reading, so callers can reuse one buffer through a whole store walk.
 */
#include "windows/certstore/CertContextText.h"

#include <string.h>

#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/KnownOids.h"
#include "platform/lvWin32.h"
#include "windows/bind/Crypt32Binding.h"

namespace {

// A decoded structure in memory aligned for the pointers it holds.
class DecodedExtension {
public:
    template <typename T>
    const T* as() const {
        // Valid only after decode returned true. The structure and the data its pointers lead to
        // lie in m_words, so the result must not outlive this object.
        return m_words.empty() ? nullptr : reinterpret_cast<const T*>(m_words.data());
    }

    // Decodes the context's extension of that OID as its own structure type.
    bool decode(PCCERT_CONTEXT context, const char* oid, LogBase& log) {
        if (!context || !context->pCertInfo) return false;
        const CERT_INFO& info = *context->pCertInfo;
        for (DWORD i = 0; i < info.cExtension; ++i) {
            const CERT_EXTENSION& ext = info.rgExtension[i];
            if (!ext.pszObjId || strcmp(ext.pszObjId, oid) != 0) continue;
            DWORD size = 0;
            // The first call has no buffer and only asks for the size in bytes; the second one
            // below decodes.
            if (!crypt32CryptDecodeObject(kMsCertEncoding, oid, ext.Value.pbData, ext.Value.cbData, 0, nullptr, &size,
                                          log))
                return false;
            // Whole 8-byte words, rounded up with one to spare: 20 bytes give 20 / 8 + 1 = 3
            // words, or 24 bytes. Even a size of 0 gives one word, so as() is not null after a
            // successful decode.
            m_words.assign(size / sizeof(ULONGLONG) + 1, 0);
            return crypt32CryptDecodeObject(kMsCertEncoding, oid, ext.Value.pbData, ext.Value.cbData, 0, m_words.data(),
                                            &size, log) != FALSE;
        }
        return false;
    }

private:
    std::vector<ULONGLONG> m_words;
};

}  // namespace

bool msCertNameText(const CERT_NAME_BLOB& name, StringBuffer& out, LogBase& log) {
    out.clear();
    CERT_NAME_BLOB blob = name;
    // The returned length counts the closing null, so an empty name gives 1 and anything under 2
    // means no text.
    const DWORD length = crypt32CertNameToStr(kMsCertEncoding, &blob, CERT_X500_NAME_STR, nullptr, 0, log);
    if (length < 2) return false;
    std::vector<wchar_t> text(length + 1, 0);
    if (crypt32CertNameToStr(kMsCertEncoding, &blob, CERT_X500_NAME_STR, text.data(), length, log) < 2) return false;
    lvAppendUtf8(text.data(), out);
    out.replaceFirstOccurance(", S=", ", ST=", false);
    return true;
}

void msCertSerialHex(PCCERT_CONTEXT context, StringBuffer& out) {
    out.clear();
    if (!context || !context->pCertInfo) return;
    const CRYPT_INTEGER_BLOB& serial = context->pCertInfo->SerialNumber;
    // The last stored byte is the most significant: the bytes 39 05 come out as "0539". The index
    // counts down from cbData and is used as i - 1 because an unsigned i can never go below zero.
    for (DWORD i = serial.cbData; i > 0; --i) out.appendHex(serial.pbData[i - 1], true, 2);
}

bool msCertSerialMatches(const StringBuffer& certSerial, const StringBuffer& wanted) {
    // A positive serial whose top bit is set carries a leading zero byte, which some texts drop:
    // "00a1" matches a wanted "a1". The reverse does not hold, so a certificate serial "a1" fails
    // a wanted "00a1".
    if (certSerial.equalsIgnoreCase(wanted)) return true;
    return certSerial.beginsWith("00") && wanted.equalsIgnoreCase(certSerial.getString() + 2);
}

bool msCertRfc822Name(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log) {
    out.clear();
    DecodedExtension ext;
    if (!ext.decode(context, szOID_SUBJECT_ALT_NAME2, log)) return false;
    const CERT_ALT_NAME_INFO* names = ext.as<CERT_ALT_NAME_INFO>();
    // Entries of other kinds, such as DNS names, are skipped; the first e-mail entry ends the
    // search.
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice != CERT_ALT_NAME_RFC822_NAME || !entry.pwszRfc822Name) continue;
        lvAppendUtf8(entry.pwszRfc822Name, out);
        return true;
    }
    return false;
}

bool msCertSubjectKeyId(PCCERT_CONTEXT context, DataBuffer& out, LogBase& log) {
    out.clear();
    DecodedExtension ext;
    if (!ext.decode(context, szOID_SUBJECT_KEY_IDENTIFIER, log)) return false;
    const CRYPT_DATA_BLOB* id = ext.as<CRYPT_DATA_BLOB>();
    return id->cbData > 0 && out.copyData(id->pbData, id->cbData);
}

bool msCertAuthorityKeyId(PCCERT_CONTEXT context, DataBuffer& out, LogBase& log) {
    out.clear();
    DecodedExtension ext;
    // Only the key id is used; the issuer and serial this extension may also carry are ignored.
    if (!ext.decode(context, szOID_AUTHORITY_KEY_IDENTIFIER2, log)) return false;
    const CERT_AUTHORITY_KEY_ID2_INFO* id = ext.as<CERT_AUTHORITY_KEY_ID2_INFO>();
    return id->KeyId.cbData > 0 && out.copyData(id->KeyId.pbData, id->KeyId.cbData);
}

void msCertReadUsages(PCCERT_CONTEXT context, MsCertUsages& out, LogBase& log) {
    // Flags left from an earlier certificate would otherwise show up in this one.
    out = MsCertUsages();
    DecodedExtension keyUsage;
    if (keyUsage.decode(context, szOID_KEY_USAGE, log)) {
        const CRYPT_BIT_BLOB* bits = keyUsage.as<CRYPT_BIT_BLOB>();
        // The first usage bit is the top bit of the first byte: 0xA0 is 0x80 + 0x20, so
        // digitalSignature and keyEncipherment. An empty bit string sets nothing.
        const unsigned char first = bits->cbData ? bits->pbData[0] : 0;
        out.digitalSignature = first & 0x80;
        out.nonRepudiation = first & 0x40;
        out.keyEncipherment = first & 0x20;
        out.dataEncipherment = first & 0x10;
        out.keyCertSign = first & 0x04;
        out.cRLSign = first & 0x02;
    }
    DecodedExtension extUsage;
    if (!extUsage.decode(context, szOID_ENHANCED_KEY_USAGE, log)) return;
    // Set for a decoded extension even when its list is empty, so allowsSecureEmail then needs
    // emailProtection.
    out.hasExtKeyUsage = true;
    const CERT_ENHKEY_USAGE* usages = extUsage.as<CERT_ENHKEY_USAGE>();
    for (DWORD i = 0; i < usages->cUsageIdentifier; ++i) {
        const char* oid = usages->rgpszUsageIdentifier[i];
        if (!oid) continue;
        if (!strcmp(oid, lvoid::kServerAuth)) out.serverAuth = true;
        if (!strcmp(oid, lvoid::kClientAuth)) out.clientAuth = true;
        if (!strcmp(oid, lvoid::kCodeSigning)) out.codeSigning = true;
        if (!strcmp(oid, lvoid::kEmailProtection)) out.emailProtection = true;
        if (!strcmp(oid, lvoid::kTimeStamping)) out.timeStamping = true;
    }
}

bool msCertThumbprintHex(PCCERT_CONTEXT context, StringBuffer& out, LogBase& log) {
    out.clear();
    BYTE hash[20];
    // Goes in as the room in hash and comes back as the number of bytes written, 20 for SHA-1,
    // which makes 40 hex digits.
    DWORD size = sizeof hash;
    if (!context || !crypt32CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size, log))
        return false;
    for (DWORD i = 0; i < size; ++i) out.appendHex(hash[i], true, 2);
    return true;
}

bool msCertIsExpired(PCCERT_CONTEXT context) {
    if (!context || !context->pCertInfo) return true;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Both ends of the window count as valid. A certificate that is not valid yet is reported as
    // expired too.
    return CompareFileTime(&now, &context->pCertInfo->NotAfter) > 0 ||
           CompareFileTime(&now, &context->pCertInfo->NotBefore) < 0;
}
