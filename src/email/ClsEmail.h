// The email component: one email part tree (Email2) and the settings that
// belong to the component rather than to the message. Every public member
// takes the object lock; the lower-case internal members expect the caller
// to hold it.
//
// Files: ClsEmail.cpp (life cycle, loading and saving MIME, nesting
// repairs), ClsEmailHeader.cpp (fields, addresses, dates, receipt facts),
// ClsEmailBody.cpp (bodies and alternatives), ClsEmailAttach.cpp
// (attachments), ClsEmailRelated.cpp (related items), ClsEmailSave.cpp
// (writing parts into a directory), ClsEmailDates.cpp (dates),
// ClsEmailPatterns.cpp (replacement patterns), ClsEmailXml.cpp (XML form),
// ClsEmailMessages.cpp (attached messages and digests), ClsEmailReply.cpp
// (replies, forwards and reports), ClsEmailSecurity.cpp (S/MIME
// certificates, send flags, password encryption), ClsEmailZip.cpp (zipped
// attachments), ClsEmailUnpack.cpp (HTML and MHT unpacking, inline images),
// ClsEmailAnalysis.cpp (language, global keys, links, unspamming).
#pragma once

#include <cstdint>
#include <functional>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/AttachmentIndex.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "x509/CertPool.h"

class Certificate;
class ClsBinData;
class ClsCert;
class ClsCertChain;
class ClsPrivateKey;
class ClsXmlCertVault;
class ClsDateTime;
class ClsStringArray;
class LumvekSysTime;
class MimeMessage2;
class ClsStringBuilder;
class Email2;
class LogBase;
class _lvEmailCommon;
struct MhtUnpackSettings;

