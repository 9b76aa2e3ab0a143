// Reading the request: the method, the query string, and the body in one of
// its three forms (multipart, url-encoded, raw), on the caller's thread or on
// a thread of its own.
#include <cstring>
#include <new>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "frame/lvThread.h"
#include "rest/CgiMultipartReader.h"
#include "rest/ClsCgi.h"

namespace {

// Reads of a plain post on the caller's thread, which reports no progress.
constexpr uint32_t kPlainPostPiece = 64 * 1024;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isQuote(char c) { return c == '"' || c == '\''; }

// Works on a copy, as env is const. The substring test also accepts a type with parameters after
// it, such as "; charset=utf-8".
bool isUrlEncodedForm(const CgiEnvironment& env) {
    StringBuffer type;
    type.setString(env.contentType);
    type.toLowerCase();
    type.trim2();
    return type.containsSubstring("x-www-form-urlencoded");
}

bool isMultipartForm(const CgiEnvironment& env) {
    return env.contentType.containsSubstringNoCase("multipart/form-data");
}

// What a reading thread needs; the thread holds a reference to the component.
struct CgiThreadJob {
    // Kept alive by the reference that startReadingThread adds; the thread procedure drops it as
    // its last use of the component.
    ClsCgi* cgi = nullptr;
    // Not owned: it must outlive the detached thread, which may run on after the call that started
    // it has returned.
    CgiInput* input = nullptr;
    // startReadingThread fills in only the method and the content type; the other two fields stay
    // empty on the thread.
    CgiEnvironment env;
    uint32_t length = 0;
};

// Static because a reader on AsyncReadRequest's stack would be gone while the thread still used
// it.
CgiStdinInput g_stdinInput;

}  // namespace

// Yields the boundary as it stands in the body, with "--" in front: a content type ending in
// boundary="ab12" gives --ab12. On failure the output is left empty.
bool ClsCgi::getBoundary(const StringBuffer& contentType, StringBuffer& boundary, LogBase& log) {
    boundary.clear();
    const char* s = contentType.getString();
    int at = -1;
    // Tried from the strictest spelling to the loosest; the bare word covers other spacing, such
    // as a tab before the equals sign, which is then searched for separately.
    for (const char* key : {"boundary=", "boundary =", "boundary"}) {
        at = contentType.indexOfNoCase(key);
        if (at >= 0) break;
    }
    const char* eq = at >= 0 ? std::strchr(s + at, '=') : nullptr;
    if (!eq) {
        log.LogError("Failed to get boundary string");
        return false;
    }
    const char* start = eq + 1;
    while (isSpaceOrTab(*start)) ++start;
    while (isQuote(*start)) ++start;
    const char* end = nullptr;
    for (char stop : {' ', '\t', '\r', '\n'})
        if ((end = std::strchr(start, stop)) != nullptr) break;
    if (end) {
        while (end > start && isQuote(end[-1])) --end;
    } else {
        end = start + std::strlen(start);
        while (end > start && end[-1] == '"') --end;
        while (end > start && end[-1] == '\'') --end;
    }
    // An empty value would leave "--" alone as the boundary, which ordinary content could match.
    if (end == start) {
        log.LogError("Failed to get boundary string");
        return false;
    }
    boundary.append("--");
    boundary.appendN(start, static_cast<unsigned>(end - start));
    log.LogDataSb("boundary", boundary);
    return true;
}

// assumePost separates the two ways in: consumeRequest takes a missing method for a POST, while
// startReadingThread refuses it. m_method keeps its former value on failure.
bool ClsCgi::takeMethod(const CgiEnvironment& env, bool assumePost, LogBase& log) {
    StringBuffer name;
    name.setString(env.requestMethod);
    if (!name.getSize()) {
        if (!assumePost) {
            log.LogError("No request method.");
            return false;
        }
        log.LogInfo("Assuming this is a POST...");
        name.setString("POST");
    }
    if (name.equalsIgnoreCase("GET"))
        m_method = kGet;
    else if (name.equalsIgnoreCase("HEAD"))
        m_method = kHead;
    else if (name.equalsIgnoreCase("POST"))
        m_method = kPost;
    else {
        log.LogError("Unsupported HTTP method");
        log.LogDataSb("method", name);
        return false;
    }
    return true;
}

bool ClsCgi::readQuery(const CgiEnvironment& env, LogBase& log) {
    log.LogDataSb("QueryString", env.queryString);
    if (!env.queryString.getSize()) {
        log.LogError("No query string found in GET request.");
        return false;
    }
    return processQueryString(env.queryString.getString(), env.queryString.getSize(), log);
}

