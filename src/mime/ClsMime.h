// The MIME component: one part of a MIME document that several components
// may share. The component names its part by object id and looks it up
// under the tree's lock on every call (object lock first, tree lock second),
// so a part removed through another component is noticed, never used.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/CmsOptions.h"
#include "x509/CertPool.h"

class ClsBinData;
class ClsCert;
class ClsCertChain;
class ClsPrivateKey;
class ClsXmlCertVault;
class ClsStringArray;
class ClsStringBuilder;
class DataBuffer;
class MimeMessage2;
class SharedMime;
class StringBuffer;

// The component passes itself, as its CMS options, to every signature it
// makes or checks; its pool holds the certificates and keys it was given.
class ClsMime : public ClsBase, public _clsCades, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 13;

    static ClsMime* createNewCls();
    // A component on part partId of tree (one more reference on the tree).
    static ClsMime* createNewCls2(SharedMime* tree, uint64_t partId, bool useXPkcs7);
    ~ClsMime() override;

    bool _toString(XString& out) override;

    // ---- Properties kept by the component ----
    bool get_UseXPkcs7() const { return m_useXPkcs7; }
    void put_UseXPkcs7(bool b) { m_useXPkcs7 = b; }
    bool get_UnwrapExtras() const { return m_unwrapExtras; }
    void put_UnwrapExtras(bool b) { m_unwrapExtras = b; }
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    int get_Pkcs7KeyLength() const { return m_pkcs7KeyLength; }
    void put_Pkcs7KeyLength(int bits) { m_pkcs7KeyLength = bits; }
    void get_SigningHashAlg(XString& out);
    void put_SigningHashAlg(XString& name);
    void get_SigningAlg(XString& out);
    void put_SigningAlg(XString& name);
    bool get_OaepPadding() const { return m_oaepPadding; }
    void put_OaepPadding(bool b) { m_oaepPadding = b; }
    void get_OaepHash(XString& out);
    void put_OaepHash(XString& name);
    void get_OaepMgfHash(XString& out);
    void put_OaepMgfHash(XString& name);
    void get_CmsOptions(XString& out);
    void put_CmsOptions(XString& json);
    int get_NumSignerCerts();
    int get_NumEncryptCerts();
    void get_CurrentDateTime(XString& out);

    // ---- Properties of the part ----
    void get_ContentType(XString& out);
    void put_ContentType(XString& value);
    void get_Encoding(XString& out);
    void put_Encoding(XString& value);
    void get_Disposition(XString& out);
    void put_Disposition(XString& value);
    void get_Boundary(XString& out);
    void put_Boundary(XString& value);
    void get_Charset(XString& out);
    void put_Charset(XString& value);
    void get_Filename(XString& out);
    void put_Filename(XString& value);
    void get_Name(XString& out);
    void put_Name(XString& value);
    void get_Protocol(XString& out);
    void put_Protocol(XString& value);
    void get_Micalg(XString& out);
    void put_Micalg(XString& value);
    int get_NumHeaderFields();
    int get_NumParts();
    bool get_UseMmDescription();
    void put_UseMmDescription(bool b);

    // ---- Sub-parts (ClsMimeParts.cpp) ----
    ClsMime* GetPart(int index);
    ClsMime* getPart(int index, LogBase& log);
    bool AppendPart(ClsMime& other);
    bool AppendPartFromFile(XString& path);
    bool RemovePart(int index);
    bool NewMultipartMixed();
    bool NewMultipartAlternative();
    bool NewMultipartRelated();
    bool NewMultipartReport(XString& reportType);
    bool NewMessageRfc822(ClsMime& other);
    bool ConvertToMultipartMixed();
    bool ConvertToMultipartAlt();

    // ---- Header fields ----
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldAttribute(XString& name, XString& attribute, XString& out);
    bool GetHeaderFieldName(int index, XString& out);
    bool GetHeaderFieldValue(int index, XString& out);
    bool SetHeaderField(XString& name, XString& value);
    bool AddHeaderField(XString& name, XString& value);
    void RemoveHeaderField(XString& name, bool all);
    void AddContentLength();

    // ---- Bodies ----
    void SetBody(XString& text);
    bool SetBodyFromPlainText(XString& text);
    bool SetBodyFromHtml(XString& text);
    bool SetBodyFromXml(XString& text);
    bool SetBodyFromBinary(DataBuffer& bytes);
    bool SetBodyFromEncoded(XString& encoding, XString& text);
    bool SetBodyFromFile(XString& path);
    bool GetBodyBinary(DataBuffer& out);
    bool GetBodyBd(ClsBinData& bd);
    bool GetBodyDecoded(XString& out);
    bool GetBodyEncoded(XString& out);
    bool SaveBody(XString& path);
    ClsStringArray* ExtractPartsToFiles(XString& dirPath);

    // ---- Type tests ----
    bool IsPlainText();
    bool IsHtml();
    bool IsXml();
    bool IsMultipartMixed();
    bool IsMultipartAlternative();
    bool IsMultipartRelated();
    bool IsText();
    bool IsApplicationData();
    bool IsImage();
    bool IsAudio();
    bool IsVideo();
    bool IsMultipart();
    bool IsSigned();
    bool IsEncrypted();
    bool IsAttachment();

    bool GetStructure(XString& format, XString& out);
    void UrlEncodeBody(XString& charset);
    bool AsnBodyToXml(XString& out);
    void Convert8Bit();

    // ---- Loading and saving (ClsMimeLoad.cpp) ----
    bool LoadMime(XString& text);
    bool LoadMimeSb(ClsStringBuilder& sb);
    bool LoadMimeBytes(DataBuffer& bytes);
    bool LoadMimeBd(ClsBinData& bd);
    bool LoadMimeFile(XString& path);
    bool LoadXml(XString& xml);
    bool LoadXmlFile(XString& path);
    bool GetMime(XString& out);
    bool GetMimeSb(ClsStringBuilder& sb);
    bool GetEntireBody(XString& out);
    bool GetEntireHead(XString& out);
    bool GetMimeBytes(DataBuffer& out);
    bool GetMimeBd(ClsBinData& bd);
    bool SaveMime(XString& path);
    bool GetXml(XString& out);
    bool SaveXml(XString& path);
    // The byte-input load that other components (CGI uploads) use; the
    // caller's bytes are never changed.
    bool loadMimeBinary(const DataBuffer& bytes, LogBase& log);
    bool loadMimeSb(const StringBuffer& text, bool eightBit, LogBase& log);
    bool getMimeBytes(DataBuffer& out, LogBase& log);

    // ---- Certificates and keys (ClsMimeCerts.cpp) ----
    bool AddEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    bool AddDecryptCert(ClsCert& cert);
    bool SetVerifyCert(ClsCert& cert);
    bool AddPfxSourceData(DataBuffer& pfx, XString& password);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool UseCertVault(ClsXmlCertVault& vault);
    ClsCert* FindIssuer(ClsCert& cert);
    ClsCert* GetSignerCert(int index);
    ClsCert* GetEncryptCert(int index);
    ClsCertChain* GetSignerCertChain(int index);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTimeStr(int index, XString& out);
    // The record is written also when there is no such time.
    bool GetSignatureSigningTime(int index, SYSTEMTIME& out);

    // ---- Signing and encrypting (ClsMimeSign.cpp) ----
    bool Encrypt(ClsCert& cert);
    bool EncryptN();
    bool ConvertToSigned(ClsCert& cert);
    bool ConvertToSignedPk(ClsCert& cert, ClsPrivateKey& key);
    bool AddDetachedSignature(ClsCert& cert);
    bool AddDetachedSignature2(ClsCert& cert, bool transferHeaders);
    bool AddDetachedSignaturePk(ClsCert& cert, ClsPrivateKey& key);
    bool AddDetachedSignaturePk2(ClsCert& cert, ClsPrivateKey& key, bool transferHeaders);

    // ---- Verifying, decrypting and unwrapping (ClsMimeSmime.cpp) ----
    bool Verify();
    bool Decrypt();
    bool DecryptUsingCert(ClsCert& cert);
    bool Dezorar2(ClsCert& cert, ClsPrivateKey& key);
    bool DecryptUsingPfxData(DataBuffer& pfx, XString& password);
    bool DecryptUsingPfxFile(XString& path, XString& password);
    bool UnwrapSecurity();
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();

    // The headless test of loading: leading blanks, then "--" and the
    // boundary up to the line end.
    static bool isHeadless(const unsigned char* data, unsigned n, StringBuffer& boundary);

