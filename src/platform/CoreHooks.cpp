// The clocks, date text, performance counters, digests and file calls that
// the core folder's classes reach through their hook table.
#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/StringBuffer.h"
#include "platform/CryptoServices.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "platform/lvDateParser.h"
#include "platform/lvPerfCounters.h"
#include "platform/lvStdio.h"

namespace {

class HandleReadFile final : public lvReadFile {
public:
    LumvekHandle m_handle;

    int64_t size(LogBase* log) override { return m_handle.fileSize64(log); }
    bool seek(int64_t offset, LogBase* log) override { return m_handle.setFilePointerAbsolute(offset, log); }
    bool read(unsigned char* dst, uint32_t count, uint32_t& got, bool& eof, LogBase* log) override {
        return m_handle.readBytesToBuf32(dst, count, got, eof, log);
    }
};

uint32_t tickCount() { return Psdk::getTickCount(); }

int64_t timestampMs() { return Psdk::getCurrentTimestamp(); }

void currentDate(bool gmt, StringBuffer& out, LogBase& log) {
    if (gmt)
        _lvDateParser::generateCurrentGmtDateRFC822(out, log);
    else
        _lvDateParser::generateCurrentDateRFC822(out);
}

void sysTimeText(const LumvekSysTime& t, lvTimeZoneForm form, StringBuffer& out) {
    LumvekSysTime copy;
    copy.copyFrom(t);
    if (form == lvTimeZoneForm::Local) copy.toLocalSysTime();
    if (form == lvTimeZoneForm::Gmt) copy.toGmtSysTime();
    _lvDateParser::generateDateRFC822(copy, out);
}

void fileTimeText(const LumvekFileTime& t, StringBuffer& out) {
    LumvekSysTime gmt;
    t.toSystemTime_gmt(gmt);
    _lvDateParser::generateDateRFC822(gmt, out);
}

void timeOfDay(int64_t timestampMs, StringBuffer& out) {
    // The whole-second clock of LumvekSysTime has no milliseconds.
    LumvekSysTime t;
    t.fromUnixTime64(false, timestampMs / 1000);
    t.m_milliseconds = static_cast<uint16_t>(timestampMs % 1000);
    char text[32];
    _lvStdio::_lvSprintf4(text, sizeof text, "%w:%02w:%02w.%03w", &t.m_hour, &t.m_minute, &t.m_second,
                          &t.m_milliseconds);
    out.append(text);
}

bool parseAtomDate(const StringBuffer& text, LumvekSysTime& t) {
    return _lvDateParser::AtomDateToSysTime(text, t, nullptr);
}

void atomDate(LumvekSysTime& t, StringBuffer& out) { _lvDateParser::SysTimeToAtomDate(t, out, false); }

LumvekObject* newPerfCounters() { return new (std::nothrow) _lvPerfCounters(); }

void logPerfCounters(const LumvekObject& counters, LogBase& log) {
    static_cast<const _lvPerfCounters&>(counters).logCounters(log);
}

bool hashNamed(const char* hashName, const unsigned char* p, unsigned n, DataBuffer& digest) {
    const lvCryptoServices* s = lvcrypto::services();
    if (!s) return false;
    s->hashNamed(hashName, p, n, digest);
    return true;
}

std::unique_ptr<lvReadFile> openForRead(XString& path, LogBase* log) {
    std::unique_ptr<HandleReadFile> file(new (std::nothrow) HandleReadFile());
    int errorCode = 0;
    if (!file || !FileSys::OpenForRead3(file->m_handle, path, 0, errorCode, log)) return nullptr;
    return file;
}

bool writeFile(const char* path, const unsigned char* p, uint32_t n, LogBase& log) {
    return FileSys::writeFileUtf8(path, p, n, log);
}

bool appendFile(XString& path, const unsigned char* p, uint32_t n, LogBase& log) {
    return FileSys::appendFileX(path, p, n, log);
}

int64_t fileSize(const char* path, LogBase* log, bool& exists) { return FileSys::fileSizeUtf8_64(path, log, exists); }

void currentDir(XString& out) { FileSys::getCurrentDir(out); }

const lvPlatformHooks kHooks = {
    tickCount,       timestampMs,     currentDate, sysTimeText, fileTimeText, timeOfDay,  parseAtomDate, atomDate,
    newPerfCounters, logPerfCounters, hashNamed,   openForRead, writeFile,    appendFile, fileSize,      currentDir,
};

[[maybe_unused]] const bool g_registered = (lvplatform::registerHooks(&kHooks), true);

}  // namespace
