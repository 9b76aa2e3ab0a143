// The upload component's settings, request content, connection and the three
// ways an upload runs (blocking, background thread, into memory).
#include "http/ClsUpload.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "frame/lvThread.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/OutputDataBuffer.h"
#include "platform/Psdk.h"

namespace {

void trimWhite(StringBuffer& s) { s.trim2(); }

uint32_t saturate32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

}  // namespace

ClsUpload::ClsUpload() {
    setClassNumber(kClassNumber);
    m_unreadableFiles.setOwnsObjects(true);
}

ClsUpload* ClsUpload::createNewCls() { return new (std::nothrow) ClsUpload(); }

ClsUpload::~ClsUpload() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_params.clear();
    m_files.clear();
    dropConnection();
}

// ---- Settings ----

void ClsUpload::get_Hostname(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_hostname);
}

void ClsUpload::put_Hostname(XString& host) {
    CritSecExitor cs(this);
    StringBuffer h;
    h.append(host.getUtf8());
    h.toLowerCase();
    h.replaceFirstOccurance("http://", "", false);
    h.replaceFirstOccurance("https://", "", false);
    h.chopAtFirstChar('/');
    m_hostname.setFromUtf8(h.getString());
}

#define LV_UPLOAD_TEXT_PROPERTY(Name, field)     \
    void ClsUpload::get_##Name(XString& out) {   \
        CritSecExitor cs(this);                  \
        out.copyFromX(field);                    \
    }                                            \
    void ClsUpload::put_##Name(XString& value) { \
        CritSecExitor cs(this);                  \
        field.copyFromX(value);                  \
    }
LV_UPLOAD_TEXT_PROPERTY(Path, m_path)
LV_UPLOAD_TEXT_PROPERTY(Login, m_login)
LV_UPLOAD_TEXT_PROPERTY(ProxyDomain, m_proxyDomain)
LV_UPLOAD_TEXT_PROPERTY(ProxyLogin, m_proxyLogin)
#undef LV_UPLOAD_TEXT_PROPERTY

void ClsUpload::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_password);
}

void ClsUpload::put_Password(XString& password) {
    CritSecExitor cs(this);
    m_password.setSecureX(true);
    m_password.copyFromX(password);
}

void ClsUpload::get_ProxyPassword(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_proxyPassword);
}

void ClsUpload::put_ProxyPassword(XString& password) {
    CritSecExitor cs(this);
    m_proxyPassword.setSecureX(true);
    m_proxyPassword.copyFromX(password);
}

void ClsUpload::put_ChunkSize(int size) {
    if (size <= 0)
        size = 65535;
    else if (size < 300)
        size = 300;
    else if (size > 3000000)
        size = 3000000;
    m_chunkSize.store(static_cast<uint32_t>(size));
}

// Under the lock, like every use of the connection: a call from another
// thread waits for a running upload rather than write into its throttle.
void ClsUpload::put_BandwidthThrottleUp(int bytesPerSecond) {
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleUp(bytesPerSecond);
    if (m_connection) m_connection->setMaxSendBandwidth(bytesPerSecond);
}

// ---- Progress ----

void ClsUpload::setCurrentFilename(const char* name) {
    CritSecExitor cs(&m_filenameLock);
    m_currentFilename.setString(name);
}

void ClsUpload::get_CurrentFilename(XString& out) {
    CritSecExitor cs(&m_filenameLock);
    out.setFromUtf8(m_currentFilename.getString());
}

uint32_t ClsUpload::get_NumBytesSent() const { return saturate32(m_numBytesSent.load()); }

uint32_t ClsUpload::get_TotalUploadSize() const { return saturate32(m_totalUploadSize.load()); }

int ClsUpload::get_PercentUploaded() const {
    const uint64_t total = m_totalUploadSize.load();
    if (total == 0) return 0;
    return static_cast<int>(static_cast<double>(m_numBytesSent.load()) / static_cast<double>(total) * 100.0);
}

// ---- The last response ----

void ClsUpload::get_ResponseHeader(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_responseHeader.getString());
}

void ClsUpload::get_ResponseBody(DataBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    out.append(m_responseBody);
}

void ClsUpload::get_ResponseBodyStr(XString& out) {
    CritSecExitor cs(this);
    LogNull quiet;
    out.clear();
    dbToXString(m_responseCharset.getSize() ? m_responseCharset.getString() : "utf-8", m_responseBody, out, quiet);
}

// ---- Request content ----

void ClsUpload::AddParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddParam");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    m_params.emplace_back(StringBuffer(name.getUtf8()), StringBuffer(value.getUtf8()));
}

void ClsUpload::AddFileReference(XString& name, XString& fileSpec) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileReference");
    m_log.LogDataX("name", name);
    m_log.LogDataX("path", fileSpec);
    FilePart part;
    part.field.append(name.getUtf8());
    // "path" or "path<name to send>".
    StringBuffer given;
    given.append(fileSpec.getUtf8());
    const char* lt = std::strchr(given.getString(), '<');
    if (lt) {
        part.localPath.appendN(given.getString(), static_cast<unsigned>(lt - given.getString()));
        trimWhite(part.localPath);
        part.nameSent.append(lt + 1);
        trimWhite(part.nameSent);
        if (part.nameSent.lastChar() == '>') part.nameSent.shorten(1);
    } else {
        trimWhite(given);
        part.localPath.append(given);
        const char* slash = std::strrchr(given.getString(), '/');
        const char* back = std::strrchr(given.getString(), '\\');
        const char* last = slash > back ? slash : back;
        part.nameSent.append(last ? last + 1 : given.getString());
    }
    m_files.push_back(part);
}

