// The widget of a signature field and, for a visible signature, its
// appearance: placement on the page (upright under any /Rotate), the FRM
// form that draws the image layer n0 and the text layer n2, and the
// scans that place a box next to earlier signatures.
#include <algorithm>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfN2.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"
#include "pdf/_lvPdfSigWidget.h"

namespace {

// Clears the buffer first, so a caller can reuse one buffer for several references and always gets
// a single one back.
void refOf(const _lvPdfIndirectObj* obj, StringBuffer& out) {
    out.clear();
    obj->appendMyRef(out);
}

// The fallback stands in for a member that is missing as well as for one that holds only blanks,
// because the size is tested after trimming. Callers therefore get text without outer blanks and
// can compare it with keywords directly.
void optionText(ClsJsonObject& options, const char* member, const char* fallback, StringBuffer& out, LogBase& quiet) {
    out.clear();
    options.sbOfPathUtf8(member, out, quiet);
    out.trim2();
    if (!out.getSize()) out.append(fallback);
}

// Digits with at most one ".", nothing else.
bool isDecimal(const StringBuffer& text) {
    const char* p = text.getString();
    // Empty text is refused here; without this test the loop would run zero times and report a
    // number.
    if (!*p) return false;
    int dots = 0;
    for (; *p; ++p) {
        // The first dot is skipped. A second one raises the count to 2, falls through to the digit
        // test and fails there, so "12.5" passes while "1.2.3" does not. A sign fails the digit
        // test too, so callers that accept negative positions must look for "-" themselves.
        if (*p == '.' && ++dots <= 1) continue;
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

void setFixed(StringBuffer& out, double value, int decimals) {
    out.clear();
    pdfAppendFixed(out, value, decimals);
}

// "[0 0 w h]".
void boxText(double w, double h, StringBuffer& out) {
    out.setString("[0 0 ");
    pdfAppendFixed(out, w, 2);
    out.appendChar(' ');
    pdfAppendFixed(out, h, 2);
    out.appendChar(']');
}

// The four numbers of a dictionary's /Rect.
bool rectOf(_lvPdf& pdf, const _lvPdfDict& dict, double rect[4], LogBase& log) {
    // The count goes in as 4 and is checked again afterwards, so an array of another length is
    // refused and no caller computes with a half-filled rectangle. The numbers come back in file
    // order; corners may be swapped, and callers sort them.
    unsigned count = 4;
    return dict.getDictArrayFloatValues(pdf, "/Rect", rect, count, log) && count == 4;
}

// Replaces the bytes and /Length together, since a stream whose length disagrees with its data
// cannot be read back reliably. The object needs a loaded dictionary; none is created here. It
// lets FRM exist, with a reference others can hold, before its content is known.
void setStreamText(_lvPdfIndirectObj3& stream, const StringBuffer& text, LogBase& log) {
    stream.m_value.clear();
    stream.m_value.append(text.getString(), text.getSize());
    stream.m_dict->addOrUpdateKeyValueUint32("/Length", text.getSize(), log, false);
}

// The caller receives the new stream and has to test it for null; nothing is queued for writing
// here.
_lvPdfIndirectObj3* textStream(_lvPdf& pdf, const StringBuffer& text, bool compressed, LogBase& log) {
    return pdf.newStreamObject(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), compressed,
                               log);
}

const char kAllProcSets[] = "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";

// The image layer n0: the image (and its opacity) as resources.
bool newImageLayer(_lvPdf& pdf, const _lvPdfN2& record, _lvPdfIndirectObj3* jpeg, const StringBuffer& innerBox,
                   bool frmShape, _lvPdfObjHolder& n0, LogBase& log) {
    StringBuffer ops;
    record.generateN0Ops(ops, log);
    n0.reset(textStream(pdf, ops, true, log));
    if (!n0) return _lvPdf::pdfParseError(63063, log);
    _lvPdfDict& d = *n0->m_dict;
    StringBuffer resources("<<");
    if (record.m_hasImage) {
        if (jpeg) {
            resources.append("/XObject<</Im0 ");
            jpeg->appendMyRef(resources);
            resources.append(">>");
        }
        // At full opacity no graphics state is needed. Below it the percentage becomes a fraction
        // used for both strokes (/CA) and fills (/ca): 45 gives 45 / 100.0 = 0.45.
        if (record.m_imageOpacity < 100) {
            StringBuffer alpha;
            pdfAppendFixed(alpha, record.m_imageOpacity / 100.0, 2);
            resources.append("/ExtGState<</GS0<</CA ");
            resources.append(alpha);
            resources.append(" /Type/ExtGState /ca ");
            resources.append(alpha);
            resources.append(">>>>");
        }
    }
    resources.append(">>");
    if (frmShape) {
        d.addOrUpdateKeyValueStr("/BBox", "[0 0 100 100]");
        d.addOrUpdateKeyValueStr("/FormType", "1");
        d.addOrUpdateKeyValueStr("/Matrix", "[1 0 0 1 0 0]");
        d.addOrUpdateKeyValueStr("/Resources",
                                 "<<"
                                 "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]>>");
    } else {
        d.addOrUpdateKeyValueStr("/BBox", innerBox.getString());
        d.addOrUpdateKeyValueStr("/Resources", resources.getString());
    }
    d.addOrUpdateKeyValueStr("/Subtype", "/Form");
    d.addOrUpdateKeyValueStr("/Type", "/XObject");
    return true;
}

// The text layer n2, in the font the field uses (or one of its own).
bool newTextLayer(_lvPdf& pdf, ClsJsonObject& options, const _lvPdfN2& record, const StringBuffer& fontRef,
                  const StringBuffer& innerBox, bool frmShape, _lvPdfObjHolder& n2, LogBase& log) {
    LogNull quiet(log);
    StringBuffer ops;
    record.generateN2Ops(ops, log);
    // Without text the layer is a comment: the writer keeps no empty stream.
    if (!ops.getSize()) ops.append("% no text\n");
    n2.reset(textStream(pdf, ops, true, log));
    if (!n2) return _lvPdf::pdfParseError(63023, log);
    StringBuffer font(fontRef);
    // The isolated font replaces only the reference used by this layer; the caller's fontRef is
    // copied first and stays as it was.
    if (options.boolOf("isolatedN2Font", quiet)) {
        StringBuffer noEncoding;
        _lvPdfIndirectObj3* isolated = pdf.createIsolatedN2Helv(noEncoding, log);
        if (!isolated) return false;
        refOf(isolated, font);
    }
    _lvPdfDict& d = *n2->m_dict;
    if (frmShape) {
        d.addOrUpdateKeyValueStr("/FormType", "1");
        d.addOrUpdateKeyValueStr("/Matrix", "[1 0 0 1 0 0]");
    }
    d.addOrUpdateKeyValueStr("/BBox", innerBox.getString());
    StringBuffer resources("<</Font<</T1_0 ");
    resources.append(font);
    resources.append(">>");
    resources.append(frmShape ? "/ProcSet[/PDF /Text /ImageB /ImageC /ImageI]" : "/ProcSet[/PDF /Text]");
    resources.append(">>");
    d.addOrUpdateKeyValueStr("/Resources", resources.getString());
    d.addOrUpdateKeyValueStr("/Subtype", "/Form");
    d.addOrUpdateKeyValueStr("/Type", "/XObject");
    return true;
}

}  // namespace

// Turns a box given by its lower left corner and size as the reader sees it into a user space
// /Rect with two corners. With a crop box of 0 0 612 792, rotation 90, dx 10, dy 20, w 100 and h
// 50, the result is 542 10 592 110: the displayed width runs along the user y axis.
void _lvPdfPageFrame::toUser(double x, double y, double w, double h, double out[4]) const {
    const double dx = x - originX(), dy = y - originY();
    switch (rotation) {
        case 90: out[0] = urx - dy - h, out[1] = lly + dx, out[2] = urx - dy, out[3] = lly + dx + w; break;
        case 180: out[0] = urx - dx - w, out[1] = ury - dy - h, out[2] = urx - dx, out[3] = ury - dy; break;
        case 270: out[0] = llx + dy, out[1] = ury - dx - w, out[2] = llx + dy + h, out[3] = ury - dx; break;
        default: out[0] = llx + dx, out[1] = lly + dy, out[2] = llx + dx + w, out[3] = lly + dy + h;
    }
}

// The inverse of toUser, with one difference in form: out receives x, y, width and height, not two
// corners. Corners are sorted first because a /Rect may name any two opposite ones. At rotation 90
// the box 542 10 592 110 gives back dx 10, dy 20, width 100 and height 50.
void _lvPdfPageFrame::toDisplay(const double r[4], double out[4]) const {
    const double x0 = r[0] < r[2] ? r[0] : r[2], x1 = r[0] < r[2] ? r[2] : r[0];
    const double y0 = r[1] < r[3] ? r[1] : r[3], y1 = r[1] < r[3] ? r[3] : r[1];
    double dx, dy;
    switch (rotation) {
        case 90: dx = y0 - lly, dy = urx - x1; break;
        case 180: dx = urx - x1, dy = ury - y1; break;
        case 270: dx = ury - y1, dy = x0 - llx; break;
        default: dx = x0 - llx, dy = y0 - lly;
    }
    out[0] = originX() + dx;
    out[1] = originY() + dy;
    out[2] = sideways() ? y1 - y0 : x1 - x0;
    out[3] = sideways() ? x1 - x0 : y1 - y0;
}

// Treats the point as a rectangle of zero size, so the rotation cases live in toDisplay alone.
// Both arguments are overwritten with the displayed position.
void _lvPdfPageFrame::pointToDisplay(double& x, double& y) const {
    const double point[4] = {x, y, x, y};
    double shown[4];
    toDisplay(point, shown);
    x = shown[0], y = shown[1];
}

// Writes the FRM content that turns the layers against the page rotation so they read upright. uw
// and uh are the box in user space, already swapped for a sideways page. For rotation 90 and a box
// 51 wide and 101 high, the layer origin lands at (51, 0) and its x axis runs upward, which the
// rotated page shows as left to right.
void _lvPdfPageFrame::frmContent(double uw, double uh, StringBuffer& out) const {
    StringBuffer cm;
    switch (rotation) {
        case 90: cm.append("0 1 -1 0 "), pdfAppendFixed(cm, uw, 2), cm.append(" 0 cm"); break;
        case 180:
            cm.append("-1 0 0 -1 "), pdfAppendFixed(cm, uw, 2), cm.appendChar(' '), pdfAppendFixed(cm, uh, 2);
            cm.append(" cm");
            break;
        case 270: cm.append("0 -1 1 0 0 "), pdfAppendFixed(cm, uh, 2), cm.append(" cm"); break;
        default: cm.append("1 0 0 1 0 0 cm");
    }
    out.clear();
    // The image is painted first so the text lies over it. Each layer has its own q and Q;
    // otherwise the second cm would multiply onto the first and the text layer would be turned and
    // shifted twice.
    for (const char* layer : {"/n0", "/n2"}) {
        out.append("q ");
        out.append(cm);
        out.appendChar(' ');
        out.append(layer);
        out.append(" Do Q\n");
    }
}

// Finds a font for a field that already exists, without changing the AcroForm dictionary here.
// Plain ASCII text may share a font from the form's default resources; other text goes straight to
// a new font built with an encoding for the record. An /AcroForm entry that cannot be read is an
// error, while missing /DR or /Font entries just lead to the new font.
bool _lvPdf::getAcroformFontRefForSig(_lvPdfIndirectObj3& catalog, const _lvPdfN2& record, StringBuffer& fontRef,
                                      LogBase& log) {
    LogContextExitor ctx(log, "getAcroformFontRefForSig");
    fontRef.clear();
    LogNull quiet(log);
    if (!record.m_textContainsNonUsAscii && catalog.m_dict && catalog.m_dict->hasDictKey("/AcroForm")) {
        _lvPdfDict form, dr, fonts;
        if (!catalog.m_dict->getSubDictionary(*this, "/AcroForm", form, log)) return pdfParseError(63771, log);
        // A form without default fonts gets a font of the text's own.
        static const char* const kFieldFonts[] = {"/MyriadPro-Regular", "/Helv", "/ArialMT", "/CourierStd"};
        // The 4 is the length of kFieldFonts and has to change with it.
        if (form.getSubDictionary(*this, "/DR", dr, quiet) && dr.getSubDictionary(*this, "/Font", fonts, quiet) &&
            findFontRef(fonts, kFieldFonts, 4, fontRef, quiet))
            return true;
    }
    StringBuffer encodingRef;
    _lvPdfIndirectObj3* helv = createHelvWithDocEncoding(record, encodingRef, log);
    if (!helv) return false;
    refOf(helv, fontRef);
    return true;
}

// Runs the steps in a fixed order because they share sw, place and record. The widget is opened
// first, as that may change the page; rotation and crop box come before placement; options, image
// size and font come before layout; and the streams need the size the layout settles on. Objects
// built on the way stay in holders, mostly until the end, so an early return drops them unqueued.
bool _lvPdf::addVisualSignature(ClsJsonObject& options, _lvPdfPage& givenPage, _lvPdfIndirectObj3& catalog,
                                const StringBuffer& sigDictRef, Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "addVisualSignature");
    LogNull quiet(log);
    if (!givenPage.m_pageObj) return pdfParseError(63001, log);
    if (!givenPage.m_pageObj->checkCacheDict(*this, log) || !givenPage.m_pageObj->m_dict)
        return pdfParseError(63002, log);
    _lvPdfSigWidget sw;
    sw.invisible = options.boolOf("invisibleSignature", quiet);
    sw.filling = options.boolOf("appearance.fillUnsignedSignatureField", quiet);
    sw.page = &givenPage;
    // Only a new, visible widget looks for an earlier signature, matching the condition for
    // setSigWidgetDa, the one reader of the result. The scan comes before the new widget joins
    // /Annots.
    if (!sw.invisible && !sw.filling) {
        LogContextExitor scan(log, "findExistingSigAnnot");
        sw.existingSig.reset(givenPage.findExistingSigAnnotation(*this, log));
    }
    if (!openSigWidget(options, sw, log)) return false;
    // Taken after openSigWidget, which may have pointed sw.page at the filled field's page; an
    // earlier page reference could name the wrong page in /P.
    StringBuffer widgetRef, pageRef;
    refOf(sw.widget.get(), widgetRef);
    refOf(sw.page->m_pageObj, pageRef);
    // A filled field keeps its object number, so references to it still hold and the page needs no
    // new /Annots.
    if (!sw.filling && !joinPageAnnots(sw, widgetRef, log)) return false;
    if (!setSigFieldEntries(options, sw, pageRef, sigDictRef, log)) return false;
    {
        // The page's own /Rotate value is read just for the log. The frame uses the result of
        // getRotation, and the geometry further down depends on it.
        int rotate = 0;
        if (sw.page->m_pageObj->m_dict->getDictInt(*this, "/Rotate", rotate, quiet))
            log.LogDataLong("pageRotation", rotate);
        sw.frame.rotation = sw.page->getRotation(*this, quiet);
    }
    if (!sw.filling && !sw.invisible && !setSigWidgetDa(options, sw, log)) return false;