class ClsEmail : public ClsBase, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 8;

    // Null when memory runs out.
    static ClsEmail* createNewCls();
    // Takes ownership of root (a new email when null) and holds its record.
    static ClsEmail* createNewClsEm(Email2* root);
    ~ClsEmail() override;

    bool _toString(XString& out) override;
    void put_UncommonOptions(XString& options) override;
    void dotNetDispose() override {}

    // Other components' access to the tree, which they may change.
    Email2* get_email2_careful() const;
    // Every method context: a method that may change the tree makes the
    // attachment index walk again (those that only read attachments keep it).
    bool enterContextBase(const char* methodName);
    bool verifyEmailObject(bool leaveContext, LogBase& log);

    // ---- life cycle, loading and saving (ClsEmail.cpp) ----
    void Clear();
    ClsEmail* Clone();
    bool ApplyFixups(XString& fixups);
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool b);
    int get_Size();

    bool setFromMimeText(StringBuffer& mime, bool releaseInput, bool test8bit, LogBase& log);
    bool setFromMimeBytes(DataBuffer& mime, const char* charset, bool releaseInput, bool unwrap, LogBase& log);
    bool loadEml2(XString& path, bool unwrap, LogBase& log);
    bool loadDb(DataBuffer& mime, bool unwrap, LogBase& log);
    // Converts a parsed tree, which stays usable (bodies are copied).
    bool setFromMimeMessage2(MimeMessage2& mime, LogBase& log);
    bool SetFromMimeText(XString& mime);
    bool SetFromMimeSb(ClsStringBuilder& sb);
    bool SetFromMimeBytes(DataBuffer& mime);
    bool SetFromMimeBytes2(DataBuffer& mime, XString& charset);
    bool SetFromMimeBd(ClsBinData& bd);
    bool LoadEml(XString& pathOrMime);

    bool getMimeSb3(StringBuffer& out, const char* skipPrefix, LogBase& log);
    bool getMimeBinary(DataBuffer& out, LogBase& log);
    bool GetMime(XString& out);
    bool GetMimeSb(ClsStringBuilder& sb);
    bool GetMimeBinary(DataBuffer& out);
    bool GetMimeBd(ClsBinData& bd);
    bool SaveEml(XString& path);

    // ---- attached messages, digests, parts of a type (ClsEmailMessages.cpp) ----
    bool AttachMessage(DataBuffer& mime);
    bool AttachEmail(ClsEmail& other);
    int get_NumAttachedMessages();
    // A new email on a record of its own, owned by the caller.
    ClsEmail* GetAttachedMessage(int index);
    bool GetAttachedMessageAttr(int index, XString& fieldName, XString& attrName, XString& out);
    bool GetAttachedMessageFilename(int index, XString& out);
    void RemoveAttachedMessage(int index);
    void RemoveAttachedMessages();
    int get_NumDigests();
    ClsEmail* GetDigest(int index);
    int GetNumPartsOfType(XString& contentType, bool inlineOnly, bool excludeAttachments);
    bool GetNthTextPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments, XString& out);
    bool GetNthBinaryPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                DataBuffer& out);
    bool GenerateFilename(XString& out);
    Email2* getAttachedEmail(int index, LogBase& log);

    // ---- replies, forwards and reports (ClsEmailReply.cpp); each new email
    // belongs to the caller ----
    ClsEmail* CreateReply();
    ClsEmail* CreateForward();
    int get_NumReports();
    bool GetReport(int index, XString& out);
    bool IsMultipartReport();
    bool GetDeliveryStatusInfo(XString& fieldName, XString& out);
    ClsStringArray* GetDsnFinalRecipients();
    ClsEmail* CreateDsn(XString& explanation, XString& statusXml, bool headerOnly);
    ClsEmail* CreateMdn(XString& explanation, XString& statusXml, bool headerOnly);
    ClsEmail* createReport(const char* reportType, const char* statusType, XString& explanation, XString& statusXml,
                           bool headerOnly, LogBase& log);

    // ---- the XML form (ClsEmailXml.cpp) ----
    bool GetXml(XString& out);
    bool getXmlSb(bool withDeclaration, StringBuffer& out, LogBase& log);
    bool SaveXml(XString& path);
    bool LoadXml(XString& path);
    bool LoadXmlString(XString& xml);
    bool SetFromXmlText(XString& xml);
    // Without S/MIME unwrapping or nesting repairs.
    bool loadXml(XString& path, LogBase& log);
    // With S/MIME unwrapping and the nesting repairs.
    bool setFromXmlText(XString& xml, LogBase& log);

    // ---- header fields, addresses, dates, receipt facts (ClsEmailHeader.cpp) ----
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldName(int index, XString& out);
    bool GetHeaderFieldValue(int index, XString& out);
    int GetHeaderFieldInt(XString& name);
    int get_NumHeaderFields();
    bool HasHeaderField(XString& name);
    bool HasHeaderMatching(XString& name, XString& pattern, bool ignoreCase);
    void AddHeaderField(XString& name, XString& value);
    void AddHeaderField2(XString& name, XString& value);
    void RemoveHeaderField(XString& name);
    bool get_PrependHeaders() const { return m_prependHeaders; }
    void put_PrependHeaders(bool b) { m_prependHeaders = b; }
    void get_Header(XString& out);
    void get_Subject(XString& out);
    void put_Subject(XString& value);
    void get_Mailer(XString& out);
    void put_Mailer(XString& value);
    void get_Uidl(XString& out);
    void get_From(XString& out);
    void put_From(XString& value);
    void get_FromName(XString& out);
    void put_FromName(XString& value);
    void get_FromAddress(XString& out);
    void put_FromAddress(XString& value);
    void get_ReplyTo(XString& out);
    void put_ReplyTo(XString& value);
    void get_BounceAddress(XString& out);
    void put_BounceAddress(XString& value);
    bool AddTo(XString& name, XString& address);
    bool AddCC(XString& name, XString& address);
    bool AddBcc(XString& name, XString& address);
    bool AddMultipleTo(XString& list);
    bool AddMultipleCC(XString& list);
    bool AddMultipleBcc(XString& list);
    void ClearTo();
    void ClearCC();
    void ClearBcc();
    int get_NumTo();
    int get_NumCC();
    int get_NumBcc();
    bool GetTo(int index, XString& out);
    bool GetCC(int index, XString& out);
    bool GetBcc(int index, XString& out);
    bool GetToAddr(int index, XString& out);
    bool GetCcAddr(int index, XString& out);
    bool GetBccAddr(int index, XString& out);
    bool GetToName(int index, XString& out);
    bool GetCcName(int index, XString& out);
    bool GetBccName(int index, XString& out);
    bool GenerateMessageID(bool keepExisting);
    void get_FileDistList(XString& out);
    void put_FileDistList(XString& value);
    bool get_ReturnReceipt();
    void put_ReturnReceipt(bool b);
    void get_Sender(XString& out) { get_BounceAddress(out); }
    void put_Sender(XString& value) { put_BounceAddress(value); }
    bool UidlEquals(ClsEmail& other);
    uint32_t GetImapUid();
    bool GetAltHeaderField(int index, XString& name, XString& out);
    bool GetMbHeaderField2(XString& charset, XString& name, DataBuffer& out);
    bool GetMbHeaderField(XString& name, XString& charset, DataBuffer& out) {
        return GetMbHeaderField2(charset, name, out);
    }
    bool QEncodeString(XString& text, XString& charset, XString& out);
    bool BEncodeString(XString& text, XString& charset, XString& out);
    bool QEncodeBytes(DataBuffer& data, XString& charset, XString& out);
    bool BEncodeBytes(DataBuffer& data, XString& charset, XString& out);
    bool get_ReceivedSigned();
    bool get_ReceivedEncrypted();
    bool get_SignaturesValid();
    bool get_Decrypted();
    void get_SignedBy(XString& out);
    void get_EncryptedBy(XString& out);
    void get_SigningHashAlg(XString& out);
    void put_SigningHashAlg(XString& name);
    void get_SigningAlg(XString& out);
    void put_SigningAlg(XString& name);
    void get_OaepHash(XString& out);
    void put_OaepHash(XString& name);
    void get_OaepMgfHash(XString& out);
    void put_OaepMgfHash(XString& name);
    bool get_OaepPadding() const { return m_oaepPadding; }
    void put_OaepPadding(bool b) { m_oaepPadding = b; }
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    int get_Pkcs7KeyLength() const { return m_pkcs7KeyLength; }
    void put_Pkcs7KeyLength(int bits) { m_pkcs7KeyLength = bits; }
    // The S/MIME choices as the producers take them (for the mail manager).
    int pkcs7CryptAlgId() const { return m_pkcs7CryptAlg; }
    int signingHashAlgId() const { return m_signingHashAlg; }
    bool signingAlgPss() const { return m_signingAlgPss; }
    int oaepHashId() const { return m_oaepHash; }
    int oaepMgfHashId() const { return m_oaepMgfHash; }

    // ---- S/MIME certificates, send flags, password encryption
    // (ClsEmailSecurity.cpp); certificate objects returned belong to the
    // caller ----
    bool get_SendSigned();
    void put_SendSigned(bool b);
    bool get_SendEncrypted();
    void put_SendEncrypted(bool b);
    bool SetSigningCert(ClsCert& cert);
    bool SetSigningCert2(ClsCert& cert, ClsPrivateKey& key);
    ClsCert* GetSigningCert();
    bool AddEncryptCert(ClsCert& cert);
    bool SetEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    ClsCert* GetEncryptCert();
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    ClsCert* GetSignedByCert();
    ClsCertChain* GetSignedByCertChain();
    ClsCert* GetEncryptedByCert();
    ClsCert* FindIssuer(ClsCert& cert);
    bool UseCertVault(ClsXmlCertVault& vault);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(DataBuffer& pfx, XString& password);
    bool AesEncrypt(XString& password);
    bool AesDecrypt(XString& password);

    // ---- HTML and MHT unpacking, inline images (ClsEmailUnpack.cpp) ----
    bool get_UnpackUseRelPaths();
    void put_UnpackUseRelPaths(bool b);
    bool UnpackHtml(XString& unpackDir, XString& htmlFilename, XString& partsDir);
    bool AspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles);
    bool AspUnpack2(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer& out);
    // outPath receives the file written (a new one under TMPDIR when inPath
    // is empty).
    bool CreateTempMht(XString& inPath, XString& outPath);
    bool ConvertInlineImages();

    // ---- content analysis (ClsEmailAnalysis.cpp) ----
    void get_Language(XString& out);
    bool ComputeGlobalKey(XString& encoding, bool fold, XString& out);
    bool ComputeGlobalKey2(XString& encoding, bool fold, XString& out);
    // A new array (the caller's), or null when it cannot be made.
    ClsStringArray* GetLinkedDomains();
    void GetLinkedDomains2(ClsStringArray& out);
    void UnSpamify();
    // The subject and body texts the language guess counts.
    void getTextForLanguageAnalysis(StringBuffer& subject, StringBuffer& body);

    // ---- zipped attachments (ClsEmailZip.cpp) ----
    bool ZipAttachments(XString& zipFilename);
    bool UnzipAttachments();

    // ---- dates (ClsEmailDates.cpp): EmailDate is GMT, LocalDate the same
    // instant in the machine's zone ----
    void get_EmailDate(SYSTEMTIME& out);
    void put_EmailDate(const SYSTEMTIME& value);
    void get_LocalDate(SYSTEMTIME& out);
    void put_LocalDate(const SYSTEMTIME& value);
    void get_EmailDateStr(XString& out);
    void put_EmailDateStr(XString& value);
    void get_LocalDateStr(XString& out);
    void put_LocalDateStr(XString& value);
    // Null when memory runs out.
    ClsDateTime* GetDt();
    bool SetDt(ClsDateTime& dt);
    int get_NumDaysOld();

    // ---- replacement patterns (ClsEmailPatterns.cpp) ----
    bool SetReplacePattern(XString& pattern, XString& replacement);
    bool GetReplacePattern(int index, XString& out);
    bool GetReplaceString(int index, XString& out);
    bool GetReplaceString2(XString& pattern, XString& out);
    int get_NumReplacePatterns();
    // Index of the pair with exactly this key, or -1.
    int findPattern(const char* key) const;
    bool hasReplaceStrings() const { return m_replacePatterns.getSize() != 0; }
    // A copy of the tree with every pattern applied, owned by the caller;
    // null when it cannot be made.
    Email2* cloneWithReplacements(bool shareLargeBodies, LogBase& log);
    // The envelope of a send: the reverse path (bounce address, else
    // Return-Path, else From) and every To, CC and Bcc address once, with
    // the replacement patterns applied.
    void getSmtpReversePath(StringBuffer& out, LogBase& log);
    bool getAllRecipientAddressesA(ExtPtrArraySb& out, LogBase& log);
    // What sending the email costs in progress units (its size estimate).
    unsigned getSendCost();

    // ---- bodies and alternatives (ClsEmailBody.cpp) ----
    void get_Body(XString& out);
    void put_Body(XString& text);
    void AppendToBody(XString& text);
    void SetTextBody(XString& text, XString& contentType);
    void SetHtmlBody(XString& html);
    bool SetMbPlainTextBody(XString& charset, DataBuffer& body);
    bool SetMbHtmlBody(XString& charset, DataBuffer& body);
    bool SetBinaryBody(DataBuffer& data, XString& contentType, XString& disposition, XString& filename);
    bool AddPlainTextAlternativeBody(XString& text);
    bool AddHtmlAlternativeBody(XString& html);
    void RemovePlainTextAlternative();
    void RemoveHtmlAlternative();
    bool HasPlainTextBody();
    bool HasHtmlBody();
    bool GetPlainTextBody(XString& out);
    bool GetHtmlBody(XString& out);
    bool GetMbPlainTextBody(XString& charset, DataBuffer& out);
    bool GetMbHtmlBody(XString& charset, DataBuffer& out);
    bool AddiCalendarAlternativeBody(XString& calendar, XString& method);
    void SetEdifactBody(XString& message, XString& name, XString& filename, XString& charset);
    bool GetAlternativeBody(int index, XString& out);
    bool GetAlternativeBodyBd(int index, ClsBinData& bd);
    bool GetAlternativeContentType(int index, XString& out);
    bool GetAlternativeBodyByContentType(XString& contentType, XString& out);
    int get_NumAlternatives();
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    void get_PreferredCharset(XString& out);
    void put_PreferredCharset(XString& name);

    bool getTextBodyUtf8(const char* contentType, StringBuffer& out, LogBase& log);
    bool getHtmlBodyUtf8(StringBuffer& out, LogBase& log);
    bool setMbTextBody(const char* charset, DataBuffer& bytes, const char* contentType, LogBase& log);

    // ---- attachments (ClsEmailAttach.cpp) ----
    int get_NumAttachments();
    bool AddFileAttachment(XString& path, XString& outContentType);
    bool AddFileAttachment2(XString& path, XString& contentType);
    bool AddDataAttachment(XString& filename, DataBuffer& data);
    bool AddDataAttachment2(XString& filename, DataBuffer& data, XString& contentType);
    bool AddAttachmentBd(XString& filename, ClsBinData& data, XString& contentType);
    bool AddStringAttachment(XString& filename, XString& text);
    bool AddStringAttachment2(XString& filename, XString& text, XString& charset);
    void DropAttachments();
    bool DropSingleAttachment(int index);
    void RemoveAttachmentPaths();
    bool GetAttachmentData(int index, DataBuffer& out);
    bool GetAttachmentBd(int index, ClsBinData& bd);
    bool GetAttachmentString(int index, XString& charset, XString& out);
    bool GetAttachmentStringCrLf(int index, XString& charset, XString& out);
    bool GetAttachmentFilename(int index, XString& out);
    bool GetAttachmentContentType(int index, XString& out);
    bool GetAttachmentContentID(int index, XString& out);
    bool GetAttachmentHeader(int index, XString& fieldName, XString& out);
    int GetAttachmentSize(int index);
    bool SetAttachmentFilename(int index, XString& filename);
    bool SetAttachmentDisposition(int index, XString& disposition);
    bool SaveAttachedFile(int index, XString& directory);
    bool SaveAllAttachments(XString& directory);
    bool GetFileContent(XString& path, DataBuffer& out);
    bool SetAttachmentCharset(int index, XString& charset);
    void AddAttachmentHeader(int index, XString& fieldName, XString& value);
    bool GetAttachmentAttr(int index, XString& fieldName, XString& attrName, XString& out);

    // The sizes and names an IMAP header-only fetch recorded, else the
    // attachment's own.
    int GetImapAttachSize(int index);
    bool GetImapAttachFilename(int index, XString& out);

    bool getAttachmentData(int index, DataBuffer& out, StringBuffer& outContentType, LogBase& log);
    bool getAttachmentString(int index, XString& charset, bool crlf, XString& out, LogBase& log);
    bool saveAttachedFile(int index, XString& directory, LogBase& log);

    // ---- related items (ClsEmailRelated.cpp) ----
    int get_NumRelatedItems();
    bool AddRelatedFile(XString& path, XString& outContentId);
    bool AddRelatedFile2(XString& path, XString& nameInHtml);
    bool AddRelatedData(XString& filename, DataBuffer& data, XString& outContentId);
    bool AddRelatedData2(DataBuffer& data, XString& nameInHtml);
    bool AddRelatedString(XString& filename, XString& text, XString& charset, XString& outContentId);
    bool AddRelatedString2(XString& nameInHtml, XString& text, XString& charset);
    void DropRelatedItem(int index);
    void DropRelatedItems();
    bool GetRelatedData(int index, DataBuffer& out);
    bool GetRelatedString(int index, XString& charset, XString& out);
    bool GetRelatedFilename(int index, XString& out);
    bool GetRelatedContentType(int index, XString& out);
    bool GetRelatedContentID(int index, XString& out);
    bool GetRelatedContentLocation(int index, XString& out);
    bool SetRelatedFilename(int index, XString& filename);
    bool SaveRelatedItem(int index, XString& directory);
    bool AddRelatedBd(XString& filename, ClsBinData& data, XString& outContentId);
    bool AddRelatedBd2(ClsBinData& data, XString& nameInHtml);
    bool AddRelatedDataP(XString& filename, DataBuffer& data, XString& outContentId) {
        return AddRelatedData(filename, data, outContentId);
    }
    bool AddRelatedData2P(DataBuffer& data, XString& nameInHtml) { return AddRelatedData2(data, nameInHtml); }
    void AddRelatedHeader(int index, XString& fieldName, XString& value);
    bool GetRelatedAttr(int index, XString& fieldName, XString& attrName, XString& out);
    bool GetRelatedStringCrLf(int index, XString& charset, XString& out);

