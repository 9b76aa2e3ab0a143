#include "rest/ClsCgi.h"

#include <new>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/lvTextHelpers.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/Psdk.h"
#include "rest/CgiMultipartReader.h"
#include "text/lvUrlEncode.h"

namespace {

// Browsers send form text as UTF-8; other bytes are taken in the process's
// ANSI code page, which under a web server's bare environment is rarely the
// form's.
void setFormText(XString& out, const char* p, unsigned n) {
    StringBuffer bytes;
    bytes.appendN(p, n);
    if (bytes.isValidUtf8())
        out.setFromSbUtf8(bytes);
    else
        out.setFromAnsiN(p, static_cast<int>(n));
}

// Tries name, then name-1, name-2, ... before its extension.
constexpr int kUniqueNameTries = 1000;

void candidateName(const StringBuffer& name, int attempt, StringBuffer& out) {
    out.setString(name);
    if (attempt == 0) return;
    const char* s = name.getString();
    const char* dot = name.findLastChar('.');
    const unsigned stem = dot && dot != s ? static_cast<unsigned>(dot - s) : name.getSize();
    out.clear();
    out.appendN(s, stem);
    out.appendChar('-');
    out.append(attempt);
    out.append(s + stem);
}

}  // namespace

ClsCgi::ClsCgi()
    : m_method(kUnknown), m_readChunkSize(2048), m_idleTimeoutMs(0), m_sizeLimitKB(0), m_postSize(0), m_bytesRead(0),
      m_inProgress(false), m_asyncSuccess(false), m_abortRequest(false), m_streamToUploadDir(false) {
    setClassNumber(kClassNumber);
    m_paramNames.setOwnsObjects(true);
    m_paramValues.setOwnsObjects(true);
    m_uploads.setOwnsObjects(true);
}

ClsCgi* ClsCgi::createNewCls() { return new (std::nothrow) ClsCgi(); }

ClsCgi::~ClsCgi() {}

uint32_t ClsCgi::sizeLimitKB() const {
    const uint32_t kb = m_sizeLimitKB.load();
    return kb ? kb : kDefaultSizeLimitKB;
}

void ClsCgi::get_UploadDir(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_uploadDir);
}

void ClsCgi::put_UploadDir(XString& dir) {
    CritSecExitor cs(this);
    m_uploadDir.copyFromX(dir);
}

void ClsCgi::uploadDirUtf8(StringBuffer& out) {
    CritSecExitor cs(this);
    out.setString(m_uploadDir.getUtf8());
    out.trim2();
}

int ClsCgi::get_NumParams() {
    CritSecExitor cs(this);
    return m_paramNames.getSize();
}

int ClsCgi::get_NumUploadFiles() {
    CritSecExitor cs(this);
    return m_uploads.getSize();
}

bool ClsCgi::addParam(const StringBuffer& name, const StringBuffer& value, bool hasValue, LogBase& log) {
    CritSecExitor cs(this);
    if (m_paramNames.getSize() >= kMaxParams) {
        log.LogError("Too many parameters.");
        return false;
    }
    const bool stored = hasValue ? m_paramMap.hashInsertString(name.getString(), value.getString())
                                 : m_paramMap.hashAddKey(name.getString());
    if (!stored || !m_paramNames.appendString(name.getString())) {
        log.LogError("Failed to allocate memory");
        return false;
    }
    if (!m_paramValues.appendString(hasValue ? value.getString() : "")) {
        delete m_paramNames.pop();
        log.LogError("Failed to allocate memory");
        return false;
    }
    return true;
}

void ClsCgi::addUpload(UploadedFile* upload) {
    CritSecExitor cs(this);
    if (!m_uploads.appendObject(upload)) delete upload;
}

