// The JSON object component: a handle on one object of a JSON document.
// Several handles (object and array components) may refer into one document;
// the document lives until the last of them is released, and a handle whose
// object was removed fails its operations without touching freed memory.
//
// Public methods (capitalised) lock the component, clear its log and open a
// context named after themselves. The lower-case internal forms serve other
// subsystems: they log into the caller's log and never clear it.
//
// Stored forms: texts and names are kept JSON-escaped. Names given by the
// application are escaped on the way in (and when looked up by name), so
// any name round-trips; paths name members in their stored form, a name
// that would not be valid string content being escaped first.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "frame/Utf16View.h"
#include "json/_clsJsonMixin.h"

class ClsBinData;
class ClsDateTime;
class ClsDtObj;
class ClsHashtable;
class ClsJsonArray;
class ClsStringBuilder;
class ClsStringTable;
class DataBuffer;
class XString;
class _lvHashMap;
class _lvJsonBase;
struct _lvJsonEmitParams;

class ClsJsonObject : public ClsBase, public _clsJsonMixin {
public:
    static ClsJsonObject* createNewCls();
    ~ClsJsonObject() override;

    bool _toString(XString& out) override;

    // ---- properties ----
    int get_I() const { return m_i; }
    void put_I(int v) { m_i = v; }
    int get_J() const { return m_j; }
    void put_J(int v) { m_j = v; }
    int get_K() const { return m_k; }
    void put_K(int v) { m_k = v; }
    bool get_LowerCaseNames() const { return m_lowerCaseNames; }
    void put_LowerCaseNames(bool v) { m_lowerCaseNames = v; }
    bool get_EmitCompact() const { return m_emitCompact; }
    void put_EmitCompact(bool v) { m_emitCompact = v; }
    bool get_EmitCrLf() const { return m_emitCrLf; }
    void put_EmitCrLf(bool v) { m_emitCrLf = v; }
    void get_DelimiterChar(XString& out);
    void put_DelimiterChar(XString& text);
    char delimiter() const { return m_delimiter; }
    void setDelimiter(char c) { m_delimiter = c; }
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& text);
    void setPathPrefix(const char* utf8);
    int get_Size();

    // ---- loading and emitting (ClsJsonObject.cpp) ----
    bool loadJson(DataBuffer& bytes, LogBase& log);
    bool load(const char* utf8, unsigned n, LogBase& log);
    bool Load(XString& json);
    bool Load(const Utf16View& json);
    bool LoadFile(XString& path);
    bool LoadPredefined(XString& name);
    void clear(LogBase& log);
    void Clear();
    bool emitToSb(StringBuffer& out, LogBase& log);
    bool Emit(XString& out);
    bool WriteFile(XString& path);
    bool emitAsBase64Url(StringBuffer& out, LogBase& log);
    bool emitToSbWithSubs(StringBuffer& out, _lvHashMap* vars, bool omitEmpty, LogBase& log);
    ClsJsonObject* Clone();
    bool cloneJsonTo(ClsJsonObject& dest);
    bool Predefine(XString& name);
    ClsJsonObject* GetDocRoot();

    // ---- members by index and name (ClsJsonObjectMembers.cpp) ----
    bool NameAt(int index, XString& out);
    bool StringAt(int index, XString& out);
    int IntAt(int index);
    bool BoolAt(int index);
    bool IsNullAt(int index);
    int TypeAt(int index);
    ClsJsonObject* ObjectAt(int index);
    ClsJsonArray* ArrayAt(int index);
    int IndexOf(XString& name);
    bool SetStringAt(int index, XString& text);
    bool SetNumberAt(int index, XString& text);
    bool SetIntAt(int index, int value);
    bool SetBoolAt(int index, bool value);
    bool SetNullAt(int index);
    bool AddStringAt(int index, XString& name, XString& text);
    bool AppendString(XString& name, XString& text);
    bool AddNumberAt(int index, XString& name, XString& text);
    bool AddIntAt(int index, XString& name, int value);
    bool AppendInt(XString& name, int value);
    bool AddBoolAt(int index, XString& name, bool value);
    bool AppendBool(XString& name, bool value);
    bool AddNullAt(int index, XString& name);
    bool AddObjectAt(int index, XString& name);
    ClsJsonObject* AppendObject(XString& name);
    bool AddArrayAt(int index, XString& name);
    ClsJsonArray* AppendArray(XString& name);
    bool DeleteAt(int index);
    bool Delete(XString& name);
    bool RenameAt(int index, XString& name);
    bool Rename(XString& name, XString& newName);
    bool MoveMember(int from, int to);
    bool Swap(int i, int j);

    // Internal forms (names and values UTF-8; no prefix).
    bool nameValueAtUtf8(int index, StringBuffer& name, StringBuffer& value);
    bool appendString(const char* name, const char* value);
    bool appendInt(const char* name, int value);
    bool appendBool(const char* name, bool value);
    bool appendNumber(const char* name, const char* number);
    bool appendNull(const char* name);
    ClsJsonObject* appendObject(const char* name);
    ClsJsonArray* appendArray(const char* name);
    // value is stored as given: JSON-escaped already when isString.
    bool insertAt(int index, const StringBuffer& name, const StringBuffer& value, bool isString, LogBase& log);
    bool setAt(int index, const StringBuffer& value, bool isString, LogBase& log);
    bool removeAt(int index);
    bool renameAt(int index, const StringBuffer& name);
    bool moveJsonMember(int from, int to);
    bool sbAt(int index, StringBuffer& out);
    ClsJsonObject* objectAt(int index);
    ClsJsonArray* arrayAt(int index);
    int indexOfName(const char* name);
    bool addObjectAt(int index, const StringBuffer& name, LogBase& log);
    ClsJsonObject* appendObject(const StringBuffer& name, LogBase& log);
    bool addArrayAt(int index, const StringBuffer& name, LogBase& log);
    ClsJsonArray* appendArray(const StringBuffer& name, LogBase& log);
    bool deleteMember(const char* name, LogBase& log);

    // ---- paths (ClsJsonObjectPaths.cpp) ----
    bool StringOf(XString& path, XString& out);
    int IntOf(XString& path);
    bool BoolOf(XString& path);
    bool IsNullOf(XString& path);
    bool HasMember(XString& path);
    int JsonTypeOf(XString& path);
    ClsJsonObject* ObjectOf(XString& path);
    ClsJsonArray* ArrayOf(XString& path);
    int SizeOfArray(XString& path);
    bool UpdateString(XString& path, XString& text);
    bool SetStringOf(XString& path, XString& text);
    bool UpdateNumber(XString& path, XString& number);
    bool SetNumberOf(XString& path, XString& number);
    bool UpdateInt(XString& path, int value);
    bool SetIntOf(XString& path, int value);
    bool UpdateBool(XString& path, bool value);
    bool SetBoolOf(XString& path, bool value);
    bool UpdateNull(XString& path);
    bool SetNullOf(XString& path);
    bool UpdateNewArray(XString& path);
    bool UpdateNewObject(XString& path);

    bool sbOfPathUtf8(const char* path, StringBuffer& out, LogBase& log);
    bool sbOfPathUtf8_inOut(const char* path, StringBuffer& out, LogBase& log);
    bool sbOfPathUtf8_nonEmpty(const char* path, StringBuffer& out, LogBase& log);
    bool sbOfPathUtf8_2(_lvJsonObject* from, const char* path, StringBuffer& out, LogBase& log);
    bool hasMember(const char* path, LogBase& log);
    int intOf(const char* path, LogBase& log);
    bool boolOf(const char* path, LogBase& log);
    int sizeOfArray(const char* path, LogBase& log);
    ClsJsonObject* objectOf(const char* path, LogBase& log);
    bool updateString(const char* path, const char* value, LogBase& log);
    bool updateInt(const char* path, int value, LogBase& log);
    bool updateBool(const char* path, bool value, LogBase& log);
    // value is escaped here; isString marks a string.
    bool setOf(const char* path, const char* value, bool create, bool isString, LogBase& log);

    // ---- record search, copies (ClsJsonObjectRecords.cpp) ----
    _lvJsonValue* navigateToArray(const char* path, LogBase& log);
    ClsJsonObject* FindRecord(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive);
    bool FindRecordString(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive,
                          XString& retRelPath, XString& out);
    int DeleteRecords(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive);
    ClsJsonObject* FindObjectWithMember(XString& name);
    bool appendCopyMembers(ClsJsonObject& source, LogBase& log);
    bool AppendObjectCopy(XString& name, ClsJsonObject& source);
    bool AddObjectCopyAt(int index, XString& name, ClsJsonObject& source);
    bool AppendArrayCopy(XString& name, ClsJsonArray& source);
    bool AddArrayCopyAt(int index, XString& name, ClsJsonArray& source);

    // ---- with the data components (ClsJsonObjectData.cpp) ----
    bool LoadSb(ClsStringBuilder& sb);
    // The component's bytes are not changed.
    bool LoadBd(ClsBinData& bd);
    // Both append; on failure the builder or the bytes are as before.
    bool EmitSb(ClsStringBuilder& sb);
    bool EmitBd(ClsBinData& bd);
    // Variables in string values replaced from subs; out is replaced.
    bool EmitWithSubs(ClsHashtable& subs, bool omitEmpty, XString& out);
    // Appends the value text at the path to the builder.
    bool StringOfSb(XString& path, ClsStringBuilder& sb);
    // Stores the builder's text as a string at the path.
    bool UpdateSb(XString& path, ClsStringBuilder& sb);
    // Appends the value text decoded by the encoding name (none: its
    // UTF-8 bytes).
    bool BytesOf(XString& path, XString& encoding, ClsBinData& bd);
    // Stores the bytes encoded by the encoding name as a string.
    bool UpdateBd(XString& path, XString& encoding, ClsBinData& bd);
    bool DateOf(XString& path, ClsDateTime& dateTime);
    bool DtOf(XString& path, bool local, ClsDtObj& dateObject);
    // Appends an array member holding the table's strings in order.
    bool AppendStringArray(XString& name, ClsStringTable& table);

    // ---- Firebase (ClsJsonObjectFirebase.cpp) ----
    bool FirebasePut(XString& path, XString& data);
    bool FirebasePatch(XString& path, XString& data);
    bool FirebaseApplyEvent(XString& name, XString& data);
    bool firebasePut(const char* path, const char* data, int dataType, LogBase& log);
    bool firebasePatch(const char* path, const char* data, int dataType, LogBase& log);

    // A new handle with default properties on this handle's document, taking
    // over nodeRef (a reference on an object's weak pointer, taken while the
    // node was locked); null, with the reference released, on failure.
    ClsJsonObject* newHandleOn(_lvWeakPtr* nodeRef);
    // The same for an array value.
    ClsJsonArray* newArrayHandleOn(_lvWeakPtr* nodeRef, bool takeEmitSettings);
    // Makes a document with an empty root when the handle has none.
    bool checkInitNewDoc();