    _lvPdfN2 record;
    // An invisible signature ends here: an empty rectangle, no layers and no appearance. A new
    // widget still has to be entered in the AcroForm, with no FRM to name; a filled field skips
    // that step.
    if (sw.invisible) {
        sw.widgetObj()->m_dict->addOrUpdateKeyValueStr("/Rect", "[0 0 0 0]");
        if (!sw.filling) {
            StringBuffer fontRef;
            if (!addOrUpdateAcroformForSig(catalog, true, *sw.widgetObj(), record, fontRef, nullptr, log))
                return pdfParseError(63027, log);
            if (!fontRef.getSize()) return pdfParseError(63348, log);
        }
        return queueWidget(sw.pageCopy, sw.pagePending, sw.annots, sw.widget);
    }

    _lvPdfSigPlacement place;
    resolveSigPlacement(options, sw, place, log);
    readAppearanceRecord(options, sw, place, record, cert, log);
    _lvPdfIndirectObj3* jpeg = nullptr;
    if (!addSignatureJpeg(record, jpeg, log)) return false;
    _lvPdfObjHolder frm;
    StringBuffer fontRef;
    if (!startAppearanceForm(options, catalog, sw, record, frm, fontRef, log)) return false;
    placeAppearanceRect(sw, place, record, log);
    if (!buildAppearanceStreams(options, sw, record, jpeg, frm, fontRef, log)) return false;
    return queueWidget(sw.pageCopy, sw.pagePending, sw.annots, sw.widget);
}

