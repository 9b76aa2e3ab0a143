// The JSON object component: members by index and by name at the object's
// own level.
#include <cstring>

#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJson.h"
#include "json/_lvJsonText.h"

namespace lvjson {

// SetNumberAt and AddNumberAt call this before storing text without quotes: 12.5 passes, while
// 12,5 or abc is logged and refused.
bool checkNumberText(const StringBuffer& text, LogBase& log) {
    if (isNumberOrLiteral(text.getString(), text.getSize())) return true;
    // Written unquoted, anything else would put arbitrary text into the JSON.
    log.LogError("Not a valid JSON number.");
    log.LogData("number", text.getString());
    return false;
}

}  // namespace lvjson

namespace {

void decimalText(int value, StringBuffer& out) {
    // Append adds to what is there, so a reused buffer has to be emptied first.
    out.clear();
    out.append(value);
}

}  // namespace

// ---- reading by index ----

bool ClsJsonObject::NameAt(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NameAt");
    out.clear();
    JsonObjectLock lock(*this);
    return lock.get() && lock.get()->getNameAt(index, out.getUtf8Sb_rw(), m_log);
}

// The common reader behind StringAt, IntAt, BoolAt and IsNullAt. It opens no log context and does
// not clear out, so callers pass an empty buffer.
bool ClsJsonObject::sbAt(int index, StringBuffer& out) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    return lock.get() && lock.get()->getStringAt(index, out);
}

bool ClsJsonObject::StringAt(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "StringAt");
    out.clear();
    return sbAt(index, out.getUtf8Sb_rw());
}

// Zero is returned both for a member holding 0 and for an index that cannot be read; TypeAt helps
// to tell them apart.
int ClsJsonObject::IntAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IntAt");
    StringBuffer text;
    return sbAt(index, text) ? lvIntValue(text.getString()) : 0;
}

// The text is compared without regard to case, not the type. A string member "True" therefore
// counts as true, while the number 1 does not.
bool ClsJsonObject::BoolAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BoolAt");
    StringBuffer text;
    return sbAt(index, text) && text.equalsIgnoreCase("true");
}

// An index that cannot be read gives false, the same as a member that is not null.
bool ClsJsonObject::IsNullAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsNullAt");
    StringBuffer text;
    return sbAt(index, text) && text.equalsIgnoreCase("null");
}

int ClsJsonObject::TypeAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TypeAt");
    JsonObjectLock lock(*this);
    return lock.get() ? lock.get()->getTypeAt(index, m_log) : 0;
}

// The reference is fetched under the object lock, which is released before the handle is built on
// it. The caller owns the returned handle.
ClsJsonObject* ClsJsonObject::objectAt(int index) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvWeakPtr* ref = lock.get()->getObjectAt(index);
    lock.release();
    return newHandleOn(ref);
}

// The handle works on the array inside this document, not on a copy: AppendStringArray fills a new
// member through one. As with objectAt, the caller has to release it.
ClsJsonArray* ClsJsonObject::arrayAt(int index) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvWeakPtr* ref = lock.get()->getArrayAt(index);
    lock.release();
    return newArrayHandleOn(ref, true);
}

// The public form of objectAt. Internal callers use objectAt directly, so that the log of the
// running call is kept.
ClsJsonObject* ClsJsonObject::ObjectAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ObjectAt");
    return objectAt(index);
}

ClsJsonArray* ClsJsonObject::ArrayAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ArrayAt");
    return arrayAt(index);
}

int ClsJsonObject::indexOfName(const char* name) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return -1;
    // The name as the text would write it; then, for a name given in its
    // stored form (escapes included), the name byte for byte.
    StringBuffer stored;
    // For the plain name a"b the stored form is a\"b, which the first lookup finds. A caller who
    // passes a\"b gets it escaped once more, finds nothing, and is served by the second lookup.
    // The first match wins when both would succeed.
    lvjson::storedName(name, stored);
    const int index = lock.get()->getIndexOf(stored);
    return index >= 0 ? index : lock.get()->getIndexOfN(name, static_cast<unsigned>(strlen(name)));
}