private:
    ClsJsonObject();

    bool checkCreateDoc() { return createDocument(); }
    void emitParams(_lvJsonEmitParams& params) const;
    // The prefix in front of path, as UTF-8.
    void prefixed(XString& path, StringBuffer& out) const;
    void prefixed(const char* path, StringBuffer& out) const;
    // Resolves a path from the locked object: read form unless create.
    _lvJsonBase* resolve(_lvJsonObject* from, const char* path, bool create, int createKind, int action, LogBase& log,
                         bool* failed = nullptr);
    // A new handle on the object at a path (no log context of its own).
    ClsJsonObject* objectAt(const char* path, LogBase& log);
    // The value text at a path, read under the node lock.
    bool readPath(const char* path, StringBuffer& out, LogBase& log);
    bool updateNumberText(XString& path, XString& number, const char* context);
    bool addPrimitive(int index, XString& name, const StringBuffer& value, bool isString);
    bool setPrimitiveAt(int index, const StringBuffer& value, bool isString);
    bool findRecord(XString& arrayPath, XString& relPath, XString& pattern, bool caseSensitive, _lvJsonObject*& record);
    bool copyObjectInto(ClsJsonObject& source, int index, XString& name, bool append);
    bool copyArrayInto(ClsJsonArray& source, int index, XString& name, bool append);
    bool fbStoreValue(_lvJsonValue* value, const StringBuffer& data, int dataType, LogBase& log);
    bool fbPatchMembers(_lvJsonObject* target, _lvJsonObject* patch, LogBase& log);

    int32_t m_i;
    int32_t m_j;
    int32_t m_k;
    char m_delimiter;
    bool m_lowerCaseNames;
    bool m_emitCompact;
    bool m_emitCrLf;
    StringBuffer m_pathPrefix;  // empty: none
};

namespace lvjson {

// A name from the application in stored form (JSON-escaped).
void storedName(const char* utf8, StringBuffer& out);
void storedName(XString& name, StringBuffer& out);
// True for a JSON number or literal; logs why not otherwise.
bool checkNumberText(const StringBuffer& text, LogBase& log);

}  // namespace lvjson
