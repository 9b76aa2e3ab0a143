// The XMP component: the XMP packets of a JPEG or TIFF image as XML
// documents (XML component handles), property-level reads and edits of any
// document of the XMP shape (simple values, arrays, structures, dates), and
// the image written back with its packets.
//
// XMP shape, by position: root (x:xmpmeta), its first child rdf:RDF, whose
// children are rdf:Description elements; a description serves the prefix
// that it declares as an "xmlns:" attribute. A property is a child element
// of that tag or an attribute of that name.
//
// Lock order: this component's lock, then the XML handles' locks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "xml/XmpContainer.h"

class ClsStringArray;
class ClsXml;
class DataBuffer;
class StringBuffer;
class XString;

class ClsXmp : public ClsBase {
public:
    // Null when memory runs out.
    static ClsXmp* createNewCls();
    ~ClsXmp() override;

    // ---- Properties ----
    int get_NumEmbedded();
    bool get_StructInnerDescrip();
    void put_StructInnerDescrip(bool inner);

    // ---- Images and packets ----
    bool LoadAppFile(XString& path);
    // ext: "jpg", "jpeg", "tif" or "tiff".
    bool LoadFromBuffer(DataBuffer& bytes, XString& ext);
    bool SaveAppFile(XString& path);
    bool SaveToBuffer(DataBuffer& out);
    // A new handle on packet index's document, or null.
    ClsXml* GetEmbedded(int index);
    ClsXml* NewXmp();
    // The packet's document is a handle on the root of xml's document.
    bool Append(ClsXml& xml);
    // False for an index that names no packet.
    bool RemoveEmbedded(int index);
    bool RemoveAllEmbedded();

    // ---- Properties of a document ----
    bool AddSimpleStr(ClsXml& xml, XString& name, XString& value);
    bool AddSimpleInt(ClsXml& xml, XString& name, int value);
    bool AddSimpleDate(ClsXml& xml, XString& name, SYSTEMTIME& date);
    bool GetSimpleStr(ClsXml& xml, XString& name, XString& out);
    // -1 when absent.
    int GetSimpleInt(ClsXml& xml, XString& name);
    bool GetSimpleDate(ClsXml& xml, XString& name, SYSTEMTIME& out);
    // arrayType: "bag", "seq" (with or without "rdf:", any case) or else Alt.
    bool AddArray(ClsXml& xml, XString& arrayType, XString& name, ClsStringArray& values);
    ClsStringArray* GetArray(ClsXml& xml, XString& name);
    bool AddStructProp(ClsXml& xml, XString& structName, XString& fieldName, XString& value);
    bool GetStructValue(ClsXml& xml, XString& structName, XString& fieldName, XString& out);
    ClsStringArray* GetStructPropNames(ClsXml& xml, XString& structName);
    bool RemoveStructProp(ClsXml& xml, XString& structName, XString& fieldName);
    ClsXml* GetProperty(ClsXml& xml, XString& name);
    bool RemoveSimple(ClsXml& xml, XString& name);
    bool RemoveArray(ClsXml& xml, XString& name);
    bool RemoveStruct(ClsXml& xml, XString& name);
    void AddNsMapping(XString& prefix, XString& uri);
    void RemoveNsMapping(XString& prefix);

    // ---- Dates: "YYYY-MM-DDThh:mm:ssZ" in UTC; the record is local time ----
    bool DateToString(SYSTEMTIME& date, XString& out);
    // False when the text is not a date; the record is then untouched.
    bool StringToDate(XString& text, SYSTEMTIME& out);

private:
    ClsXmp();
    // The namespace of a prefix: the built-in table, then the mappings.
    void namespaceUri(const char* prefix, StringBuffer& out) const;
    // A new handle on the description of prefix, or null.
    ClsXml* findDescrip(ClsXml& xml, const char* prefix, LogBase& log);
    ClsXml* addDescrip(ClsXml& xml, const char* prefix, LogBase& log);
    ClsXml* findOrAddDescrip(ClsXml& xml, const char* prefix, LogBase& log);
    bool setSimple(ClsXml& xml, const char* name, const char* value, LogBase& log);
    bool getSimple(ClsXml& xml, const char* name, StringBuffer& out, LogBase& log);
    bool declareFieldNamespace(ClsXml& structure, const char* structPrefix, const char* fieldName);
    bool removeProperty(ClsXml& xml, XString& name, const char* member);
    bool parseDate(const StringBuffer& text, SYSTEMTIME& out);

    bool m_structInnerDescrip;
    std::vector<std::pair<std::string, std::string>> m_nsPairs;
    XmpContainer m_container;
};