bool ClsCgi::processQueryString(const char* text, unsigned n, LogBase& log) {
    const char* end = text + n;
    for (const char* item = text;; ++item) {
        const char* amp = item;
        while (amp < end && *amp != '&') ++amp;
        const char* eq = item;
        while (eq < amp && *eq != '=') ++eq;
        XString name, value;
        setFormText(name, item, static_cast<unsigned>(eq - item));
        bool ok;
        if (eq < amp) {
            StringBuffer encoded;
            encoded.appendN(eq + 1, static_cast<unsigned>(amp - eq - 1));
            DataBuffer decoded;
            _lvUrlEncode::urlDecode(encoded.getString(), decoded);
            setFormText(value, reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
            log.LogDataQP_sb("hashedParamNameQP", name.getUtf8Sb());
            log.LogDataQP_sb("hashedParamValueQP", value.getUtf8Sb());
            ok = addParam(name.getUtf8Sb(), value.getUtf8Sb(), true, log);
        } else {
            ok = addParam(name.getUtf8Sb(), value.getUtf8Sb(), false, log);
        }
        if (!ok) return false;
        item = amp;
        if (item >= end) return true;
    }
}

bool ClsCgi::GetParam(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParam");
    out.clear();
    m_log.LogDataX("paramName", name);
    StringBuffer value;
    if (!m_paramMap.hashLookupString(name.getUtf8(), value)) {
        m_log.LogError("Not found.");
        return false;
    }
    m_log.LogDataQP_sb("paramValueQP", value);
    out.setFromSbUtf8(value);
    return true;
}

bool ClsCgi::paramEntry(const char* method, const ExtPtrArraySb& list, int index, const char* logName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    out.clear();
    const char* s = list.strAt(index);
    m_log.LogDataQP(logName, s ? s : "");
    if (!s) return false;
    out.setFromUtf8(s);
    return true;
}

bool ClsCgi::GetParamName(int index, XString& out) {
    return paramEntry("GetParamName", m_paramNames, index, "paramNameUtf8_QP", out);
}

bool ClsCgi::GetParamValue(int index, XString& out) {
    return paramEntry("GetParamValue", m_paramValues, index, "paramValueUtf8_QP", out);
}

bool ClsCgi::GetRawPostData(DataBuffer& out) {
    out.clear();
    out.append(m_rawPostData);
    return true;
}

namespace {

UploadedFile* uploadAt(ExtPtrArray& uploads, int index, LogBase& log) {
    UploadedFile* upload = static_cast<UploadedFile*>(uploads.elementAt(index));
    if (!upload) log.LogError("invalidIndex");
    return upload;
}

}  // namespace

bool ClsCgi::uploadText(const char* method, int index, XString UploadedFile::*field, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    out.clear();
    UploadedFile* upload = uploadAt(m_uploads, index, m_log);
    if (!upload) return false;
    out.copyFromX(upload->*field);
    return !out.isEmpty();
}

bool ClsCgi::GetUploadFilename(int index, XString& out) {
    return uploadText("GetUploadFilename", index, &UploadedFile::fileName, out);
}

bool ClsCgi::GetUploadName(int index, XString& out) {
    return uploadText("GetUploadName", index, &UploadedFile::fieldName, out);
}

bool ClsCgi::SetUploadFilename(int index, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetUploadFilename");
    m_log.LogDataX("filename", name);
    m_log.LogDataQP("filenameUtf8QP", name.getUtf8());
    UploadedFile* upload = uploadAt(m_uploads, index, m_log);
    if (upload) upload->fileName.copyFromX(name);
    logSuccessFailure(true);
    return true;
}

int ClsCgi::GetUploadSize(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUploadSize");
    UploadedFile* upload = uploadAt(m_uploads, index, m_log);
    if (!upload) return 0;
    if (!upload->isStreamed()) return static_cast<int>(upload->data.getSize());
    bool ok = false;
    const uint32_t size = FileSys::fileSizeUtf8_32(upload->savedPath.getUtf8(), &m_log, ok);
    return ok ? static_cast<int>(size) : 0;
}

bool ClsCgi::GetUploadData(int index, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUploadData");
    out.clear();
    UploadedFile* upload = uploadAt(m_uploads, index, m_log);
    if (!upload) return false;
    if (upload->isStreamed()) return DataBufferFile::loadFileUtf8(out, upload->savedPath.getUtf8(), &m_log);
    return out.append(upload->data);
}

LumvekHandle* ClsCgi::createUploadFile(const StringBuffer& name, StringBuffer& path, LogBase& log) {
    StringBuffer dir;
    uploadDirUtf8(dir);
    // The file system root is never a default destination.
    if (!dir.getSize()) {
        log.LogError("UploadDir is not set.");
        return nullptr;
    }
    const char last = dir.getString()[dir.getSize() - 1];
    if (last != '/' && last != '\\') dir.appendChar('/');
    // An existing file is never replaced: the first free name is taken,
    // created exclusively (which also refuses a symbolic link).
    for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
        StringBuffer candidate;
        candidateName(name, attempt, candidate);
        path.setString(dir);
        path.append(candidate);
        XString x;
        x.setFromSbUtf8(path);
        int errorCode = 0;
        LogNull quiet;
        LumvekHandle* handle = FileSys::openFileLinux(x, "wbx", errorCode, &quiet);
        if (handle) return handle;
        if (errorCode != kOpenExists) break;
    }
    log.LogDataSb("outputFilePath", path);
    return nullptr;
}

bool ClsCgi::SaveNthToUploadDir(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToUploadDir");
    UploadedFile* upload = uploadAt(m_uploads, index, m_log);
    if (!upload) return false;
    if (upload->isStreamed()) {
        m_log.LogError("Uploaded files were already streamed to files.");
        return false;
    }
    m_log.LogDataX("path", upload->fileName);
    StringBuffer name, path;
    cgiSafeFileName(upload->fileName.getUtf8Sb(), name);
    if (!name.getSize()) {
        m_log.LogError("The upload has no file name.");
        return false;
    }
    LumvekHandle* handle = createUploadFile(name, path, m_log);
    if (!handle) {
        m_log.LogError("Failed to create output file.");
        return false;
    }
    m_log.LogDataSb("saveToFilePath", path);
    m_log.LogDataQP_sb("saveToFilePathQP", path);
    bool ok = FileSys::writeToOpenFile(*handle, upload->data.getData2(), upload->data.getSize(), m_log);
    ok = handle->closeHandleChecked(&m_log) && ok;
    delete handle;
    return ok;
}

bool ClsCgi::GetEnv(XString& name, XString& out) {
    m_log.ClearLog();
    out.clear();
    StringBuffer value;
    if (!lvGetEnv(name.getUtf8(), value)) return false;
    out.setFromAnsi(value.getString());
    return true;
}

void ClsCgi::AbortAsync() {
    if (m_inProgress.load()) m_abortRequest = true;
}

void ClsCgi::SleepMs(int ms) { Psdk::sleepMs(ms); }
