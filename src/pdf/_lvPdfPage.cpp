// The page record: inherited attributes, boxes, rotation and named fonts.
#include "pdf/_lvPdfPage.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/NamedRcObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfCmap.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

namespace {

// Page trees nest at most this deep; a /Parent chain longer than this is a
// loop.
constexpr int kMaxTreeDepth = 200;

}  // namespace

_lvPdfPage::_lvPdfPage() : m_pageObj(nullptr), m_resources(nullptr), m_fonts(nullptr) {
    m_namedFonts.setOwnsObjects(true);
}

_lvPdfPage::~_lvPdfPage() { clear(); }

void _lvPdfPage::clear() {
    if (m_pageObj) m_pageObj->decRefCount();
    m_pageObj = nullptr;
    delete m_resources;
    delete m_fonts;
    m_resources = nullptr;
    m_fonts = nullptr;
    m_namedFonts.removeAllObjects();
    m_fontCmapKeys.clearAllParams();
}

_lvPdfIndirectObj* _lvPdfPage::inheritedHolder(_lvPdf& pdf, const char* key, LogBase& log) {
    if (!m_pageObj) return nullptr;
    m_pageObj->incRefCount();
    _lvPdfObjHolder node(m_pageObj);
    for (int depth = 0; node && depth < kMaxTreeDepth; ++depth) {
        if (!node->checkCacheDict(pdf, log)) return nullptr;
        if (node->m_dict->hasDictKey(key)) return node.release();
        if (!node->m_dict->hasDictKey("/Parent")) return nullptr;
        node.reset(node->m_dict->getDictIndirectObjRef(pdf, "/Parent", log));
    }
    if (node) log.LogError("The page's /Parent chain does not end.");
    return nullptr;
}

bool _lvPdfPage::takePage(_lvPdf& pdf, _lvPdfIndirectObj* obj, LogBase& log) {
    if (obj && obj == m_pageObj) return true;
    clear();
    if (!obj) return true;
    obj->incRefCount();
    m_pageObj = obj;
    if (!obj->checkCacheDict(pdf, log)) {
        _lvPdf::pdfParseError(8440, log);
        clear();
        return false;
    }
    m_resources = _lvPdfDict::createNewObject();
    if (!m_resources) return _lvPdf::pdfParseError(8441, log);
    _lvPdfObjHolder holder(inheritedHolder(pdf, "/Resources", log));
    if (holder) holder->m_dict->getSubDictionary(pdf, "/Resources", *m_resources, log);
    m_fonts = _lvPdfDict::createNewObject();
    if (!m_fonts) return _lvPdf::pdfParseError(8442, log);
    if (m_resources->hasDictKey("/Font")) m_resources->getSubDictionary(pdf, "/Font", *m_fonts, log);
    return true;
}

bool _lvPdfPage::inheritedBox(_lvPdf& pdf, const char* key, double box[4], LogBase& log) {
    _lvPdfObjHolder holder(inheritedHolder(pdf, key, log));
    if (!holder) return false;
    unsigned count = 4;
    double values[4];
    if (holder->m_dict->getDictKeyObjectType(key) == kPdfRef) {
        _lvPdfObjHolder array(holder->m_dict->getDictIndirectObjRef(pdf, key, log));
        DataBuffer text;
        if (!array || !array->getDecodedArrayBytes(pdf, text, log)) return false;
        _lvPdfDict tmp;
        tmp.addKeyValue("/B", 2, text.getData2(), text.getSize());
        if (!tmp.getDictArrayFloatValues(pdf, "/B", values, count, log)) return false;
    } else if (!holder->m_dict->getDictArrayFloatValues(pdf, key, values, count, log)) {
        return false;
    }
    if (count != 4) return false;
    // Any two opposite corners may be given.
    box[0] = values[0] < values[2] ? values[0] : values[2];
    box[2] = values[0] < values[2] ? values[2] : values[0];
    box[1] = values[1] < values[3] ? values[1] : values[3];
    box[3] = values[1] < values[3] ? values[3] : values[1];
    return true;
}

