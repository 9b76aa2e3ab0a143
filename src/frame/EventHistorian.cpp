#include "frame/EventHistorian.h"

#include <utility>

#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "platform/ProgressMonitor.h"

// ---- EventHistory ----

EventHistory::EventHistory() { m_pairs.setOwnsObjects(true); }

EventHistory::~EventHistory() {
    CritSecExitor lock(this);
    m_pairs.removeAllObjects();
}

void EventHistory::appendEvent(const char* name, const char* value) {
    LumvekObject* pair = StringPair::createNewObject2(name, value);
    if (!pair) return;
    CritSecExitor lock(this);
    if (!m_pairs.appendObject(pair)) LumvekObject::deleteObject(pair);
}

int EventHistory::numEvents() {
    CritSecExitor lock(this);
    return m_pairs.getSize();
}

void EventHistory::getEventPart(int i, bool name, StringBuffer& out) {
    out.clear();
    CritSecExitor lock(this);
    auto* pair = static_cast<StringPair*>(m_pairs.elementAt(i));
    if (pair) out.append(name ? pair->getKey() : pair->getValue());
}

void EventHistory::getEventName(int i, StringBuffer& out) { getEventPart(i, true, out); }
void EventHistory::getEventValue(int i, StringBuffer& out) { getEventPart(i, false, out); }

void EventHistory::clearEvents() {
    CritSecExitor lock(this);
    m_pairs.removeAllObjects();
}

// ---- EventHistorian ----

EventHistorian::EventHistorian() : m_keepEventLog(false), m_forwardSink(nullptr), m_lastPercentDone(0) {}

EventHistorian::~EventHistorian() { m_forwardSink = nullptr; }

template <class... Params, class... Args>
void EventHistorian::forward(void (ProgressEvent::*event)(Params...), Args&&... args) {
    if (!m_forwardSink || !m_forwardSink->isValidProgressEvent()) return;
    try {
        (m_forwardSink->*event)(std::forward<Args>(args)...);
    } catch (...) {}
}

void EventHistorian::answerAbort(void (ProgressEvent::*event)(bool&), bool& abort) {
    if (!m_forwardSink) {
        abort = m_abortRequested.load();
        return;
    }
    forward(event, abort);
}

void EventHistorian::recordNumbers(const char* countName, int64_t count, const char* rateName, uint32_t rate) {
    if (!m_keepEventLog.load()) return;
    StringBuffer text;
    text.appendInt64(count);
    m_history.appendEvent(countName, text.getString());
    text.clear();
    text.append(rate);
    m_history.appendEvent(rateName, text.getString());
}

void EventHistorian::pevPercentDone(int pctDone, bool& abort) {
    if (m_keepEventLog.load()) {
        StringBuffer text;
        text.append(pctDone);
        m_history.appendEvent("PercentDone", text.getString());
    }
    m_lastPercentDone.store(pctDone);
    if (!m_forwardSink) {
        abort = m_abortRequested.load();
        return;
    }
    forward(&ProgressEvent::pevPercentDone, pctDone, abort);
}

void EventHistorian::pevAbortCheck(bool& abort) { answerAbort(&ProgressEvent::pevAbortCheck, abort); }

void EventHistorian::pevProgressInfo(const char* name, const char* value) {
    if (m_keepEventLog.load()) m_history.appendEvent(name, value);
    if (m_forwardSink) ProgressMonitor::pprogressInfo(m_forwardSink, name, value);
}

void EventHistorian::pevTaskCompleted(ClsTask* task) {
    if (task) forward(&ProgressEvent::pevTaskCompleted, task);
}

void EventHistorian::pevTextData(const char* text) {
    if (text) forward(&ProgressEvent::pevTextData, text);
}

void EventHistorian::pevBinaryData(const void* data, uint32_t length) {
    if (data) forward(&ProgressEvent::pevBinaryData, data, length);
}

void EventHistorian::pevSendRate(int64_t byteCount, uint32_t bytesPerSec) {
    recordNumbers("SendByteCount", byteCount, "SendBytesPerSec", bytesPerSec);
    forward(&ProgressEvent::pevSendRate, byteCount, bytesPerSec);
}

void EventHistorian::pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec) {
    recordNumbers("RecvByteCount", byteCount, "RecvBytesPerSec", bytesPerSec);
    forward(&ProgressEvent::pevReceiveRate, byteCount, bytesPerSec);
}

void EventHistorian::pevFtpBeginDownload(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpBeginDownload, path, skip);
}
void EventHistorian::pevFtpEndDownload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndDownload, path, numBytes);
}
void EventHistorian::pevFtpVerifyDownloadDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDownloadDir, path, skip);
}
void EventHistorian::pevFtpBeginUpload(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpBeginUpload, path, skip);
}
void EventHistorian::pevFtpEndUpload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndUpload, path, numBytes);
}
void EventHistorian::pevFtpVerifyUploadDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyUploadDir, path, skip);
}
void EventHistorian::pevFtpVerifyDeleteDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDeleteDir, path, skip);
}
void EventHistorian::pevFtpVerifyDeleteFile(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDeleteFile, path, skip);
}
void EventHistorian::pevHttpChunked() { forward(&ProgressEvent::pevHttpChunked); }
void EventHistorian::pevHttpBeginReceive() { forward(&ProgressEvent::pevHttpBeginReceive); }
void EventHistorian::pevHttpEndReceive(bool success) { forward(&ProgressEvent::pevHttpEndReceive, success); }
void EventHistorian::pevHttpBeginSend() { forward(&ProgressEvent::pevHttpBeginSend); }
void EventHistorian::pevHttpEndSend(bool success) { forward(&ProgressEvent::pevHttpEndSend, success); }
void EventHistorian::pevHttpRedirect(const char* originalUrl, const char* redirectUrl, bool& abort) {
    forward(&ProgressEvent::pevHttpRedirect, originalUrl, redirectUrl, abort);
}
void EventHistorian::pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory, bool& skip) {
    forward(&ProgressEvent::pevTarNextFile, path, fileSize, isDirectory, skip);
}
void EventHistorian::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                      const char* returnPath, const char* date, const char* uidl, int sizeInBytes) {
    forward(&ProgressEvent::pevEmailReceived, subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes);
}