// Yields an index into the parallel lists of unsigned fields. A blank option gives 0, the first
// field, without looking at names. When a name was asked for and not found, chosen is left at -1
// and the result is false, so the index must not be used then.
bool _lvPdf::chooseUnsignedField(ClsJsonObject& options, int& chosen, LogBase& log) {
    LogNull quiet(log);
    chosen = 0;
    StringBuffer wanted;
    options.sbOfPathUtf8("unsignedSignatureField", wanted, quiet);
    wanted.trim2();
    if (!wanted.getSize()) return true;
    log.LogDataSb("seekingUnsignedSigField", wanted);
    LogContextExitor fieldsCtx(log, "unsignedSignatureFields");
    log.LogDataUint32("numUnsignedSignatureFields", m_numUnsignedFields);
    chosen = -1;
    for (int i = 0; i < m_unsignedObjNums.getSize(); ++i) {
        // A field that cannot be fetched or parsed is passed over rather than ending the search,
        // since another entry may still carry the name.
        _lvPdfObjHolder field(
            fetchPdfObject(uint32_t(m_unsignedObjNums.elementAt(i)), uint32_t(m_unsignedGenNums.elementAt(i)), quiet));
        if (!field || !field->checkCacheDict(*this, quiet) || !field->m_dict) continue;
        StringBuffer name;
        field->getDecodedDictString(*this, "/T", false, name, quiet);
        const bool match = name.equals(wanted.getString());
        log.LogDataSb(match ? "matched" : "unmatched", name);
        // The loop goes on after a match, so the log shows the names of all readable fields and
        // the last of several equal names wins: with A, B, B and "B" wanted, chosen ends as 2.
        if (match) chosen = i;
    }
    // Signing some other field than the one named would put the signature
    // where the application did not ask for it.
    if (chosen < 0) {
        log.LogError("No unsigned signature field has that name.");
        return false;
    }
    return true;
}