bool _lvPdfPage::getMediaBox(_lvPdf& pdf, double& x1, double& y1, double& x2, double& y2, LogBase& log) {
    LogContextExitor ctx(log, "getMediaBox");
    if (!m_pageObj) return _lvPdf::pdfParseError(89500, log);
    double box[4] = {0, 0, 612, 792};
    inheritedBox(pdf, "/MediaBox", box, log);
    x1 = box[0], y1 = box[1], x2 = box[2], y2 = box[3];
    return true;
}

bool _lvPdfPage::getCropBox(_lvPdf& pdf, double& x1, double& y1, double& x2, double& y2, LogBase& log) {
    LogContextExitor ctx(log, "getCropBox");
    if (!getMediaBox(pdf, x1, y1, x2, y2, log)) return false;
    double crop[4];
    if (!inheritedBox(pdf, "/CropBox", crop, log)) return true;
    // The crop box is clipped to the media box; a crop box outside it
    // leaves the media box.
    const double a = crop[0] > x1 ? crop[0] : x1, b = crop[1] > y1 ? crop[1] : y1;
    const double c = crop[2] < x2 ? crop[2] : x2, d = crop[3] < y2 ? crop[3] : y2;
    if (a < c && b < d) x1 = a, y1 = b, x2 = c, y2 = d;
    return true;
}

int _lvPdfPage::getRotation(_lvPdf& pdf, LogBase& log) {
    _lvPdfObjHolder holder(inheritedHolder(pdf, "/Rotate", log));
    int rotate = 0;
    if (!holder || !holder->m_dict->getDictInt(pdf, "/Rotate", rotate, log)) return 0;
    rotate %= 360;
    if (rotate < 0) rotate += 360;
    return rotate % 90 == 0 ? rotate : 0;
}

_lvPdfIndirectObj* _lvPdfPage::getNamedFont(_lvPdf& pdf, const char* name, LogBase& log) {
    LogContextExitor ctx(log, "getNamedFont");
    log.LogData("fontName", name);
    if (!name) return nullptr;
    if (NamedRcObject* cached = NamedRcObject::findNamedRcObject(m_namedFonts, name)) {
        _lvPdfIndirectObj* font = static_cast<_lvPdfIndirectObj*>(cached->getObject_noIncRc());
        font->incRefCount();
        return font;
    }
    // Fonts are nearly always references, but a direct dictionary serves.
    _lvPdfIndirectObj* font = m_fonts ? m_fonts->getKeyObj(pdf, name, log) : nullptr;
    if (!font) {
        log.LogError("Named font not found.");
        log.LogData("fontName", name);
        return nullptr;
    }
    NamedRcObject* entry = NamedRcObject::createNewObject(name, font);
    if (entry && !m_namedFonts.appendObject(entry)) delete entry;
    return font;
}

void _lvPdfPage::logPageFonts(_lvPdf& pdf, LogBase& log) {
    LogContextExitor ctx(log, "pageFonts");
    if (m_resources && m_resources->numEntries())
        m_resources->logDict("/Resources", log);
    else
        log.LogInfo("No /Resources dictionary.");
    if (m_fonts && m_fonts->numEntries()) {
        m_fonts->logDict("/Fonts", log);
        for (int i = 0; i < m_fonts->numEntries(); ++i) {
            StringBuffer key;
            if (!m_fonts->getDictKey(i, key)) continue;
            _lvPdfObjHolder font(m_fonts->getDictEntryObj(pdf, i, true, log));
            if (font && font->m_kind == kPdfDict && font->checkCacheDict(pdf, log) && font->m_dict) {
                font->m_dict->logDict(key.getString(), log);
                continue;
            }
            log.LogError("Failed to get sub-dictionary.");
            if (font) font->logPdfObject_new(pdf, key.getString(), log);
        }
    } else {
        log.LogInfo("No /Fonts dictionary.");
    }
    LogContextExitor named(log, "namedFonts");
    for (int i = 0; i < m_namedFonts.getSize(); ++i) {
        const NamedRcObject* entry = static_cast<const NamedRcObject*>(m_namedFonts.elementAt(i));
        if (!entry) continue;
        const _lvPdfIndirectObj* font = static_cast<const _lvPdfIndirectObj*>(entry->getObject_noIncRc());
        StringBuffer text(entry->getName_careful());
        if (font && font->m_objNum) {
            text.appendChar(' ');
            text.append(font->m_objNum);
            text.appendChar(' ');
            // A member of an object stream keeps its index there instead.
            text.append(font->m_flags & kPdfFlagInObjStm ? 0u : unsigned(font->m_genNum));
            text.append(" R");
        }
        log.LogData("namedFont", text.getString());
    }
}

