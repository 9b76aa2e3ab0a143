// The signature field of a new signature: its widget on the page, the
// page's /Annots, and the AcroForm that lists the field and offers the
// fonts of signature appearances.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"

namespace {

// Glyph names of Windows-1252 bytes 128 to 255.
const char* const kWesternGlyphs[128] = {
    "euro",
    ".notdef",
    "quotesinglbase",
    "florin",
    "quotedblbase",
    "ellipsis",
    "dagger",
    "daggerdbl",
    "circumflex",
    "perthousand",
    "Scaron",
    "guilsinglleft",
    "OE",
    ".notdef",
    "Zcaron",
    ".notdef",
    ".notdef",
    "quoteleft",
    "quoteright",
    "quotedblleft",
    "quotedblright",
    "bullet",
    "endash",
    "emdash",
    "tilde",
    "trademark",
    "scaron",
    "guilsinglright",
    "oe",
    ".notdef",
    "zcaron",
    "Ydieresis",
    "nonbreakingspace",
    "exclamdown",
    "cent",
    "sterling",
    "currency",
    "yen",
    "brokenbar",
    "section",
    "dieresis",
    "copyright",
    "ordfeminine",
    "guillemotleft",
    "logicalnot",
    "softhyphen",
    "registered",
    "overscore",
    "degree",
    "plusminus",
    "twosuperior",
    "threesuperior",
    "acute",
    "mu1",
    "paragraph",
    "periodcentered",
    "cedilla",
    "onesuperior",
    "ordmasculine",
    "guillemotright",
    "onequarter",
    "onehalf",
    "threequarters",
    "questiondown",
    "Agrave",
    "Aacute",
    "Acircumflex",
    "Atilde",
    "Adieresis",
    "Aring",
    "AE",
    "Ccedilla",
    "Egrave",
    "Eacute",
    "Ecircumflex",
    "Edieresis",
    "Igrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Eth",
    "Ntilde",
    "Ograve",
    "Oacute",
    "Ocircumflex",
    "Otilde",
    "Odieresis",
    "multiply",
    "Oslash",
    "Ugrave",
    "Uacute",
    "Ucircumflex",
    "Udieresis",
    "Yacute",
    "Thorn",
    "germandbls",
    "agrave",
    "aacute",
    "acircumflex",
    "atilde",
    "adieresis",
    "aring",
    "ae",
    "ccedilla",
    "egrave",
    "eacute",
    "ecircumflex",
    "edieresis",
    "igrave",
    "iacute",
    "icircumflex",
    "idieresis",
    "eth",
    "ntilde",
    "ograve",
    "oacute",
    "ocircumflex",
    "otilde",
    "odieresis",
    "divide",
    "oslash",
    "ugrave",
    "uacute",
    "ucircumflex",
    "udieresis",
    "yacute",
    "thorn",
    "ydieresis",
};

// The object with the text as its value, queued; borrowed, or null.
_lvPdfIndirectObj3* queuedDict(_lvPdf& pdf, const char* text, LogBase& log) {
    _lvPdfIndirectObj3* obj = pdf.newPdfDataObject(kPdfDict, text, uint32_t(strlen(text)), log);
    if (obj) pdf.addPdfObjectToUpdates(obj);
    return obj;
}

void refOf(const _lvPdfIndirectObj* obj, StringBuffer& out) {
    out.clear();
    obj->appendMyRef(out);
}

// "<</Key n g R>>": a one-entry dictionary naming the object.
void refDict(const char* key, const _lvPdfIndirectObj* obj, StringBuffer& out) {
    out.setString("<<");
    out.append(key);
    out.appendChar(' ');
    obj->appendMyRef(out);
    out.append(">>");
}

// The first font of the dictionary among the names that is held by
// reference.
bool findFontRef(const _lvPdfDict& fonts, const char* const* names, int count, StringBuffer& out, LogBase& log) {
    for (int i = 0; i < count; ++i) {
        StringBuffer value;
        if (!fonts.getDictRawText(names[i], value, log)) continue;
        value.trim2();
        if (value.endsWith(" R")) {
            out.setString(value);
            return true;
        }
    }
    return false;
}

// An array's elements as its text: a direct array as written, a
// referenced one through its object; "[]" for a reference that resolves
// to nothing.
bool arrayText(_lvPdf& pdf, const _lvPdfDict& dict, const char* key, StringBuffer& out, int failCode, LogBase& log) {
    out.clear();
    if (!dict.getDictRawText(key, out, log)) return _lvPdf::pdfParseError(failCode, log);
    out.trim2();
    if (!out.endsWith("R")) return true;
    LogNull quiet(log);
    _lvPdfObjHolder target(dict.getDictIndirectObjRef(pdf, key, quiet));
    out.clear();
    if (!target) return out.append("[]");
    if (!target->getDecodedArrayString(pdf, out, log)) return _lvPdf::pdfParseError(failCode + 1, log);
    out.trim2();
    return true;
}

// The array text with one more reference at its end.
bool appendToArrayText(StringBuffer& array, const StringBuffer& ref, int failCode, LogBase& log) {
    if (!array.endsWith("]")) {
        log.LogDataSb("sbArray", array);
        return _lvPdf::pdfParseError(failCode, log);
    }
    array.shorten(1);
    array.trim2();
    if (array.getSize() > 1) array.appendChar(' ');
    array.append(ref);
    array.appendChar(']');
    return true;
}

}  // namespace