// On success sw.widget holds the object to be written: an empty dictionary for a new field, or a
// copy of the chosen unsigned one. Later steps rely on the holder being filled. For a filled field
// sw.page may change as well.
bool _lvPdf::openSigWidget(ClsJsonObject& options, _lvPdfSigWidget& sw, LogBase& log) {
    if (!sw.filling) {
        sw.widget.reset(newPdfDataObject(kPdfDict, "<<>>", 4, log));
        return sw.widget ? true : pdfParseError(63003, log);
    }
    // A copy of the unsigned field, keeping its number, so writing it
    // replaces the field.
    if (!m_numUnsignedFields || !m_unsignedObjNums.getSize()) return pdfParseError(63773, log);
    int chosen = 0;
    if (!chooseUnsignedField(options, chosen, log)) return false;
    _lvPdfObjHolder field(fetchPdfObject(uint32_t(m_unsignedObjNums.elementAt(chosen)),
                                         uint32_t(m_unsignedGenNums.elementAt(chosen)), log));
    if (!field) return pdfParseError(63774, log);
    bool pending = false;
    sw.widget.reset(pendingOrNewCopy(*field.get(), pending, log));
    // A field that already waits among the updates is refused. The holder lets go of it before
    // returning, so that leaving does not destroy an object still in use there.
    if (!sw.widget || pending) {
        if (pending) sw.widget.release();
        return pdfParseError(63775, log);
    }
    if (!sw.widget->checkCacheDict(*this, log) || !sw.widget->m_dict) return pdfParseError(63775, log);
    sw.widget->m_dict->logDict("existingAnnot", log);
    // The appearance belongs on the page of the field being filled.
    LogNull quiet(log);
    // The page lists run parallel to the field lists but may be shorter, hence the size test. If
    // the page cannot be loaded, the page given by the caller stays in use. sw.page then points
    // into sw itself, so sw must stay where it is until the signature is done.
    if (chosen < m_unsignedPageObjNums.getSize() &&
        getPage(uint32_t(m_unsignedPageObjNums.elementAt(chosen)), uint32_t(m_unsignedPageGenNums.elementAt(chosen)),
                sw.fieldPage, quiet) &&
        sw.fieldPage.m_pageObj && sw.fieldPage.m_pageObj->checkCacheDict(*this, quiet))
        sw.page = &sw.fieldPage;
    return true;
}

// Adds the widget to the page by way of a copy: the old array text is taken over with the new
// reference appended, so existing annotations stay listed. The original page dictionary is only
// read. Nothing is queued yet; queueWidget does that once everything else has succeeded.
bool _lvPdf::joinPageAnnots(_lvPdfSigWidget& sw, const StringBuffer& widgetRef, LogBase& log) {
    const _lvPdfDict& pageDict = *sw.page->m_pageObj->m_dict;
    StringBuffer annots;
    const bool hadAnnots = pageDict.hasDictKey("/Annots");
    if (hadAnnots) {
        if (!pdfArrayText(pageDict, "/Annots", annots, 63005, log)) return false;
        if (!appendToArrayText(annots, widgetRef, 63006, log)) return false;
    } else {
        annots.append("[");
        annots.append(widgetRef);
        annots.append("]");
    }
    StringBuffer annotsValue(annots);
    // By default the array becomes an object of its own and the page holds a reference to it. With
    // the option set, the array text goes directly into the page dictionary and sw.annots stays
    // empty, which queueWidget allows for.
    if (!log.m_uncommonOptions.containsSubstring("ANNOTS_ARRAY_DIRECT_OBJ")) {
        sw.annots.reset(newPdfDataObject(kPdfArray, annots.getString(), annots.getSize(), log));
        if (!sw.annots) return pdfParseError(hadAnnots ? 63007 : 63004, log);
        refOf(sw.annots.get(), annotsValue);
    }
    // pagePending records whether the copy is an object already among the updates; queueWidget
    // reads it to avoid adding the page a second time.
    sw.pageCopy.reset(pendingOrNewCopy(*sw.page->m_pageObj, sw.pagePending, log));
    if (!sw.pageCopy) return pdfParseError(63008, log);
    if (!sw.pageCopy->checkCacheDict(*this, log) || !sw.pageCopy->m_dict) return pdfParseError(63009, log);
    if (!sw.pageCopy->m_dict->addOrUpdateKeyValueStr("/Annots", annotsValue.getString()))
        return pdfParseError(63010, log);
    return true;
}

// Writes the entries shared by visible and invisible signatures. The two kinds of call matter: /P,
// /Subtype, /T and /MK are added only when absent, so a filled field keeps its own name, whereas
// /F, /FT, /Type and /V are overwritten.
bool _lvPdf::setSigFieldEntries(ClsJsonObject& options, _lvPdfSigWidget& sw, const StringBuffer& pageRef,
                                const StringBuffer& sigDictRef, LogBase& log) {
    LogNull quiet(log);
    _lvPdfIndirectObj3* widget = sw.widgetObj();
    if (!widget->checkCacheDict(*this, log) || !widget->m_dict) return pdfParseError(63010, log);
    _lvPdfDict& w = *widget->m_dict;
    w.addIfNotExistKeyValueStr("/P", pageRef.getString());
    if (sw.filling) {
        w.removeKey("/TU");
        // No new appearance is built for an invisible signature, so the old one has to go. For a
        // visible one buildAppearanceStreams overwrites /AP later.
        if (sw.invisible) w.removeKey("/AP");
    }
    const bool readOnly = options.boolOf("annotReadOnly", quiet);
    const bool lockedContents = options.boolOf("annotLockedContents", quiet);
    // In the PDF annotation flags 132 is Print (4) plus Locked (128). ReadOnly adds 64 and
    // LockedContents 512, so both options together give 708.
    w.addOrUpdateKeyValueUint32("/F", 132 + (readOnly ? 64 : 0) + (lockedContents ? 512 : 0), log, false);
    w.addOrUpdateKeyValueStr("/FT", "/Sig");
    StringBuffer label;
    options.sbOfPathUtf8("sigTextLabel", label, quiet);
    label.trim2();
    if (!label.getSize()) {
        label.append("Signature");
        // The default name follows the signature count: with one signature already counted it is
        // "Signature3".
        label.append(unsigned(m_numSignatures + 2));
    }
    // A written string token: "(" or "\" in the name cannot end it early.
    StringBuffer labelToken;
    if (!_lvPdfIndirectObj::appendTextStringToken(label.getString(), labelToken, log)) return false;
    // The first option takes precedence when both are set: it locks the whole document's fields,
    // and /P 1 permits no further changes. The second lists a single field name. In both cases /Ff
    // 1 makes the field read-only.
    if (options.boolOf("lockAfterSigning", quiet)) {
        w.addOrUpdateKeyValueStr("/Ff", "1");
        w.addOrUpdateKeyValueStr("/Lock", "<</Action/All/P 1/Type/SigFieldLock>>");
    } else if (options.boolOf("lockSigAfterSigning", quiet)) {
        StringBuffer lock("<</Action/Include/Fields[");
        lock.append(labelToken);
        lock.append("]/Type/SigFieldLock>>");
        w.addOrUpdateKeyValueStr("/Ff", "1");
        w.addOrUpdateKeyValueStr("/Lock", lock.getString());
    }
    w.addIfNotExistKeyValueStr("/Subtype", "/Widget");
    w.addIfNotExistKeyValueStr("/T", labelToken.getString());
    w.addOrUpdateKeyValueStr("/Type", "/Annot");
    w.addOrUpdateKeyValueStr("/V", sigDictRef.getString());
    if (!options.boolOf("noSigAnnotMk", quiet)) w.addIfNotExistKeyValueStr("/MK", "<<>>");
    return true;
}

