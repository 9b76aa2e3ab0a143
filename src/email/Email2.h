// One part of an email held in memory, and through its sub-parts the whole
// email: its header fields with their cached model values (addresses, date,
// content fields), its body or sub-parts, and the record every part of one
// email shares. Text bodies are UTF-8 inside the tree; the writer
// (EmailWriter.cpp) converts them into the email's one charset.
//
// Files: Email2.cpp (construction, content fields, structure, cloning),
// EmailHeader.cpp (fields, dates, Message-ID), EmailAddresses.cpp (From,
// recipients, reverse path), EmailCharset.cpp (charset choice and body
// repairs), EmailWriter.cpp (MIME writer), EmailAttachments.cpp (attachment
// tests and walks), EmailBody.cpp (body lookups), EmailBodyWrite.cpp
// (alternatives and body writers), EmailRelated.cpp (related items),
// EmailReplace.cpp (replacement patterns), EmailXml.cpp (the XML form),
// EmailMessages.cpp (attached messages and digests), EmailReply.cpp
// (replies, forwards and reports), EmailSecure.cpp (S/MIME forms and
// password encryption of bodies), EmailMht.cpp (the temporary MHT form).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ExpressionTermSource.h"
#include "mime/MimeHeader.h"
#include "mime/_lvContentType.h"
#include "mime/_lvEmailAddress.h"
#include "platform/LumvekSysTime.h"
#include "text/lvCharset.h"

class Certificate;
class ClsStringArray;
class ClsXml;
class LogBase;
class MimeMessage2;
class SystemCerts;
class _clsCades;
class _lvIoParams;
class _lvOutput;

// What belongs to a whole email rather than to one part. Each part and each
// email component holds one reference.
class _lvEmailCommon : public RefCountedObject {
public:
    static _lvEmailCommon* createNewObject();
    ~_lvEmailCommon() override;
    _lvEmailCommon(const _lvEmailCommon&) = delete;
    _lvEmailCommon& operator=(const _lvEmailCommon&) = delete;

    void copyFrom(const _lvEmailCommon& other, LogBase& log);
    // Takes one reference on cert (null clears).
    void setSigningCert(Certificate* cert);

    _lvCharset m_charset;
    XString m_preferredCharset;
    int32_t m_idOnServer = -1;
    bool m_overwriteExisting = true;
    bool m_allSignaturesValid = false;
    bool m_allDataDecrypted = false;
    int32_t m_numSignedParts = 0;
    int32_t m_numEncryptedParts = 0;
    ExtPtrArray m_signerCerts;
    ExtPtrArray m_decryptCerts;
    bool m_sendSigned = false;
    bool m_sendEncrypted = false;
    Certificate* m_signingCert = nullptr;
    ExtPtrArray m_encryptCerts;

private:
    _lvEmailCommon();
};

class Email2;

// Where an enclosure search found its part.
class _lvParentEmailPtr {
public:
    _lvParentEmailPtr() {}
    virtual ~_lvParentEmailPtr() {
        m_parent = nullptr;
        m_index = 0;
    }

    Email2* m_parent = nullptr;  // not owned; null for the starting part
    int32_t m_index = 0;
    int32_t m_depth = 0;
};

class Email2 : public NonRefCountedObj, public ExpressionTermSource {
public:
    static constexpr uint32_t kValidWord = 0xF592C107;
    // The enclosure searches look this many levels down.
    static constexpr int kMaxEnclosureDepth = 4;
    // Nesting deeper than this is neither written nor walked.
    static constexpr int kMaxDepth = 100;
    enum EnclosureKind { kMixed = 1, kAlternative = 2, kRelated = 3, kDigest = 4, kReport = 5 };
    enum RecipientKind { kTo = 1, kCc = 2, kBcc = 3 };

    ~Email2() override;
    Email2(const Email2&) = delete;
    Email2& operator=(const Email2&) = delete;

    // ---- construction (Email2.cpp) ----
    // A new email: the default header fields of a new message.
    static Email2* createNewObject(_lvEmailCommon* common);
    // A new part without header fields, dated now (GMT).
    static Email2* createNewObject0(_lvEmailCommon* common);
    // A new part on this part's record whose body is given by
    // replaceEmailBody; null when this part has no record.
    Email2* createNonMultipart(const DataBuffer& data, bool isText, int codePage, const char* contentType,
                               LogBase& log);

    bool isValid() const { return m_magic == kValidWord; }
    _lvEmailCommon* getCommon() const { return m_common; }
    bool getOverwriteExisting() const;
    void setOverwriteExisting(bool b);

