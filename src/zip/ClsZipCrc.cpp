/*
 * Computes zip CRC-32 values in two ways. The one-shot methods for bytes, text and binary data
 * take the object's lock, reach the bytes and hand them to the static ZipCRC::getCRC, while
 * BeginStream, MoreData and EndStream carry a running state in m_crc from call to call. FileCrc
 * also works through m_crc, with progress reporting.
 */
#include "zip/ClsZipCrc.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

ClsZipCrc* ClsZipCrc::createNewCls() { return new (std::nothrow) ClsZipCrc(); }

ClsZipCrc::ClsZipCrc() { setClassNumber(kClassNumber); }

void ClsZipCrc::BeginStream() {
    CritSecExitor cs(this);
    m_crc.beginStream();
}

void ClsZipCrc::MoreData(DataBuffer& data) {
    CritSecExitor cs(this);
    // An empty buffer is skipped, so the running CRC stays as it was.
    if (data.getSize()) m_crc.moreData(data.getData2(), data.getSize());
}

uint32_t ClsZipCrc::EndStream() {
    CritSecExitor cs(this);
    return m_crc.endStream();
}

uint32_t ClsZipCrc::CalculateCrc(DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CalculateCrc");
    m_log.LogDataLong("szInput", long(data.getSize()));
    return ZipCRC::getCRC(data.getData2(), data.getSize());
}

// Expects the caller to hold the locks on this object and on the owner of text; method only names
// the log context.
uint32_t ClsZipCrc::crcOfText(const char* method, XString& text, XString& charset) {
    LogContextExitor ctx(*this, method);
    DataBuffer bytes;
    // A charset the converter does not know gives no bytes: the CRC of
    // nothing, with the reason logged.
    if (!xstringToDb(charset.getUtf8(), text, bytes, m_log)) m_log.LogError("Failed to convert the text.");
    const uint32_t crc = ZipCRC::getCRC(bytes.getData2(), bytes.getSize());
    if (m_log.m_verboseLogging) m_log.LogDataUint32("crc", crc);
    return crc;
}

uint32_t ClsZipCrc::CrcString(XString& text, XString& charset) {
    CritSecExitor cs(this);
    return crcOfText("CrcString", text, charset);
}

uint32_t ClsZipCrc::CrcSb(ClsStringBuilder& sb, XString& charset) {
    CritSecExitor cs(this);
    // The builder stays locked until the CRC is done, because crcOfText reads sb.m_str by
    // reference.
    CritSecExitor other(&sb);
    return crcOfText("CrcSb", sb.m_str, charset);
}

uint32_t ClsZipCrc::CrcBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CrcBd");
    CritSecExitor other(&bd);
    return ZipCRC::getCRC(bd.m_data.getData2(), bd.m_data.getSize());
}

uint32_t ClsZipCrc::FileCrc(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FileCrc");
    bool found = false;
    // The size is asked for first because found decides whether to go on at all, and size then
    // becomes the progress monitor's total.
    const int64_t size = FileSys::fileSizeUtf8_64(path.getUtf8(), &m_log, found);
    if (!found) {
        logSuccessFailure(false);
        return 0;
    }
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), size);
    const uint32_t crc = m_crc.fileCRC(path, pm.getPm(), m_log);
    // The method succeeds once the file is found; a failed read is logged
    // by the engine and gives 0.
    logSuccessFailure(true);
    return crc;
}

bool ClsZipCrc::ToHex(uint32_t crc, XString& out) {
    static const char kDigits[] = "0123456789ABCDEF";
    char hex[9];
    // Takes the highest four bits first: i = 0 shifts by 28, i = 7 by 0. Leading zeros stay, so
    // 0x1A gives 0000001A.
    for (int i = 0; i < 8; ++i) hex[i] = kDigits[(crc >> (28 - 4 * i)) & 0xF];
    hex[8] = '\0';
    out.appendUtf8(hex);
    return true;
}
