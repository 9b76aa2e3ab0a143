// The certificate signing request component: one PKCS #10 request
// (RFC 2986) held as its ASN.1-as-XML tree, edited in place, signed with an
// RSA (PKCS #1 v1.5 or PSS), ECDSA or Ed25519 key, loaded from PEM and
// verified.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsBinData;
class ClsPrivateKey;
class ClsPublicKey;
class ClsStringTable;
class ClsXml;
class DataBuffer;
class DistinguishedName;
class _lvPublicKey;

class ClsCsr : public ClsBase {
public:
    static constexpr int kClassNumber = 94;

    static ClsCsr* createNewCls();
    ~ClsCsr() override;

    // ---- Subject fields (a value that trims to nothing removes the field) ----
    void get_CommonName(XString& out);
    void put_CommonName(XString& value);
    void get_Company(XString& out);
    void put_Company(XString& value);
    void get_CompanyDivision(XString& out);
    void put_CompanyDivision(XString& value);
    void get_Country(XString& out);
    void put_Country(XString& value);
    void get_EmailAddress(XString& out);
    void put_EmailAddress(XString& value);
    void get_Locality(XString& out);
    void put_Locality(XString& value);
    void get_State(XString& out);
    void put_State(XString& value);

    // ---- Signing settings ----
    void get_HashAlgorithm(XString& out);
    void put_HashAlgorithm(XString& value);
    void get_MgfHashAlg(XString& out);
    void put_MgfHashAlg(XString& value);
    bool get_PssPadding();
    void put_PssPadding(bool value);

    // ---- Methods ----
    bool AddSan(XString& sanType, XString& sanValue);
    bool GenCsrBd(ClsPrivateKey& privKey, ClsBinData& out);
    bool GenCsrPem(ClsPrivateKey& privKey, XString& out);
    bool GetExtensionRequest(ClsXml& out);
    bool GetPublicKey(ClsPublicKey& out);
    bool GetSans(ClsStringTable& out);
    bool GetSubjectField(XString& oid, XString& out);
    bool LoadCsrPem(XString& pem);
    bool SetExtensionRequest(ClsXml& xml);
    bool SetSubjectField(XString& oid, XString& value, XString& asnType);
    bool VerifyCsr();

    // ---- Internal ----
    bool setSubjectField(const char* oid, const char* stringType, const char* value, LogBase& log);
    bool getSubjectField(const char* oid, XString& out, LogBase& log);
    // Fills in the key, the attributes, the algorithms and the signature.
    bool signCsrXml(ClsPrivateKey& privKey, LogBase& log);
    bool getCsrDer(DataBuffer& out, LogBase& log);
    bool loadCsrDer(const DataBuffer& der, LogBase& log);
    bool verifyCsr(LogBase& log);
    // The key algorithm OID, the curve OID of an EC key, and the hex of the
    // key's bits.
    bool getSubjectPublicKey(StringBuffer& keyOid, StringBuffer& curveOid, StringBuffer& keyBitsHex, LogBase& log);
    void clearCsr();

private:
    ClsCsr();
    bool initTemplate();
    bool loadCsrXml(const StringBuffer& xml, LogBase& log);
    void getField(const char* oid, XString& out);
    void putField(const char* oid, const char* stringType, XString& value);
    // Builders of the parts generation writes (CsrSign.cpp).
    bool writeAttributes(LogBase& log);
    bool sanExtensionDer(DataBuffer& out, LogBase& log);

    ClsXml* m_csr = nullptr;
    DistinguishedName* m_dn = nullptr;
    // The SET of values of the extensionRequest attribute, as a document
    // of its own; null when there is none.
    ClsXml* m_extensionRequest = nullptr;
    std::vector<std::pair<std::string, std::string>> m_sans;
    XString m_hashAlgorithm;
    XString m_mgfHashAlg;
    bool m_pssPadding = false;
};
