// The JSON array component: a handle on one array of a JSON document (an
// array value of the tree). A loaded array lives in a document whose root is
// an object with the single member "array".
//
// Public methods lock the component, clear its log and open a context named
// after themselves; none ends with a Success or Failed line.
#pragma once

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "frame/Utf16View.h"
#include "json/_clsJsonMixin.h"

class ClsDateTime;
class ClsDtObj;
class ClsJsonObject;
class ClsStringBuilder;
class XString;
class _lvJsonObject;

class ClsJsonArray : public ClsBase, public _clsJsonMixin {
public:
    static ClsJsonArray* createNewCls();
    ~ClsJsonArray() override;

    bool _toString(XString& out) override;

    bool get_EmitCompact() const { return m_emitCompact; }
    void put_EmitCompact(bool v) { m_emitCompact = v; }
    bool get_EmitCrlf() const { return m_emitCrlf; }
    void put_EmitCrlf(bool v) { m_emitCrlf = v; }
    int get_Size();

    int TypeAt(int index);
    bool StringAt(int index, XString& out);
    int IntAt(int index);
    bool BoolAt(int index);
    bool IsNullAt(int index);
    ClsJsonObject* ObjectAt(int index);
    ClsJsonArray* ArrayAt(int index);

    bool AddStringAt(int index, XString& value);
    bool AddNumberAt(int index, XString& value);
    bool AddIntAt(int index, int value);
    bool AddBoolAt(int index, bool value);
    bool AddNullAt(int index);
    bool AddObjectAt(int index);
    bool AddArrayAt(int index);
    bool SetStringAt(int index, XString& value);
    bool SetNumberAt(int index, XString& value);
    bool SetIntAt(int index, int value);
    bool SetBoolAt(int index, bool value);
    bool SetNullAt(int index);
    bool DeleteAt(int index);
    bool Swap(int index1, int index2);
    void Clear();

    int FindString(XString& pattern, bool caseSensitive);
    int FindObject(XString& name, XString& pattern, bool caseSensitive);
    bool AddObjectCopyAt(int index, ClsJsonObject& source);
    bool AppendArrayItems(ClsJsonArray& source);

    // JSON text only: a text is never taken as a file path.
    bool Load(XString& json);
    bool Load(const Utf16View& json);
    bool Emit(XString& out);

    // ---- with the data components (ClsJsonArrayData.cpp) ----
    bool LoadSb(ClsStringBuilder& sb);
    // Appends; on failure the builder's text is as before.
    bool EmitSb(ClsStringBuilder& sb);
    bool DateAt(int index, ClsDateTime& dateTime);
    bool DtAt(int index, bool local, ClsDtObj& dateObject);

    // ---- internal forms ----
    // Loads the array of wrapped, the text after kArrayHolder and a closing
    // '}' appended here.
    bool loadHeldArray(DataBuffer& wrapped, LogBase& log);
    bool loadJsonArray(XString& text, LogBase& log);
    bool loadJsonArray(const Utf16View& text, LogBase& log);
    bool appendArrayItems2(ClsJsonArray& source, LogBase& log);
    bool checkCreateEmpty(LogBase& log);
    bool emitToSb(StringBuffer& out, LogBase& log);
    bool sbAt(int index, StringBuffer& out);
    int typeAt(int index);
    ClsJsonObject* objectAt(int index);
    ClsJsonArray* arrayAt(int index);
    bool addAt(int index, const StringBuffer& text, bool isString, LogBase& log);
    bool setAt(int index, const StringBuffer& text, bool isString, LogBase& log);
    bool addObjectAt(int index, LogBase& log);
    bool addArrayAt(int index, LogBase& log);

private:
    ClsJsonArray();

    // The element text of element i.
    bool elementText(int index, StringBuffer& out);
    bool addNumber(int index, XString& value, bool replace);

    bool m_emitCompact;
    bool m_emitCrlf;
};
