// The JSON object component: state, handles, loading, emitting, copies,
// templates and properties.
#include "json/ClsJsonObject.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "json/ClsJsonArray.h"
#include "json/PredefinedJson.h"
#include "json/_lvJson.h"
#include "platform/FileSys.h"

namespace {

constexpr int kCodePageUtf8 = 65001;

}  // namespace

namespace lvjson {

void storedName(const char* utf8, StringBuffer& out) {
    out.clear();
    out.append(utf8);
    out.jsonEscape();
}

void storedName(XString& name, StringBuffer& out) { storedName(name.getUtf8(), out); }

}  // namespace lvjson

ClsJsonObject::ClsJsonObject()
    : m_i(0), m_j(0), m_k(0), m_delimiter('.'), m_lowerCaseNames(false), m_emitCompact(true), m_emitCrLf(true) {}

ClsJsonObject::~ClsJsonObject() {
    CritSecExitor cs(this);
    m_pathPrefix.clear();
    clearJson();
}

ClsJsonObject* ClsJsonObject::createNewCls() { return new (std::nothrow) ClsJsonObject(); }

bool ClsJsonObject::checkInitNewDoc() { return createDocumentWithRoot(); }

ClsJsonObject* ClsJsonObject::newHandleOn(_lvWeakPtr* nodeRef) {
    if (!nodeRef) return nullptr;
    ClsJsonObject* handle = createNewCls();
    if (!handle) {
        nodeRef->decRefCount();
        return nullptr;
    }
    if (!handle->adoptNodeRef(*this, nodeRef)) {
        handle->deleteSelf();
        return nullptr;
    }
    return handle;
}

ClsJsonArray* ClsJsonObject::newArrayHandleOn(_lvWeakPtr* nodeRef, bool takeEmitSettings) {
    if (!nodeRef) return nullptr;
    ClsJsonArray* handle = ClsJsonArray::createNewCls();
    if (!handle) {
        nodeRef->decRefCount();
        return nullptr;
    }
    if (!handle->adoptNodeRef(*this, nodeRef)) {
        handle->deleteSelf();
        return nullptr;
    }
    if (takeEmitSettings) {
        handle->put_EmitCompact(m_emitCompact);
        handle->put_EmitCrlf(m_emitCrLf);
    }
    return handle;
}

void ClsJsonObject::emitParams(_lvJsonEmitParams& params) const {
    params.m_compact = m_emitCompact;
    params.m_crlf = m_emitCrLf;
}

// ---- properties ----

void ClsJsonObject::get_DelimiterChar(XString& out) {
    const char text[2] = {m_delimiter, '\0'};
    out.setFromUtf8(text);
}

void ClsJsonObject::put_DelimiterChar(XString& text) {
    StringBuffer sb;
    sb.append(text.getUtf8());
    sb.trim2();
    if (sb.getSize()) m_delimiter = static_cast<char>(sb.charAt(0));
}

void ClsJsonObject::get_PathPrefix(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_pathPrefix);
}

void ClsJsonObject::put_PathPrefix(XString& text) { setPathPrefix(text.getUtf8()); }

void ClsJsonObject::setPathPrefix(const char* utf8) {
    CritSecExitor cs(this);
    m_pathPrefix.setString(utf8);
    m_pathPrefix.trim2();
}

void ClsJsonObject::prefixed(const char* path, StringBuffer& out) const {
    out.clear();
    out.append(m_pathPrefix);
    out.append(path);
}

void ClsJsonObject::prefixed(XString& path, StringBuffer& out) const { prefixed(path.getUtf8(), out); }

int ClsJsonObject::get_Size() {
    CritSecExitor cs(this);
    JsonObjectLock lock(*this);
    return lock.get() ? lock.get()->getNumMembers() : 0;
}

// ---- loading ----

bool ClsJsonObject::loadJson(DataBuffer& bytes, LogBase& log) {
    // A handle whose object was removed loads into a document of its own:
    // replacing the shared root would destroy what the other handles hold.
    if (m_nodeWeakPtr && handleCount() > 1) {
        _lvJsonObject* node = lockJsonObject();
        if (node)
            unlockJsonObject();
        else
            clearJson();
    }
    if (!checkCreateDoc()) return false;
    _lvJsonDoc* doc = lockJsonDoc();
    if (!doc) return false;
    _lvJsonObject* target = lockJsonObject();
    // The only handle on a document that refers to its root may replace the
    // whole tree: nobody can tell, and the text is then kept without copies.
    if (target && target == doc->m_root && handleCount() == 1) {
        unlockJsonObject();
        target = nullptr;
    }
    if (target) target->clearAndRecreateMembers();
    bool ok = doc->parseJsonDoc(bytes, true, target, m_lowerCaseNames, log);
    if (ok && !doc->m_root) {
        log.LogError("No top JSON object.");
        ok = false;
    }
    if (ok && !target) {
        _lvWeakPtr* rootRef = doc->m_root->getWeakPtr();
        if (rootRef)
            replaceNodeRef(rootRef);
        else
            ok = false;
    }
    if (target) unlockJsonObject();
    unlockJsonDoc();
    if (!ok) clearJson();
    return ok;
}