_lvPdfIndirectObj3* _lvPdf::pendingOrNewCopy(_lvPdfIndirectObj& obj, bool& pending, LogBase& log) {
    pending = false;
    for (int i = 0; i < m_pendingUpdates.getSize(); ++i) {
        _lvPdfIndirectObj* queued = static_cast<_lvPdfIndirectObj*>(m_pendingUpdates.elementAt(i));
        if (!queued || queued->m_objNum != obj.m_objNum || queued->m_genNum != obj.m_genNum) continue;
        // The queued object is edited in a copy that takes its place, so the
        // object itself stays as it was queued.
        _lvPdfIndirectObj* copy = queued->makePdfObjectCopy(*this, log);
        if (!copy) return nullptr;
        copy->incRefCount();
        RefCountedObject* old = m_pendingUpdates.replaceRefCountedAt(i, copy);
        if (old) old->decRefCount();
        pending = true;
        return static_cast<_lvPdfIndirectObj3*>(copy);
    }
    return static_cast<_lvPdfIndirectObj3*>(obj.makePdfObjectCopy(*this, log));
}

_lvPdfIndirectObj3* _lvPdf::createHelv(const StringBuffer& encodingRef, LogBase& log) {
    LogContextExitor ctx(log, "createHelv");
    if (!encodingRef.getSize())
        return queuedDict(*this, "<</Type/Font/Encoding/WinAnsiEncoding/Name/Helv/Subtype/Type1/BaseFont/Helvetica>>",
                          log);
    StringBuffer text("<</BaseFont/Helvetica/Encoding ");
    text.append(encodingRef);
    text.append("/Name/Helv/Subtype/Type1/Type/Font>>");
    return queuedDict(*this, text.getString(), log);
}

_lvPdfIndirectObj3* _lvPdf::createZapd(LogBase& log) {
    LogContextExitor ctx(log, "createZapd");
    return queuedDict(*this, "<</BaseFont/ZapfDingbats/Name/ZaDb/Subtype/Type1/Type/Font>>", log);
}

_lvPdfIndirectObj3* _lvPdf::createDocEncoding(LogBase& log) {
    LogContextExitor ctx(log, "createDocEncoding");
    StringBuffer text("<</Differences[128");
    for (const char* glyph : kWesternGlyphs) {
        text.appendChar('/');
        text.append(glyph);
    }
    text.append("]/Type/Encoding>>");
    return queuedDict(*this, text.getString(), log);
}

_lvPdfIndirectObj3* _lvPdf::createAddN0(LogBase& log) {
    static const char kBlank[] = "% DSBlank\n";
    _lvPdfIndirectObj3* form = newStreamObject(reinterpret_cast<const unsigned char*>(kBlank), 10, false, log);
    if (!form) {
        pdfParseError(63022, log);
        return nullptr;
    }
    form->m_dict->addOrUpdateKeyValueStr("/BBox", "[0.0 0.0 100.0 100.0]");
    form->m_dict->addOrUpdateKeyValueStr("/Resources", "<<>>");
    form->m_dict->addOrUpdateKeyValueStr("/Subtype", "/Form");
    form->m_dict->addOrUpdateKeyValueStr("/Type", "/XObject");
    addPdfObjectToUpdates(form);
    return form;
}