// Gives the widget the default appearance string of an earlier signature where there is one, so
// both use the same font settings. The string is also kept in sw.daText, which startAppearanceForm
// searches for the font name.
bool _lvPdf::setSigWidgetDa(ClsJsonObject& options, _lvPdfSigWidget& sw, LogBase& log) {
    LogNull quiet(log);
    _lvPdfDict& w = *sw.widgetObj()->m_dict;
    if (sw.existingSig) {
        if (!sw.existingSig->checkCacheDict(*this, log) || !sw.existingSig->m_dict) return pdfParseError(63012, log);
        StringBuffer da;
        sw.existingSig->m_dict->getDictRawText("/DA", da, quiet);
        da.trim2();
        // Only a literal string is taken over. A hexadecimal string or a reference does not begin
        // with "(" and leads to the default below, unless the option suppresses it.
        if (da.beginsWith("(")) {
            w.addOrUpdateKeyValueStr("/DA", da.getString());
            if (log.m_verboseLogging) log.LogDataSb("useExisting_DA", da);
            sw.daText.setString(da);
        }
    }
    if (!sw.daText.getSize() && !options.boolOf("noSigAnnotDa", quiet)) {
        w.addOrUpdateKeyValueStr("/DA", "(/Helv 0 Tf 0 Tz 0 g)");
        if (log.m_verboseLogging) log.LogInfo("Using /Helvetica for /DA.");
        sw.daText.setString("(/Helv 0 Tf 0 Tz 0 g)");
    }
    return true;
}

// Reduces the placement options to displayed page coordinates, where y means the top edge of the
// box. "left" and "top" become numbers here; "right", "bottom" and a horizontal "middle" remain
// words, because they need the box size that placeAppearanceRect gets from the layout.
void _lvPdf::resolveSigPlacement(ClsJsonObject& options, _lvPdfSigWidget& sw, _lvPdfSigPlacement& place, LogBase& log) {
    LogNull quiet(log);
    _lvPdfPageFrame& frame = sw.frame;
    _lvPdfPage& page = *sw.page;
    // Margins and position texts, in the displayed page's orientation.
    page.getCropBox(*this, frame.llx, frame.lly, frame.urx, frame.ury, quiet);
    StringBuffer text;
    optionText(options, "appearance.margin_x", "10.0", text, quiet);
    place.marginX = text.doubleValue();
    optionText(options, "appearance.margin_y", "20.0", text, quiet);
    place.marginY = text.doubleValue();
    StringBuffer &xt = place.x, &yt = place.y;
    optionText(options, "appearance.x", "left", xt, quiet);
    optionText(options, "appearance.y", "top", yt, quiet);
    if (yt.equalsIgnoreCase("middle")) yt.setString("400");
    if (yt.equalsIgnoreCase("under") || yt.equalsIgnoreCase("after") || yt.equalsIgnoreCase("below")) {
        double x = 0, y = 0;
        // The scan answers in user space, so the point is converted before it is stored. It
        // supplies both coordinates, replacing whatever x was asked for: the new box starts at the
        // left edge of the earlier one, with its top at that one's bottom edge. Without a usable
        // signature only y falls back, to "top".
        if (m_numSignatures >= 1 && page.findUnderSigLocation(*this, x, y, log)) {
            frame.pointToDisplay(x, y);
            setFixed(yt, y, 1);
            setFixed(xt, x, 1);
        } else {
            yt.setString("top");
        }
    }
    // If the search above succeeded, x already holds a number and this test cannot match.
    if (xt.equalsIgnoreCase("after")) {
        double x = 0, y = 0;
        if (m_numSignatures >= 1 && page.findAfterSigLocation(*this, x, y, log)) {
            frame.pointToDisplay(x, y);
            setFixed(yt, y, 1);
            setFixed(xt, x, 1);
        } else {
            xt.setString("left");
        }
    }
    optionText(options, "appearance.width", "auto", place.width, quiet);
    optionText(options, "appearance.height", "auto", place.height, quiet);
    double field[4] = {0, 0, 0, 0};
    if (sw.filling && rectOf(*this, *sw.widgetObj()->m_dict, field, quiet)) {
        // The field's box as displayed gives the position and the size.
        double shown[4];
        frame.toDisplay(field, shown);
        // The drawn box is one point larger than the layers' size.
        setFixed(place.width, shown[2] - 1, 2);
        setFixed(place.height, shown[3] - 1, 2);
        setFixed(xt, shown[0], 2);
        setFixed(yt, shown[1] + shown[3], 2);
        place.fieldRect = true;
    }
    // Keyword positions: the margins from the displayed crop box.
    if (xt.equalsIgnoreCase("left")) setFixed(xt, frame.originX() + place.marginX, 1);
    // With the displayed origin at 0, a height of 792 and the default margin of 20, "top" becomes
    // 772.0.
    if (yt.equalsIgnoreCase("top")) setFixed(yt, frame.originY() + frame.height() - place.marginY, 1);
}

