// The PDF engine: one loaded document (its file image, object cache and
// security handlers) and the syntax layer that reads it.
//
// Byte scanners take the position of the last byte they may read, not one
// past it; the file image carries one NUL after the file's last byte, and
// that NUL is the end handed to the scanners for the whole file. A scanner
// that runs off its range returns end + 1, or fails.
//
// Parse failures log one data entry "pdfParseError" whose value is a number
// fixed for the place of failure (pdfParseError).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayRc.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"
#include "pdf/_lvPdfEncrypt.h"
#include "platform/LumvekSysTime.h"

class ClsJsonObject;
class LogBase;
class ProgressEvent;
class _clsCades;
class SystemCerts;
class XString;
class _lvDataSource;
class _clsLastSignerCerts;
class _lvPdfDict;
class _lvPdfPage;
class _lvPdfXrefSubSection;
class _lvPdfIndirectObj;
class _lvPdfIndirectObj3;
class _lvPdfObject2;
class _lvPdfN2;
class _lvPdfObjHolder;
class Certificate;
struct _lvPdfSigWidget;
struct _lvPdfSigPlacement;

class _lvPdf {
public:
    // Crypt modes of parseDirectObject: what happens to the strings of the
    // copied text.
    enum CryptMode { kCryptNone = 0, kCryptEncrypt = 1, kCryptDecrypt = 2 };

    // Arrays and dictionaries nest at most this deep in one value.
    static constexpr unsigned kMaxNesting = 500;
    // Default cap on the decoded size of one stream (the setting
    // m_maxDecodedStreamSize).
    static constexpr uint32_t kDefaultMaxDecodedStreamSize = 256u * 1024 * 1024;

    _lvPdf();
    virtual ~_lvPdf();
    _lvPdf(const _lvPdf&) = delete;
    _lvPdf& operator=(const _lvPdf&) = delete;