bool _lvPdf::checkAddUpdateDocEncoding(_lvPdfDict& dr, StringBuffer& encodingRef, bool& changed, LogBase& log) {
    LogContextExitor ctx(log, "checkAddUpdateDocEncoding");
    encodingRef.clear();
    _lvPdfDict encodings;
    if (dr.hasDictKey("/Encoding") && dr.getSubDictionary(*this, "/Encoding", encodings, log)) {
        if (encodings.hasDictKey("/PDFDocEncoding")) {
            encodings.getDictRawText("/PDFDocEncoding", encodingRef, log);
            encodingRef.trim2();
            return encodingRef.getSize() ? true : pdfParseError(63781, log);
        }
        _lvPdfIndirectObj3* encoding = createDocEncoding(log);
        if (!encoding) return false;
        refOf(encoding, encodingRef);
        encodings.addOrUpdateKeyValueStr("/PDFDocEncoding", encodingRef.getString());
        dr.addOrUpdateSubDict(*this, "/Encoding", encodings, log);
        changed = true;
        return true;
    }
    _lvPdfIndirectObj3* encoding = createDocEncoding(log);
    if (!encoding) return false;
    refOf(encoding, encodingRef);
    StringBuffer text;
    refDict("/PDFDocEncoding", encoding, text);
    dr.addOrUpdateKeyValueStr("/Encoding", text.getString());
    changed = true;
    return true;
}

