// The AcroForm that lists a new signature field and offers the fonts of
// signature appearances.

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfN2.h"
#include "pdf/_lvPdfObject.h"

namespace {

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

}  // namespace

bool _lvPdf::findFontRef(const _lvPdfDict& fonts, const char* const* names, int count, StringBuffer& out,
                         LogBase& log) {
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

bool _lvPdf::appendToArrayText(StringBuffer& array, const StringBuffer& ref, int failCode, LogBase& log) {
    if (!array.endsWith("]")) {
        log.LogDataSb("sbArray", array);
        return pdfParseError(failCode, log);
    }
    array.shorten(1);
    array.trim2();
    if (array.getSize() > 1) array.appendChar(' ');
    array.append(ref);
    array.appendChar(']');
    return true;
}

bool _lvPdf::pdfArrayText(const _lvPdfDict& dict, const char* key, StringBuffer& out, int failCode, LogBase& log) {
    out.clear();
    if (!dict.getDictRawText(key, out, log)) return pdfParseError(failCode, log);
    out.trim2();
    if (!out.endsWith("R")) return true;
    LogNull quiet(log);
    _lvPdfObjHolder target(dict.getDictIndirectObjRef(*this, key, quiet));
    out.clear();
    if (!target) return out.append("[]");
    if (!target->getDecodedArrayString(*this, out, log)) return pdfParseError(failCode + 1, log);
    out.trim2();
    return true;
}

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

bool _lvPdf::checkAddUpdateDocEncoding(_lvPdfDict& dr, const _lvPdfN2& record, StringBuffer& encodingRef, bool& changed,
                                       LogBase& log) {
    LogContextExitor ctx(log, "checkAddUpdateDocEncoding");
    encodingRef.clear();
    _lvPdfDict encodings;
    if (dr.hasDictKey("/Encoding") && dr.getSubDictionary(*this, "/Encoding", encodings, log)) {
        if (encodings.hasDictKey("/PDFDocEncoding")) {
            encodings.getDictRawText("/PDFDocEncoding", encodingRef, log);
            encodingRef.trim2();
            return encodingRef.getSize() ? true : pdfParseError(63781, log);
        }
        _lvPdfIndirectObj3* encoding = createDocEncoding(record, log);
        if (!encoding) return false;
        refOf(encoding, encodingRef);
        encodings.addOrUpdateKeyValueStr("/PDFDocEncoding", encodingRef.getString());
        dr.addOrUpdateSubDict(*this, "/Encoding", encodings, log);
        changed = true;
        return true;
    }
    _lvPdfIndirectObj3* encoding = createDocEncoding(record, log);
    if (!encoding) return false;
    refOf(encoding, encodingRef);
    StringBuffer text;
    refDict("/PDFDocEncoding", encoding, text);
    dr.addOrUpdateKeyValueStr("/Encoding", text.getString());
    changed = true;
    return true;
}

bool _lvPdf::addOrUpdateAcroformForSig(_lvPdfIndirectObj3& catalog, bool invisible, _lvPdfIndirectObj3& field,
                                       const _lvPdfN2& record, StringBuffer& fontRef, _lvPdfIndirectObj3* appearance,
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
        if (record.m_textContainsNonUsAscii || !hasFonts) {
            StringBuffer encodingRef;
            if (!checkAddUpdateDocEncoding(dr, record, encodingRef, drChanged, log)) return pdfParseError(63810, log);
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
            if (!checkAddUpdateDocEncoding(dr, record, encodingRef, drChanged, log)) return pdfParseError(63810, log);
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
        StringBuffer encodingRef;
        _lvPdfIndirectObj3* helv = createHelvWithDocEncoding(record, encodingRef, log);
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
        if (!pdfArrayText(*form, "/Fields", fields, 63772, log)) return false;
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