// True means refused. The division drops the odd bytes, so with a limit of 100 a length of 103423
// still passes (100) and 103424 does not (101). Closing the input gives up the body without
// reading it.
bool ClsCgi::refuseSize(uint32_t length, CgiInput& input, LogBase& log) {
    const uint32_t limit = sizeLimitKB();
    if (length / 1024 <= limit) return false;
    log.LogDataUint32("sizeLimitKb", limit);
    log.LogError("Upload size exceeds maximum allowed");
    input.close();
    return true;
}

// HEAD succeeds with nothing read and GET uses the query string alone. Only a POST needs a valid
// length, which is checked before the content type picks the multipart or the plain path.
bool ClsCgi::consumeRequest(const CgiEnvironment& env, CgiInput& input, LogBase& log) {
    log.LogDataLong("bAsp", 0);
    log.LogDataSb("contentType", env.contentType);
    log.LogDataSb("requestMethod", env.requestMethod);
    if (!takeMethod(env, true, log)) return false;
    if (m_method == kHead) return true;
    if (m_method == kGet) return readQuery(env, log);
    uint32_t length = 0;
    if (!parseCgiContentLength(env.contentLength, length, log)) return false;
    if (!isMultipartForm(env)) return readPost(env, length, input, false, log);
    const bool ok = readMultipart(env, length, input, log);
    log.LogInfo("Finished consuming upload.");
    return ok;
}

// Collects the body in m_rawPostData and, for a url-encoded form, parses it into parameters as
// well. A body that breaks off fails, but the bytes received until then stay in m_rawPostData.
bool ClsCgi::readPost(const CgiEnvironment& env, uint32_t length, CgiInput& input, bool onThread, LogBase& log) {
    if (refuseSize(length, input, log)) return false;
    uint32_t piece = kPlainPostPiece;
    if (onThread) {
        piece = m_readChunkSize.load();
        // A zero piece would make want zero, and the zero-byte read would pass for the end of the
        // input.
        if (piece == 0) piece = 1024;
    }
    // The buffer grows as bytes arrive, never from CONTENT_LENGTH alone.
    DataBuffer chunk;
    uint32_t received = 0;
    while (received < length) {
        if (onThread && m_abortRequest.load()) return false;
        const uint32_t want = length - received < piece ? length - received : piece;
        chunk.clear();
        unsigned char* at = chunk.getAppendPtr(want);
        if (!at) {
            log.LogError("Failed to allocate memory");
            return false;
        }
        const uint32_t got = input.read(at, want);
        // The end of the input is not judged here; the comparison after the loop turns a short
        // body into an error with both counts logged.
        if (got == 0) break;
        chunk.addToSize(got);
        // Taken only after the read, which may block, so other users of the lock wait for an
        // append and not for the client. It is released at the end of each round.
        CritSecExitor cs(this);
        if (!m_rawPostData.append(chunk)) {
            log.LogError("Failed to allocate memory");
            return false;
        }
        received += got;
        if (onThread) m_bytesRead += static_cast<int32_t>(got);
    }
    if (received < length) {
        log.LogError("Failed to read post data.");
        log.LogDataUint32("contentLength", length);
        log.LogDataUint32("received", received);
        return false;
    }
    if (!isUrlEncodedForm(env)) return true;
    const char* text = reinterpret_cast<const char*>(m_rawPostData.getData2());
    // Parsing stops at the first NUL, while m_rawPostData keeps every byte received.
    const void* nul = text ? std::memchr(text, 0, m_rawPostData.getSize()) : nullptr;
    const unsigned n = nul ? static_cast<unsigned>(static_cast<const char*>(nul) - text) : m_rawPostData.getSize();
    return processQueryString(text ? text : "", n, log);
}

// Used by the blocking calls and by uploadThreadProc. It records the outcome in the shared flags
// itself, so uploadThreadProc sets them only when an exception has cut it short.
bool ClsCgi::readMultipart(const CgiEnvironment& env, uint32_t length, CgiInput& input, LogBase& log) {
    bool ok = false;
    {
        LogContextExitor ctx(log, "doConsumeUpload");
        StringBuffer boundary;
        if (getBoundary(env.contentType, boundary, log)) {
            log.LogDataUint32("contentLength", length);
            if (!refuseSize(length, input, log)) {
                CgiMultipartReader reader(*this, input, length, boundary);
                ok = reader.readParts(log);
            }
        }
    }
    // The result is stored before m_inProgress is cleared, so that whoever sees the reading end
    // finds the outcome already in place.
    m_asyncSuccess = ok;
    m_inProgress = false;
    return ok;
}

bool ClsCgi::ReadRequest() {
    LogContextExitor ctx(*this, "ReadRequest");
    CgiEnvironment env;
    env.loadFromProcess();
    // A local reader is enough here, as the whole body is read before this method returns.
    CgiStdinInput input;
    return consumeRequest(env, input, m_log);
}

