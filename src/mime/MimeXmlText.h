// What the XML forms of a MIME part and of an email share: a scoped hold
// on an XML component, and the test of whether a body can travel as XML
// text.
#pragma once

#include "core/DataBuffer.h"
#include "text/lvUtf.h"
#include "xml/ClsXml.h"

// Holds a component reference for a scope.
struct XmlHolder {
    explicit XmlHolder(ClsXml* x) : xml(x) {}
    ~XmlHolder() {
        if (xml) xml->deleteSelf();
    }
    XmlHolder(const XmlHolder&) = delete;
    XmlHolder& operator=(const XmlHolder&) = delete;
    ClsXml* xml;
};

// XML 1.0 carries no control character but TAB, LF and CR, and only
// well-formed UTF-8; a body with anything else travels as base64.
inline bool fitsInXmlText(const DataBuffer& body) {
    const unsigned char* p = body.getData2();
    const unsigned n = body.getSize();
    for (unsigned i = 0; i < n; ++i)
        if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r') return false;
    return _lvUtf::isValidUtf8(p, n, n);
}