// Fills the record the layout works from and expects place to be resolved already, since x may be
// needed for the width. Sizes left on "auto" stay open for doN2Calcs only when both are; one fixed
// side settles the other at the end.
void _lvPdf::readAppearanceRecord(ClsJsonObject& options, const _lvPdfSigWidget& sw, const _lvPdfSigPlacement& place,
                                  _lvPdfN2& record, Certificate& cert, LogBase& log) {
    LogNull quiet(log);
    StringBuffer ft;
    options.sbOfPathUtf8("appearance.fontScale", ft, quiet);
    ft.trim2();
    // An automatic height needs a known font size to grow from, so anything but a plain number
    // becomes 12. With a fixed height the text stays as given, and a blank one leaves the record's
    // own font size in place.
    if (place.height.equalsIgnoreCase("auto") && !isDecimal(ft)) ft.setString("12.0");
    StringBuffer it, pt, ot;
    options.sbOfPathUtf8("appearance.image", it, quiet);
    it.trim2();
    optionText(options, "appearance.imagePlacement", "left", pt, quiet);
    options.sbOfPathUtf8("appearance.imageOpacity", ot, quiet);
    ot.trim2();
    if (!isDecimal(ot)) ot.setString("100");

    const int numLines = options.sizeOfArray("appearance.text", quiet);
    // With no text beside it the image is centered, whatever placement was asked for.
    if (numLines < 1) pt.setString("center");
    // The path with [i] reads the object's own index, so the loop has to set it. The object
    // belongs to the caller, and its index is put back afterwards.
    const int savedI = options.get_I();
    for (int i = 0; i < numLines; ++i) {
        options.put_I(i);
        StringBuffer line;
        options.sbOfPathUtf8("appearance.text[i]", line, quiet);
        record.m_textLines.emplace_back(line.getString(), line.getSize());
    }
    options.put_I(savedI);
    record.doTextSubstitutions(m_signingTime, cert, log);

    if (place.width.equalsIgnoreCase("auto")) {
        record.m_widthAuto = true;
    } else {
        record.m_widthAuto = false;
        // Small values are raised to 20 wide and 14 high, which also keeps the layer boxes, 2
        // points smaller each way, from collapsing or turning negative.
        record.m_bboxWidth = place.width.doubleValue() < 20 ? 20 : place.width.doubleValue();
    }
    if (place.height.equalsIgnoreCase("auto")) {
        record.m_heightAuto = true;
    } else {
        record.m_heightAuto = false;
        record.m_bboxHeight = place.height.doubleValue() < 14 ? 14 : place.height.doubleValue();
    }
    if (ft.getSize()) record.m_fontSize = ft.doubleValue();
    if (it.getSize()) {
        record.m_hasImage = true;
        record.m_imagePlacement = pt.equalsIgnoreCase("right")    ? _lvPdfN2::kPlaceRight
                                  : pt.equalsIgnoreCase("center") ? _lvPdfN2::kPlaceCenter
                                                                  : _lvPdfN2::kPlaceLeft;
        double opacity = ot.doubleValue();
        if (opacity < 0) opacity = -opacity;
        // Values above 100 are capped and fractions dropped, so 45.9 counts as 45.
        record.m_imageOpacity = opacity > 100 ? 100 : int(opacity);
        record.selectIcon(it.getString());
    }
    // One side given: the other takes what the page leaves.
    if (record.m_widthAuto != record.m_heightAuto) {
        const _lvPdfPageFrame& frame = sw.frame;
        if (record.m_heightAuto)
            record.m_bboxHeight = frame.height();
        else
            record.m_bboxWidth = frame.originX() + frame.width() - (isDecimal(place.x) ? place.x.doubleValue() : 0);
        record.m_widthAuto = record.m_heightAuto = false;
        if (record.m_bboxWidth < 20) record.m_bboxWidth = 20;
    }
}

// Success with a null jpeg means that no JPEG was set. Otherwise the image is handed to the
// updates at once and the pointer merely lends it to the image layer. This has to run after
// readAppearanceRecord, which selects the icon, and before the layout, which follows the image
// size.
bool _lvPdf::addSignatureJpeg(_lvPdfN2& record, _lvPdfIndirectObj3*& jpeg, LogBase& log) {
    jpeg = nullptr;
    if (!m_signatureJpeg.getSize()) return true;
    unsigned width = 0, height = 0;
    jpeg = createJpgImageResource(m_signatureJpeg, true, width, height, log);
    if (!jpeg) return pdfParseError(63798, log);
    addPdfObjectToUpdates(jpeg);
    // A chosen icon keeps its own dimensions; the JPEG's size applies only when no icon was
    // selected.
    if (record.m_iconName.empty()) {
        record.m_imageWidth = width;
        record.m_imageHeight = height;
    }
    return true;
}

bool _lvPdf::startAppearanceForm(ClsJsonObject& options, _lvPdfIndirectObj3& catalog, _lvPdfSigWidget& sw,
                                 _lvPdfN2& record, _lvPdfObjHolder& frm, StringBuffer& fontRef, LogBase& log) {
    LogNull quiet(log);
    // FRM first, so the AcroForm can name it; its content follows the
    // layout.
    StringBuffer empty;
    frm.reset(textStream(*this, empty, false, log));
    if (!frm) return pdfParseError(63021, log);
    if (options.boolOf("addSigAnnotDr", quiet)) {
        StringBuffer dr("<</XObject<</FRM ");
        frm->appendMyRef(dr);
        dr.append(">>>>");
        sw.widgetObj()->m_dict->addOrUpdateKeyValueStr("/DR", dr.getString());
    }
    fontRef.clear();
    // A new widget has to be entered in the AcroForm, and that call supplies the font as well. A
    // filled field is part of the form already and only needs a font. Either way fontRef must end
    // up filled, because the text layer writes it into its resources.
    if (!sw.filling) {
        if (!addOrUpdateAcroformForSig(catalog, false, *sw.widgetObj(), record, fontRef,
                                       static_cast<_lvPdfIndirectObj3*>(frm.get()), log))
            return pdfParseError(63027, log);
        if (!fontRef.getSize()) return pdfParseError(69448, log);
    } else if (!getAcroformFontRefForSig(catalog, record, fontRef, log)) {
        return pdfParseError(63067, log);
    }
    if (log.m_verboseLogging) log.LogDataSb("fontRef", fontRef);
    // Selects the font widths that go with the reused appearance string, so it has to happen
    // before placeAppearanceRect runs the layout.
    if (sw.daText.containsSubstring("Myriad")) record.m_fontWidths = 1;
    return true;
}

