// Owns one ClsXml handle and releases it at the end of a scope.
#pragma once

#include "xml/ClsXml.h"

struct XmlHandle {
    explicit XmlHandle(ClsXml* x = nullptr) : xml(x) {}
    ~XmlHandle() { reset(nullptr); }
    XmlHandle(const XmlHandle&) = delete;
    XmlHandle& operator=(const XmlHandle&) = delete;
    void reset(ClsXml* x) {
        if (xml) xml->deleteSelf();
        xml = x;
    }
    ClsXml* release() {
        ClsXml* x = xml;
        xml = nullptr;
        return x;
    }
    ClsXml* operator->() const { return xml; }
    explicit operator bool() const { return xml != nullptr; }
    ClsXml* xml;
};
