// The internal DTD subset of a document being canonicalized or streamed:
// the three things in it that change canonical output (general entities
// with a literal value, attribute defaults, declared attribute types).
// Nothing outside the document is ever read: external identifiers,
// external entities and parameter entities are passed over.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"

class _lvXmlDtd : public LumvekObject {
public:
    _lvXmlDtd();
    ~_lvXmlDtd() override;
    _lvXmlDtd(const _lvXmlDtd&) = delete;
    _lvXmlDtd& operator=(const _lvXmlDtd&) = delete;

    // Reads the DOCTYPE declaration that begins at pos (text ends at end)
    // and returns the position just after it, or null with the reason
    // logged. A second DOCTYPE adds to the tables.
    const char* loadDtd(const char* pos, const char* end, LogBase& log);

    // Appends a StringPair (name, raw default value) to attrs for each
    // attribute with a default for this element that attrs does not hold.
    void getDefaultAttrs(const char* elementName, ExtPtrArray& attrs, LogBase& log) const;

    // The replacement text of a general entity declared with a literal
    // value (character references already expanded, as XML does at
    // declaration); false when no such entity exists.
    const StringBuffer* getEntity(const char* name) const;

    // The declared type of an attribute other than CDATA ("ID", "IDREF",
    // "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS", "NOTATION" or
    // "ENUMERATION"), or null.
    const StringBuffer* getAttrType(const char* elementName, const char* attrName) const;

    unsigned entityCount() const { return m_entityCount; }
    unsigned defaultCount() const { return m_defaultCount; }
    unsigned typeCount() const { return m_typeCount; }

private:
    const char* consumeInternalSubset(const char* p, const char* end, LogBase& log);
    const char* consumeAttList(const char* p, const char* end, LogBase& log);
    const char* consumeEntity(const char* p, const char* end, LogBase& log);
    void insertDefaultAttr(const StringBuffer& element, const StringBuffer& attr, const StringBuffer& value);

    _lvHashMap m_entities;       // name -> replacement text
    _lvHashMap m_defaultNames;   // element -> attribute names joined by ","
    _lvHashMap m_defaultValues;  // "element,attribute" -> raw default value
    _lvHashMap m_attrTypes;      // "element,attribute" -> type
    unsigned m_entityCount;
    unsigned m_defaultCount;
    unsigned m_typeCount;
};
