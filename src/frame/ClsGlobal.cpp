#include "frame/ClsGlobal.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "frame/DnsCacheSettings.h"
#include "frame/LvSettings.h"
#include "frame/lvThreadPool.h"
#include "frame/lvThreadPoolLogFile.h"
#include "platform/Psdk.h"

ClsGlobal* ClsGlobal::createNewCls() { return new (std::nothrow) ClsGlobal(); }

int ClsGlobal::get_AnsiCodePage() { return LvSettings::getAnsiCodePage(); }
void ClsGlobal::put_AnsiCodePage(int codePage) { LvSettings::setAnsiCodePage(codePage); }

int ClsGlobal::get_DefaultNtlmVersion() { return LvSettings::m_defaultNtlmVersion; }
void ClsGlobal::put_DefaultNtlmVersion(int version) { LvSettings::m_defaultNtlmVersion = version; }

bool ClsGlobal::get_DefaultUtf8() { return LvSettings::m_utf8; }
void ClsGlobal::put_DefaultUtf8(bool utf8) { LvSettings::m_utf8 = utf8; }

int ClsGlobal::get_DnsTimeToLive() { return DnsCacheSettings::m_timeToLiveMs.load(); }
void ClsGlobal::put_DnsTimeToLive(int ms) { DnsCacheSettings::m_timeToLiveMs.store(ms); }

bool ClsGlobal::get_EnableDnsCaching() { return DnsCacheSettings::m_dnsCachingEnabled.load(); }
void ClsGlobal::put_EnableDnsCaching(bool enable) { DnsCacheSettings::m_dnsCachingEnabled.store(enable); }

int ClsGlobal::get_MaxThreads() { return _lvThreadPool::getMaxThreads(); }
void ClsGlobal::put_MaxThreads(int n) { _lvThreadPool::setMaxThreads(n); }

bool ClsGlobal::get_PreferIpv6() { return LvSettings::m_preferIpv6; }
void ClsGlobal::put_PreferIpv6(bool prefer) { LvSettings::m_preferIpv6 = prefer; }

void ClsGlobal::get_ThreadPoolLogPath(XString& out) { _lvThreadPoolLogFile::getLogPath(out); }
void ClsGlobal::put_ThreadPoolLogPath(XString& path) { _lvThreadPoolLogFile::setLogPath(path); }

bool ClsGlobal::get_UsePkcsConstructedEncoding() { return LvSettings::m_usePkcsConstructedEncoding; }
void ClsGlobal::put_UsePkcsConstructedEncoding(bool use) { LvSettings::m_usePkcsConstructedEncoding = use; }

bool ClsGlobal::get_VerboseTls() { return LvSettings::m_verboseSsl; }
void ClsGlobal::put_VerboseTls(bool verbose) { LvSettings::m_verboseSsl = verbose; }

bool ClsGlobal::DnsClearCache() {
    DnsCacheSettings::clearCache();
    return true;
}

bool ClsGlobal::FinalizeThreadPool() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FinalizeThreadPool");
    // The keyword is matched as written, unlike the process-wide ones.
    const bool fast = m_log.m_uncommonOptions.containsSubstring("FastFinalize");
    _lvThreadPool::finalizeThreadPool(fast);
    if (!fast) Psdk::sleepMs(100);
    return true;
}

bool ClsGlobal::ThreadPoolLogLine(XString& line) {
    if (!_lvThreadPoolLogFile::hasLogPath()) return false;
    _lvThreadPoolLogFile log;
    return log.LogInfo(line.getUtf8());
}