bool _lvPdf::addOrUpdateAcroformForSig(_lvPdfIndirectObj3& catalog, bool invisible, _lvPdfIndirectObj3& field,
                                       bool nonAsciiText, StringBuffer& fontRef, _lvPdfIndirectObj3* appearance,
                                       LogBase& log) {
    LogContextExitor ctx(log, "addOrUpdateAcroformForSig");
    fontRef.clear();
    _lvPdfDict& cat = *catalog.m_dict;
    LogNull quiet(log);
    const uint8_t kind = cat.getDictKeyObjectType("/AcroForm");
    // The form being edited: a direct dictionary of the catalog, or a copy
    // (or the pending copy) of the referenced form object.
    _lvPdfDict direct;
    _lvPdfObjHolder formHolder;
    bool formPending = false;
    _lvPdfDict* form = nullptr;
    if (kind == kPdfDict) {
        if (!cat.getSubDictionary(*this, "/AcroForm", direct, log)) return pdfParseError(69251, log);
        form = &direct;
    } else if (kind == kPdfRef) {
        _lvPdfObjHolder target(cat.getDictIndirectObjRef(*this, "/AcroForm", quiet));
        if (target) {
            formHolder.reset(pendingOrNewCopy(*target.get(), formPending, log));
            if (!formHolder) return pdfParseError(63770, log);
            if (!formHolder->checkCacheDict(*this, log) || !formHolder->m_dict) return pdfParseError(63771, log);
            form = formHolder->m_dict;
        }
    }

    StringBuffer fieldRef;
    refOf(&field, fieldRef);
    if (form) {
        form->addIfNotExistKeyValueStr("/DA", "(/Helv 0 Tf 0 g )");
        if (!form->hasDictKey("/DR") && !form->addOrUpdateKeyValueStr("/DR", "<<>>")) return pdfParseError(63779, log);
        _lvPdfDict dr;
        if (!form->getSubDictionary(*this, "/DR", dr, log)) return pdfParseError(63780, log);
        bool drChanged = false;
        _lvPdfDict fonts;
        const bool hasFonts = dr.hasDictKey("/Font") && dr.getSubDictionary(*this, "/Font", fonts, quiet);
        static const char* const kFormFonts[] = {"/MyriadPro-Regular", "/Helv"};
        if (nonAsciiText || !hasFonts) {
            StringBuffer encodingRef;
            if (!checkAddUpdateDocEncoding(dr, encodingRef, drChanged, log)) return pdfParseError(63810, log);
            _lvPdfIndirectObj3* helv = createHelv(encodingRef, log);
            _lvPdfIndirectObj3* zapd = helv ? createZapd(log) : nullptr;
            if (!zapd) return false;
            refOf(helv, fontRef);
            // The form's own fonts stay: fields that name them keep working.
            StringBuffer zapdRef;
            refOf(zapd, zapdRef);
            if (!fonts.addOrUpdateKeyValueStr("/Helv", fontRef.getString()) ||
                !fonts.addOrUpdateKeyValueStr("/ZaDb", zapdRef.getString()) ||
                !dr.addOrUpdateSubDict(*this, "/Font", fonts, log))
                return pdfParseError(63811, log);
            drChanged = true;
        } else if (!findFontRef(fonts, kFormFonts, 2, fontRef, quiet)) {
            StringBuffer encodingRef;
            if (!checkAddUpdateDocEncoding(dr, encodingRef, drChanged, log)) return pdfParseError(63810, log);
            _lvPdfIndirectObj3* helv = createHelv(encodingRef, log);
            if (!helv) return false;
            refOf(helv, fontRef);
            if (!fonts.addOrUpdateKeyValueStr("/Helv", fontRef.getString()) ||
                !dr.addOrUpdateSubDict(*this, "/Font", fonts, log))
                return pdfParseError(63811, log);
            drChanged = true;
        }
        if (!invisible && !log.m_uncommonOptions.containsSubstring("NO_PDF_DR_XOBJECT")) {
            StringBuffer text;
            if (appearance && log.m_uncommonOptions.containsSubstring("DR_XOBJECT_FRM")) {
                refDict("/FRM", appearance, text);
                if (!dr.addOrUpdateKeyValueStr("/XObject", text.getString())) return pdfParseError(63593, log);
                drChanged = true;
            } else if (!dr.hasDictKey("/XObject")) {
                _lvPdfIndirectObj3* blank = createAddN0(log);
                if (!blank) return pdfParseError(63812, log);
                refDict("/DSz", blank, text);
                if (!dr.addOrUpdateKeyValueStr("/XObject", text.getString())) return pdfParseError(63813, log);
                drChanged = true;
            }
        }
        if (drChanged) {
            log.LogInfo("Adding or updating /AcroForm/DR...");
            if (!form->addOrUpdateSubDict(*this, "/DR", dr, log)) return pdfParseError(63779, log);
        }
    } else {
        // A new form object.
        _lvPdfIndirectObj3* encoding = createDocEncoding(log);
        if (!encoding) return false;
        StringBuffer encodingRef;
        refOf(encoding, encodingRef);
        _lvPdfIndirectObj3* helv = createHelv(encodingRef, log);
        if (!helv) return false;
        refOf(helv, fontRef);
        formHolder.reset(newPdfDataObject(kPdfDict, "<<>>", 4, log));
        if (!formHolder) return pdfParseError(63776, log);
        if (!formHolder->checkCacheDict(*this, log) || !formHolder->m_dict) return pdfParseError(63777, log);
        form = formHolder->m_dict;
        StringBuffer formRef;
        refOf(formHolder.get(), formRef);
        cat.addOrUpdateKeyValueStr("/AcroForm", formRef.getString());
        form->addOrUpdateKeyValueStr("/DA", "(/Helv 0 Tf 0 g )");
        _lvPdfIndirectObj3* zapd = createZapd(log);
        if (!zapd) return pdfParseError(62779, log);
        StringBuffer zapdRef, dr("<</Encoding<</PDFDocEncoding ");
        refOf(zapd, zapdRef);
        dr.append(encodingRef);
        dr.append(">>/Font<</Helv ");
        dr.append(fontRef);
        dr.append("/ZaDb ");
        dr.append(zapdRef);
        dr.append(">>");
        if (!invisible) {
            _lvPdfIndirectObj3* blank = createAddN0(log);
            if (!blank) return pdfParseError(63778, log);
            StringBuffer xobject;
            refDict("/DSz", blank, xobject);
            dr.append("/XObject");
            dr.append(xobject);
        }
        dr.append(">>");
        form->addOrUpdateKeyValueStr("/DR", dr.getString());
    }

    form->addOrUpdateKeyValueStr("/SigFlags", "3");
    if (form->hasDictKey("/Fields")) {
        StringBuffer fields;
        if (!arrayText(*this, *form, "/Fields", fields, 63772, log)) return false;
        if (!appendToArrayText(fields, fieldRef, 68273, log)) return false;
        if (!form->addOrUpdateKeyValueStr("/Fields", fields.getString())) return pdfParseError(63774, log);
    } else {
        StringBuffer fields("[");
        fields.append(fieldRef);
        fields.appendChar(']');
        if (!form->addOrUpdateKeyValueStr("/Fields", fields.getString())) return pdfParseError(63775, log);
    }
    if (form == &direct) return cat.addOrUpdateSubDict(*this, "/AcroForm", direct, log);
    if (!formPending) addPdfObjectToUpdates(formHolder.release());
    return true;
}