    // ---- Byte scanners (_lvPdfLexer.cpp) ----
    static const unsigned char* skipWs(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipWs_includingNull(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipWs_Only(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipDecimalDigits(const unsigned char* p, const unsigned char* end);
    static bool verifyTwoDecimalNumbers(const unsigned char* p, const unsigned char* end);
    // The position after the second number, or null.
    static const unsigned char* scanTwoDecimalNumbers(const unsigned char* p, const unsigned char* end, uint32_t& first,
                                                      uint32_t& second);
    static bool scanArrayOfReferences(const unsigned char* p, const unsigned char* end, ExtIntArray& numbers,
                                      ExtIntArray& generations);
    static bool lookaheadForRef(const unsigned char* p, const unsigned char* end, LogBase& log);
    static bool parseDirectNumeric(const unsigned char*& p, const unsigned char* end, DataBuffer* out, LogBase& log);
    static const unsigned char* findEndObj(const unsigned char* p, const unsigned char* end, LogBase& log);
    static void logRawPdfBytesQP(const char* name, const unsigned char* from, const unsigned char* to, unsigned max,
                                 LogBase& log);
    static bool pdfParseError(int code, LogBase& log);
    static bool splitPdfPath(const char* path, ExtPtrArraySb& parts, LogBase& log);
    static const char* parseArrayIndex(const char* text, int i, int j, int k, int& out, LogBase& log);

    // ---- Object parsers (_lvPdfParser.cpp) ----
    uint8_t parseObjectType(const unsigned char* p, const unsigned char* fileStart, const unsigned char* end,
                            LogBase& log);
    // Scans one direct value at p and moves p past it; appends its text to
    // out when given, with its strings transformed by the crypt mode; stores
    // a dictionary's /Length in length when asked.
    bool parseDirectObject(const unsigned char*& p, const unsigned char* end, uint32_t objNum, uint32_t genNum,
                           int cryptMode, DataBuffer* out, uint32_t* length, LogBase& log);
    _lvPdfObject2* parseNextObject(const unsigned char*& p, const unsigned char* fileStart, const unsigned char* end,
                                   LogBase& log);
    _lvPdfObject2* parseIndirectObject(const unsigned char*& p, const unsigned char* fileStart,
                                       const unsigned char* end, LogBase& log);
    _lvPdfIndirectObj3* parseNextObject3(const unsigned char*& p, const unsigned char* start, const unsigned char* end,
                                         uint32_t objNum, uint32_t genNum, LogBase& log);
    bool parseDirectArray(const DataBuffer& text, ExtPtrArrayRc& list, LogBase& log);

    // ---- Document load (_lvPdfLoad.cpp) ----
    bool initFromFile(XString& path, LogBase& log);
    // The bytes move into the engine; the argument is left empty.
    bool initFromBuffer(DataBuffer& bytes, LogBase& log);
    bool initialParse(LogBase& log);
    // One cross-reference section at p; trailer is set to its "trailer"
    // keyword, or to null for a cross-reference stream (whose own /Prev
    // chain has then been read).
    bool parseXref(const unsigned char* p, const unsigned char*& trailer, const unsigned char* fileStart,
                   const unsigned char* end, LogBase& log);
    bool initFileIds(LogBase& log);
    bool initEncrypt(LogBase& log);
    void clearPdf();
    // Offset of the last token in the image with whitespace on both sides,
    // searching back from start; 0 when there is none.
    uint32_t searchBackForToken(uint32_t start, const char* token) const;

    // ---- Objects (_lvPdfLoad.cpp) ----
    // The object, with one reference for the caller, or null: from the
    // cache, or by the cross-reference sub-sections, newest first.
    _lvPdfIndirectObj* fetchPdfObject(uint32_t objNum, uint32_t genNum, LogBase& log);
    _lvPdfIndirectObj* fetchFromXrefSubSection(_lvPdfXrefSubSection& sub, uint32_t objNum, uint32_t genNum,
                                               LogBase& log);
    _lvPdfIndirectObj* cacheLookupByNum(uint32_t objNum, uint32_t genNum);
    _lvPdfIndirectObj* cacheLookupByKey(const StringBuffer& key);
    uint8_t fetchPdfObjectType(uint32_t objNum, uint32_t genNum, LogBase& log);
    _lvPdfIndirectObj* fetchObjectByRefStr(const char* ref, LogBase& log);
    _lvPdfIndirectObj* followRefRecursive(_lvPdfIndirectObj* obj, LogBase& log);
    void addPdfObjectToUpdates(_lvPdfIndirectObj* obj);
    bool isXrefStreamObject(uint32_t objNum, uint32_t genNum) const;
    uint32_t totalNumXrefObjects() const;
    bool needsCrypt(int side) const { return side == 1 ? encryptionActive() : decryptionActive(); }
    // Takes over the caller's reference.
    bool cachePdfObject(uint32_t objNum, uint32_t genNum, _lvPdfIndirectObj* obj);
    static void cacheKey(uint32_t objNum, uint32_t genNum, StringBuffer& key);

    // The page object (objNum, genNum) in a page record (_lvPdfPage.cpp).
    bool getPage(uint32_t objNum, uint32_t genNum, _lvPdfPage& page, LogBase& log);

    // ---- Trailer queries (newest trailer first) ----
    _lvPdfIndirectObj* getTrailerIndirectObject(const char* key, LogBase& log);
    uint32_t getTrailerDictObjNum(const char* key, LogBase& log);
    bool getTrailerEntryRawData(const char* key, DataBuffer& out, LogBase& log);
    bool getTrailerDictionary(const char* key, _lvPdfDict& dict, LogBase& log);

    // ---- Signatures (_lvPdfSignature.cpp) ----
    // Signature i is the i-th signed signature field of the AcroForm, in
    // field-tree order (/Kids included). The search runs once per load.
    bool findSignatures(LogBase& log);
    void clearSignatures();
    bool getSignaturesJson(StringBuffer& out, LogBase& log);
    bool getUnsignedSigFields(ClsJsonObject& json, LogBase& log);
    // The signature dictionary (the field's /V), one reference for the
    // caller, or null.
    _lvPdfIndirectObj* getSignatureObject(int index, LogBase& log);
    bool getSignatureDictString(int index, const char* key, StringBuffer& out, LogBase& log);
    bool getSignatureContent(int index, DataBuffer& out, LogBase& log);
    // Whether signature index matches its signed bytes; the signer's trust
    // is reported apart, in the last-call JSON data.
    bool verifySignature(int index, _lvPdfIndirectObj* vri, StringBuffer* vriKey, StringBuffer& sigJson,
                         SystemCerts* pool, LogBase& log);
    // The bytes signature field (objNum, genNum) signed.
    bool revertSignature(uint32_t objNum, uint32_t genNum, DataBuffer& out, LogBase& log);
    // What the last verification of signature index found; null before.
    _clsLastSignerCerts* lastSignerCerts(int index) const;
    // The file's size without the image's terminating NUL.
    uint32_t fileSize() const { return m_fileImage.getSize() ? m_fileImage.getSize() - 1 : 0; }

    bool m_sigSearched = false;
    // The qualified names of the unsigned fields, in field-tree order.
    std::vector<std::string> m_unsignedNames;
    uint32_t m_numSignatures = 0;
    ExtIntArray m_sigObjNums, m_sigGenNums;
    uint32_t m_numUnsignedFields = 0;
    ExtIntArray m_unsignedObjNums, m_unsignedGenNums, m_unsignedPageObjNums, m_unsignedPageGenNums;
    std::vector<std::unique_ptr<_clsLastSignerCerts>> m_lastSignerCerts;

    // What the JSON writer follows in one call: the objects on the current
    // path (a cycle is written as a reference) and how many more references
    // it may follow, so shared objects cannot multiply the work.
    std::vector<uint32_t> m_jsonRefPath;
    int m_jsonRefBudget = 0;

    // ---- Writers (_lvPdfWrite.cpp) ----
    // The loaded file followed by the pending updates and a new section of
    // the newest section's kind; entries: count records.
    bool writeOriginalWithUpdates(DataBuffer& out, class _lvXrefRewriteEntry* entries, uint32_t count, LogBase& log);
    // mode 1: an update section (/Prev to the newest section read); 2: a
    // whole-file section (no /Prev).
    bool writeXrefStandard(int mode, ExtPtrArray& sorted, uint32_t count, DataBuffer& out, LogBase& log);
    bool writeXrefStmObj(int mode, ExtPtrArray& sorted, uint32_t count, uint32_t objNum, uint32_t genNum,
                         DataBuffer& out, LogBase& log);
    // kind 0: the loaded kind; 1: a table (a stream for a stream-based
    // document); 2: a stream.
    bool writeWithConsolidatedXref(int kind, DataBuffer& out, LogBase& log);
    // The optimised rewrite: no pending objects, and an object that cannot
    // be read fails the write.
    bool writeOptimizedWithConsolidatedXref(int kind, DataBuffer& out, LogBase& log);
    bool examinePageFonts(_lvPdfIndirectObj& page, LogBase& log);

    // ---- Signing (_lvPdfSign.cpp) ----
    // The loaded document signed into out (the whole file): the signature
    // dictionary, field, AcroForm, catalog, metadata and /Info staged, the
    // file written once and the CMS written into the reserved /Contents.
    // The objects it stages are withdrawn again afterwards, so the loaded
    // document can be signed anew.
    bool signPdf(ClsJsonObject& options, _lvPdfPage* page, ExtPtrArray& signingCerts, _clsCades& cades,
                 SystemCerts* pool, DataBuffer& out, LogBase& log, ProgressEvent* progress);
    // A detached CMS SignedData over data.
    bool doSigning(ClsJsonObject& options, _lvDataSource& data, ExtPtrArray& signingCerts, _clsCades& cades,
                   SystemCerts& pool, DataBuffer& cms, LogBase& log);
    // Sets key to the trimmed text of the member when it is not empty.
    void checkSetOptionalSigDictEntry(_lvPdfIndirectObj3* obj, const char* key, ClsJsonObject& options,
                                      const char* member, LogBase& log);
    void setDictStringEntry(_lvPdfIndirectObj3* obj, const char* key, const char* utf8, LogBase& log);
    static void appendSigPropBuildOS(StringBuffer& out);
    // The signature dictionary's two placeholders: the random markers
    // around the /Contents room (reserve bytes) and the /ByteRange text.
    struct SigPlaceholders {
        StringBuffer opening, closing, range;
        uint32_t reserve = 0;
    };
    // The steps of signPdf, in order. /DocMDP permissions 1 to 3 (0 is 2).
    bool readDocMdpPermissions(ClsJsonObject& options, int& permissions, LogBase& log);
    // The bytes reserved for the CMS: the set size, or a trial signature's
    // size with a margin.
    bool measureSignatureRoom(ClsJsonObject& options, ExtPtrArray& signingCerts, _clsCades& cades, SystemCerts& pool,
                              Certificate& signer, XString& issuerCn, bool ltv, bool timestamp, uint32_t& reserve,
                              LogBase& log);
    // /ByteRange and /Contents placeholders for holders.reserve bytes.
    bool reserveSigContents(_lvPdfIndirectObj3& sig, SigPlaceholders& holders, LogBase& log);
    // /Filter, /Reason, /M, /Name, /SubFilter and /Prop_Build; sets the
    // signing time.
    void setSigDictEntries(ClsJsonObject& options, _lvPdfIndirectObj3& sig, _clsCades& cades, XString& signerName,
                           LogBase& log);
    void sigPropBuild(StringBuffer& build);
    // The catalog's /Legal and, when asked and absent, /Perms /DocMDP.
    void setCatalogSigEntries(ClsJsonObject& options, _lvPdfIndirectObj3& catalog, _lvPdfIndirectObj3& sig,
                              const StringBuffer& sigRef, bool docMdp, int permissions, LogBase& log);
    // /Info's /ModDate and the "info" members staged; a missing /Info is
    // logged and passed over.
    bool updateInfoForSignature(ClsJsonObject& options, LogBase& log);
    // Finds the placeholders in the written file and fills /ByteRange;
    // lt and end bound the /Contents value.
    bool fillByteRange(const SigPlaceholders& holders, uint32_t sigObjNum, DataBuffer& out, uint32_t& lt, uint32_t& end,
                       LogBase& log);
    // The CMS over the bytes outside lt..end, written into the room.
    bool writeSignatureContents(ClsJsonObject& options, ExtPtrArray& signingCerts, _clsCades& cades, SystemCerts& pool,
                                uint32_t reserve, uint32_t lt, uint32_t end, DataBuffer& out, LogBase& log);

    // ---- Long-term validation (_lvPdfLtv.cpp) ----
    // The loaded file followed by an update that adds or extends the DSS.
    bool addVerificationInfo(_clsCades& cades, SystemCerts* pool, DataBuffer& out, LogBase& log,
                             ProgressEvent* progress);
    // Stages the DSS (Document Security Store) update and names a new DSS
    // in the catalog copy.
    bool stageDss(bool fetchOcsp, bool forNewSig, ExtPtrArray& signingCerts, _clsCades& cades, SystemCerts* pool,
                  _lvPdfDict& root, _lvPdfIndirectObj3& catalog, LogBase& log, ProgressEvent* progress);
    // The catalog to edit, dictionary loaded, one reference for the caller
    // (pendingOrNewCopy); null, logged, when there is none.
    _lvPdfIndirectObj3* catalogCopy(bool& pending, LogBase& log);
    // The catalog's /Version: at least 1.6 for a 1.x document, unless
    // "NO_ADD_DOC_ROOT_VERSION".
    void stampCatalogVersion(_lvPdfIndirectObj3& catalog, LogBase& log);

    // ---- Signature field and AcroForm (_lvPdfSigField.cpp) ----
    // Creates or updates the catalog's AcroForm for a new field; fontRef
    // receives the font the appearance text uses.
    bool addOrUpdateAcroformForSig(_lvPdfIndirectObj3& catalog, bool invisible, _lvPdfIndirectObj3& field,
                                   const _lvPdfN2& record, StringBuffer& fontRef, _lvPdfIndirectObj3* appearance,
                                   LogBase& log);
    bool checkAddUpdateDocEncoding(_lvPdfDict& dr, const _lvPdfN2& record, StringBuffer& encodingRef, bool& changed,
                                   LogBase& log);
    // An array's elements as its text: a direct array as written, a
    // referenced one through its object; "[]" for a reference that
    // resolves to nothing.
    bool pdfArrayText(const _lvPdfDict& dict, const char* key, StringBuffer& out, int failCode, LogBase& log);
    // The array text with one more reference at its end.
    static bool appendToArrayText(StringBuffer& array, const StringBuffer& ref, int failCode, LogBase& log);
    // The first font of the dictionary among the names that is held by
    // reference.
    static bool findFontRef(const _lvPdfDict& fonts, const char* const* names, int count, StringBuffer& out,
                            LogBase& log);

    // ---- Visible signatures (_lvPdfAppearance.cpp) ----
    // The widget of the signature field (new on the page, or the unsigned
    // field being filled) and, unless invisible, its appearance; the
    // certificate fills the text placeholders.
    bool addVisualSignature(ClsJsonObject& options, _lvPdfPage& page, _lvPdfIndirectObj3& catalog,
                            const StringBuffer& sigDictRef, Certificate& cert, LogBase& log);
    // The font a filled field's text layer uses.
    bool getAcroformFontRefForSig(_lvPdfIndirectObj3& catalog, const _lvPdfN2& record, StringBuffer& fontRef,
                                  LogBase& log);
    // Queues the page copy (unless already pending), the /Annots array and
    // the widget, in that order.
    bool queueWidget(_lvPdfObjHolder& pageCopy, bool pagePending, _lvPdfObjHolder& annots, _lvPdfObjHolder& widget);
    // The steps of addVisualSignature, in order. The widget: new, or a copy
    // of the unsigned field being filled (sw.page then its page).
    bool openSigWidget(ClsJsonObject& options, _lvPdfSigWidget& sw, LogBase& log);
    // The unsigned field the options name by /T (0 when they name none);
    // false, logged, when none has that name.
    bool chooseUnsignedField(ClsJsonObject& options, int& chosen, LogBase& log);
    // A new widget joins a copy of its page's /Annots.
    bool joinPageAnnots(_lvPdfSigWidget& sw, const StringBuffer& widgetRef, LogBase& log);
    // The field's entries: flags, name, locks and the signature value.
    bool setSigFieldEntries(ClsJsonObject& options, _lvPdfSigWidget& sw, const StringBuffer& pageRef,
                            const StringBuffer& sigDictRef, LogBase& log);
    // The /DA of an earlier signature on the page, else Helvetica's.
    bool setSigWidgetDa(ClsJsonObject& options, _lvPdfSigWidget& sw, LogBase& log);
    // The crop box and where the box goes, keywords left for the sizes.
    void resolveSigPlacement(ClsJsonObject& options, _lvPdfSigWidget& sw, _lvPdfSigPlacement& place, LogBase& log);
    // The text lines, font, image and sizes the options give the record.
    void readAppearanceRecord(ClsJsonObject& options, const _lvPdfSigWidget& sw, const _lvPdfSigPlacement& place,
                              _lvPdfN2& record, Certificate& cert, LogBase& log);
    // The application's JPEG as a queued image (jpeg null without one).
    bool addSignatureJpeg(_lvPdfN2& record, _lvPdfIndirectObj3*& jpeg, LogBase& log);
    // The empty FRM form and the font the text layer uses.
    bool startAppearanceForm(ClsJsonObject& options, _lvPdfIndirectObj3& catalog, _lvPdfSigWidget& sw, _lvPdfN2& record,
                             _lvPdfObjHolder& frm, StringBuffer& fontRef, LogBase& log);
    // The record's layout and the widget's /Rect in user space.
    void placeAppearanceRect(_lvPdfSigWidget& sw, const _lvPdfSigPlacement& place, _lvPdfN2& record, LogBase& log);
    // The layers n0 and n2, the FRM content and the /AP form, queued.
    bool buildAppearanceStreams(ClsJsonObject& options, _lvPdfSigWidget& sw, const _lvPdfN2& record,
                                _lvPdfIndirectObj3* jpeg, _lvPdfObjHolder& frm, const StringBuffer& fontRef,
                                LogBase& log);

    // ---- Standard fonts (_lvPdfFonts.cpp) ----
    // New font, encoding and blank-form objects, already queued; borrowed
    // (the pending list holds them), or null.
    _lvPdfIndirectObj3* createHelv(const StringBuffer& encodingRef, LogBase& log);
    // Helvetica without /Name, for a text layer's own font.
    _lvPdfIndirectObj3* createIsolatedN2Helv(const StringBuffer& encodingRef, LogBase& log);
    _lvPdfIndirectObj3* createZapd(LogBase& log);
    // The upper half of the record's code page as a /Differences encoding.
    _lvPdfIndirectObj3* createDocEncoding(const _lvPdfN2& record, LogBase& log);
    // A new encoding of the record's code page and a Helvetica using it
    // (encodingRef names the encoding); the font, or null.
    _lvPdfIndirectObj3* createHelvWithDocEncoding(const _lvPdfN2& record, StringBuffer& encodingRef, LogBase& log);
    _lvPdfIndirectObj3* createAddN0(LogBase& log);
    // A copy of the object for editing, one reference for the caller, or
    // null: of its queued form when one is queued (the copy then takes that
    // place in the pending list, pending set), else of the object (not
    // queued).
    _lvPdfIndirectObj3* pendingOrNewCopy(_lvPdfIndirectObj& obj, bool& pending, LogBase& log);

    // ---- Metadata refresh (_lvPdfMetadata.cpp) ----
    bool signPdf_updateMetadata(_lvPdfDict& catalog, LogBase& log);

    // Bytes reserved for the CMS when no trial signature is made, whether
    // the application chose them, and the extra room for revocation data.
    uint32_t m_sigAllocateSize = 15000;
    bool m_sigAllocateSizeSet = false;
    uint32_t m_sigAllocateExtra = 0;
    // The library's version text ("9.5.0.93"), for /Prop_Build.
    StringBuffer m_versionText;
    // The local time of the last signing.
    LumvekSysTime m_signingTime;
    DataBuffer m_signatureJpeg;

    // ---- Images (_lvPdfImage.cpp) ----
    // A new /DCTDecode image XObject of the JPEG bytes (without their
    // metadata when asked); not queued.
    _lvPdfIndirectObj3* createJpgImageResource(DataBuffer& jpeg, bool stripMetadata, unsigned& width, unsigned& height,
                                               LogBase& log);
    // Names the image in the page's /Resources /XObject ("/Im0", "/Im1",
    // ...); the page object is changed in memory only.
    bool addJpgToPageResources(_lvPdfIndirectObj3& page, _lvPdfIndirectObj3* image, StringBuffer& name, LogBase& log);

    // ---- Structure reports (_lvPdfReports.cpp) ----
    bool reportCrossReferenceSections(StringBuffer& out, bool allObjects, LogBase& log);
    // One line "n g R" per object whose dictionary /Type is typeName.
    bool reportDictType(const char* typeName, StringBuffer& out, LogBase& log);
    // Keys "n g" of every object reachable from the newest trailer, with
    // the object streams that hold them and the cross-reference streams.
    bool findAllAccessibleObjects(_lvHashMap& set, LogBase& log);
    // Adds obj's enclosing object stream to set and its references to the
    // work list.
    bool findAllAccessible_checkAdd(_lvPdfIndirectObj* obj, _lvHashMap& set, ExtIntArray& nums, ExtIntArray& gens,
                                    LogBase& log);
    bool reportUnusedObjects(StringBuffer& out, LogBase& log);
    bool reportOuterUncompressedObjects(StringBuffer& out, LogBase& log);
    bool removeEmbeddedBase14Fonts(LogBase& log);
    // A document that carries /Encrypt must have its key for writing.
    bool checkCanWrite(LogBase& log) const;

    // New detached objects, each taking the next object number.
    _lvPdfIndirectObj3* newPdfDataObject(uint8_t kind, const char* text, uint32_t n, LogBase& log);
    _lvPdfIndirectObj3* newPdfNObject(uint8_t kind, const char* text, uint32_t n, LogBase& log);
    _lvPdfIndirectObj3* newStreamObject(const unsigned char* bytes, uint32_t n, bool flate, LogBase& log);

    // The whole file moves into the image, followed by the NUL every scanner
    // may stop at; the argument is left empty.
    bool takeFileImage(DataBuffer& bytes);
    const unsigned char* fileStart() const { return m_fileImage.getData2(); }
    // The NUL after the file's last byte; null while there is no image.
    const unsigned char* fileEnd() const;

    // The reader-side handler decrypts (in effect, key valid); the
    // writer-side handler encrypts the output (in effect).
    bool decryptionActive() const { return m_readCrypt.m_inEffect && m_readCrypt.m_keyValid; }
    bool encryptionActive() const { return m_writeCrypt.m_inEffect; }

    // Header version, as read ("1.7" for a new engine).
    StringBuffer m_headerVersionText;
    unsigned m_pdfMajorVersion;
    unsigned m_pdfMinorVersion;
    bool m_dictOnly;
    uint32_t m_largestThirdField;
    // 1: classic table, 2: cross-reference stream; the kind of the last
    // (oldest) section read.
    int m_xrefKind;
    // The kind (1 or 2) of the newest section, where "startxref" points.
    int m_newestXrefKind;
    uint32_t m_startXrefOffset;
    uint32_t m_highestObjNum;
    int m_linearizedObjNum;
    int m_latestSubSectionCount;
    ExtIntArray m_xrefStmObjNums;
    ExtIntArray m_xrefStmGenNums;
    ExtPtrArrayRc m_pendingUpdates;
    // Every trailer and cross-reference stream read, newest first.
    ExtPtrArrayRc m_trailers;
    // Owned _lvPdfXrefSubSection records, newest section first.
    ExtPtrArray m_subSections;
    DataBuffer m_fileId1;
    DataBuffer m_fileId2;
    uint32_t m_lastObjNum;
    // The encryption dictionary's object number (0: none): its strings are
    // never encrypted.
    uint32_t m_encryptDictObjNum;
    // Cap on one stream's decoded size; past it decoding fails.
    uint32_t m_maxDecodedStreamSize;
    DataBuffer m_fileImage;
    HashMapRc m_objectCache;
    // The fonts' CMaps, keyed by their /ToUnicode object ("12.0"), or by
    // the font object for a font without one; shared by all pages.
    HashMapRc m_cmapCache;
    _lvPdfEncrypt m_readCrypt;
    _lvPdfEncrypt m_writeCrypt;

private:
    // One string token from p (the "(" or "<") to end, copied to out with the
    // crypt mode applied.
    bool cryptStringToken(const unsigned char* p, const unsigned char* last, bool hex, uint32_t objNum, uint32_t genNum,
                          int cryptMode, DataBuffer& out, LogBase& log);
    bool readLengthValue(const unsigned char*& p, const unsigned char* end, uint32_t& length, LogBase& log);
    _lvPdfXrefSubSection* addSubSection(uint32_t sectionOffset, uint32_t count, uint32_t first, LogBase& log);
    bool parseXrefTable(const unsigned char* p, uint32_t sectionOffset, const unsigned char*& trailer,
                        const unsigned char* end, LogBase& log);
    bool parseXrefStream(const unsigned char* p, const unsigned char* end, LogBase& log);
    // False (logged) when a section at that offset was read already: the
    // chain loops back.
    bool markSectionVisited(uint32_t offset, LogBase& log);
    // The trailer dictionary at the "trailer" keyword, appended to the
    // trailers.
    bool readTrailer(const unsigned char* keyword, int nullCode, int notDictCode, LogBase& log);
    bool loadImage(LogBase& log);
    bool consolidatedRewrite(int kind, bool optimized, DataBuffer& out, LogBase& log);
    _lvPdfIndirectObj* fetchUncached(uint32_t objNum, uint32_t genNum, LogBase& log);

    // One level of the field tree: the terminal signature fields below
    // nums are listed; ft and parentName are what the fields inherit.
    bool walkSignatureFields(const ExtIntArray& nums, const ExtIntArray& gens, int depth, const StringBuffer& ft,
                             const std::string& parentName, int& visited, bool& failed, LogBase& log);

    // Offsets of the sections read in this load.
    ExtIntArray m_visitedSections;
    // Objects whose fetch is under way, as pairs: a fetch that needs itself
    // (an indirect /Length naming its own stream, an object stream inside
    // itself) fails instead of recursing.
    ExtIntArray m_fetchingNums;
    ExtIntArray m_fetchingGens;
};