// Runs the layout, which settles the size in record, and then turns place into the widget's /Rect.
// Since buildAppearanceStreams reads the same size, the record must not be laid out again in
// between.
void _lvPdf::placeAppearanceRect(_lvPdfSigWidget& sw, const _lvPdfSigPlacement& place, _lvPdfN2& record, LogBase& log) {
    const _lvPdfPageFrame& frame = sw.frame;
    const double mx = place.marginX, my = place.marginY;
    const StringBuffer &xt = place.x, &yt = place.y;
    // Noted before the layout and the code below touch the two flags; the page width limit applies
    // only to boxes whose size was left entirely open.
    const bool sizedByText = record.m_widthAuto && record.m_heightAuto;
    record.doN2Calcs(log);
    // The last point is the one by which the drawn box exceeds the layout width. A page 612 wide
    // with margins of 10 leaves 591. Under 20, the smallest width allowed elsewhere, the text
    // keeps its natural size.
    const double room = frame.width() - 2 * mx - 1;
    if (sizedByText && record.m_bboxWidth > room && room >= 20) {
        // Text wider than the page: the box takes the page's width and the
        // font shrinks to fit it.
        log.LogInfo("Fitting the appearance text to the page width.");
        record.m_widthAuto = record.m_heightAuto = false;
        record.m_bboxWidth = room;
        record.doN2Calcs(log);
    }
    const double W = record.m_bboxWidth, H = record.m_bboxHeight;
    double x = xt.doubleValue(), yTop = yt.doubleValue();
    // A word counts as 0 until the tests below replace it. Negative numbers are let through
    // separately because isDecimal refuses a sign.
    if (!isDecimal(xt) && !xt.beginsWith("-")) x = 0;
    // With origin 0, a page 612 wide, a margin of 10 and W at 200, x is 402.
    if (xt.equalsIgnoreCase("right")) x = frame.originX() + frame.width() - mx - W;
    if (xt.equalsIgnoreCase("middle")) x = frame.originX() + (frame.width() - W) * 0.5;
    // A box too wide for these two positions would begin left of the page; it starts 2 points
    // inside the edge instead and runs over on the right.
    if ((xt.equalsIgnoreCase("right") || xt.equalsIgnoreCase("middle")) && x < frame.originX() + 2)
        x = frame.originX() + 2;
    // y is a top edge, so the height is added to the margin: with origin 0, H at 50 and a margin
    // of 20 the top is 70 and the lower edge comes out at 19, because the box is one point taller
    // than H.
    if (yt.equalsIgnoreCase("bottom")) yTop = frame.originY() + H + my;
    if (place.fieldRect) {
        // The box keeps the field's top edge and grows no taller than it.
        x = xt.doubleValue();
        yTop = yt.doubleValue();
    }
    double user[4];
    // The box is described from its lower left corner, hence the step down from the top edge by
    // the full height. toUser then applies the rotation, so the numbers written are in user space.
    frame.toUser(x, yTop - H - 1, W + 1, H + 1, user);
    StringBuffer rect("[");
    for (int i = 0; i < 4; ++i) {
        if (i) rect.appendChar(' ');
        pdfAppendFixed(rect, user[i], 2);
    }
    rect.appendChar(']');
    sw.widgetObj()->m_dict->addOrUpdateKeyValueStr("/Rect", rect.getString());
    if (log.m_verboseLogging) log.LogDataSb("rect", rect);
}

// Builds the chain a viewer follows: the widget's /AP names the normal form, which draws FRM,
// which draws n0 and n2. Every object gets its reference written into its parent before the
// holders are emptied at the end; a failure before that point leaves /AP unset.
bool _lvPdf::buildAppearanceStreams(ClsJsonObject& options, _lvPdfSigWidget& sw, const _lvPdfN2& record,
                                    _lvPdfIndirectObj3* jpeg, _lvPdfObjHolder& frm, const StringBuffer& fontRef,
                                    LogBase& log) {
    LogNull quiet(log);
    const double W = record.m_bboxWidth, H = record.m_bboxHeight;
    // On a page turned by 90 or 270 the sides trade places. With W 200 and H 50 the outer box is
    // 201 by 51 upright and 51 by 201 sideways. The inner box stays 198 by 48, since frmContent
    // does the turning.
    const double uw = sw.frame.sideways() ? H + 1 : W + 1, uh = sw.frame.sideways() ? W + 1 : H + 1;
    StringBuffer outerBox, innerBox;
    boxText(uw, uh, outerBox);
    boxText(W - 2, H - 2, innerBox);
    const bool frmShape = log.m_uncommonOptions.containsSubstring("DR_XOBJECT_FRM");

    _lvPdfObjHolder n0, n2;
    if (!newImageLayer(*this, record, jpeg, innerBox, frmShape, n0, log)) return false;
    if (!newTextLayer(*this, options, record, fontRef, innerBox, frmShape, n2, log)) return false;
    {
        _lvPdfIndirectObj3* frmObj = static_cast<_lvPdfIndirectObj3*>(frm.get());
        StringBuffer content;
        sw.frame.frmContent(uw, uh, content);
        // Fills the FRM object made by startAppearanceForm rather than creating another, because
        // the AcroForm or the widget's /DR may already refer to its number.
        setStreamText(*frmObj, content, log);
        _lvPdfDict& d = *frmObj->m_dict;
        d.addOrUpdateKeyValueStr("/BBox", outerBox.getString());
        d.addOrUpdateKeyValueStr("/Subtype", "/Form");
        d.addOrUpdateKeyValueStr("/Type", "/XObject");
        if (frmShape) {
            d.addOrUpdateKeyValueStr("/FormType", "1");
            d.addOrUpdateKeyValueStr("/Matrix", "[1 0 0 1 0 0]");
        }
        StringBuffer resources("<</XObject<</n0 ");
        n0->appendMyRef(resources);
        resources.append("/n2 ");
        n2->appendMyRef(resources);
        resources.append(">>");
        if (frmShape) resources.append(kAllProcSets);
        resources.append(">>");
        d.addOrUpdateKeyValueStr("/Resources", resources.getString());
    }

    const bool formType1 = options.boolOf("formType1", quiet);
    // Both forms draw the same picture; the longer one adds an identity matrix, and its /Matrix
    // and /FormType entries are written below.
    const StringBuffer normalContent(formType1 ? "q 1 0 0 1 0 0 cm /FRM Do Q" : "/FRM Do");
    _lvPdfObjHolder normal(textStream(*this, normalContent, false, log));
    if (!normal) return pdfParseError(63016, log);
    {
        _lvPdfDict& d = *normal->m_dict;
        d.addOrUpdateKeyValueStr("/Type", "/XObject");
        d.addOrUpdateKeyValueStr("/Subtype", "/Form");
        d.addOrUpdateKeyValueStr("/BBox", outerBox.getString());
        StringBuffer resources("<</XObject<</FRM ");
        frm->appendMyRef(resources);
        resources.append(">>");
        if (formType1) resources.append(kAllProcSets);
        resources.append(">>");
        d.addOrUpdateKeyValueStr("/Resources", resources.getString());
        if (formType1) {
            d.addOrUpdateKeyValueStr("/Matrix", "[1 0 0 1 0 0]");
            d.addOrUpdateKeyValueStr("/FormType", "1");
        }
        StringBuffer ap("<</N ");
        normal->appendMyRef(ap);
        ap.append(">>");
        sw.widgetObj()->m_dict->addOrUpdateKeyValueStr("/AP", ap.getString());
    }
    // The holders give up ownership here and are empty afterwards, so the references above had to
    // be written first. Nothing after this point can fail in this method.
    addPdfObjectToUpdates(n0.release());
    addPdfObjectToUpdates(n2.release());
    addPdfObjectToUpdates(frm.release());
    addPdfObjectToUpdates(normal.release());
    return true;
}

