// Short forms for tests of the XML component: an owned handle and text
// conversions.
#pragma once

#include <string>

#include "core/XString.h"
#include "xml/ClsXml.h"

namespace lvtest {

// Owns one reference to a handle.
struct Handle {
    explicit Handle(ClsXml* p) : xml(p) {}
    ~Handle() {
        if (xml) xml->deleteSelf();
    }
    Handle(Handle&& other) noexcept : xml(other.xml) { other.xml = nullptr; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ClsXml* operator->() const { return xml; }
    explicit operator bool() const { return xml != nullptr; }
    ClsXml* xml;
};

// A text argument.
struct Xs {
    explicit Xs(const char* text) { x.setFromUtf8(text); }
    operator XString&() { return x; }
    XString x;
};

inline std::string xmlOf(ClsXml& xml) {
    XString out;
    xml.GetXml(out);
    return out.getUtf8();
}

inline std::string lastError(ClsXml& xml) {
    XString text;
    xml.get_LastErrorText(text);
    return text.getUtf8();
}

inline bool load(ClsXml& xml, const char* text) {
    XString t;
    t.setFromUtf8(text);
    return xml.LoadXml(t);
}

inline std::string tagOf(ClsXml& xml) {
    XString out;
    xml.get_Tag(out);
    return out.getUtf8();
}

// A handle on a new document loaded from text, written without declaration.
inline Handle loaded(const char* text) {
    ClsXml* xml = ClsXml::createNewCls();
    load(*xml, text);
    xml->put_EmitXmlDecl(false);
    return Handle(xml);
}

}  // namespace lvtest