bool _lvPdf::getPage(uint32_t objNum, uint32_t genNum, _lvPdfPage& page, LogBase& log) {
    LogContextExitor ctx(log, "getPage");
    _lvPdfObjHolder obj(fetchPdfObject(objNum, genNum, log));
    if (!obj) {
        log.LogError("No page object found.");
        log.LogDataUint32("objNum", objNum);
        log.LogDataUint32("genNum", genNum);
        return false;
    }
    return page.takePage(*this, obj.get(), log);
}

// A new CMap for a font: its /ToUnicode stream when that reads, else the
// code page of its /Encoding (Windows-1252 for an encoding that names no
// code page, which covers the standard Latin encodings' letters).
static _lvPdfCmap* buildCmap(_lvPdf& pdf, _lvPdfIndirectObj& font, const StringBuffer& encoding, LogBase& log) {
    _lvPdfCmap* cmap = _lvPdfCmap::createNewObject_rc1();
    if (!cmap) return nullptr;
    if (font.m_dict->hasDictKey("/ToUnicode")) {
        _lvPdfObjHolder stream(font.m_dict->getKeyObj(pdf, "/ToUnicode", log));
        DataBuffer text;
        if (stream && stream->m_kind == kPdfStream && stream->easyGetStreamData(pdf, text, log)) {
            // A CMap that fails part way keeps the mappings read before.
            cmap->loadPdfCmap(text, log);
            if (cmap->hasTables()) return cmap;
        }
        log.LogInfo("The /ToUnicode CMap gives no mappings; the encoding is used.");
    }
    LogNull quiet(log);
    if (!encoding.getSize() || !cmap->setEncoding(encoding, quiet)) {
        StringBuffer subtype;
        font.m_dict->getDictNameValue(pdf, "/Subtype", subtype, quiet);
        cmap->setCodePage(subtype.equals("/Type0") ? 1201 : 1252);
    }
    return cmap;
}

_lvPdfCmap* _lvPdfPage::loadCMap(_lvPdf& pdf, const char* fontName, LogBase& log) {
    if (!fontName) return nullptr;
    StringBuffer key;
    // A font the page has used before: no log.
    if (m_fontCmapKeys.getParam(fontName, key)) return static_cast<_lvPdfCmap*>(pdf.m_cmapCache.hashLookupSb(key));
    LogContextExitor ctx(log, "loadCMap");
    _lvPdfObjHolder font(getNamedFont(pdf, fontName, log));
    if (!font) {
        log.LogError("Named font not found");
        log.LogData("fontName", fontName);
        return nullptr;
    }
    if (!font->checkCacheDict(pdf, log) || !font->m_dict) {
        log.LogError("Named font not a dictionary");
        log.LogData("fontName", fontName);
        return nullptr;
    }
    StringBuffer encoding;
    LogNull quiet(log);
    if (font->m_dict->getDictNameValue(pdf, "/Encoding", encoding, quiet))
        log.LogData("Encoding", encoding.getString());
    uint32_t num = 0, gen = 0;
    if (font->m_dict->getDictIndirectObjRefNums("/ToUnicode", num, gen, quiet)) {
        key.append(num);
        key.appendChar('.');
        key.append(gen);
    } else {
        // Keyed by the font object: two pages may give one name to
        // different fonts.
        key.append("font:");
        key.append(font->m_objNum);
        key.appendChar('.');
        key.append(unsigned(font->m_genNum));
    }
    m_fontCmapKeys.addParam(fontName, key.getString(), false);
    _lvPdfCmap* cmap = static_cast<_lvPdfCmap*>(pdf.m_cmapCache.hashLookupSb(key));
    if (cmap) return cmap;
    cmap = buildCmap(pdf, *font.get(), encoding, log);
    if (!cmap) return nullptr;
    if (!pdf.m_cmapCache.hashInsertSb(key, cmap)) {
        cmap->decRefCount();
        return nullptr;
    }
    return cmap;
}