bool ClsJsonObject::load(const char* utf8, unsigned n, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "loadJson");
    DataBuffer bytes;
    if (!bytes.append(utf8, n)) return false;
    return loadJson(bytes, log);
}

bool ClsJsonObject::Load(XString& json) {
    // The argument is JSON text, never a file path: only LoadFile opens
    // files, so text from a peer cannot make the library read one.
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Load");
    // Converted straight into the buffer the tree keeps: the text is never
    // held twice over in UTF-8.
    DataBuffer bytes;
    bool ok = json.getConverted_cp(kCodePageUtf8, bytes) && loadJson(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::Load(const Utf16View& json) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Load");
    DataBuffer bytes;
    bool ok = json.appendUtf8(bytes) && loadJson(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadFile");
    DataBuffer bytes;
    if (!DataBufferFile::loadFileX(bytes, path, m_log)) return false;
    const bool ok = loadJson(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::LoadPredefined(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadPredefined");
    StringBuffer text;
    if (!PredefinedJson::getPredefinedJson(name.getUtf8(), text, m_log)) return false;
    DataBuffer bytes;
    return bytes.takeString(text) && loadJson(bytes, m_log);
}

void ClsJsonObject::clear(LogBase& log) {
    CritSecExitor cs(this);
    DataBuffer bytes;
    if (bytes.append("{}", 2)) loadJson(bytes, log);
}

void ClsJsonObject::Clear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clear");
    clear(m_log);
}

// ---- emitting ----

bool ClsJsonObject::emitToSb(StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) {
        if (log.m_verboseLogging) log.LogError("Failed to check/init new doc.");
        return false;
    }
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        log.LogError("Internal Error: Failed to lock JSON object.");
        return false;
    }
    _lvJsonEmitParams params;
    emitParams(params);
    return lock.get()->emitJsonObject(out, params);
}

bool ClsJsonObject::Emit(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Emit");
    out.clear();
    StringBuffer& sb = out.getUtf8Sb_rw();
    const bool ok = emitToSb(sb, m_log);
    if (!ok) out.clear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsJsonObject::WriteFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "WriteFile");
    StringBuffer text;
    if (!emitToSb(text, m_log)) return false;
    return FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), m_log);
}

bool ClsJsonObject::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogNull quiet;
    return emitToSb(out.getUtf8Sb_rw(), quiet);
}

bool ClsJsonObject::emitAsBase64Url(StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    StringBuffer text;
    if (!emitToSb(text, log)) return false;
    DataBuffer bytes;
    return bytes.takeString(text) && bytes.encodeDB("base64url", out);
}

bool ClsJsonObject::emitToSbWithSubs(StringBuffer& out, _lvHashMap* vars, bool omitEmpty, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkInitNewDoc()) {
        if (log.m_verboseLogging) log.LogError("Failed to check/init new doc.");
        return false;
    }
    JsonObjectLock lock(*this);
    if (!lock.get()) {
        log.LogError("Internal Error: Failed to lock JSON object.");
        return false;
    }
    _lvJsonEmitParams params;
    emitParams(params);
    params.m_substitute = true;
    params.m_omitEmpty = omitEmpty;
    params.m_vars = vars;
    return lock.get()->emitJsonObject(out, params);
}

// ---- copies and templates ----

ClsJsonObject* ClsJsonObject::Clone() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clone");
    DataBuffer bytes;
    StringBuffer text;
    if (!emitToSb(text, m_log) || !bytes.takeString(text)) return nullptr;
    ClsJsonObject* copy = createNewCls();
    if (!copy) return nullptr;
    if (!copy->loadJson(bytes, m_log)) {
        copy->deleteSelf();
        return nullptr;
    }
    return copy;
}

bool ClsJsonObject::cloneJsonTo(ClsJsonObject& dest) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Clone");
    dest.Clear();
    StringBuffer text;
    DataBuffer bytes;
    if (!emitToSb(text, m_log) || !bytes.takeString(text)) return false;
    CritSecExitor destLock(&dest);
    return dest.loadJson(bytes, m_log);
}

bool ClsJsonObject::Predefine(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Predefine");
    const bool compact = m_emitCompact;
    m_emitCompact = true;
    StringBuffer text;
    const bool emitted = emitToSb(text, m_log);
    m_emitCompact = compact;
    return emitted && PredefinedJson::addPredefinedJson(name.getUtf8(), text.getString(), m_log);
}

ClsJsonObject* ClsJsonObject::GetDocRoot() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetDocRoot");
    JsonObjectLock lock(*this);
    if (!lock.get()) return nullptr;
    _lvWeakPtr* rootRef = lock.get()->getRootObject();
    lock.release();
    return newHandleOn(rootRef);
}