int ClsJsonObject::IndexOf(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IndexOf");
    return indexOfName(name.getUtf8());
}

// The value is read before the name, so value can be filled although the call fails; use the two
// outputs only when the result is true.
bool ClsJsonObject::nameValueAtUtf8(int index, StringBuffer& name, StringBuffer& value) {
    CritSecExitor cs(this);
    name.clear();
    value.clear();
    JsonObjectLock lock(*this);
    // getNameAt needs a log; this one keeps its messages out of the component's log.
    LogNull quiet;
    return lock.get() && lock.get()->getStringAt(index, value) && lock.get()->getNameAt(index, name, quiet);
}

// ---- replacing by index ----

bool ClsJsonObject::setAt(int index, const StringBuffer& value, bool isString, LogBase& log) {
    // The single place where a member's value is replaced by index. The text is stored as given,
    // so callers escape strings and check numbers beforehand.
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    _lvJsonMember* member = lock.get() ? lock.get()->getMemberAt(index) : nullptr;
    if (!member) return false;
    // An existing value is overwritten in place, so the member keeps its name and position.
    if (member->m_value) return member->m_value->setValueUtf8(value, isString, log);
    _lvJsonValue* v = _lvJsonValue::createNewObject(member->doc(), isString);
    if (!v) return false;
    // The new value is handed to its member before the text is set, so it has an owner even if
    // setting the text fails.
    member->setValue(v);
    return v->setValueUtf8(value, isString, log);
}

bool ClsJsonObject::setPrimitiveAt(int index, const StringBuffer& value, bool isString) {
    return setAt(index, value, isString, m_log);
}

bool ClsJsonObject::SetStringAt(int index, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetStringAt");
    // jsonEscape changes its buffer, so it works on a copy and the caller's text stays plain. The
    // text say "hi" is stored as say \"hi\".
    StringBuffer value(text.getUtf8());
    return value.jsonEscape() && setPrimitiveAt(index, value, true);
}

bool ClsJsonObject::SetNumberAt(int index, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetNumberAt");
    StringBuffer value(text.getUtf8());
    // A decimal comma is accepted here: 3,14 becomes 3.14 and passes. The text 1,234.5 becomes
    // 1.234.5, which is no number and is refused.
    value.replaceCharAnsi(',', '.');
    return lvjson::checkNumberText(value, m_log) && setPrimitiveAt(index, value, false);
}

bool ClsJsonObject::SetIntAt(int index, int v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetIntAt");
    StringBuffer value;
    // The decimal text of an int is a valid JSON number, so checkNumberText is not needed.
    decimalText(v, value);
    return setPrimitiveAt(index, value, false);
}

bool ClsJsonObject::SetBoolAt(int index, bool v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetBoolAt");
    StringBuffer value(v ? "true" : "false");
    // Passed as not a string, so the literal is written without quotes.
    return setPrimitiveAt(index, value, false);
}

// The member stays, with null as its value; DeleteAt is the call that removes it.
bool ClsJsonObject::SetNullAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetNullAt");
    StringBuffer value("null");
    return setPrimitiveAt(index, value, false);
}

// ---- inserting ----

bool ClsJsonObject::insertAt(int index, const StringBuffer& name, const StringBuffer& value, bool isString,
                             LogBase& log) {
    // The add and append methods for primitive values end here. The name is converted to its
    // stored form, and no search is made here for a member that already has it. As in setAt, the
    // value has to be escaped or checked already.
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    StringBuffer stored;
    lvjson::storedName(name.getString(), stored);
    return lock.get()->insertPrimitiveAt(index, stored, value, isString, log);
}

// Takes a plain name and leaves locking to insertAt. The index is passed on unchanged, with -1 for
// the end.
bool ClsJsonObject::addPrimitive(int index, XString& name, const StringBuffer& value, bool isString) {
    StringBuffer plain(name.getUtf8());
    return insertAt(index, plain, value, isString, m_log);
}

