// The XML signature generator: references to parts of a document, to its
// Objects, its KeyInfo or external data; SignedInfo and KeyInfo in their
// forms; and the driver that places the Signature in the exact text of the
// document by two streaming passes, then signs SignedInfo with a software
// key, a token key or an HMAC key. Everything outside the inserted
// Signature stays byte for byte as it was.
//
// ClsXmlDSigGen.cpp: settings and adders; XmlSigGenRefs.cpp: transforms
// and digests; XmlSigGenInfo.cpp: SignedInfo, KeyInfo and Objects;
// XmlSigGenCreate.cpp: placing, signing and the reader handlers.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

#include <vector>
#include "xmldsig/XmlDSigBase.h"
#include "xmldsig/_lvXmlSax.h"

class ClsBinData;
class ClsCert;
class ClsJsonObject;
class ClsPrivateKey;
class ClsStringBuilder;
class Certificate;
class ClsXml;
class _lvPublicKey;
class _xmlSigObject;
class _xmlSigReference;

class ClsXmlDSigGen : public _clsXmlDSigBase, public _lvXmlSax {
public:
    // Not 22, which the SSH key holds: the task layer tells result
    // objects apart by this number.
    static constexpr int kClassNumber = 153;

    static ClsXmlDSigGen* createNewCls();
    ~ClsXmlDSigGen() override;

    // ---- Properties ----
    void get_SigLocation(XString& out);
    void put_SigLocation(XString& v);
    int get_SigLocationMod();
    void put_SigLocationMod(int v);
    void get_SigNamespacePrefix(XString& out);
    void put_SigNamespacePrefix(XString& v);
    void get_SigNamespaceUri(XString& out);
    void put_SigNamespaceUri(XString& v);
    void get_IncNamespacePrefix(XString& out);
    void put_IncNamespacePrefix(XString& v);
    void get_IncNamespaceUri(XString& out);
    void put_IncNamespaceUri(XString& v);
    void get_SigningAlg(XString& out);
    void put_SigningAlg(XString& v);
    void get_SignedInfoCanonAlg(XString& out);
    void put_SignedInfoCanonAlg(XString& v);
    void get_SignedInfoPrefixList(XString& out);
    void put_SignedInfoPrefixList(XString& v);
    void get_SignedInfoDigestMethod(XString& out);
    void put_SignedInfoDigestMethod(XString& v);
    void get_SignedInfoId(XString& out);
    void put_SignedInfoId(XString& v);
    void get_KeyInfoType(XString& out);
    void put_KeyInfoType(XString& v);
    void get_X509Type(XString& out);
    void put_X509Type(XString& v);
    void get_CustomKeyInfoXml(XString& out);
    void put_CustomKeyInfoXml(XString& v);
    void get_KeyInfoKeyName(XString& out);
    void put_KeyInfoKeyName(XString& v);
    void get_KeyInfoId(XString& out);
    void put_KeyInfoId(XString& v);
    void get_SigId(XString& out);
    void put_SigId(XString& v);
    void get_SigValueId(XString& out);
    void put_SigValueId(XString& v);
    void get_Behaviors(XString& out);
    void put_Behaviors(XString& v);

