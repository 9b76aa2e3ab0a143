// The system's HTTP proxy, which a platform layer above registers when the
// library loads (the Windows build reads its Internet settings); with none
// registered there is no system proxy.
#pragma once

class LogBase;
class StringBuffer;

// The "host" or "host:port" to use for a request to destination, or an
// empty text when none applies (disabled, bypassed, not set).
using SystemProxyReader = void (*)(bool forTls, const char* destination, StringBuffer& hostAndPort, LogBase& log);

// One reader per process; null unregisters.
void registerSystemProxyReader(SystemProxyReader reader);
SystemProxyReader systemProxyReader();
