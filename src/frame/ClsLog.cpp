#include "frame/ClsLog.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "text/ContentCoding.h"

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
    const StringBuffer& utf8 = message.getUtf8Sb();
    const unsigned max = maxNumBytes > 0 ? static_cast<unsigned>(maxNumBytes) : 0;
    if (utf8.getSize() <= max) {
        m_log.LogData(tag.getUtf8(), utf8.getString());
        return;
    }
    // Cut before a continuation byte, so no character is split in two.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.getString());
    unsigned cut = max;
    while (cut > 0 && (p[cut] & 0xC0) == 0x80) --cut;
    StringBuffer shortened;
    shortened.appendN(utf8.getString(), cut);
    shortened.append("...");
    m_log.LogData(tag.getUtf8(), shortened.getString());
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
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(data.getData2(), data.getSize(), b64);
    m_log.LogData(tag.getUtf8(), b64.getString());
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
