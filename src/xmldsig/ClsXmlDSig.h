// The XML signature verifier: loads a document that holds signatures,
// selects one, and checks its SignedInfo against a key and each of its
// References against the data it covers.
//
// Everything a check reads comes from one Signature element located in the
// exact text of the document: the SignedInfo bytes that are canonicalized,
// the References, the SignatureValue and the methods. A selection that
// matches two elements, or a Signature with two SignedInfo children, fails.
#pragma once

#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayRc.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "x509/CertPool.h"
#include "xmldsig/XmlDSigBase.h"
#include "xmldsig/XmlDSigReference.h"

class ClsBinData;
class ClsCert;
class ClsJsonObject;
class ClsPublicKey;
class ClsStringArray;
class ClsStringBuilder;
class ClsXml;
class ClsXmlCertVault;
class XmlSigLocate;

class ClsXmlDSig : public _clsXmlDSigBase, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 152;
    // Application keys and external data are kept for this many indexes.
    static constexpr int kMaxSelector = 199;
    static constexpr int kMaxRefIndex = 100;

    static ClsXmlDSig* createNewCls();
    ~ClsXmlDSig() override;

    // ---- Loading and selection ----
    bool LoadSignature(XString& xml);
    bool LoadSignatureSb(ClsStringBuilder& sb);
    bool LoadSignatureBd(ClsBinData& bd);
    int get_NumSignatures();
    int get_Selector();
    void put_Selector(int index);
    int get_NumReferences();

    // ---- Verification ----
    bool VerifySignature(bool verifyReferenceDigests);
    bool VerifyReferenceDigest(int index);
    int get_RefFailReason();
    bool SetHmacKey(XString& key, XString& encoding);
    bool get_WithComments();
    void put_WithComments(bool on);
    bool get_IgnoreExternalRefs();
    void put_IgnoreExternalRefs(bool on);

    // ---- Keys and certificates ----
    ClsXml* GetKeyInfo();
    ClsPublicKey* GetPublicKey();
    bool GetCerts(ClsStringArray& out);
    bool SetPublicKey(ClsPublicKey& key);
    bool UseCertVault(ClsXmlCertVault& vault);
    void SetHttpObj(ClsBase& http);
    // The certificate whose key verified the last successful SignedInfo
    // check, or null (a key value or the application's key verified it).
    ClsCert* getSignerCert(LogBase& log);

    // ---- References and external data ----
    bool ReferenceUri(int index, XString& out);
    bool IsReferenceExternal(int index);
    bool SetRefDataFile(int index, XString& path);
    bool SetRefDataBd(int index, ClsBinData& bd);
    bool SetRefDataSb(int index, ClsStringBuilder& sb, XString& charset);
    void get_ExternalRefDirs(XString& out);
    void put_ExternalRefDirs(XString& dirs);

    // ---- Canonicalization on request ----
    bool CanonicalizeXml(XString& xml, XString& canonName, bool withComments, XString& out);
    bool CanonicalizeFragment(XString& xml, XString& fragmentId, XString& canonName, XString& prefixList,
                              bool withComments, XString& out);

    // ---- Encapsulated time stamps ----
    bool HasEncapsulatedTimeStamp();
    bool AddEncapsulatedTimeStamp(ClsJsonObject& options, ClsStringBuilder& out);

    // ---- For the generator and the time-stamp code ----
    bool selectedSignatureId(StringBuffer& out);
    bool selectBySignatureId(const char* id, LogBase& log);
    static void genRandomId(StringBuffer& out);
    // The loaded document with an RFC 3161 token over the selected
    // signature's SignatureValue in its unsigned properties.
    bool addEncapsulatedTimeStamp(ClsJsonObject& options, XString& out, LogBase& log);

    // Keyword of UncommonOptions: trust a signer certificate only when it
    // chains to a trusted root; without it a KeyInfo key proves integrity
    // only, and the signer certificate is left for the application.
    static constexpr const char* kRequireTrustedSigner = "RequireTrustedSigner";