    // ---- content fields (Email2.cpp) ----
    void getContentType(StringBuffer& out) const;
    void getContentEncoding(StringBuffer& out) const;
    const char* contentTypeText() const { return m_contentType.m_mediaType.getString(); }
    void setContentTypeUtf8(const char* mediaType, const char* name, const char* protocol, const char* micalg,
                            int codePage, const char* boundary, const char* smimeType, const char* typeParam,
                            LogBase& log);
    void refreshContentTypeHeader(LogBase& log);
    void setContentEncodingNonRecursive(const char* encoding, LogBase& log);
    void setContentEncodingRecursive(const char* encoding, LogBase& log);
    void setBodyDb(const DataBuffer& bytes);
    void swapContentType(Email2& other, LogBase& log);
    // Caches the value and replaces the "Content-ID" field with it.
    void setContentId(const char* contentId, LogBase& log);
    // The file name of the Content-Disposition, its field rewritten.
    void setFilenameUtf8(const char* filename, LogBase& log);
    void setDisposition(const char* disposition, LogBase& log);

    // ---- structure (Email2.cpp) ----
    bool isMultipart() const;
    bool isMultipartMixed() const;
    bool isMultipartAlternative() const;
    bool isMultipartRelated() const;
    bool isMultipartDigest() const;
    bool isMultipartReport() const;
    bool isMultipartFax() const;
    bool isMultipartSigned() const;
    bool isMultipartMixedForAttachmentPurposes() const;
    Email2* findContentType(const char* mediaType);
    Email2* findMultipartEnclosure(int kind, int depth);
    Email2* findMultipartEnclosureV2(int kind, int depth, _lvParentEmailPtr& where);
    static void checkAddEmailUniqueContentType(Email2* part, ExtPtrArray& list);

    int getNumParts() const;
    Email2* getPart(int index) const;
    void insertSubPartAtIndex(Email2* part, int index);
    void replacePartAt(int index, Email2* part);
    void removeAllSubparts();
    void swapChildren(Email2& other);
    void convertToMultipartX(const char* multipartType, LogBase& log);

    Email2* clone_v3(bool shareLargeBodies, LogBase& log);
    void supplyTermValue(const char* termName, StringBuffer& out) override;

    // ---- header fields, dates, Message-ID (EmailHeader.cpp) ----
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldX(const char* name, XString& out, LogBase& log) const;
    bool getHeaderFieldAttr(const char* name, const char* attribute, XString& out, LogBase& log) const;
    bool getHeaderFieldName(int index, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldValue(int index, StringBuffer& out, LogBase& log) const;
    int getNumHeaderFields() const;
    bool hasHeaderField(const char* name, LogBase& log) const;
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase& log) const;
    void getSubjectUtf8(StringBuffer& out, LogBase& log) const;
    void getReplyToUtf8(StringBuffer& out, LogBase& log) const;
    void getMailerUtf8(StringBuffer& out, LogBase& log) const;
    void getUidlUtf8(StringBuffer& out, LogBase& log) const;
    void setHeaderField(const char* name, const char* value, LogBase& log) {
        setHeaderField_a(name, value, false, log);
    }
    void setHeaderField_a(const char* name, const char* value, bool prepend, LogBase& log);
    void addHeaderField2(const char* name, const char* value, LogBase& log) {
        addHeaderField2_a(name, value, false, log);
    }
    void addHeaderField2_a(const char* name, const char* value, bool prepend, LogBase& log);
    void removeHeaderField(const char* name);
    void copyHeader(const Email2& other, LogBase& log);
    bool generateMessageID(LogBase& log);
    void setDate(const char* rfc822, LogBase& log, bool replaceField);
    void resetDate(LogBase& log);
    void getDate(LumvekSysTime& out) const;
    void setIdOnServer(int n);
    int getIdOnServer() const;
    const MimeHeader& header() const { return m_header; }

