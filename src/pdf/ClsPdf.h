// The PDF component: one loaded document, its pages found lazily, its
// signatures listed and verified, and the query operations on it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/ExtIntArray.h"
#include "frame/ClsBase.h"
#include "pdf/_lvPdf.h"
#include "pkcs/CmsOptions.h"
#include "x509/CertPool.h"

class ClsBinData;
class ClsCert;
class ClsPrivateKey;
class ProgressEvent;
class ClsDateTime;
class ClsJsonObject;
class ClsStringArray;
class ClsStringBuilder;
class DataBuffer;
class XString;
class _lvPdfIndirectObj;
class _lvPdfPage;
class Certificate;

class ClsPdf : public _clsCades, public SystemCertsHolder, public ClsBase {
public:
    // No class number of its own: 22 is the SSH key component's, and the
    // frame's table gives the PDF component none (0, told apart by type).

    // Bounds of the room reserved for a signature's CMS.
    static constexpr int kDefaultSigAllocateSize = 15000;
    static constexpr int kMinSigAllocateSize = 4096;
    static constexpr int kMaxSigAllocateSize = 65536;

    static ClsPdf* createNewCls();
    ~ClsPdf() override;

    // ---- Public members ----
    int get_NumPages();
    int get_NumSignatures();
    int get_SigAllocateSize();
    void put_SigAllocateSize(int n);
    void get_LoadOwnerPassword(XString& out);
    void put_LoadOwnerPassword(XString& value);
    void get_LoadUserPassword(XString& out);
    void put_LoadUserPassword(XString& value);
    int get_I() const { return m_i; }
    void put_I(int v) { m_i = v; }

    bool LoadFile(XString& path);
    // The bytes move out of bd, which is empty afterwards.
    bool LoadBd(ClsBinData& bd);
    bool GetMetadata(ClsStringBuilder& sb);
    bool VerifySignature(int index, ClsJsonObject& json);
    bool GetSignerCert(int index, ClsCert& cert);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTime(int index, ClsDateTime& dt);
    bool GetSignatureContent(int index, ClsBinData& bd);
    bool GetSignerName(int index, XString& out);
    bool GetSigningReason(int index, XString& out);
    bool GetUnsignedSigFields(ClsJsonObject& json);
    bool GetSignaturesJson(ClsJsonObject& json);

    // ---- Signing (ClsPdfSign.cpp) ----
    bool SetSigningCert(ClsCert& cert);
    // The certificate component keeps the key too.
    bool SetSigningCert2(ClsCert& cert, ClsPrivateKey& key);
    bool AddSigningCert(ClsCert& cert);
    bool SetSignatureJpeg(ClsBinData& jpeg);
    // Time stamps and OCSP requests go through this HTTP component (one
    // reference held).
    void SetHttpObj(ClsBase& http);
    // Signs the loaded document into the file; the loaded document stays
    // as it was.
    bool SignPdf(ClsJsonObject& options, XString& outPath, ProgressEvent* progress);

    // ---- Long-term validation (ClsPdfLtv.cpp) ----
    // The options are not read; the loaded document stays as it was.
    bool AddVerificationInfo(ClsJsonObject& options, XString& outPath, ProgressEvent* progress);
    bool GetDss(ClsJsonObject& json);

    // ---- Reports and the optimised rewrite (ClsPdfReports.cpp) ----
    bool GetPdfInfo(XString& name, XString& out);
    bool GetObjectInfo(XString& name, XString& out);
    bool GetObjectType(int objNum, int genNum, XString& out);
    bool GetStreamData(int objNum, int genNum, ClsBinData& bd);
    bool GetObjectJson(int objNum, int genNum, ClsJsonObject& json);
    bool ToJsonSb(ClsStringBuilder& sb);
    // The names (common name, else serial number) of the certificates the
    // signature's CMS stores, at most 50, as storedCerts[i].
    bool GetSignatureCmsInfo(int index, ClsJsonObject& json);
    // A JPEG image named in the page's resources; the image and the changed
    // page become pending objects of the next write.
    bool AddJpgToPageResources(int pageIndex, XString& jpgPath);
    // The options are not read; bd keeps what it held and gets the file
    // appended.
    bool WriteOptimized(ClsJsonObject& options, XString& path);
    bool WriteOptimizedBd(ClsJsonObject& options, ClsBinData& bd);

    // ---- Text (ClsPdfText.cpp) ----
    // The paragraphs of page pageNum (from 1).
    bool ExtractPageTextSa(int pageNum, ClsStringArray& sa);
    // The page's content bytes as Windows-1252 text.
    bool GetPageContents(int index, XString& out);
    // The decoded content streams of page index, concatenated.
    bool getPageContentsDb(int index, DataBuffer& out, LogBase& log);

    // ---- Pages ----
    // Extends the page list to limit pages, or to the end when limit is 0.
    bool walkPageTree(int limit, LogBase& log);
    // The page object, one reference for the caller; null when there is no
    // such page.
    _lvPdfIndirectObj* getPageObject(int index, LogBase& log);

    // ---- Writers: the loaded document with its pending objects ----
    // An incremental update; a whole-file rewrite (kind as the engine's).
    bool writeIncrementalUpdate(DataBuffer& out, LogBase& log);
    bool writeConsolidated(int kind, DataBuffer& out, LogBase& log);

    _lvPdf& engine() { return m_pdf; }

private:
    ClsPdf();
    bool walkPageTree2(int depth, int& counter, int limit, const ExtIntArray& nums, const ExtIntArray& gens,
                       ExtIntArray& nodes, LogBase& log);
    void forgetDocument();
    bool writeOptimized(DataBuffer& out, LogBase& log);
    bool signatureIndexOk(int index, LogBase& log);
    // The three signing-certificate members: the list emptied first when
    // replace is set, the key given to the certificate when there is one.
    bool setOrAddSigningCert(const char* method, bool replace, ClsCert& cert, ClsPrivateKey* key);
    void checkSetSigningProfile(Certificate& cert, ClsJsonObject& options, LogBase& log);
    bool signingPage(ClsJsonObject& options, _lvPdfPage& page, LogBase& log);
    // The OCSP replies and CRLs of the signing certificates' chains for the
    // next signature; false when signing must not go on.
    bool gatherRevocation(ClsJsonObject& options, LogBase& log);
    // One OCSP check while signing: a trustworthy good reply is kept for
    // the signature; false for a revoked certificate or when the check
    // cannot be made at all.
    bool doOcsp(Certificate& cert, std::set<std::string>& seen, bool& allGood, LogBase& log);
    void downloadIssuerCrls(Certificate& cert, std::set<std::string>& seen, LogBase& log);

    _lvPdf m_pdf;
    ExtIntArray m_pageObjNums;
    ExtIntArray m_pageGenNums;
    int m_numPages;
    bool m_allPagesWalked;
    int m_sigAllocateSize;
    bool m_sigAllocateSizeSet;
    int m_i;
    // Holders of the signing certificates, the signing one first.
    ExtPtrArray m_signingCerts;
};