    // ---- References, Objects and namespaces ----
    bool AddSameDocRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList, XString& refType);
    bool AddSameDocRef2(XString& id, XString& digestMethod, ClsXml& transforms, XString& refType);
    bool AddObjectRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList, XString& refType);
    bool AddObjectRef2(XString& id, XString& digestMethod, ClsXml& transforms, XString& refType);
    bool AddEnvelopedRef(XString& id, ClsStringBuilder& content, XString& digestMethod, XString& canonMethod,
                         XString& refType);
    bool AddExternalFileRef(XString& uri, XString& localFilePath, XString& digestMethod, XString& refType);
    bool AddExternalTextRef(XString& uri, ClsStringBuilder& content, XString& charset, bool includeBom,
                            XString& digestMethod, XString& refType);
    bool AddExternalBinaryRef(XString& uri, ClsBinData& data, XString& digestMethod, XString& refType);
    bool AddExternalXmlRef(XString& uri, ClsStringBuilder& content, XString& digestMethod, XString& canonMethod,
                           XString& refType);
    bool SetRefIdAttr(XString& uriOrId, XString& idValue);
    bool AddObject(XString& id, XString& content, XString& mimeType, XString& encoding);
    bool AddSignatureNamespace(XString& prefix, XString& uri);

    // ---- Keys ----
    bool SetX509Cert(ClsCert& cert, bool usePrivateKey);
    bool SetPrivateKey(ClsPrivateKey& key);
    bool SetHmacKey(XString& key, XString& encoding);
    bool SetTsa(ClsJsonObject& json);
    void SetHttpObj(ClsBase& http);
    void SetTsaHttpObj(ClsBase& http);

    // ---- Signing ----
    bool CreateXmlDSig(XString& in, XString& out);
    bool CreateXmlDSigSb(ClsStringBuilder& sb);
    bool ConstructSignedInfo(ClsStringBuilder& sb, XString& out);

    // Signs input (UTF-8, may be empty for a detached signature) into out;
    // with signedInfoOnly, out is the canonical SignedInfo instead.
    bool createXmlDSig(const StringBuffer& input, bool signedInfoOnly, StringBuffer& out, LogBase& log);

    // ---- Reader handlers (the two passes) ----
    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void endElement2(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;

private:
    ClsXmlDSigGen();

    _xmlSigReference* refAt(int i) const;
    bool addReference(_xmlSigReference* ref);
    bool addObjectRef(XString& id, XString& digestMethod, XString& canonMethod, XString& prefixList, XString& refType,
                      LogBase& log);
    bool addObject(XString& id, const StringBuffer& content, XString& mimeType, XString& encoding, LogBase& log);
    static bool transformsText(ClsXml& transforms, StringBuffer& out, LogBase& log);
    // The last reference added takes the application's Transforms.
    bool takeTransforms(ClsXml& transforms, LogBase& log);
    bool behavior(const char* keyword);
    // An external reference to the e-health platform asks for its names.
    void noteExternalUri(XString& uri);
    // Objects of the central register are signed compact, and so are all
    // Objects added after one.
    void compactRegisterObject(StringBuffer& content, LogBase& log);

    // References, transforms and digests (XmlSigGenRefs.cpp).
    void assignBehaviorsToReferences(const StringBuffer& behaviors, LogBase& log);
    bool allReferencesFound(int pass, LogBase& log);
    bool computeReferenceDigests(const StringBuffer& doc, int pass, LogBase& log);
    bool computeInternalRefDigest_v2(int index, const StringBuffer& doc, _xmlSigReference& ref, LogBase& log);
    bool computeExternalBinaryDigest(_xmlSigReference& ref, LogBase& log);
    bool computeExternalTextDigest(_xmlSigReference& ref, LogBase& log);
    bool computeExternalFileDigest(_xmlSigReference& ref, LogBase& log);
    bool computeExternalXmlDigest(_xmlSigReference& ref, LogBase& log);
    void addTransforms_v1(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log);
    void addC14NTransform(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log);
    void addExclTransform(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log);
    void addEnvelopedTransform(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log);
    void addNotAncestorOrSelfSignatureXPath(_xmlSigReference& ref, bool explicitClose, StringBuffer& out, LogBase& log);
    // The digest of a reference's method name; -1 (logged) for a name
    // outside the table, which is refused rather than digested otherwise.
    static int referenceHashId(XString& name, LogBase& log);
    // DigestValue := base64 of the digest of data. hexText digests to the
    // digest's lower-case hexadecimal text (the ZATCA properties form);
    // digestOut, when given, receives the digest bytes.
    bool storeDigest(_xmlSigReference& ref, const void* data, unsigned n, LogBase& log, bool hexText = false,
                     DataBuffer* digestOut = nullptr);
    void inclusiveNamespaces(const char* prefixList, StringBuffer& out);

    // SignedInfo, KeyInfo and Objects (XmlSigGenInfo.cpp).
    bool getSigMethodAlgUri(StringBuffer& out, LogBase& log);
    static void getDigestMethodUri(int hashId, StringBuffer& out);
    bool createSignedInfo(StringBuffer& out, LogBase& log);
    bool canonicalizeSignedInfo(const StringBuffer& doc, StringBuffer& out, LogBase& log);
    bool buildKeyInfo(StringBuffer& out, LogBase& log);
    bool buildKeyValue(StringBuffer& out, LogBase& log);
    bool buildKeyName(StringBuffer& out, LogBase& log);
    bool buildCustomKeyInfo(StringBuffer& out, LogBase& log);
    bool buildX509Data(StringBuffer& out, bool withKeyValue, LogBase& log);
    bool addCertKeyValue(StringBuffer& out, LogBase& log);
    bool keyValueText(_lvPublicKey& key, StringBuffer& out, LogBase& log);
    void appendKeyValue(const StringBuffer& keyText, StringBuffer& out);
    void appendX509SubjectName(StringBuffer& out, LogBase& log);
    void appendX509IssuerSerial(StringBuffer& out, LogBase& log);
    bool getDsigCertDN(ClsCert& cert, bool subject, XString& out, LogBase& log);
    bool setX509Cert(ClsCert& cert, bool usePrivateKey, LogBase& log);
    bool buildObjectElements(StringBuffer& out, LogBase& log);
    void keyInfoOpen(StringBuffer& out);
    void keyInfoClose(StringBuffer& out);

    // XAdES qualifying properties (XmlSigGenXades.cpp). Each step does
    // nothing when the skeleton lacks its element; false fails the signing.
    bool xadesSubstitutions(LogBase& log);
    bool xadesSubstitute(_xmlSigObject& object, LogBase& log);
    void xadesSub_signingTime(ClsXml& xml, LogBase& log);
    bool xadesSub_signingCertV2(ClsXml& xml, LogBase& log);
    bool xadesSub_signingCert(ClsXml& xml, LogBase& log);
    bool xadesSub_completeCertificateRefs(ClsXml& xml, LogBase& log);
    bool xadesSub_completeRevocationRefs_crls(ClsXml& xml, LogBase& log);
    bool xadesSub_completeRevocationRefs_ocsp(ClsXml& xml, LogBase& log);
    bool xadesSub_hasEncapsulatedTimeStamp(ClsXml& xml, LogBase& log);
    void xadesSub_issuerCertificate(ClsXml& xml, LogBase& log);
    bool fetchCrlRevocationRef(ClsXml& list, int index, const StringBuffer& url, const StringBuffer& prefix,
                               const char* method, LogBase& log);
    // SigningCertificateV2 (v2) or SigningCertificate: digests and issuer
    // serials of the signing certificate and up to three issuers.
    bool fillSigningCertificate(ClsXml& xml, bool v2, LogBase& log);
    bool fillCertDigests(ClsXml& list, const std::vector<Certificate*>& issuers, LogBase& log);
    bool httpGet(const StringBuffer& url, DataBuffer& body, LogBase& log);
    // Up to max issuers, each of the one before; a self-issued one repeats.
    void issuerChain(std::vector<Certificate*>& out, unsigned max, LogBase& log);
    bool certDigest(Certificate& cert, const char* methodUri, StringBuffer& out, LogBase& log);
    void certIssuerName(Certificate& cert, XString& out, LogBase& log);
    void certSerialText(Certificate& cert, XString& out, LogBase& log);
    bool addTimeStampToResult(StringBuffer& signedText, LogBase& log);

    // Placing and signing (XmlSigGenCreate.cpp).
    void detectProfiles(const StringBuffer& input, LogBase& log);
    void detectPolishProfiles(const StringBuffer& input, LogBase& log);
    bool prepareDocument(const StringBuffer& input, StringBuffer& work, bool& compact, LogBase& log);
    void countSameDocIds(LogBase& log);
    void resetSearch();
    void startTag(StringBuffer& out);
    // Leaves the element the path ends with; ends the reference it started.
    void closeElement(unsigned gtOffset);
    void expandEmptyElement(StringBuffer& work, LogBase& log);
    // Signs canonSignedInfo, or the invoice hash of the ZATCA form.
    bool signValue(const StringBuffer& canonSignedInfo, DataBuffer& sig, LogBase& log);
    bool signWithToken(const DataBuffer& hash, int hashId, DataBuffer& sig, LogBase& log);
    bool signWithKey(const DataBuffer& hash, int hashId, DataBuffer& sig, LogBase& log);
    void appendSignatureValue(const DataBuffer& sig, StringBuffer& out);
    // The text form of base64 in the Signature, by behaviour and profile.
    const char* base64Form();
    // The signature-namespace prefix with its colon, or "" (the element
    // name follows).
    void tagPrefix(StringBuffer& out);
    // An open tag "<ds:Name", or "</ds:Name" with closing.
    void openTag(StringBuffer& out, const char* name, bool closing = false);
    // indent N: a line break and N spaces when indenting, else nothing.
    void indent(StringBuffer& out, int n);
    // "/>", or with explicitClose an end tag of its own.
    void closeEmpty(StringBuffer& out, const char* name, bool explicitClose);

    // Settings.
    XString m_sigLocation;
    unsigned m_sigLocationMod;
    XString m_sigNamespacePrefix;
    XString m_sigNamespaceUri;
    XString m_incNamespacePrefix;
    XString m_incNamespaceUri;
    XString m_signingAlg;
    XString m_signedInfoCanonAlg;
    XString m_signedInfoPrefixList;
    XString m_signedInfoDigestMethod;
    XString m_signedInfoId;
    XString m_keyInfoType;
    XString m_x509Type;
    XString m_customKeyInfoXml;
    XString m_keyInfoKeyName;
    XString m_sigId;
    XString m_sigValueId;
    XString m_behaviors;
    XString m_keyInfoId;

    // Profile switches, decided anew by each signing.
    bool m_ebicsAuthSignature;
    bool m_mspSignature;
    bool m_ticketBaiProfile;
    bool m_colombianInvoice;
    bool m_facturae;  // either Facturae namespace form
    bool m_dnReverseOrder;
    int m_issuerSerialForm;  // 0 decimal, 1 hex upper, 2 hex lower
    // Polish health-information centre documents: local XAdES signing time.
    bool m_plHealthProfile;
    // Polish e-health platform documents: names in certificate order and
    // X509IssuerSerial before X509SubjectName.
    bool m_plEHealthProfile;
    // Names in style 22. Not decided anew by each signing: a reference to
    // the e-health platform turns it on.
    bool m_plHealthDnFormat;
    // Objects of the Polish central register: compact, names in certificate
    // order, SignedInfo declaring its prefix. On for the component's life.
    bool m_plRegisterCompact;
    // Invoices of the ZATCA form: nothing canonicalizes SignedInfo, the
    // value signed is the digest of the invoice hash (the first
    // reference's digest), and certificate and properties digests take
    // that form's hexadecimal shape.
    bool m_zatcaProfile;

    ExtPtrArray m_references;
    ExtPtrArray m_objects;
    ExtPtrArray m_sigNamespaces;  // StringPair prefix, URI
    StringBuffer m_tsaSettings;
    ClsPrivateKey* m_privateKey;
    ClsCert* m_cert;
    DataBuffer m_hmacKey;

    // State of one signing call.
    StringBuffer m_path;
    int m_elemDepth;
    int m_passNumber;
    bool m_sigLocFound;
    unsigned m_sigLocOffset;
    bool m_sigLocIsEmptyElem;
    unsigned m_sigStartTagLen;
    unsigned m_signedInfoSize;
    int m_numSameDocIdsToFind, m_numSameDocIdsStarted, m_numSameDocIdsEnded;
    bool m_hasEmptyUriRef;
    int m_numObjectRefIdsToFind, m_numObjectRefIdsStarted, m_numObjectRefIdsEnded;
    bool m_useCrLf;
    bool m_indented;
    bool m_sigNsAlreadyDefined;
    bool m_addEncapsulatedTimeStamp;
    DataBuffer m_zatcaInvoiceHash;
};