// Queues what the earlier steps prepared. A filled field has neither page copy nor array, and a
// direct /Annots has no array object, so both may be empty; the widget has to be present. A page
// copy that was already pending is not added again.
bool _lvPdf::queueWidget(_lvPdfObjHolder& pageCopy, bool pagePending, _lvPdfObjHolder& annots,
                         _lvPdfObjHolder& widget) {
    if (pageCopy && !pagePending) addPdfObjectToUpdates(pageCopy.release());
    if (annots) addPdfObjectToUpdates(annots.release());
    addPdfObjectToUpdates(widget.release());
    return true;
}

namespace {

// The signature widgets of the page's /Annots in order: each callback
// sees one dictionary whose /FT is /Sig; false from it stops the walk.
template <typename Visit>
bool forEachSigAnnot(_lvPdf& pdf, _lvPdfIndirectObj& page, int notArrayCode, Visit visit, LogBase& log) {
    LogNull quiet(log);
    // A page without /Annots gives false with no error of its own, as that is a normal case. Both
    // callers ignore the result and judge by what their callback collected.
    if (!page.checkCacheDict(pdf, log) || !page.m_dict || !page.m_dict->hasDictKey("/Annots")) return false;
    ExtIntArray nums, gens;
    if (!page.m_dict->getDictArrayRefValues(pdf, "/Annots", nums, gens, quiet))
        return _lvPdf::pdfParseError(notArrayCode, log);
    for (int i = 0; i < nums.getSize(); ++i) {
        _lvPdfObjHolder annot(pdf.fetchPdfObject(uint32_t(nums.elementAt(i)), uint32_t(gens.elementAt(i)), quiet));
        // Entries that cannot be fetched or are not dictionaries are skipped, but a dictionary
        // that cannot be parsed ends the walk with an error. Finds made before that still count
        // for the caller.
        if (!annot || annot->m_kind != kPdfDict) continue;
        if (!annot->checkCacheDict(pdf, log) || !annot->m_dict) return _lvPdf::pdfParseError(89402, log);
        StringBuffer type;
        // Looks at /FT on the annotation itself and does not follow /Parent, so a widget that
        // inherits its field type is passed over.
        if (!annot->m_dict->getDictNameValue(pdf, "/FT", type, quiet) || !type.equals("/Sig")) continue;
        // The callback gets the holder by reference and may release the object to keep it;
        // otherwise it is destroyed at the end of this pass.
        if (!visit(annot)) break;
    }
    return true;
}

}  // namespace

bool _lvPdfPage::findUnderSigLocation(_lvPdf& pdf, double& x, double& y, LogBase& log) {
    LogContextExitor ctx(log, "findUnderSigLocation");
    return extremeSigCorner(pdf, true, x, y, log);
}

bool _lvPdfPage::findAfterSigLocation(_lvPdf& pdf, double& x, double& y, LogBase& log) {
    LogContextExitor ctx(log, "findAfterSigLocation");
    return extremeSigCorner(pdf, false, x, y, log);
}

// Compares all signature widgets on the page and returns one corner in user space; the caller
// converts it for rotated pages. With boxes 50 600 250 650 and 300 500 500 550, the lowest search
// gives (300, 500) and the other (500, 550). When nothing is found both values are 0 and the
// result is false.
bool _lvPdfPage::extremeSigCorner(_lvPdf& pdf, bool lowest, double& x, double& y, LogBase& log) {
    x = y = 0;
    if (!m_pageObj) return _lvPdf::pdfParseError(89450, log);
    LogNull quiet(log);
    // The lowest bottom edge (with its left edge), or the rightmost right
    // edge (with its top edge); either pair of corners may be given.
    double best = lowest ? 99999999 : 0;
    bool found = false;
    forEachSigAnnot(
        pdf, *m_pageObj, 89451,
        [&](_lvPdfObjHolder& annot) {
            double r[4];
            // A widget without a readable rectangle is left out and the walk continues, because a
            // later one may still qualify.
            if (!rectOf(pdf, *annot->m_dict, r, quiet)) return true;
            const double edge = lowest ? std::min(r[1], r[3]) : std::max(r[0], r[2]);
            // The comparison is strict, so of several widgets sharing the same edge the first in
            // /Annots order decides the other coordinate.
            if (lowest ? edge < best : edge > best) {
                best = edge, found = true;
                x = lowest ? std::min(r[0], r[2]) : edge;
                y = lowest ? edge : std::max(r[1], r[3]);
            }
            return true;
        },
        log);
    if (!found) x = y = 0;
    return found;
}

// The caller owns the returned object. Null covers both a page without a signature widget and one
// that could not be read, so it is no sign of an error by itself.
_lvPdfIndirectObj* _lvPdfPage::findExistingSigAnnotation(_lvPdf& pdf, LogBase& log) {
    LogContextExitor ctx(log, "findExistingSigAnnotation");
    if (!m_pageObj) {
        _lvPdf::pdfParseError(89400, log);
        return nullptr;
    }
    _lvPdfIndirectObj* first = nullptr;
    forEachSigAnnot(
        pdf, *m_pageObj, 89401,
        [&](_lvPdfObjHolder& annot) {
            // Releasing the holder keeps the object alive beyond the walk; returning false then
            // stops at this first match, so no second object could overwrite the pointer and be
            // lost.
            first = annot.release();
            return false;
        },
        log);
    return first;
}