bool ClsCgi::TestConsumeAspUpload(XString& path) {
    LogContextExitor ctx(*this, "TestConsumeAspUpload");
    DataBuffer body;
    bool ok = DataBufferFile::loadFileX(body, path, m_log);
    if (ok) {
        // The saved body opens with its boundary line.
        const char* s = reinterpret_cast<const char*>(body.getData2());
        const void* lineEnd = std::memchr(s, '\r', body.getSize());
        CgiEnvironment env;
        env.contentType.append("multipart/form-data; boundary=");
        // Rebuilds the content type that the saved body lacks: a first line of --X1 gives
        // boundary=X1, and getBoundary puts the "--" back. Without such a line the value stays
        // empty and getBoundary fails, which fails the test run.
        if (body.getSize() > 2 && std::memcmp(s, "--", 2) == 0 && lineEnd)
            env.contentType.appendN(s + 2, static_cast<unsigned>(static_cast<const char*>(lineEnd) - s - 2));
        CgiMemoryInput input(body.getData2(), body.getSize());
        LogContextExitor inner(m_log, "doConsumeAspUpload");
        ok = readMultipart(env, body.getSize(), input, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

void* ClsCgi::uploadThreadProc(void* arg) {
    CgiThreadJob* job = static_cast<CgiThreadJob*>(arg);
    ClsCgi* cgi = job->cgi;
    try {
        // The thread's reasons stay on the thread: the component's log
        // belongs to the caller's calls meanwhile.
        LogNull log;
        cgi->readMultipart(job->env, job->length, *job->input, log);
    } catch (...) {
        // Reached when an exception skipped the end of readMultipart. Without this m_inProgress
        // would stay set and refuse each later asynchronous read.
        cgi->m_asyncSuccess = false;
        cgi->m_inProgress = false;
    }
    delete job;
    // Comes last because it may drop the final reference, after which cgi must not be touched.
    cgi->decRefCount();
    return nullptr;
}

void* ClsCgi::postThreadProc(void* arg) {
    CgiThreadJob* job = static_cast<CgiThreadJob*>(arg);
    ClsCgi* cgi = job->cgi;
    bool ok = false;
    try {
        LogNull log;
        ok = cgi->readPost(job->env, job->length, *job->input, true, log);
    } catch (...) {
        ok = false;
    }
    // readPost leaves these flags alone, unlike readMultipart, so they are set here for the normal
    // and the exception path alike, the result first.
    cgi->m_asyncSuccess = ok;
    cgi->m_inProgress = false;
    delete job;
    cgi->decRefCount();
    return nullptr;
}

bool ClsCgi::AsyncReadRequest() {
    LogContextExitor ctx(*this, "AsyncReadRequest");
    CgiEnvironment env;
    env.loadFromProcess();
    return startReadingThread(env, g_stdinInput, m_log);
}

bool ClsCgi::startReadingThread(const CgiEnvironment& env, CgiInput& input, LogBase& log) {
    bool idle = false;
    // Test and claim are one atomic step, so two calls at once cannot both start a thread. From
    // here on, each return that leaves no thread running has to clear the flag again.
    if (!m_inProgress.compare_exchange_strong(idle, true)) {
        log.LogError("Asynchronous read already in progress.");
        return false;
    }
    bool ok = takeMethod(env, false, log);
    uint32_t length = 0;
    // A GET is finished on the caller's thread, as its data is already in the environment.
    if (ok && m_method == kGet) ok = readQuery(env, log);
    if (!ok || m_method != kPost || !parseCgiContentLength(env.contentLength, length, log)) {
        m_inProgress = false;
        // No thread was started. That is success for a GET whose query was read and for a HEAD,
        // and failure for a refused method, a bad query or a POST without a valid length.
        return ok && m_method != kPost;
    }
    // The size and the cleared counters are set before the thread exists, so it cannot have its
    // own updates overwritten, and an abort left from an earlier request does not stop this one.
    m_postSize = length;
    m_asyncSuccess = false;
    m_bytesRead = 0;
    m_abortRequest = false;
    CgiThreadJob* job = new (std::nothrow) CgiThreadJob();
    if (job) {
        job->cgi = this;
        job->input = &input;
        job->length = length;
        job->env.requestMethod.setString(env.requestMethod);
        job->env.contentType.setString(env.contentType);
        // Taken before the start, as the thread may finish and drop its reference before
        // lvStartDetachedThread returns.
        incRefCount();
        // Once this succeeds the job belongs to the thread, which deletes it. If it fails, no
        // thread procedure runs, so the reference and the job are given back here.
        if (lvStartDetachedThread(isMultipartForm(env) ? uploadThreadProc : postThreadProc, job, 0)) return true;
        decRefCount();
        delete job;
    }
    log.LogError("Failed to start the reading thread.");
    m_inProgress = false;
    return false;
}
