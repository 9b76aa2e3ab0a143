// Password-based CMS EncryptedData (content type 1.2.840.113549.1.7.6): the
// certificate safe of a PFX file and the EncryptedData that the CMS loader
// meets. The content is encrypted under the PKCS #12 PBE algorithms or PBES2.
#pragma once

#include "core/DataBuffer.h"
#include "pkcs/PbePassword.h"

class Asn1;
class LogBase;

class Pkcs7_EncryptedData {
public:
    Pkcs7_EncryptedData() { m_content.setSecure(true); }
    virtual ~Pkcs7_EncryptedData() {}

    // The decrypted content of the last successful load.
    DataBuffer m_content;

    // Clears out and copies the content into it.
    bool getData(DataBuffer& out, LogBase& log) const;

    // A ContentInfo of EncryptedData holding content encrypted under alg (a
    // password-based AlgorithmIdentifier with its salt, iterations and IV).
    // A null password is the null password. New tree, or null.
    static Asn1* createPkcs7EncryptedData(const PbePassword& password, const Asn1& alg, const DataBuffer& content,
                                          LogBase& log);
    // in encrypted into out under PBES2 or a PKCS #12 PBE algorithm.
    static bool passwordEncryptData(const Asn1& alg, const DataBuffer& in, DataBuffer& out, const PbePassword& password,
                                    LogBase& log);
    // in decrypted into out under a PKCS #12 PBE algorithm only; limit64
    // cuts the password's BMPString to 64 bytes.
    static bool passwordDecryptData(const Asn1& alg, const DataBuffer& in, DataBuffer& out, const PbePassword& password,
                                    bool limit64, LogBase& log);

    // Reads an EncryptedData ContentInfo and decrypts it (PBES2 and the
    // PKCS #12 PBE algorithms) into m_content.
    bool loadPkcs7Enc(const Asn1& contentInfo, const PbePassword& password, bool limit64, LogBase& log);
    // The decryption step of the load, on the same ContentInfo.
    bool passwordDecrypt(const Asn1& contentInfo, const PbePassword& password, bool limit64, LogBase& log);

    // The OCTET STRING content of a primitive or constructed (BER chunked)
    // element, appended.
    static bool appendOctets(const Asn1& node, DataBuffer& out);
};
