// ContentCoding::canonicalizeItida: the canonical text of a JSON document
// that the Egyptian e-invoicing service (ITIDA) signs. It lives with the
// JSON classes, so that the text coders need nothing above them.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

void appendQuoted(const char* text, DataBuffer& out) {
    out.appendChar('"');
    out.appendStr(text);
    out.appendChar('"');
}

// A value's text with every backslash doubled and every quote escaped.
void appendQuotedValue(XString& value, DataBuffer& out) {
    StringBuffer text(value.getUtf8());
    text.replaceAllOccurances("\\", "\\\\");
    text.replaceAllOccurances("\"", "\\\"");
    appendQuoted(text.getString(), out);
}

void canonicalizeItida_serialize_a(XString& name, ClsJsonArray& array, DataBuffer& out, LogBase& log);

void canonicalizeItida_serialize(ClsJsonObject& object, DataBuffer& out, LogBase& log) {
    const int count = object.get_Size();
    for (int i = 0; i < count; ++i) {
        XString name;
        object.NameAt(i, name);
        name.toUpperCase();
        appendQuoted(name.getUtf8(), out);
        _clsOwner child;
        switch (object.TypeAt(i)) {
            case JSON_TYPE_OBJECT:
                if (ClsJsonObject* member = object.ObjectAt(i)) {
                    child.m_p = member;
                    canonicalizeItida_serialize(*member, out, log);
                }
                break;
            case JSON_TYPE_ARRAY:
                if (ClsJsonArray* member = object.ArrayAt(i)) {
                    child.m_p = member;
                    canonicalizeItida_serialize_a(name, *member, out, log);
                }
                break;
            default: {
                XString value;
                object.StringAt(i, value);
                appendQuotedValue(value, out);
            }
        }
    }
}

// The name of an array member is written before each of its elements; the
// elements of a nested array get no name.
void canonicalizeItida_serialize_a(XString& name, ClsJsonArray& array, DataBuffer& out, LogBase& log) {
    const int count = array.get_Size();
    for (int i = 0; i < count; ++i) {
        if (!name.isEmpty()) appendQuoted(name.getUtf8(), out);
        _clsOwner child;
        switch (array.TypeAt(i)) {
            case JSON_TYPE_OBJECT:
                if (ClsJsonObject* element = array.ObjectAt(i)) {
                    child.m_p = element;
                    canonicalizeItida_serialize(*element, out, log);
                }
                break;
            case JSON_TYPE_ARRAY:
                if (ClsJsonArray* element = array.ArrayAt(i)) {
                    child.m_p = element;
                    XString none;
                    canonicalizeItida_serialize_a(none, *element, out, log);
                }
                break;
            default: {
                XString value;
                array.StringAt(i, value);
                appendQuotedValue(value, out);
            }
        }
    }
}

// Whether the text is a JSON object: its first byte after white space and
// an optional UTF-8 mark is '{'. The loader itself reads on to the first
// '{' anywhere, which would sign a part of some other text.
bool isJsonObjectText(const DataBuffer& json) {
    const unsigned char* p = json.getData2();
    unsigned n = json.getSize();
    unsigned i = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
    return i < n && p[i] == '{';
}

bool canonicalizeItidaJson(DataBuffer& json, DataBuffer& out, LogBase& log) {
    out.clear();
    ClsJsonObject* doc = ClsJsonObject::createNewCls();
    if (!doc) return false;
    _clsOwner docOwner;
    docOwner.m_p = doc;
    LogNull quiet;
    // The loader takes over the bytes it is given: it gets a view, and the
    // caller keeps the text.
    DataBuffer view;
    if (json.getSize()) view.borrowData(json.getData2(), json.getSize());
    if (!isJsonObjectText(json) || !doc->loadJson(view, quiet)) {
        log.LogError("Failed to load ITIDA JSON (1)");
        return false;
    }
    ClsJsonObject* root = doc;
    _clsOwner rootOwner;
    if (doc->hasMember("documents", quiet) && log.m_uncommonOptions.containsSubstringNoCase("ItidaCanonFirstDoc")) {
        root = doc->objectOf("documents[0]", quiet);
        if (!root) {
            log.LogError("Failed to load ITIDA JSON (2)");
            return false;
        }
        rootOwner.m_p = root;
    }
    canonicalizeItida_serialize(*root, out, log);
    return true;
}

// The text folder's ContentCoding calls through this from the library's load.
[[maybe_unused]] const bool g_registered = (ContentCoding::registerItidaCanonicalizer(&canonicalizeItidaJson), true);

}  // namespace
