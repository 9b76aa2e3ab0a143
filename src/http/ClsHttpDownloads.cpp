// The HTTP component's downloads: GET streamed into a local file (new,
// appended or resumed) on the engine's download road, and GET into memory
// (bytes, text or a digest) on the quick road.
#include <chrono>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/Hash.h"
#include "http/ClsHttp.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// A resume point lasts for one call whatever its outcome.
struct ResumePointReset {
    HttpControl& control;
    ~ResumePointReset() { control.m_resumePoint = 0; }
};

}  // namespace

// ---- Files ----

bool ClsHttp::downloadInner(XString& urlArg, XString& localPath, bool append, DataBuffer& errorBody,
                            ProgressEvent* progress, LogBase& log) {
    XString url;
    url.copyFromX(urlArg);
    substituteUrlVars(url);
    errorBody.clear();
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    clearLastResult();
    m_control.m_progressOnResponse = true;
    const auto start = std::chrono::steady_clock::now();
    SocketParams sp(pmp.getPm());
    int64_t received = 0;
    const bool ok = HttpConnectionRc::a_httpDownload(*this, url.getUtf8(), m_control, *this, localPath.getUtf8(),
                                                     append, false, m_lastResult, errorBody, received, sp, log);
    takeSocketOutcome(sp);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    log.LogDataInt64("totalElapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    if (!ok) {
        m_pool.removeNonConnected(log);
        return false;
    }
    pmp.consumeRemaining(log);
    log.LogDataInt64("ContentLength", m_lastResult.m_responseHeader.get_ContentLength());
    return get_LastStatus() <= 399;
}

bool ClsHttp::downloadFile(const char* method, XString& urlArg, XString& localPath, bool append,
                           ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    addNtlmAuthWarningIfNeeded(m_log);
    XString url;
    url.copyFromX(urlArg);
    url.trim2();
    logUrl(m_log, "url", url.getUtf8());
    m_log.LogDataX("toLocalPath", localPath);
    autoFixUrl(url);
    m_control.m_progressOnResponse = true;
    XString cwd;
    FileSys::getCurrentDir(cwd);
    m_log.LogDataX("currentWorkingDir", cwd);
    DataBuffer errorBody;
    const bool ok = downloadInner(url, localPath, append, errorBody, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::Download(XString& url, XString& localPath, ProgressEvent* progress) {
    return downloadFile("Download", url, localPath, false, progress);
}

bool ClsHttp::DownloadAppend(XString& url, XString& localPath, ProgressEvent* progress) {
    return downloadFile("DownloadAppend", url, localPath, true, progress);
}

bool ClsHttp::ResumeDownload(XString& urlArg, XString& localPath, ProgressEvent* progress) {
    XString url;
    url.copyFromX(urlArg);
    url.trim2();
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ResumeDownload");
    ResumePointReset reset{m_control};
    logUrl(m_log, "url", url.getUtf8());
    if (!m_pool.m_sessionLogFilename.isEmpty()) m_log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    autoFixUrl(url);
    substituteUrlVars(url);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_control.m_progressOnResponse = true;
    clearLastResult();
    SocketParams sp(pmp.getPm());
    DataBuffer errorBody;
    int64_t received = 0;
    // The engine appends only a 206 that starts at the file's size; a 200
    // replaces the file, and any other answer leaves it as it was.
    bool ok = HttpConnectionRc::a_httpDownload(*this, url.getUtf8(), m_control, *this, localPath.getUtf8(), false, true,
                                               m_lastResult, errorBody, received, sp, m_log);
    takeSocketOutcome(sp);
    if (ok) pmp.consumeRemaining(m_log);
    if (!ok || get_LastStatus() >= 400) {
        m_pool.removeNonConnected(m_log);
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Memory ----

bool ClsHttp::downloadToMemory(XString& urlArg, bool fixUrl, int highest, DataBuffer& body, ProgressEvent* progress) {
    XString url;
    url.copyFromX(urlArg);
    if (fixUrl) autoFixUrl(url);
    m_control.m_progressOnResponse = true;
    if (!quickRequestDb("GET", url, m_lastResult, body, progress, m_log)) return false;
    if (get_LastStatus() > highest || get_LastStatus() < 200) {
        m_log.LogDataLong("responseStatus", get_LastStatus());
        return false;
    }
    return true;
}

bool ClsHttp::DownloadBd(XString& url, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csBd(&bd);
    LogContextExitor ctx(*this, "DownloadBd");
    bd.m_data.clear();
    logUrl(m_log, "url", url.getUtf8());
    const bool ok = downloadToMemory(url, true, 399, bd.m_data, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::ResumeDownloadBd(XString& url, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csBd(&bd);
    LogContextExitor ctx(*this, "ResumeDownloadBd");
    ResumePointReset reset{m_control};
    logUrl(m_log, "url", url.getUtf8());
    const int64_t held = bd.m_data.getSize();
    if (held) {
        m_control.m_resumePoint = held;
        m_log.LogDataInt64("resumePoint", held);
    }
    DataBuffer body;
    bool ok = downloadToMemory(url, false, 299, body, progress);
    if (ok && held) {
        // Only the rest of what is held may be appended: a whole resource
        // (200) replaces it, any other range leaves it alone.
        const int status = get_LastStatus();
        StringBuffer range;
        m_lastResult.m_responseHeader.getHeaderFieldUtf8("Content-Range", range);
        range.trim2();
        StringBuffer expected("bytes ");
        expected.appendInt64(held);
        expected.appendChar('-');
        if (status == 200) {
            bd.m_data.clear();
        } else if (status != 206 || !range.beginsWithIgnoreCase(expected.getString())) {
            m_log.LogError("The server answered with a range that does not start at the resume point.");
            m_log.LogDataSb("contentRange", range);
            ok = false;
        }
    }
    if (ok) ok = bd.m_data.append(body);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::DownloadSb(XString& url, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csSb(&sb);
    LogContextExitor ctx(*this, "DownloadSb");
    logUrl(m_log, "url", url.getUtf8());
    DataBuffer body;
    bool ok = downloadToMemory(url, true, 399, body, progress);
    if (ok && !sb.m_str.appendFromEncodingDb(body, charset.getUtf8())) {
        m_log.LogError("The file downloaded successfully, but..");
        m_log.LogError("Failed to convert downloaded file from specified charset.");
        m_log.LogDataX("charset", charset);
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::DownloadHash(XString& urlArg, XString& hashAlg, XString& encoding, ProgressEvent* progress,
                           XString& out) {
    XString url;
    url.copyFromX(urlArg);
    url.trim2();
    StringBuffer alg(hashAlg.getUtf8()), enc(encoding.getUtf8());
    alg.trim2();
    enc.trim2();
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadHash");
    addNtlmAuthWarningIfNeeded(m_log);
    out.clear();
    logUrl(m_log, "url", url.getUtf8());
    m_log.LogDataSb("hashAlg", alg);
    m_log.LogDataSb("encoding", enc);
    DataBuffer body;
    bool ok = downloadToMemory(url, true, 399, body, progress);
    if (ok) {
        int id = _lvHash::hashId(alg.getString());
        if (id <= 0) id = _lvHash::kSha1;
        DataBuffer digest;
        StringBuffer text;
        ok = _lvHash::doHash(body.getData2(), body.getSize(), id, digest) && digest.encodeDB(enc.getString(), text);
        if (ok) out.setFromSbUtf8(text);
    }
    logSuccessFailure(ok);
    return ok;
}