    // ---- addresses (EmailAddresses.cpp) ----
    void updateFromInHeader(LogBase& log);
    void setFromFullUtf8(const char* text, LogBase& log);
    void setFromName(const char* text, LogBase& log);
    void setFromAddr(const char* text, LogBase& log);
    void getFromFullUtf8(StringBuffer& out, LogBase& log);
    void getFromNameUtf8(StringBuffer& out, LogBase& log);
    void getFromAddrUtf8(StringBuffer& out) const;
    void setReplyToUtf8(const char* text, LogBase& log);
    void getSmtpReversePathUtf8(StringBuffer& out, LogBase& log);
    static bool qbChooseForEmailAddrEncoding(int codePage);
    int getNumRecipients(int kind) const;
    bool getRecipientAddrUtf8(int kind, int index, StringBuffer& out) const;
    bool getRecipientNameUtf8(int kind, int index, StringBuffer& out) const;
    bool getRecipientFullUtf8(int kind, int index, StringBuffer& out, LogBase& log) const;
    void getAllRecipients(int kind, StringBuffer& out, LogBase& log) const;
    void getAllRecipientAddresses(StringBuffer& out) const;
    bool addRecipient(int kind, const char* name, const char* address, LogBase& log);
    int addMultipleRecip(int kind, const char* list, LogBase& log);
    void clearRecipients(int kind);
    void clearBccFromHeader();
    void copyRecipients(const Email2& other);
    // The envelope recipients: each address once (ignoring case), the
    // patterns applied (a list of StringPair, may be null).
    bool getAllRecipientAddressesA(ExtPtrArraySb& out, const ExtPtrArray* patterns, LogBase& log) const;
    // An address the header may carry: no CR, LF or NUL, not "<>", brackets
    // balanced; false with the reason logged.
    static bool checkAddressText(const char* address, LogBase& log);

    // ---- charset choice and body repairs (EmailCharset.cpp) ----
    // UTF-8 into codePage; false when any character has no form there
    // (ISO-8859-1 strictly: nothing past U+00FF).
    static bool convertFromUtf8Fully(int codePage, const DataBuffer& utf8, DataBuffer& out, LogBase& log);
    void chooseCharsetIfNecessary(const DataBuffer& utf8, LogBase& log);
    void chooseCharsetIfNecessaryX(const XString& text, LogBase& log);
    void prepHtmlBody(DataBuffer& html, LogBase& log);
    bool updateHtmlMetaCharset(LogBase& log);
    void checkFixEmailTextBody(LogBase& log);
    void checkFixUnicodeHtml(LogBase& log);
    void checkFixNotReallyHtml(LogBase& log);
    void detectAndSetCharset(LogBase& log);
    bool checkConvertBody(int codePage, LogBase& log);
    void safeguardBodies(LogBase& log);
    int get_charset_codepage() const;
    const char* get_charset_name() const;
    void set_charset(int codePage);

    // ---- writing (EmailWriter.cpp) ----
    bool assembleMimeBody2(StringBuffer& out, _lvOutput* stream, bool dotStuff, const char* skipPrefix, _lvIoParams& io,
                           LogBase& log, int depth, bool onlyContentFields);
    bool getEncodedBody(const DataBuffer& body, StringBuffer& out, _lvIoParams& io, LogBase& log, bool isAttachment,
                        _lvOutput* stream, bool dotStuff, bool normaliseLineEnds);
    void getMimeBodyEncodedUtf8(StringBuffer& out, LogBase& log);
    void getQBEncodedMimeHeader(StringBuffer& out, LogBase& log);
    static void bEncodeData(const unsigned char* data, unsigned n, const char* charset, StringBuffer& out);
    static void qEncodeData(const unsigned char* data, unsigned n, const char* charset, StringBuffer& out);
    void setEncodingViaCodePage(int codePage, int reason, LogBase& log);
    static const char* encodingForCodePage(int codePage);
    unsigned getEmailSize(LogBase& log);
    unsigned getSendCost() const;

    // ---- attached messages, digests, parts of a type (EmailMessages.cpp) ----
    static Email2* createRfc822AttachedMessage(_lvEmailCommon* common, const DataBuffer& mime, LogBase& log);
    bool attachMessage(const DataBuffer& mime, LogBase& log);
    int getNumAttachedMessages(LogBase& log);
    // Message N as a new tree on a record of its own, owned by the caller;
    // counter runs across the search.
    Email2* getAttachedMessage(int index, int& counter, bool unwrap, SystemCerts* certs, LogBase& log);
    bool getAttachedMessageAttr(int index, int& counter, const char* fieldName, const char* attrName, LogBase& log,
                                StringBuffer& out);
    bool removeAttachedMessage(int index, int depth = 0);
    bool removeAttachedMessages();
    // On the digest enclosure: its "message/rfc822" members.
    int getNumDigests() const;
    Email2* getNthDigest(int index, SystemCerts* certs, LogBase& log);
    // Leaf N of the type, breadth-first; it stays in the tree.
    Email2* getNthPartOfType(int index, const char* contentType, bool inlineOnly, bool excludeAttachments, int& count,
                             LogBase& log);
    // A unique "e_....eml" name from the date, ticks, a counter and random.
    static void genEmailFilename2(const LumvekSysTime& when, StringBuffer& out);
    void genEmailFilename(StringBuffer& out) const;