bool ClsJsonObject::AddStringAt(int index, XString& name, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddStringAt");
    StringBuffer value(text.getUtf8());
    // If escaping fails, nothing is inserted.
    return value.jsonEscape() && addPrimitive(index, name, value, true);
}

bool ClsJsonObject::AppendString(XString& name, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendString");
    StringBuffer value(text.getUtf8());
    return value.jsonEscape() && addPrimitive(-1, name, value, true);
}

// The text is checked as given, with no replacement of a decimal comma: 3.14 is added, 3,14 is
// refused.
bool ClsJsonObject::AddNumberAt(int index, XString& name, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddNumberAt");
    StringBuffer value(text.getUtf8());
    return lvjson::checkNumberText(value, m_log) && addPrimitive(index, name, value, false);
}

bool ClsJsonObject::AddIntAt(int index, XString& name, int v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddIntAt");
    StringBuffer value;
    decimalText(v, value);
    return addPrimitive(index, name, value, false);
}

// The same as AddIntAt with index -1, which puts the member last.
bool ClsJsonObject::AppendInt(XString& name, int v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendInt");
    StringBuffer value;
    decimalText(v, value);
    return addPrimitive(-1, name, value, false);
}

bool ClsJsonObject::AddBoolAt(int index, XString& name, bool v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddBoolAt");
    StringBuffer value(v ? "true" : "false");
    return addPrimitive(index, name, value, false);
}

bool ClsJsonObject::AppendBool(XString& name, bool v) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendBool");
    StringBuffer value(v ? "true" : "false");
    return addPrimitive(-1, name, value, false);
}

bool ClsJsonObject::AddNullAt(int index, XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddNullAt");
    StringBuffer value("null");
    return addPrimitive(index, name, value, false);
}

// Inserts an empty object and reports only success; appendObject is the form that also returns a
// handle to it.
bool ClsJsonObject::addObjectAt(int index, const StringBuffer& name, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        log.LogError("Failed to lock JSON object.");
        return false;
    }
    StringBuffer stored;
    lvjson::storedName(name.getString(), stored);
    return lock.get()->insertObjectAt(index, stored, log);
}

// The log is not used, since insertArrayAt takes none; a failure shows only in the result.
bool ClsJsonObject::addArrayAt(int index, const StringBuffer& name, LogBase&) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) return false;
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    StringBuffer stored;
    lvjson::storedName(name.getString(), stored);
    return lock.get()->insertArrayAt(index, stored);
}

ClsJsonObject* ClsJsonObject::appendObject(const StringBuffer& name, LogBase& log) {
    // Held across both steps, so no other thread can add a member between the insert and the
    // lookup of the last one by -1. The called methods take the same lock again, so it has to
    // allow nested entry by one thread.
    CritSecExitor cs(this);
    return addObjectAt(-1, name, log) ? objectAt(-1) : nullptr;
}

ClsJsonArray* ClsJsonObject::appendArray(const StringBuffer& name, LogBase& log) {
    CritSecExitor cs(this);
    // As in appendObject, the lock spans the insert and the lookup. A null result means that the
    // insert failed or that no handle could be made.
    return addArrayAt(-1, name, log) ? arrayAt(-1) : nullptr;
}

// Gives back no handle; to fill the new object, fetch it with ObjectAt.
bool ClsJsonObject::AddObjectAt(int index, XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddObjectAt");
    StringBuffer plain(name.getUtf8());
    return addObjectAt(index, plain, m_log);
}

ClsJsonObject* ClsJsonObject::AppendObject(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendObject");
    // The StringBuffer argument selects the internal overload, which writes to the log passed in.
    // The const char* overload would come back to this method.
    StringBuffer plain(name.getUtf8());
    return appendObject(plain, m_log);
}

bool ClsJsonObject::AddArrayAt(int index, XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddArrayAt");
    StringBuffer plain(name.getUtf8());
    return addArrayAt(index, plain, m_log);
}

ClsJsonArray* ClsJsonObject::AppendArray(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendArray");
    StringBuffer plain(name.getUtf8());
    return appendArray(plain, m_log);
}

