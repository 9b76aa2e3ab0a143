// Hostile bytes as a Name's DER through the XML-backed Name and its field
// edits, and as ASN.1-as-XML text through the certificate reader of XML
// trees.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "x509/DistinguishedName.h"
#include "x509/LumvekX509.h"
#include "xml/ClsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    {
        DistinguishedName dn;
        if (dn.loadDnDer(der, log)) {
            XString text;
            StringBuffer value, xml;
            dn.toDnString(text, log);
            dn.toDnXml(xml, log);
            dn.getDnField("2.5.4.3", value, log);
            dn.setDnField("2.5.4.3", "utf8", "x", log);
            dn.removeDnField("2.5.4.6", log);
            dn.toDnString(text, log);
        }
    }
    if (ClsXml* node = ClsXml::createNewCls()) {
        StringBuffer xml;
        xml.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        if (node->loadXml(xml, true, log)) {
            ExtPtrArrayRc certs;
            LumvekX509::loadX509_fromXml(node, certs, log);
        }
        node->deleteSelf();
    }
    return 0;
}