    // ---- replies, forwards and reports (EmailReply.cpp) ----
    void removeHdrsForwRepl(LogBase& log);
    // On a copy: quote blocks, "RE: " or "FW: ", addressing reset, new
    // date and Message-ID.
    void convertToReplyOrForward(bool reply, LogBase& log);
    void convertToReply(LogBase& log) { convertToReplyOrForward(true, log); }
    void convertToForward(LogBase& log) { convertToReplyOrForward(false, log); }
    bool isReportPart() const;
    int getNumReports(int depth = 0) const;
    bool getReport(int index, LogBase& log, StringBuffer& out, int depth = 0) const;
    bool getDeliveryStatusContent(StringBuffer& out, LogBase& log);
    bool getDeliveryStatusInfo(const char* fieldName, StringBuffer& out, LogBase& log);
    bool getDsnFinalRecipients(ClsStringArray& out, LogBase& log);

    // ---- the XML form (EmailXml.cpp) ----
    // The document of this part and everything below it, root
    // "mime_message"; false only when the document cannot be made.
    bool getEmailXml(bool withDeclaration, StringBuffer& out, LogBase& log);
    // Fills one "mime_message" element: "header", then "body".
    bool getEmailXmlR(ClsXml& xml, LogBase& log, int depth = 0);

    // ---- attachments (EmailAttachments.cpp) ----
    bool isEmailAttachment(bool underMixed, LogBase& log);
    bool isStrictAttachment(LogBase* log) const;
    void logAttachmentReason(LogBase& log, const char* reason);
    bool attachmentIterate2(bool underMixed, ExtPtrArray& list, int target, LogBase& log);
    int getNumAttachments(LogBase& log);
    Email2* getAttachment(int index);
    Email2* getAttachment2(int index, LogBase& log);
    Email2* extractAttachment(int index);
    bool dropSingleAttachment(int index, LogBase& log);
    void dropAttachments();
    void removeAttachmentPaths(LogBase& log);
    void getFilenameUtf8(StringBuffer& out, LogBase& log) const;
    static void getTypeFromExtension(const char* extension, StringBuffer& out);
    static bool getExtensionFromType(const char* contentType, StringBuffer& out);

    // ---- reading MIME (EmailReader.cpp); each entry returns a new root
    // the caller owns, or null ----
    static Email2* createFromMimeText2(_lvEmailCommon* common, StringBuffer& mime, bool releaseInput, bool unwrap,
                                       SystemCerts* certs, LogBase& log, bool textIsUtf8);
    static Email2* createFromMimeDb(_lvEmailCommon* common, DataBuffer& mime, bool releaseInput, bool unwrap,
                                    SystemCerts* certs, LogBase& log, bool textIsUtf8);
    static Email2* createFromPop3(_lvEmailCommon* common, DataBuffer& reply, bool unwrap, SystemCerts* certs,
                                  LogBase& log);
    static Email2* createFromMimeObject2(_lvEmailCommon* common, MimeMessage2& mime, bool takeBodies, bool unwrap,
                                         LogBase& log, SystemCerts* certs);
    static void loadFromMimeTextProcessing(MimeMessage2& mime, LogBase& log);
    static void transformMmToMa(MimeMessage2& mime, LogBase& log);
    // Received S/MIME facts of one unwrap step, added to the record.
    void accumulateSecurityInfo(bool hasSecurity, bool signaturesValid, bool decrypted, int numSigned,
                                int numEncrypted);

    // ---- S/MIME and password encryption (EmailSecure.cpp). Each producer
    // returns a new tree on this part's record, owned by the caller, or null;
    // the email is left as it was except that a signing certificate found by
    // address is remembered on the record ----
    void getMicalg(StringBuffer& out) const;
    void setMicalg(const char* micalg, LogBase& log);
    bool copyHeadersForMultipartSigned(const MimeHeader& source, LogBase& log);
    Email2* createSignedData(bool includeChain, bool includeRoot, bool usePss, _clsCades& cades, const char* filename,
                             SystemCerts& certs, LogBase& log);
    Email2* createMultipartSigned(bool includeChain, bool includeRoot, bool usePss, _clsCades& cades,
                                  const char* filename, SystemCerts& certs, LogBase& log);
    Email2* createPkcs7Mime(int cryptAlg, int keyLength, int oaepHash, int oaepMgfHash, bool pkcs1v15,
                            const char* filename, SystemCerts& certs, LogBase& log);
    // AES-128-CBC, zero IV, the MD5 of the password as key (the form stored
    // emails use): each non-empty body becomes base64 text.
    bool aesStandardEncryptAnsi(const char* password, LogBase& log, int depth = 0);
    // Fails, with the email unchanged, when any body does not decrypt.
    bool aesStandardDecryptAnsi(const char* password, bool legacy, LogBase& log);

