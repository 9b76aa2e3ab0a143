// The JSON object component's members that read from or write to the data
// components: string builders, binary data, string tables, hashtables and
// dates. This component's lock is taken first, the argument's after it.
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsDtObj.h"
#include "util/ClsHashtable.h"
#include "util/ClsStringBuilder.h"
#include "util/ClsStringTable.h"

// ---- loading ----

bool ClsJsonObject::LoadSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadSb");
    CritSecExitor csSb(&sb);
    // The text goes through a local copy, so the builder keeps its content whatever loadJson does
    // with the buffer. A copy that fails is never parsed, because the && below stops first.
    DataBuffer bytes;
    const bool ok = bytes.append(sb.m_str.getUtf8Sb()) && loadJson(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadBd");
    CritSecExitor csBd(&bd);
    // loadJson may take its buffer over: it gets a copy.
    DataBuffer bytes;
    const bool ok = bytes.append(bd.m_data) && loadJson(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- emitting ----

bool ClsJsonObject::EmitSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EmitSb");
    if (!checkInitNewDoc()) return false;
    CritSecExitor csSb(&sb);
    StringBuffer& out = sb.m_str.getUtf8Sb_rw();
    // The JSON is added after the text the builder already holds, so the old length is noted
    // first. With 10 bytes present, a failed emit is cut back to those 10.
    const unsigned before = out.getSize();
    const bool ok = emitToSb(out, m_log);
    // A failed emit leaves the builder's text as it was.
    if (!ok) out.chopAt(before);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::EmitBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EmitBd");
    if (!checkInitNewDoc()) return false;
    // The whole text is built locally before the binary data is locked. A failed emit therefore
    // never touches bd, and its lock is held only for the append.
    StringBuffer text;
    bool ok = emitToSb(text, m_log);
    if (ok) {
        CritSecExitor csBd(&bd);
        ok = bd.m_data.append(text);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::EmitWithSubs(ClsHashtable& subs, bool omitEmpty, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EmitWithSubs");
    // Cleared before the first check, so a failure returns an empty string and not the caller's
    // earlier text.
    out.clear();
    if (!checkInitNewDoc()) return false;
    CritSecExitor csSubs(&subs);
    // A hashtable that never held a key has no map: nothing is substituted.
    const bool ok = emitToSbWithSubs(out.getUtf8Sb_rw(), subs.getMap(), omitEmpty, m_log);
    if (!ok) out.clear();
    return ok;
}

// ---- paths ----

bool ClsJsonObject::StringOfSb(XString& path, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "StringOfSb");
    StringBuffer full;
    prefixed(path, full);
    CritSecExitor csSb(&sb);
    StringBuffer& out = sb.m_str.getUtf8Sb_rw();
    const unsigned before = out.getSize();
    const bool ok = sbOfPathUtf8_inOut(full.getString(), out, m_log);
    if (!ok) out.chopAt(before);
    return ok;
}

bool ClsJsonObject::UpdateSb(XString& path, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateSb");
    CritSecExitor csSb(&sb);
    // The builder's text is passed as a pointer into its own buffer, so its lock has to be held
    // until updateString returns.
    return updateString(path.getUtf8(), sb.m_str.getUtf8(), m_log);
}

bool ClsJsonObject::BytesOf(XString& path, XString& encoding, ClsBinData& bd) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BytesOf");
    // The name is trimmed in a copy: blanks alone count as no encoding, and the caller's string
    // stays as it was.
    StringBuffer name(encoding.getUtf8());
    name.trim2();
    StringBuffer text;
    // The member is read before bd is locked, so a path that cannot be read leaves the bytes
    // untouched.
    if (!readPath(path.getUtf8(), text, m_log)) return false;
    CritSecExitor csBd(&bd);
    DataBuffer& data = bd.m_data;
    // New bytes go after those already held. To undo, shorten takes the number of bytes to drop,
    // not the length to keep: 8 bytes before and 11 after give shorten(3).
    const uint32_t before = data.getSize();
    // Without an encoding the text's own bytes are appended. For the text SGk= that adds four
    // bytes, while base64 adds the two bytes of Hi.
    const bool ok = name.getSize() == 0 ? data.append(text) : data.appendEncoded(text.getString(), name.getString());
    // A text that does not decode leaves the bytes as they were.
    if (!ok) data.shorten(data.getSize() - before);
    return ok;
}

bool ClsJsonObject::UpdateBd(XString& path, XString& encoding, ClsBinData& bd) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateBd");
    StringBuffer text;
    {
        // This scope ends the lock on bd once the encoded text is in hand. The JSON is changed
        // only afterwards, so an encoding that fails leaves the member as it was.
        CritSecExitor csBd(&bd);
        if (!bd.m_data.encodeDB(encoding.getUtf8(), text)) {
            m_log.LogError("Unknown encoding.");
            m_log.LogDataX("encoding", encoding);
            return false;
        }
    }
    return updateString(path.getUtf8(), text.getString(), m_log);
}

bool ClsJsonObject::DateOf(XString& path, ClsDateTime& dateTime) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DateOf");
    StringBuffer text;
    if (!readPath(path.getUtf8(), text, m_log)) {
        m_log.LogError("Invalid path.");
        return false;
    }
    return dateTime.loadAnyFormat(true, text);
}

bool ClsJsonObject::DtOf(XString& path, bool local, ClsDtObj& dateObject) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DtOf");
    StringBuffer text;
    if (!readPath(path.getUtf8(), text, m_log)) return false;
    // Parsed into a local time first: a text that is not a date leaves dateObject unchanged, and
    // its lock is taken only for the final copy.
    LumvekSysTime time;
    if (!time.loadAnyFormat(local, text)) return false;
    CritSecExitor csDt(&dateObject);
    ClsDateTime::sysTimeToDtObj(time, local, dateObject);
    return true;
}

// ---- members ----

bool ClsJsonObject::AppendStringArray(XString& name, ClsStringTable& table) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendArray");
    StringBuffer plain(name.getUtf8());
    // The member is created before the table is read. An empty table thus gives an empty array,
    // and a failure further down leaves the array with the items added so far.
    ClsJsonArray* array = appendArray(plain, m_log);
    if (!array) return false;
    // The handle belongs to this call and is released on each return. The array itself stays in
    // the document.
    _clsOwner arrayOwner;
    arrayOwner.m_p = array;
    CritSecExitor csTable(&table);
    // The count is taken under the table's lock, which is held through the loop, so it stays valid
    // for each index.
    const int n = table.get_Count();
    XString item;
    StringBuffer text;
    for (int i = 0; i < n; ++i) {
        item.clear();
        // A row that cannot be read is passed over, so the array can end up shorter than the
        // table.
        if (!table.StringAt(i, item)) continue;
        text.setString(item.getUtf8());
        if (!text.jsonEscape() || !array->addAt(-1, text, true, m_log)) return false;
    }
    return true;
}
