#include "frame/ClsLog.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"

ClsLog* ClsLog::createNewCls() { return new (std::nothrow) ClsLog(); }

ClsLog::~ClsLog() {}

void ClsLog::dotNetDispose() { CritSecExitor cs(this); }

void ClsLog::Clear(XString& initialTag) {
    CritSecExitor cs(this);
    m_log.setRootName(initialTag);
    m_log.ClearLog();
}

void ClsLog::EnterContext(XString& tag) {
    CritSecExitor cs(this);
    m_log.EnterContext(tag.getUtf8(), true);
}

void ClsLog::LeaveContext() {
    CritSecExitor cs(this);
    m_log.LeaveContext();
}

void ClsLog::LogError(XString& message) {
    CritSecExitor cs(this);
    m_log.LogError(message.getUtf8());
}

void ClsLog::LogInfo(XString& message) {
    CritSecExitor cs(this);
    m_log.LogInfo(message.getUtf8());
}

void ClsLog::LogData(XString& tag, XString& message) {
    CritSecExitor cs(this);
    m_log.LogData(tag.getUtf8(), message.getUtf8());
}

void ClsLog::LogDataMax(XString& tag, XString& message, int maxNumBytes) {
    CritSecExitor cs(this);
    m_log.LogStringMax(tag.getUtf8(), message, maxNumBytes > 0 ? static_cast<uint32_t>(maxNumBytes) : 0);
}

void ClsLog::LogInt(XString& tag, int value) {
    CritSecExitor cs(this);
    m_log.LogDataLong(tag.getUtf8(), value);
}

void ClsLog::LogInt64(XString& tag, int64_t value) {
    CritSecExitor cs(this);
    m_log.LogDataInt64(tag.getUtf8(), value);
}

void ClsLog::LogDataHex(XString& tag, DataBuffer& data) {
    CritSecExitor cs(this);
    m_log.LogDataHexDb(tag.getUtf8(), data);
}

void ClsLog::LogDataHex2(XString& tag, DataBuffer& data) { LogDataHex(tag, data); }

void ClsLog::LogDataBase64(XString& tag, DataBuffer& data) {
    CritSecExitor cs(this);
    m_log.LogDataBase64(tag.getUtf8(), data.getData2(), data.getSize());
}

void ClsLog::LogDataBase64_2(XString& tag, DataBuffer& data) { LogDataBase64(tag, data); }

void ClsLog::LogHash2(XString& tag, XString& hashAlg, DataBuffer& data) {
    CritSecExitor cs(this);
    int id = _lvHash::hashId(hashAlg.getUtf8());
    if (!_lvHash::isComputable(id)) id = _lvHash::kSha1;
    DataBuffer digest;
    _lvHash::doHash(data.getData2(), data.getSize(), id, digest);
    m_log.LogDataHexDb(tag.getUtf8(), digest);
}

void ClsLog::LogDateTime(XString& tag, bool gmt) {
    CritSecExitor cs(this);
    m_log.LogDateTime(tag.getUtf8(), gmt);
}

void ClsLog::LogTimestamp(XString& tag) {
    CritSecExitor cs(this);
    m_log.LogTimestamp2(tag.getUtf8());
}