    // ---- links and unspamming (ClsEmailAnalysis.cpp) ----
    // Appends the http and https scheme and host of every link of this part
    // and its alternatives (repeats included).
    void captureHyperlinkUrls(ExtPtrArraySb& out, LogBase& log, int depth = 0);
    // The HTML body with comments removed and anchor tags decoded.
    void unSpamify(LogBase& log);

    // ---- the temporary MHT form (EmailMht.cpp) ----
    // A clone for viewing as MHT, owned by the caller, or null.
    Email2* cloneToMht2(const StringBuffer& html, LogBase& log);
    // Removes the strict attachments whose Content-ID the HTML does not name.
    void dropAttachmentsForTempMht(const StringBuffer& html, LogBase& log, int depth = 0);

    // ---- making attachments (EmailAttachmentsAdd.cpp) ----
    static Email2* createAttachmentFromDataUtf8(_lvEmailCommon* common, const char* filename, const char* contentType,
                                                const unsigned char* data, unsigned n, LogBase& log);
    bool addDataAttachmentUtf8(const char* filename, const char* contentType, int partCodePage,
                               const unsigned char* data, unsigned n, StringBuffer& outContentType, LogBase& log);
    bool addAttachment(Email2* part, StringBuffer& outContentType, LogBase& log);

    // ---- bodies (EmailBody.cpp) ----
    bool isNotAlternativeBody() const;
    void getEffectiveBodyData(DataBuffer& out, LogBase& log);
    void enumerateAlternatives(Email2* root, ExtPtrArray& list, int depth);
    Email2* getHtmlAlternative();
    Email2* findHtmlPart();
    static bool replaceEmailBody(Email2& part, const DataBuffer& data, bool isText, int codePage,
                                 const char* contentType, LogBase& log);

    // ---- alternatives and body writers (EmailBodyWrite.cpp). The data of
    // a writer moves into the email; outPart, when given, gets the part that
    // took it (null on failure) ----
    int getNumAlternatives();
    Email2* getAlternative(int index);
    int getAlternativeIndexByContentType(const char* contentType);
    Email2* getAlternativeByContentType(const char* contentType);
    Email2* getPlainTextAlternative();
    Email2* findPlainTextPart();
    bool hasHtmlBody();
    bool hasPlainTextBody();
    // A new multipart part of that type with a fresh boundary.
    static Email2* createEmptyMultipart(_lvEmailCommon* common, const char* multipartType, LogBase& log);
    static bool replaceOrAddNonMultipart(Email2& container, bool htmlFirst, DataBuffer& data, bool isText,
                                         const char* contentType, Email2** outPart, LogBase& log);
    bool addAlternativeEnclosure(LogBase& log);
    Email2* ensureAlternativeEnclosure(LogBase& log);
    bool addAlternativeBody(DataBuffer& data, bool isText, const char* contentType, Email2** outPart, LogBase& log);
    bool setBody(DataBuffer& data, bool isText, const char* contentType, Email2** outPart, LogBase& log);
    void moveMtMixedPlainTextToAlt(LogBase& log);
    void removeAlternative(const char* contentType, LogBase& log);
    // The new part replaces the alternative of that type, last in the
    // alternative enclosure (made when missing); false leaves part unowned.
    bool addReplaceAlternative(Email2* part, const char* contentType, LogBase& log);
    // A text/calendar part (base64) with the method parameter.
    static Email2* createCalendarAlternativeUtf8(_lvEmailCommon* common, const DataBuffer& data, const char* method,
                                                 int codePage, LogBase& log);

