#include "httpengine/HttpRequestItem.h"

#include <new>

#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "httpengine/HttpFieldText.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/Psdk.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvOutput.h"

HttpRequestItem::HttpRequestItem() { HttpFieldText::setHttpMode(m_subHeader); }

HttpRequestItem::~HttpRequestItem() {}

HttpRequestItem* HttpRequestItem::createNewObject() { return new (std::nothrow) HttpRequestItem(); }

bool HttpRequestItem::streamingDataFromFilesystem() const { return m_streamFromFile && !m_filename.isEmpty(); }

bool HttpRequestItem::loadDataFromFileIfNecessary(LogBase& log) {
    bool ok = true;
    if (streamingDataFromFilesystem()) ok = DataBufferFile::loadFileUtf8(m_data, m_filename.getUtf8(), &log);
    m_streamFromFile = false;
    return ok;
}

int64_t HttpRequestItem::getApproxDataSize64(LogBase* log, bool& ok) {
    ok = true;
    if (streamingDataFromFilesystem()) return FileSys::fileSizeUtf8_64(m_filename.getUtf8(), log, ok);
    return m_data.getSize();
}

bool HttpRequestItem::encodeForTransfer(const StringBuffer& transferEncoding, StringBuffer& out) const {
    if (transferEncoding.equalsIgnoreCase("base64")) return m_data.encodeDB("base64_mime", out);
    if (transferEncoding.equalsIgnoreCase("quoted-printable")) return m_data.encodeDB("quoted-printable", out);
    return false;
}

int64_t HttpRequestItem::getExactDataSize64(const StringBuffer& transferEncoding, LogBase& log, bool& ok) {
    ok = true;
    if (streamingDataFromFilesystem()) return FileSys::fileSizeUtf8_64(m_filename.getUtf8(), &log, ok);
    StringBuffer encoded;
    if (encodeForTransfer(transferEncoding, encoded)) return encoded.getSize();
    return m_data.getSize();
}

bool HttpRequestItem::sendDataToOutput(const StringBuffer& transferEncoding, _lvOutput& out, LogBase& log,
                                       SocketParams& sp, long long& sent) {
    LogContextExitor ctx(log, "sendDataToOutput");
    if (streamingDataFromFilesystem()) {
        _lvFileDataSource src;
        if (!src.openDataSourceFileUtf8(m_filename.getUtf8(), log)) {
            log.LogError("Failed to open source file");
            log.LogDataX("localFilePath", m_filename);
            return false;
        }
        const int64_t size = src.getFileSize64(&log);
        if (size < 0 || (m_countedSize >= 0 && size != m_countedSize)) {
            log.LogError("The file changed size after the request's length was computed.");
            log.LogDataX("localFilePath", m_filename);
            log.LogDataInt64("countedSize", m_countedSize);
            log.LogDataInt64("currentSize", size);
            return false;
        }
        sent += size;
        if (!src.copyNToOutput(out, size, sp, 0, log)) {
            log.LogError("Failed to copy file data to output.");
            return false;
        }
        return true;
    }
    if (m_data.getSize() == 0) return true;
    StringBuffer encoded;
    const bool ok =
        encodeForTransfer(transferEncoding, encoded) ? out.writeSb(encoded, sp, log) : out.writeDb(m_data, sp, log);
    if (!ok) {
        log.LogError("Failed to write in-memory data to output.");
        return false;
    }
    sent += m_data.getSize();
    return true;
}

bool HttpRequestItem::getHttpItemTextBody(const StringBuffer& charset, StringBuffer& out, LogBase& log) {
    if (!m_isParam) return false;
    if (streamingDataFromFilesystem() && !loadDataFromFileIfNecessary(log)) {
        log.LogError("Failed to load HTTP item data from file.");
        return false;
    }
    int codePage = 65001;
    if (charset.getSize() == 0 || charset.equalsIgnoreCase("ansi")) {
        if (log.m_verboseLogging) log.LogInfo("Converting utf-8 text to ANSI.");
        codePage = Psdk::getAnsiCodePage();
    } else {
        if (log.m_verboseLogging) log.LogData("convertToCharset", charset.getString());
        codePage = HttpFieldText::codePageOrUtf8(charset.getString());
    }
    DataBuffer converted;
    if (!HttpFieldText::utf8ToCodePage(m_data.getData2(), m_data.getSize(), codePage, converted, log)) return false;
    return out.append(converted);
}
