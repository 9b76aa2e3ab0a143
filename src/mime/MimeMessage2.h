// One MIME entity and, through its sub-parts, a whole MIME document tree:
// the header, the decoded body, the caches kept in step with the header,
// and the parser and writer (MimeParse.cpp, MimeBody.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"
#include "mime/_lvContentType.h"
#include "text/lvCharset.h"

class ClsXml;
class LogBase;
class Pkcs7;
class SystemCerts;
class TreeNode;
class UnwrapInfo;
class _clsCades;

class MimeMessage2 : public LumvekObjectWithId {
public:
    static constexpr uint32_t kValidWord = 0xA4EE21FB;
    // Nesting deeper than this is neither parsed into parts nor walked.
    static constexpr int kMaxDepth = 100;
    // Header-only input past this size is not MIME.
    static constexpr unsigned kMaxHeaderOnly = 20000000;

    MimeMessage2();
    ~MimeMessage2() override;
    MimeMessage2(const MimeMessage2&) = delete;
    MimeMessage2& operator=(const MimeMessage2&) = delete;

    static MimeMessage2* createNewObject();
    bool isValid() const { return m_magic == kValidWord; }

    // ---- tree ----
    void clear();
    void removeSubparts();
    int getNumParts() const;
    MimeMessage2* getPart(int i) const;
    // Each takes p over, deleting it when there is no room for it (false).
    bool addPart(MimeMessage2* p);
    bool addPartInFront(MimeMessage2* p);
    MimeMessage2* extractPart(int i);
    void removePart(int i);
    // Deletes part i with its parts and leaves its slot empty, in constant
    // time: for a reader that consumes the tree part by part.
    void dropPart(int i);
    void replacePart(int i, MimeMessage2* p);
    void takeMimeMessage(MimeMessage2& other);
    MimeMessage2* findByLumvekObjectId(uint64_t id);

    // ---- cached values ----
    const char* getContentType() const { return m_contentType.m_mediaType.getString(); }
    const char* getContentEncoding() const { return m_encoding.getString(); }
    const char* getDisposition() const { return m_disposition.getString(); }
    void getContentId(StringBuffer& out) const { out.append(m_contentId.c_str()); }
    void getMimeFilename(StringBuffer& out) const { out.append(m_filename); }
    void getDisposition(StringBuffer& out) const { out.append(m_disposition); }
    void getContentEncoding(StringBuffer& out) const { out.append(m_encoding); }
    const char* getCharset() const { return m_charset.getName(); }
    void getCharset2(StringBuffer& out) const { out.setString(m_charset.getName()); }
    void getCharset(StringBuffer& out) const;
    int getCharsetCodePage() const { return m_charset.getCodePage(); }
    bool getFormatFlowed() const { return m_contentType.m_flowed; }
    bool getUseMmMessage() const { return m_useMmMessage; }
    void setUseMmMessage(bool b) { m_useMmMessage = b; }
    DataBuffer& getSignedData() { return m_signedData; }
    void setSignedData(const unsigned char* bytes, unsigned n);
    const _lvContentType& contentType() const { return m_contentType; }
    const char* getBoundary() const { return m_contentType.m_boundary.getString(); }