    // ---- related items (EmailRelated.cpp) ----
    // Whether the related enclosure starts with its HTML root (then item n
    // is sub-part n+1).
    bool firstPartNotRelatedItem() const;
    int getNumRelatedItems();
    Email2* getRelatedItem(int index);
    void dropRelatedItem(int index);
    void dropRelatedItems();
    bool generateContentId(LogBase& log);
    // A related item: with a generated Content-ID, or else inline under its
    // name with a Content-Location; null for an empty name.
    static Email2* createRelatedFromDataUtf8(_lvEmailCommon* common, const char* filename, const char* contentType,
                                             const DataBuffer& data, bool withContentId, LogBase& log);
    // Places an item, making the related enclosure where it is missing; the
    // email owns it afterwards.
    void addRelatedContent(Email2* item, LogBase& log);
    void fixRelated(LogBase& log);

    // ---- replacement patterns (EmailReplace.cpp); patterns hold StringPair ----
    Email2* cloneAndReplace_v3(bool shareLargeBodies, const ExtPtrArray& patterns, LogBase& log);
    void replaceStrings(const ExtPtrArray& patterns, LogBase& log);
    static void replaceStringsSb(const ExtPtrArray& patterns, StringBuffer& text);

    // The part's own fields, for the components of this folder.
    uint32_t m_magic = kValidWord;
    _lvEmailCommon* m_common = nullptr;
    int32_t m_partCodePage = 0;
    DataBuffer m_body;
    ExtPtrArray m_subParts;
    MimeHeader m_header;
    // What a message has and a body part seldom does: made on first use, so
    // that the parts of a message of many parts do without.
    struct MessageFields {
        MessageFields();
        ~MessageFields();
        ExtPtrArray to;  // own their addresses
        ExtPtrArray cc;
        ExtPtrArray bcc;
        _lvEmailAddress from;
        LumvekSysTime date;
    };
    MessageFields& msg();
    // An empty set when the part has none.
    const MessageFields& msg() const;
    bool hasMessageFields() const { return m_msg != nullptr; }
    StringBuffer m_disposition;
    StringBuffer m_encoding;
    StringBuffer m_contentId;
    _lvContentType m_contentType;
    StringBuffer m_filename;

private:
    explicit Email2(_lvEmailCommon* common);
    std::unique_ptr<MessageFields> m_msg;
    bool mediaTypeIs(const char* type) const;
    bool statusText(const char* which, StringBuffer& out, LogBase& log);
    template <class Visit>
    bool forEachMessagePart(Visit& visit, int depth, bool asSubPart);
    bool isTextLeaf();
    void rewriteDisposition(LogBase& log);
    Email2* clonePart(_lvEmailCommon* common, bool shareLargeBodies, LogBase& log, int depth);
    bool writeText(const char* data, unsigned n, StringBuffer& out, _lvOutput* stream, _lvIoParams& io, LogBase& log);
    void replaceStringsInPart(const ExtPtrArray& patterns, LogBase& log, int depth);
    bool attachmentIterate(Email2* parent, bool underMixed, ExtPtrArray& list, int target, LogBase& log, int depth,
                           bool& detached);
    void dropAttachmentsAt(int depth);
    void removeAttachmentPathsAt(LogBase& log, int depth);
    void safeguardBodiesAt(LogBase& log, int depth);
    void setContentEncodingRecursiveAt(const char* encoding, LogBase& log, int depth);
    static Email2* convertPart(_lvEmailCommon* common, MimeMessage2& mime, bool takeBodies, bool unwrap, LogBase& log,
                               SystemCerts* certs, int depth);
    void unwrapReceived(MimeMessage2& mime, SystemCerts& certs, LogBase& log);
    void mergeSiblingRelated();
    bool writeSecureContent(bool skipControlFields, StringBuffer& out, LogBase& log);
    Certificate* signingCertFor(SystemCerts& certs, const char* notFound, LogBase& log);
    bool signContent(const StringBuffer& content, bool detached, bool includeChain, bool includeRoot, bool usePss,
                     _clsCades& cades, Certificate& signer, SystemCerts& certs, DataBuffer& out, LogBase& log);
    Email2* pkcs7MimePart(const DataBuffer& der, const char* smimeType, const char* micalg, const char* filename,
                          LogBase& log);
    bool findRecipientCerts(SystemCerts& certs, std::vector<Certificate*>& out, LogBase& log);
    bool decryptBodies(const char* password, bool legacy,
                       std::vector<std::pair<Email2*, std::unique_ptr<DataBuffer>>>& out, LogBase& log, int depth);

    void setRecipientField(int kind, const char* fieldName, LogBase& log);
    void rewriteDamagedRecipientFields(const MimeHeader& source, LogBase& log);
    ExtPtrArray* recipientList(int kind);
    const ExtPtrArray* recipientList(int kind) const;
};
