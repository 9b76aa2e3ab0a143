#include "windows/bind/InternetSettingsProxy.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "net/SystemProxy.h"
#include "windows/bind/ProxyServerList.h"
#include "windows/bind/Registry.h"

namespace {

const char kSettingsPath[] = "/Software/Microsoft/Windows/CurrentVersion/Internet Settings";

bool readFrom(HKEY root, const char* valueName, StringBuffer& out) {
    HKEY key = _lvRegistry::openKeyPath(root, kSettingsPath, true, nullptr, false);
    if (!key) return false;
    const bool ok = _lvRegistry::queryValue(key, valueName, out, nullptr);
    _lvRegistry::closeKey(key);
    return ok;
}

// The root whose settings hold a ProxyServer value, current user first.
HKEY settingsRoot(StringBuffer& proxyServer, LogBase& log) {
    if (readFrom(HKEY_CURRENT_USER, "ProxyServer", proxyServer)) return HKEY_CURRENT_USER;
    log.LogError(
        "Failed to read registry: CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet "
        "Settings/ProxyServer");
    log.LogInfo("Retry with LOCAL_MACHINE...");
    proxyServer.clear();
    if (readFrom(HKEY_LOCAL_MACHINE, "ProxyServer", proxyServer)) return HKEY_LOCAL_MACHINE;
    log.LogError("Retry with LOCAL_MACHINE failed.");
    return nullptr;
}

void systemProxyFor(bool forTls, const char* destination, StringBuffer& hostAndPort, LogBase& log) {
    hostAndPort.clear();
    LogContextExitor ctx(log, "GetIEProxySetting");
    StringBuffer proxy;
    bool enabled = false;
    if (!readInternetSettingsProxy(forTls ? "https" : "http", proxy, enabled, log)) return;
    if (log.m_verboseLogging) {
        log.LogDataSb("IE_Proxy", proxy);
        log.LogDataBool("IE_ProxyEnabled", enabled);
    }
    if (!enabled || proxy.getSize() == 0) return;
    StringBuffer bypass;
    readInternetSettingsBypass(bypass);
    if (ProxyServerList::bypassed(bypass.getString(), destination ? destination : "", log)) {
        if (log.m_verboseLogging) log.LogData("IE_ProxyBypassed", destination);
        return;
    }
    hostAndPort.append(proxy);
}

const bool g_registered = (registerSystemProxyReader(systemProxyFor), true);

}  // namespace

bool readInternetSettingsProxy(const char* scheme, StringBuffer& proxy, bool& enabled, LogBase& log) {
    proxy.clear();
    enabled = false;
    StringBuffer proxyServer;
    HKEY root = settingsRoot(proxyServer, log);
    if (!root) return false;
    StringBuffer enable;
    if (!readFrom(root, "ProxyEnable", enable)) {
        log.LogError(root == HKEY_CURRENT_USER ? "Failed to read registry: "
                                                 "CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Internet "
                                                 "Settings/ProxyEnable"
                                               : "Failed to read registry: "
                                                 "LOCAL_MACHINE/Software/Microsoft/Windows/CurrentVersion/Internet "
                                                 "Settings/ProxyEnable");
        return false;
    }
    enabled = enable.equals("1");
    return ProxyServerList::proxyForScheme(proxyServer.getString(), scheme ? scheme : "", proxy, log);
}

void readInternetSettingsBypass(StringBuffer& bypass) {
    bypass.clear();
    StringBuffer proxyServer;
    LogNull quiet;
    HKEY root = settingsRoot(proxyServer, quiet);
    if (root) readFrom(root, "ProxyOverride", bypass);
}