private:
    bool hasEncapsulatedTimeStamp(LogBase& log);
    // The token after the first EncapsulatedTimeStamp of the signature text
    // verifies and its imprint is the digest of the canonical SignatureValue;
    // true when the text has none.
    bool verifyEncapsulatedTimeStamp(const StringBuffer& signatureText, ClsXml& signature, LogBase& log);
    // Finds the selected signature in the loaded text, by its Id or by its
    // first reference's digest.
    bool findSelected(XmlSigLocate& loc, LogBase& log);
    ClsXmlDSig();

    // The selected Signature, located in the text and parsed on its own.
    struct Located;

    bool loadText(const StringBuffer& utf8, LogBase& log);
    // ZATCA rules hold exactly when UncommonOptions name them.
    void checkSetZatca(LogBase& log);
    // A whole-document reference with the invoice transforms of that form.
    static bool isZatcaInvoiceReference(ClsXml& reference, LogBase& log);
    // The bytes the SignatureValue covers: the digest of the canonical
    // SignedInfo, or of the decoded invoice hash under ZATCA rules.
    bool signedInfoDigest(Located& sig, int hashId, StringBuffer& canonSignedInfo, unsigned char* digest, LogBase& log);
    ClsXml* selectedSignature();
    ClsXml* getReference(ClsXml& signature, int index, LogBase& log);
    static int numReferences(ClsXml& signature);
    bool locateSelected(Located& out, LogBase& log);
    bool splitRefDirs(ExtPtrArraySb& dirs, LogBase& log);

    // SignedInfo (ClsXmlDSig.cpp).
    bool checkSignedInfo(Located& sig, LogBase& log);
    bool checkWithKeys(Located& sig, const StringBuffer& method, int hashId, int keyType, const DataBuffer& sigValue,
                       const StringBuffer& canonSignedInfo, const unsigned char* digest, LogBase& log);

    // KeyInfo (XmlDSigKeyInfo.cpp).
    struct Candidate;
    ClsXml* getKeyInfo(ClsXml& signature, LogBase& log);
    bool keysFromKeyInfo(ClsXml& keyInfo, std::vector<Candidate>& out, LogBase& log);
    bool certsFromKeyInfo(ClsXml& keyInfo, std::vector<Certificate*>& out, LogBase& log);
    Certificate* certFromBase64(const StringBuffer& b64, LogBase& log);
    Certificate* tokenCertificate(ClsXml& str, LogBase& log);
    static bool pkiPathV1_to_cert(StringBuffer& b64, LogBase& log);
    bool signerIsTrusted(Certificate& cert, LogBase& log);

    // References (XmlDSigReferences.cpp).
    bool verifyReferenceDigest(Located& sig, int index, bool& extDataMissing, ExtPtrArraySb& dirs, LogBase& log);
    bool verifyInternalReference(Located& sig, const char* fragmentId, bool keepComments, DSigReference& ref,
                                 LogBase& log);
    bool verifyExternalReference(Located& sig, int index, DSigReference& ref, bool& extDataMissing, ExtPtrArraySb& dirs,
                                 LogBase& log);
    bool externalFile(const StringBuffer& uri, ExtPtrArraySb& dirs, XString& path, LogBase& log);
    DSigRefExternalData* getExtRef(int index, bool create, LogBase& log);
    bool compareDigest(const DataBuffer& digest, const DSigReference& ref, LogBase& log);

    bool m_withComments;
    bool m_ignoreExternalRefs;
    int m_refFailReason;
    int m_selector;
    StringBuffer m_xmlText;
    ClsXml* m_xmlDoc;
    ExtPtrArrayRc m_signatures;
    ExtPtrArrayRc m_appKeys;
    ExtPtrArray m_extData;
    DataBuffer m_hmacKey;
    XString m_externalRefDirs;
    Certificate* m_signerCert;  // one reference, or null
};