void ClsUpload::AddCustomHeader(XString& name, XString& value) {
    if (name.equalsIgnoreCaseUtf8("Content-Length") || name.equalsIgnoreCaseUtf8("Authorization")) return;
    CritSecExitor cs(this);
    if (name.equalsIgnoreCaseUtf8("User-Agent")) {
        m_userAgent.setString(value.getUtf8());
        return;
    }
    for (auto& field : m_customHeaders) {
        if (field.first.equals(name.getUtf8())) {
            field.second.setString(value.getUtf8());
            return;
        }
    }
    m_customHeaders.emplace_back(StringBuffer(name.getUtf8()), StringBuffer(value.getUtf8()));
}

void ClsUpload::ClearParams() {
    CritSecExitor cs(this);
    m_params.clear();
}

void ClsUpload::ClearFileReferences() {
    CritSecExitor cs(this);
    m_files.clear();
}

void ClsUpload::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}

// ---- Connection ----

bool ClsUpload::connectToServer(SocketParams& sp, LogBase& log) {
    if (m_hostname.isEmpty()) {
        log.LogError("Hostname is empty");
        return false;
    }
    dropConnection();
    Socket2* conn = Socket2Ref::createWithRef();
    if (!conn) {
        log.LogError("Failed to create new Socket2");
        return false;
    }
    m_connection = conn;
    conn->setTcpNoDelay(false, log);
    if (get_SoSndBuf()) conn->setSoSndBuf(static_cast<unsigned>(get_SoSndBuf()), log);
    if (get_SoRcvBuf()) conn->setSoRcvBuf(static_cast<unsigned>(get_SoRcvBuf()), log);
    const unsigned idle = m_idleTimeoutMs.load();
    conn->put_IdleTimeoutMs(idle);
    const bool tls = m_ssl.load();
    log.LogDataBool("usingTls", tls);
    StringBuffer host;
    int port;
    // TLS through a proxy goes in a CONNECT tunnel, so that the proxy sees
    // neither the request nor the server's credentials; a plain request is
    // handed to the proxy whole.
    clearHttpProxy();
    put_ConnectTimeoutMs(static_cast<int>(idle));
    if (m_proxyDomain.isEmpty()) {
        log.LogInfo("Connecting directly to HTTP server");
        host.append(m_hostname.getUtf8());
        port = m_port.load();
        log.LogDataSb("domain", host);
        log.LogDataLong("port", port);
    } else {
        log.LogInfo("Connecting to HTTP proxy server");
        log.LogDataX("proxyDomain", m_proxyDomain);
        log.LogDataLong("proxyPort", m_proxyPort.load());
        if (tls) {
            put_HttpProxyHostname(m_proxyDomain);
            put_HttpProxyPort(m_proxyPort.load());
            put_HttpProxyUsername(m_proxyLogin);
            put_HttpProxyPassword(m_proxyPassword);
            XString basic;
            basic.appendUtf8("Basic");
            put_HttpProxyAuthMethod(basic);
            host.append(m_hostname.getUtf8());
            port = m_port.load();
        } else {
            host.append(m_proxyDomain.getUtf8());
            port = m_proxyPort.load();
        }
    }
    const bool ok = conn->socket2Connect(host, port, tls, *this, idle, sp, log);
    clearHttpProxy();
    if (!ok) dropConnection();
    return ok;
}

void ClsUpload::dropConnection() {
    if (!m_connection) return;
    m_connection->decRefCount();
    m_connection = nullptr;
}

// ---- Uploads ----

bool ClsUpload::uploadToServer(bool connected, ProgressMonitor* pm, LogBase& log) {
    LogContextExitor ctx(log, "uploadToServer");
    m_totalUploadSize.store(0);
    m_numBytesSent.store(0);
    m_inProgress.store(true);
    m_success.store(false);
    SocketParams sp(pm);
    bool ok = connected || connectToServer(sp, log);
    if (ok) ok = uploadOnConnection(*m_connection, m_connection, sp, log);
    dropConnection();
    m_success.store(ok);
    m_inProgress.store(false);
    return ok;
}

bool ClsUpload::BlockingUpload(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BlockingUpload");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    const bool ok = uploadToServer(false, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUpload::UploadToMemory(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadToMemory");
    m_numBytesSent.store(0);
    m_totalUploadSize.store(0);
    OutputDataBuffer sink(&out);
    SocketParams sp(nullptr);
    const bool ok = uploadOnConnection(sink, nullptr, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsUpload::BeginUpload() {
    m_totalUploadSize.store(0);
    m_numBytesSent.store(0);
    m_inProgress.store(true);
    m_success.store(false);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BeginUpload");
    SocketParams sp(nullptr);
    if (!connectToServer(sp, m_log)) {
        m_inProgress.store(false);
        return false;
    }
    m_bgMonitor.clearAbort();
    // The thread's own reference keeps the component alive when the
    // application disposes it meanwhile.
    incRefCount();
    if (!lvStartDetachedThread(UploadThreadProc, this, 0)) {
        m_log.LogError("Failed to start the upload thread.");
        decRefCount();
        dropConnection();
        m_inProgress.store(false);
        return false;
    }
    return true;
}

void* ClsUpload::UploadThreadProc(void* arg) {
    ClsUpload* upload = static_cast<ClsUpload*>(arg);
    try {
        upload->asyncUploadToServer();
    } catch (...) {}
    upload->decRefCount();
    return nullptr;
}

void ClsUpload::asyncUploadToServer() {
    CritSecExitor cs(this);
    enterContextBase2("AsyncUpload", m_bgLog);
    const bool ok = uploadToServer(true, &m_bgMonitor, m_bgLog);
    logSuccessFailure2(ok, m_bgLog);
    m_bgLog.LeaveContext();
}

void ClsUpload::AbortUpload() {
    if (m_inProgress.load()) m_bgMonitor.forceAsyncAbort();
}
