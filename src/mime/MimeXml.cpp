// The XML forms of addresses, header fields and header lists.
#include <cctype>
#include <cstring>

#include "core/ExtPtrArray.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"
#include "mime/_lvEmailAddress.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"

namespace {

// A new last child; false when it cannot be made.
bool addChild(ClsXml& parent, const char* tag, const char* content, ClsXml** child = nullptr) {
    ClsXml* c = parent.newChild(tag, content, nullptr);
    if (!c) return false;
    if (child)
        *child = c;
    else
        c->deleteSelf();
    return true;
}

// A field name that can stand as an element tag: a letter or '_' first,
// then letters, digits, '-', '.' and '_'.
bool isXmlTag(const StringBuffer& tag) {
    const char* t = tag.getString();
    if (!*t || !(isalpha(static_cast<unsigned char>(*t)) || *t == '_')) return false;
    for (; *t; ++t)
        if (!isalnum(static_cast<unsigned char>(*t)) && !strchr("-._", *t)) return false;
    return true;
}

}  // namespace

bool _lvEmailAddress::toAddrXml(ClsXml& xml) const {
    if (!isValidLumvekObject()) return false;
    ClsXml* address = nullptr;
    if (!addChild(xml, "address", "", &address)) return false;
    const bool ok =
        addChild(*address, "addr", m_address.getString()) && addChild(*address, "name", m_friendlyName.getString());
    address->deleteSelf();
    return ok;
}

void MimeField::mimeFieldAttrsXml(ClsXml& xml) const {
    ExtPtrArraySb pieces;
    m_value.split(pieces, ';', true, false);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece) continue;
        if (i == 0) {
            StringBuffer content(*piece);
            content.trim2();
            xml.put_ContentUtf8(content.getString());
            continue;
        }
        const char* eq = piece->findFirstChar('=');
        if (!eq) continue;
        StringBuffer name, value(eq + 1);
        name.appendN(piece->getString(), static_cast<unsigned>(eq - piece->getString()));
        name.trim2();
        value.trim2();
        if (value.charAt(0) == '"' && value.lastChar() == '"' && value.getSize() >= 2) {
            value.shorten(1);
            value.removeChunk(0, 1);
        }
        if (name.getSize()) xml.addAttribute(name.getString(), value.getString(), true);
    }
    pieces.removeAllSbs();
}

bool MimeField::mimeFieldToXml(ClsXml& xml, int codePage, const MimeControl& control, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "mimeFieldToXml", log.m_verboseMime);
    StringBuffer tag(m_mfName);
    tag.toLowerCase();
    if (!isXmlTag(tag)) {
        // Written as it is, the name would break the document.
        log.LogDataSb("fieldNotRepresentableInXml", m_mfName);
        return true;
    }
    ClsXml* child = nullptr;
    if (!addChild(xml, tag.getString(), "", &child)) return false;
    bool ok = true;
    if (tag.equals("return-path") || tag.equals("lvx-bounce-address") || tag.equals("from") || tag.equals("sender") ||
        tag.equals("reply-to")) {
        _lvEmailAddress a;
        if (a.loadSingleEmailAddr(m_value.getString(), 0, log)) ok = a.toAddrXml(*child);
    } else if (tag.equals("to") || tag.equals("cc") || tag.equals("bcc") || tag.equals("x-rcpt-to")) {
        ExtPtrArray list;
        list.setOwnsObjects(true);
        _lvEmailAddress::parseAndLoadList(m_value.getString(), list, 0, log);
        for (int i = 0; i < list.getSize() && ok; ++i)
            if (auto* a = static_cast<_lvEmailAddress*>(list.elementAt(i))) ok = a->toAddrXml(*child);
        if (list.getSize() == 0) ok = addChild(*child, "description", m_value.getString());
    } else if (tag.equals("content-type") || tag.equals("content-disposition")) {
        mimeFieldAttrsXml(*child);
    } else {
        StringBuffer encoded;
        emitMfEncodedValue(encoded, codePage, control, log);
        child->put_ContentUtf8(encoded.getString());
    }
    child->deleteSelf();
    return ok;
}

bool MimeHeader::mimeHeaderToXml(ClsXml& xml, int codePage, const ExtPtrArray* bccAddresses, LogBase& log) {
    LogContextExitor ctx(log, "mimeHeaderToXml", log.m_verboseMime);
    if (codePage == 0) codePage = m_detectedCodePage;
    ClsXml* header = nullptr;
    if (!addChild(xml, "header", "", &header)) return false;
    for (int i = 0; i < m_fields.getSize(); ++i)
        if (MimeField* f = getMimeField(i)) f->mimeFieldToXml(*header, codePage, m_control, log);
    if (bccAddresses && bccAddresses->getSize()) {
        ClsXml* bcc = nullptr;
        if (addChild(*header, "bcc", "", &bcc)) {
            for (int i = 0; i < bccAddresses->getSize(); ++i)
                if (auto* a = static_cast<const _lvEmailAddress*>(bccAddresses->elementAt(i))) a->toAddrXml(*bcc);
            bcc->deleteSelf();
        }
    }
    header->deleteSelf();
    return true;
}