private:
    ClsEmail();
    void resetEmailCommon();
    _lvEmailCommon* rootCommon() const;
    // Runs body under the lock and log context of a member; objectCheck
    // runs the email-object check first.
    template <class Body>
    auto securityCall(const char* name, bool objectCheck, Body&& body) -> decltype(body());
    bool setSigningCert(ClsCert& cert);
    // The email's MIME through the registered unpacker.
    bool unpackMime(MhtUnpackSettings& settings, DataBuffer* htmlOut, LogBase& log);
    // htmlOut given: AspUnpack2 (the HTML without its head, no HTML file).
    void getLinkedDomains(ClsStringArray& out);
    bool aspUnpack(XString& prefix, XString& saveDir, XString& urlPath, bool cleanFiles, DataBuffer* htmlOut);
    // A new certificate object on the component's pool, or null with missing
    // logged.
    ClsCert* certForCaller(Certificate* cert, const char* missing);
    // Starts a new record, builds a root with make (null on failure) and
    // installs it; on failure the email and its record stay as they were.
    bool replaceTree(const std::function<Email2*(_lvEmailCommon*)>& make, bool repairNesting, LogBase& log);
    void emailDate(bool local, LumvekSysTime& out);
    void storeDate(LumvekSysTime& t);
    void putDateText(XString& value, const char* context);
    bool patternPart(int index, bool key, const char* error, XString& out);
    bool readXmlForm(const StringBuffer& xml, bool unwrap, LogBase& log);
    ClsEmail* replyOrForward(bool reply);
    Email2* partOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments, int& count);
    bool xmlTextMember(XString& xml, const char* context);
    void installRoot(Email2* root, bool repairNesting, LogBase& log);
    void checkFixAltRelatedNesting(LogBase& log);
    void checkFixRelMixNesting(LogBase& log);
    bool addRecipientMember(int kind, XString& name, XString& address);
    bool addMultipleMember(int kind, XString& list);
    bool addRelated(const char* filename, const DataBuffer& data, bool withContentId, XString* outContentId,
                    LogBase& log);
    bool addAttachmentBytes(const char* filename, const char* contentType, int partCodePage, const DataBuffer& data,
                            LogBase& log);
    Email2* attachmentAt(int index, LogBase& log);
    Email2* relatedAt(int index, LogBase& log);
    // Writes part's bytes as name inside directory (ClsEmailSave.cpp).
    bool savePartInto(Email2& part, const DataBuffer& bytes, XString& directory, StringBuffer& name,
                      const char* generatedBase, bool sameContentCheck, LogBase& log);

    _lvEmailCommon* m_common = nullptr;
    Email2* m_email = nullptr;
    AttachmentIndex m_attachIndex;
    bool m_readingAttachments = false;  // the method now running only reads them
    bool m_prependHeaders = false;
    bool m_unpackUseRelPaths = true;
    ExtPtrArray m_replacePatterns;
    int32_t m_pkcs7CryptAlg;
    int32_t m_pkcs7KeyLength = 128;
    int32_t m_signingHashAlg;
    bool m_signingAlgPss = false;
    bool m_oaepPadding = false;
    int32_t m_oaepHash;
    int32_t m_oaepMgfHash;
};