bool _lvPdf::addVisualSignature(ClsJsonObject& options, _lvPdfPage& page, _lvPdfIndirectObj3& catalog,
                                const StringBuffer& sigDictRef, LogBase& log) {
    LogContextExitor ctx(log, "addVisualSignature");
    LogNull quiet(log);
    if (!page.m_pageObj) return pdfParseError(63001, log);
    if (!page.m_pageObj->checkCacheDict(*this, log) || !page.m_pageObj->m_dict) return pdfParseError(63002, log);
    if (!options.boolOf("invisibleSignature", quiet)) {
        log.LogError("Only invisible signatures can be made: set invisibleSignature to true.");
        return false;
    }

    _lvPdfObjHolder widgetHolder(newPdfDataObject(kPdfDict, "<<>>", 4, log));
    _lvPdfIndirectObj3* widget = static_cast<_lvPdfIndirectObj3*>(widgetHolder.get());
    if (!widget) return pdfParseError(63003, log);
    StringBuffer widgetRef, pageRef;
    refOf(widget, widgetRef);
    refOf(page.m_pageObj, pageRef);

    const _lvPdfDict& pageDict = *page.m_pageObj->m_dict;
    StringBuffer annots;
    const bool hadAnnots = pageDict.hasDictKey("/Annots");
    if (hadAnnots) {
        if (!arrayText(*this, pageDict, "/Annots", annots, 63005, log)) return false;
        if (!appendToArrayText(annots, widgetRef, 63006, log)) return false;
    } else {
        annots.append("[");
        annots.append(widgetRef);
        annots.append("]");
    }
    _lvPdfObjHolder annotsHolder;
    StringBuffer annotsValue(annots);
    if (!log.m_uncommonOptions.containsSubstring("ANNOTS_ARRAY_DIRECT_OBJ")) {
        annotsHolder.reset(newPdfDataObject(kPdfArray, annots.getString(), annots.getSize(), log));
        if (!annotsHolder) return pdfParseError(hadAnnots ? 63007 : 63004, log);
        refOf(annotsHolder.get(), annotsValue);
    }
    bool pagePending = false;
    _lvPdfObjHolder pageCopy(pendingOrNewCopy(*page.m_pageObj, pagePending, log));
    if (!pageCopy) return pdfParseError(63008, log);
    if (!pageCopy->checkCacheDict(*this, log) || !pageCopy->m_dict) return pdfParseError(63009, log);
    if (!pageCopy->m_dict->addOrUpdateKeyValueStr("/Annots", annotsValue.getString())) return pdfParseError(63010, log);

    if (!widget->checkCacheDict(*this, log) || !widget->m_dict) return pdfParseError(63010, log);
    _lvPdfDict& w = *widget->m_dict;
    w.addIfNotExistKeyValueStr("/P", pageRef.getString());
    const bool readOnly = options.boolOf("annotReadOnly", quiet);
    const bool lockedContents = options.boolOf("annotLockedContents", quiet);
    w.addOrUpdateKeyValueUint32("/F", 132 + (readOnly ? 64 : 0) + (lockedContents ? 512 : 0), log, false);
    w.addOrUpdateKeyValueStr("/FT", "/Sig");
    StringBuffer label;
    options.sbOfPathUtf8("sigTextLabel", label, quiet);
    label.trim2();
    if (!label.getSize()) {
        label.append("Signature");
        label.append(unsigned(m_numSignatures + 2));
    }
    StringBuffer labelToken;
    if (!_lvPdfIndirectObj::appendTextStringToken(label.getString(), labelToken, log)) return false;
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
    w.addOrUpdateKeyValueStr("/Rect", "[0 0 0 0]");

    StringBuffer fontRef;
    if (!addOrUpdateAcroformForSig(catalog, true, *widget, false, fontRef, nullptr, log))
        return pdfParseError(63027, log);
    if (!fontRef.getSize()) return pdfParseError(63348, log);

    if (!pagePending) addPdfObjectToUpdates(pageCopy.release());
    if (annotsHolder) addPdfObjectToUpdates(annotsHolder.release());
    addPdfObjectToUpdates(widgetHolder.release());
    return true;
}