private:
    // Locks the component's tree and finds its part, moving to a new empty
    // document when the part is gone; unlocks on scope exit.
    class PartAccess {
    public:
        explicit PartAccess(ClsMime& mime);
        ~PartAccess();
        PartAccess(const PartAccess&) = delete;
        PartAccess& operator=(const PartAccess&) = delete;
        MimeMessage2* part = nullptr;

    private:
        SharedMime* m_tree = nullptr;
    };

    ClsMime();
    void initNew();
    void dispose();
    // The part's text form by the text-result rule.
    void textResult(bool withHeader, XString& out, LogBase& log);
    // Moves the component to a new tree whose multipart/mixed root holds a
    // copy of the present part.
    bool prepareMultipart(LogBase& log);
    void convertToMultipart(bool alternative, LogBase& log);
    bool setTextBody(XString& text, const char* method, const char* contentType);
    // Applies the file rule to part: type by extension, charset, encoding,
    // disposition and name.
    static bool applyFileRule(MimeMessage2& part, XString& path, bool attachmentMarks, LogBase& log);
    bool loadMimeX(XString& text, LogBase& log);
    bool loadXmlSbUtf8(const StringBuffer& xml, LogBase& log);
    bool typeEquals(const char* type);
    bool typeBegins(const char* prefix);
    // S/MIME helpers.
    // Empties the result lists when an unwrap came before (a new result).
    void startNewResults();
    bool addPfxSource(const DataBuffer& pfx, XString& password, LogBase& log);
    bool decryptMime(LogBase& log);
    bool decryptUsingPfx(DataBuffer& pfx, XString& password, LogBase& log);
    bool encryptTo(std::vector<Certificate*>& recipients, LogBase& log);
    bool convertToSigned(ClsCert& cert, ClsPrivateKey* key, LogBase& log);
    bool addDetachedSignature(ClsCert& cert, ClsPrivateKey* key, bool transferHeaders, LogBase& log);
    bool signBytes(ClsCert& cert, const DataBuffer& content, bool detached, DataBuffer& out, LogBase& log);
    // The part's MIME text as it is signed: CRLF line ends throughout.
    bool signableBytes(MimeMessage2& part, DataBuffer& out, LogBase& log);
    static void generateBoundary(StringBuffer& out);
    ClsCert* certForCaller(Certificate* cert, LogBase& log);

    bool m_unwrapExtras = true;
    bool m_useXPkcs7 = true;
    int m_signingHashAlg;
    bool m_usePss = false;
    int m_pkcs7CryptAlg;
    int m_pkcs7KeyLength = 128;
    bool m_oaepPadding = false;
    int m_oaepHash;
    int m_oaepMgfHash;
    bool m_unwrapped = false;
    UnwrapInfo m_unwrapInfo;
    ExtPtrArray m_encryptCerts;  // CertificateHolder items
    SharedMime* m_sharedMime = nullptr;
    uint64_t m_partId = 0;
};