    // ---- header access ----
    void getMimeHeader(StringBuffer& out, LogBase& log);
    void getQBEncodedHeader(StringBuffer& out, LogBase& log) { getMimeHeader(out, log); }
    int getHeaderDetectedCP() const { return m_header.getDetectedCP(); }
    int getNumHeaderFields() const { return m_header.getNumFields(); }
    bool getHeaderFieldName(int i, StringBuffer& out) const { return m_header.getFieldNameUtf8(i, out); }
    bool getHeaderFieldValue(int i, bool decode, StringBuffer& out, LogBase& log) const;
    bool getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase& log) const {
        return getHeaderFieldUtf8_2(name, true, out, log);
    }
    bool getHeaderFieldUtf8_2(const char* name, bool decode, StringBuffer& out, LogBase& log) const;
    bool getSubFieldUtf8(const char* field, const char* param, StringBuffer& out) const {
        return m_header.getSubFieldUtf8(field, param, out);
    }
    void addReplaceHeaderFieldUtf8(const char* name, const char* value, LogBase& log);
    void addHeaderFieldUtf8(const char* name, const char* value, bool allowEmpty, LogBase& log);
    void removeHeaderField(const char* name, bool all, LogBase& log);
    void collapseMultiple(const char* name, LogBase& log) { m_header.collapseMultiple(name, log); }
    void moveHeaderToBottom(const char* name, LogBase& log) { m_header.moveToBottom(name, log); }
    void removeHeaderFieldsAfterSig() { m_header.removeHeaderFieldsAfterSig(); }
    void getEmailAddresses(const char* name, ExtPtrArray& list, LogBase& log) const;
    void getAndRemoveBccAddresses(ExtPtrArray& list, LogBase& log);
    MimeHeader& header() { return m_header; }

    // ---- content type ----
    void setContentType(const char* type, bool refresh, LogBase& log);
    void setContentType(const char* type, const char* name, const char* protocol, const char* micalg,
                        const char* boundary, const char* smimeType, const char* typeParam, LogBase& log);
    void setCharset(const _lvCharset& charset, LogBase& log);
    bool setCharset(const char* name, LogBase& log);
    void clearCharset(LogBase& log);
    void setBoundary(const char* b, LogBase& log);
    void setNameUtf8(const char* n, LogBase& log);
    void setProtocol(const char* p, LogBase& log);
    void setMicalg(const char* m, LogBase& log);
    void setSMimeType(const char* s, LogBase& log);
    void setSubType(const char* t, LogBase& log);
    void refreshContentTypeHeader(LogBase& log);
    void newMultipartMixed(LogBase& log) { newMultipart("multipart/mixed", log); }
    void newMultipartRelated(LogBase& log) { newMultipart("multipart/related", log); }
    void newMultipartAlternative(LogBase& log) { newMultipart("multipart/alternative", log); }
    void newMultipartReport(const char* reportType, LogBase& log);

    // ---- disposition, filename, transfer encoding ----
    void setContentDisposition(const char* disp, const char* filename, LogBase& log);
    void setFilenameUtf8(const char* name, LogBase& log);
    void setDisposition(const char* disp, LogBase& log);
    void makeAttachmentFilenamesRelative(LogBase& log);
    void setContentEncoding(const char* enc, LogBase& log);

    // ---- predicates and searches ----
    bool isMultipart() const;
    bool isMultipartMixed() const { return m_contentType.m_mediaType.equalsIgnoreCase("multipart/mixed"); }
    bool isMultipartRelated() const { return m_contentType.m_mediaType.equalsIgnoreCase("multipart/related"); }
    bool isMultipartAlternative() const { return m_contentType.m_mediaType.equalsIgnoreCase("multipart/alternative"); }
    bool isMultipartVoiceMessage() const {
        return m_contentType.m_mediaType.equalsIgnoreCase("multipart/voice-message");
    }
    bool isMultipartSigned() const;
    bool isAttachment() const { return m_disposition.equalsIgnoreCase("attachment"); }
    bool isSignaturePart() const;
    // S/MIME layers (MimeLayers.cpp).
    bool isSignedData(LogBase& log) const;
    bool isEnvelopedData() const;
    bool isSmimeEncrypted(LogBase& log) const;
    bool containsSignedParts(LogBase& log) const;
    bool containsEncryptedParts(LogBase& log) const;

    // ---- S/MIME unwrapping (MimeUnwrap.cpp); the caller holds the tree
    // lock. certs is searched for signer certificates and decryption keys. ----
    // The whole walk: every layer of this entity and, unless a
    // multipart/mixed stops it, of its sub-parts.
    bool unwrapSecurity3(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log);
    bool unwrapInner2(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log, int depth);
    // The outer signed layer only (its content's signed layers too).
    bool unwrapSignedNoRecursion(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log);
    // True when the layer was replaced by its content.
    bool unwrapMultipartSigned(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log, int depth);
    // False when the body is not signed-data (notSigned: it is enveloped
    // data) or cannot be read.
    bool unwrapSignedData(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, bool& notSigned, LogBase& log);
    // One application/pkcs7-mime layer of either kind; false when it failed.
    bool unwrapMime(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, bool& wasSigned, LogBase& log);
    bool replaceWithUnwrapped(const DataBuffer& content, UnwrapInfo& info, _clsCades& cades, SystemCerts& certs,
                              LogBase& log);
    void setSignerCerts(Pkcs7& pkcs7, UnwrapInfo& info, LogBase& log);
    // inner's sub-parts, body and header fields in place of this entity's
    // content, the object id kept.
    void adoptContent(MimeMessage2& inner, LogBase& log);
    MimeMessage2* findMultipartRelated();
    MimeMessage2* findContentType(MimeMessage2** parent, const char* type);
    MimeMessage2* getHtmlBodyObject();
    bool getHtmlBody(DataBuffer& out);
    MimeMessage2* getAppleDoubleAttachment();
    bool find8bitInfo(StringBuffer& out) const;
    static void getTypeFromFilename(const char* filename, StringBuffer& out);
    static void getTypeFromExtension(const char* ext, StringBuffer& out);
    void getMimeStructure(int format, int indent, StringBuffer& out) const;
    // Writes every leaf that has a filename into dir, appending each path.
    void extractPartsToFiles(ExtPtrArraySb& paths, const char* dir, LogBase& log);
    bool uuDecodeAttachment(LogBase& log);
    // The body (UTF-8 text) in charsetName, form-URL-encoded.
    void urlEncodeBody(const char* charsetName, LogBase& log);

    // ---- caches ----
    void cacheContentType(LogBase& log);
    void cacheContentId(LogBase& log);
    void cacheEncoding(LogBase& log);
    void cacheDisposition(LogBase& log);
    void cacheAll(LogBase& log);

    // ---- bodies (MimeBody.cpp) ----
    void setMimeBodyByEncoding(const char* encoding, const unsigned char* data, unsigned n, const _lvCharset& charset,
                               bool isText, bool isUtf8, bool& wasReally1252, LogBase& log);
    void setMimeBody8Bit_2(const unsigned char* data, unsigned n, const _lvCharset& charset, bool convert,
                           LogBase& log);
    void setMimeBodyBase64(const char* text, unsigned n, const _lvCharset& charset, bool convert, LogBase& log);
    // wasReally1252 reports an ISO-8859-1 body that held windows-1252 bytes.
    void setMimeBodyQP(const char* text, unsigned n, const _lvCharset& charset, bool convert, bool& wasReally1252,
                       LogBase& log);
    void setMimeBodyString_Unencoded(const StringBuffer& text, const _lvCharset& charset, LogBase& log);
    void setMimeBodyString(const StringBuffer& utf8) { setMimeBodyBinary2(utf8.getString(), utf8.getSize()); }
    void setMimeBodyBinary2(const void* bytes, unsigned n);
    void clearMimeBody() { m_body.clear(); }
    DataBuffer& getMimeBodyDb() { return m_body; }
    void copyMimeBody(DataBuffer& out) const { out.clear(), out.append(m_body); }
    void extractMimeBody(DataBuffer& out) { out.takeData(m_body); }
    bool setBodyFromPlainText(const StringBuffer& utf8, LogBase& log) {
        return setBodyFromText(utf8, "text/plain", log);
    }
    // The text as the body under contentType: a part without a charset gets
    // utf-8 for 8-bit text, a part without a transfer encoding 7bit or 8bit.
    bool setBodyFromText(const StringBuffer& utf8, const char* contentType, LogBase& log);
    void newMessageRfc822(const StringBuffer& utf8, LogBase& log);
    void convert8Bit(LogBase& log);
    void makeBinarySafeForString(LogBase& log);
    void restoreBinarySafeForString(LogBase& log);

    // ---- writing (MimeBody.cpp) ----
    bool getMimeTextDb(DataBuffer& out, bool bodyOnly, LogBase& log);
    bool getMimeTextSb(StringBuffer& out, bool bodyOnly, LogBase& log);
    bool getMimeBodyAll(DataBuffer& out, LogBase& log);
    bool assemble2(DataBuffer& out, LogBase& log) { return assemble(out, 0, log); }
    void getMimeBodyEncodedDb(DataBuffer& out, LogBase& log);
    void getMimeBodyEncoded2aUtf8(DataBuffer& out, LogBase& log);
    void getMimeBody8Bit(DataBuffer& out, int codePage, LogBase& log);
    void getMimeBodyQP(StringBuffer& out, int codePage, LogBase& log);
    void getMimeBodyBase64(StringBuffer& out, int codePage, LogBase& log);
    MimeMessage2* cloneMimeMessage(LogBase* log);
    bool isTextForWriting() const;

    // ---- XML form (MimeXmlForm.cpp) ----
    // Appends the document text of this tree as "mime_message".
    bool getMimeXml(StringBuffer& out, LogBase& log);
    // Writes this entity's "header" and "body" into xml.
    bool getMimeXmlR(ClsXml& xml, int depth, LogBase& log);
    // The element tagged tag (the root, else the first descendant) as a new
    // entity; null when the text does not parse or holds no such element.
    static MimeMessage2* createMimeFromXml(const StringBuffer& xmlText, const char* tag, bool addPreamble,
                                           LogBase& log);
    // Every tag element (default "mime_message") appended to list; false
    // only when the text does not parse.
    static bool createMultipleFromXml(const StringBuffer& xmlText, const char* tag, ExtPtrArray& list, bool addPreamble,
                                      LogBase& log);
    // Null when the element lacks "header" or "body".
    static MimeMessage2* createMimeFromTree(const TreeNode& element, bool addPreamble, int depth, LogBase& log);
    static bool needsCData(const char* text);

    // ---- parsing (MimeParse.cpp) ----
    bool loadMimeComplete(const StringBuffer& text, LogBase& log, bool isUtf8);
    bool loadMimeCompleteDb(const DataBuffer& bytes, LogBase& log);
    bool loadMimeComplete2(const char* data, unsigned length, bool textInput, StringBuffer& charsetClue, LogBase& log,
                           bool isUtf8, int depth = 0);
    void parseMimeBody(const char* body, unsigned length, bool textInput, StringBuffer& charsetClue, LogBase& log,
                       bool isUtf8, int depth);
    bool loadMime(const char* headerText, const char* body, unsigned length, ExtPtrArray& parts, bool isUtf8,
                  LogBase& log);
    static const char* findEndOfHeader(const char* text);

private:
    void newMultipart(const char* type, LogBase& log);
    void extractPartsToFiles(ExtPtrArraySb& paths, const char* dir, int depth, LogBase& log);
    void recacheIfContentField(const char* name, LogBase& log);
    bool assemble(DataBuffer& out, int depth, LogBase& log);
    void splitMultipart(const char* body, unsigned length, bool textInput, StringBuffer& charsetClue, LogBase& log,
                        bool isUtf8, int depth);
    void parseLeafBody(const char* body, unsigned length, bool isUtf8, LogBase& log);
    const char* findEndOfHeader2(const char*& data, unsigned& length, bool textInput, LogBase& log, StringBuffer& work1,
                                 StringBuffer& work2, const char*& marker);

    uint32_t m_magic = kValidWord;

public:
    _lvCharset m_charset;
    _lvContentType m_contentType;
    DataBuffer m_signedData;
    bool m_suspendRefresh = false;
    DataBuffer m_body;
    MimeHeader m_header;
    bool m_useMmMessage = false;
    ExtPtrArray m_subParts;
    uint8_t m_binarySafeMark = 0;
    StringBuffer m_disposition;
    StringBuffer m_encoding;
    StringBuffer m_filename;
    std::string m_contentId;  // at its size: a message may have many parts
};
