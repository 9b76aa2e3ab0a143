// The system proxy of the Internet settings (current user, else local
// machine), registered as the socket layer's system proxy when the
// library loads.
#pragma once
#ifdef _WIN32

class LogBase;
class StringBuffer;

// The proxy text for the scheme ("http", "https") and whether the proxy is
// enabled; true also when it is disabled. False, logged, when the settings
// cannot be read or the ProxyServer value is malformed.
bool readInternetSettingsProxy(const char* scheme, StringBuffer& proxy, bool& enabled, LogBase& log);
// The ProxyOverride list of the key ProxyServer came from; empty when none.
void readInternetSettingsBypass(StringBuffer& bypass);

#endif