// The internal append forms go through the public methods, so they clear the
// component's log like any public call.
bool ClsJsonObject::appendString(const char* name, const char* value) {
    // The public methods take XString by reference, so named local objects are needed here.
    XString n(name), v(value);
    return AppendString(n, v);
}

bool ClsJsonObject::appendInt(const char* name, int value) {
    XString n(name);
    return AppendInt(n, value);
}

bool ClsJsonObject::appendBool(const char* name, bool value) {
    XString n(name);
    return AppendBool(n, value);
}

// The number comes as text and passes the check in AddNumberAt, so text that is not a number adds
// nothing and returns false.
bool ClsJsonObject::appendNumber(const char* name, const char* number) {
    XString n(name), v(number);
    return AddNumberAt(-1, n, v);
}

bool ClsJsonObject::appendNull(const char* name) {
    XString n(name);
    return AddNullAt(-1, n);
}

// Unlike the overload that takes a StringBuffer and a log, this one starts a new public call. Code
// that wants to keep its own log messages should use the other.
ClsJsonObject* ClsJsonObject::appendObject(const char* name) {
    XString n(name);
    return AppendObject(n);
}

ClsJsonArray* ClsJsonObject::appendArray(const char* name) {
    XString n(name);
    return AppendArray(n);
}

// ---- removing, renaming, moving ----

bool ClsJsonObject::removeAt(int index) {
    // Shares its work with DeleteAt but opens no log context, so it can be used inside another
    // call.
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    return lock.get() && lock.get()->removeMemberAt(index);
}

bool ClsJsonObject::DeleteAt(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteAt");
    return removeAt(index);
}

bool ClsJsonObject::deleteMember(const char* name, LogBase&) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    if (!lock.get()) return false;
    StringBuffer stored;
    // Only the stored form of the plain name is looked up. Unlike indexOfName there is no second
    // try, so a name passed with its escapes already in place is not found.
    lvjson::storedName(name, stored);
    const int index = lock.get()->getIndexOf(stored);
    // A name that is not found must not reach removeMemberAt as a negative index. One call removes
    // one member.
    return index >= 0 && lock.get()->removeMemberAt(index);
}

bool ClsJsonObject::Delete(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Delete");
    return deleteMember(name.getUtf8(), m_log);
}

// Changes only the name; value and position stay. No search is made here for another member that
// already has the new name.
bool ClsJsonObject::renameAt(int index, const StringBuffer& name) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    _lvJsonMember* member = lock.get() ? lock.get()->getMemberAt(index) : nullptr;
    if (!member) return false;
    StringBuffer stored;
    lvjson::storedName(name.getString(), stored);
    return member->setNameUtf8(stored);
}

bool ClsJsonObject::RenameAt(int index, XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RenameAt");
    StringBuffer plain(name.getUtf8());
    return renameAt(index, plain);
}

bool ClsJsonObject::Rename(XString& name, XString& newName) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Rename");
    // The old name may be given plain or in stored form, as indexOfName accepts both, while the
    // new name is always taken as plain. The component's lock is held from lookup to rename, so
    // the index still points to the same member.
    const int index = indexOfName(name.getUtf8());
    if (index < 0) return false;
    StringBuffer plain(newName.getUtf8());
    return renameAt(index, plain);
}

bool ClsJsonObject::moveJsonMember(int from, int to) {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    // Neither index is checked here; moveMember gets them as they are and its result is returned.
    return lock.get() && lock.get()->moveMember(from, to);
}

bool ClsJsonObject::MoveMember(int from, int to) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "MoveMember");
    return moveJsonMember(from, to);
}

bool ClsJsonObject::Swap(int i, int j) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Swap");
    JsonObjectLock lock(*this);
    // Negative indexes are refused, so -1 does not stand for the last member here as it does when
    // appending.
    if (!lock.get() || i < 0 || j < 0) return false;
    // Equal indexes need no work and succeed before swap is called.
    if (i == j) return true;
    return lock.get()->swap(i, j);
}
