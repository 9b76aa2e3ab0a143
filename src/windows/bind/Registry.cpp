#include "windows/bind/Registry.h"

#include <string>
#include <vector>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvWin32.h"

namespace {

bool isRoot(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS;
}

// The levels of a "/" path; empty levels (doubled, leading, trailing
// separators) are skipped.
std::vector<std::string> levelsOf(const char* path) {
    std::vector<std::string> levels;
    std::string level;
    for (const char* p = path ? path : "";; ++p) {
        if (*p == '/' || *p == '\0') {
            if (!level.empty()) levels.push_back(level);
            level.clear();
            if (*p == '\0') break;
        } else {
            level += *p;
        }
    }
    return levels;
}

// The log to write into: the caller's, or one that drops everything.
class LogOrNull {
public:
    explicit LogOrNull(LogBase* log) : m_log(log) {}
    LogBase& operator*() { return m_log ? *m_log : m_null; }

private:
    LogBase* m_log;
    LogNull m_null;
};

HKEY createKey(HKEY parent, const char* name, REGSAM access) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    char emptyClass[1] = {0};
    if (RegCreateKeyExA(parent, name, 0, emptyClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

LONG _lvRegistry::regOpenKeyEx(HKEY parent, const char* name, DWORD options, REGSAM access, HKEY& out) {
    out = nullptr;
    LONG status = RegOpenKeyExA(parent, name, options, access, &out);
    if (status != ERROR_PROC_NOT_FOUND) return status;
    std::wstring wide;
    lvToWide(name ? name : "", wide);
    return RegOpenKeyExW(parent, wide.c_str(), options, access, &out);
}

bool _lvRegistry::regEnumSubKey(HKEY key, DWORD index, StringBuffer& name, bool& noMore, LogBase& log) {
    noMore = false;
    name.clear();
    char buffer[kMaxSubKeyName + 1];
    DWORD size = kMaxSubKeyName;
    const LONG status = RegEnumKeyExA(key, index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) {
        noMore = true;
        return true;
    }
    if (status != ERROR_SUCCESS) {
        lvLogWindowsError((unsigned long)status, log);
        return false;
    }
    name.appendN(buffer, size);
    return true;
}

void _lvRegistry::closeKey(HKEY key) {
    if (key && !isRoot(key)) RegCloseKey(key);
}

HKEY _lvRegistry::walkPath(HKEY root, const char* path, bool readOnly, bool create, LogBase& log, bool verbose) {
    const std::vector<std::string> levels = levelsOf(path);
    HKEY current = root;
    for (size_t i = 0; i < levels.size(); ++i) {
        const bool last = i + 1 == levels.size();
        HKEY next = nullptr;
        const LONG status = regOpenKeyEx(current, levels[i].c_str(), 0, last && !readOnly ? kFull : kRead, next);
        if (status != ERROR_SUCCESS && create)
            next = createKey(current, levels[i].c_str(), last && !readOnly ? kFull : kReadCreate);
        closeKey(current);
        if (!next) {
            if (verbose) {
                log.LogError("RegOpenKeyExA function failed.");
                lvLogWindowsError((unsigned long)status, log);
                log.LogData("keyLevel", levels[i].c_str());
            }
            return nullptr;
        }
        if (verbose) log.LogData("openedKey", levels[i].c_str());
        current = next;
    }
    return current;
}

HKEY _lvRegistry::openKeyPath(HKEY root, const char* path, bool readOnly, LogBase* log, bool verbose) {
    LogOrNull out(log);
    return walkPath(root, path, readOnly, false, *out, verbose);
}

HKEY _lvRegistry::openOrCreateKeyPath(HKEY root, const char* path, bool readOnly, LogBase* log) {
    if (HKEY key = openKeyPath(root, path, readOnly, nullptr, false)) return key;
    LogOrNull out(log);
    return walkPath(root, path, readOnly, true, *out, false);
}

HKEY _lvRegistry::openLocalMachinePath(const char* path, bool readOnly, LogBase* log, bool verbose) {
    return openKeyPath(HKEY_LOCAL_MACHINE, path, readOnly, log, verbose);
}

HKEY _lvRegistry::openCurrentUserPath(const char* path, bool readOnly, LogBase* log) {
    return openKeyPath(HKEY_CURRENT_USER, path, readOnly, log, false);
}

HKEY _lvRegistry::openOrCreateLocalMachinePath(const char* path, LogBase* log) {
    return openOrCreateKeyPath(HKEY_LOCAL_MACHINE, path, false, log);
}

HKEY _lvRegistry::openOrCreateCurrentUserPath(const char* path, LogBase* log) {
    return openOrCreateKeyPath(HKEY_CURRENT_USER, path, false, log);
}

HKEY _lvRegistry::openSubKeyBestAccess(HKEY parent, const char* name) {
    for (REGSAM access : {kFull, kReadCreate, kRead}) {
        HKEY key = nullptr;
        if (regOpenKeyEx(parent, name, 0, access, key) == ERROR_SUCCESS) return key;
    }
    return nullptr;
}

HKEY _lvRegistry::openOrCreateSubKey(HKEY parent, const char* name, LogBase* log) {
    if (HKEY key = openSubKeyBestAccess(parent, name)) return key;
    HKEY key = createKey(parent, name, kFull);
    if (!key && log) {
        log->LogError("Failed to create registry key");
        log->LogData("keyName", name);
    }
    return key;
}

HKEY _lvRegistry::openCompanyKey(const char* company, LogBase* log) {
    LogOrNull out(log);
    HKEY software = nullptr;
    if (regOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, kRead, software) != ERROR_SUCCESS) {
        (*out).LogError("Failed to open HKEY_LOCAL_MACHINE/Software");
        return nullptr;
    }
    HKEY key = nullptr;
    if (regOpenKeyEx(software, company, 0, kReadCreate, key) != ERROR_SUCCESS &&
        regOpenKeyEx(software, company, 0, kRead, key) != ERROR_SUCCESS) {
        (*out).LogError("Failed to open company key");
        (*out).LogData("companyName", company);
        key = nullptr;
    }
    closeKey(software);
    return key;
}

HKEY _lvRegistry::openOrCreateCompanyKey(const char* company, LogBase* log) {
    if (HKEY key = openCompanyKey(company, nullptr)) return key;
    HKEY software = nullptr;
    if (regOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, kRead, software) != ERROR_SUCCESS) {
        if (log) log->LogError("Failed to open HKEY_LOCAL_MACHINE/Software");
        return nullptr;
    }
    HKEY key = createKey(software, company, kFull);
    closeKey(software);
    return key;
}

HKEY _lvRegistry::openProductKey(const char* company, const char* product, LogBase* log) {
    LogOrNull out(log);
    HKEY companyKey = openCompanyKey(company, nullptr);
    if (!companyKey) companyKey = openOrCreateCompanyKey(company, log);
    if (!companyKey) {
        (*out).LogError("Failed to open or create Lumvek company registry key");
        return nullptr;
    }
    HKEY key = openSubKeyBestAccess(companyKey, product);
    if (!key) key = openOrCreateSubKey(companyKey, product, log);
    if (!key) {
        (*out).LogError("Failed to open or create Lumvek product registry key");
        (*out).LogData("product", product);
    }
    closeKey(companyKey);
    return key;
}

bool _lvRegistry::queryValue(HKEY key, const char* valueName, StringBuffer& out, LogBase* log) {
    LogOrNull to(log);
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        (*to).LogDataLong("RegistryQueryError", (int32_t)status);
        (*to).LogData("ValueName", valueName);
        return false;
    }
    if (size == 0) return false;
    if (size > kMaxValueSize) {
        (*to).LogError("The registry value is too large.");
        (*to).LogData("ValueName", valueName);
        return false;
    }
    std::vector<BYTE> data(size);
    status = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) {
        (*to).LogDataLong("RegistryQueryError2", (int32_t)status);
        (*to).LogData("ValueName", valueName);
        return false;
    }
    // The value may have shrunk between the two queries.
    if (size > data.size()) size = (DWORD)data.size();
    if (type == REG_DWORD && size == 4) {
        DWORD number = 0;
        memcpy(&number, data.data(), 4);
        out.append((unsigned)number);
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The stored terminator (or terminators) is not part of the text.
        while (size > 0 && data[size - 1] == 0) --size;
        out.appendN(reinterpret_cast<const char*>(data.data()), size);
    } else {
        out.appendN(reinterpret_cast<const char*>(data.data()), size);
    }
    return true;
}

bool _lvRegistry::readCurrentUserValue(const char* path, const char* valueName, StringBuffer& out, LogBase* log) {
    LogOrNull to(log);
    HKEY key = openCurrentUserPath(path, true, log);
    if (!key) {
        (*to).LogError("Failed to open CURRENT USER key");
        (*to).LogData("path", path);
        return false;
    }
    const bool ok = queryValue(key, valueName, out, log);
    if (!ok) {
        (*to).LogError("Failed to get key value");
        (*to).LogData("valueName", valueName);
    }
    closeKey(key);
    return ok;
}

bool _lvRegistry::readLocalMachineValue(const char* path, const char* valueName, StringBuffer& out, LogBase* log) {
    HKEY key = openLocalMachinePath(path, true, log, false);
    if (!key) return false;
    const bool ok = queryValue(key, valueName, out, log);
    closeKey(key);
    return ok;
}

bool _lvRegistry::readProductValue(const char* company, const char* product, const char* valueName, StringBuffer& out,
                                   LogBase* log) {
    out.clear();
    HKEY key = openProductKey(company, product, log);
    if (!key) return false;
    const bool ok = queryValue(key, valueName, out, log);
    closeKey(key);
    return ok;
}

bool _lvRegistry::enumSubKeys(HKEY key, LV_RegistryCb& callback, LogBase* log) {
    LogOrNull to(log);
    StringBuffer name;
    for (DWORD index = 0;; ++index) {
        bool noMore = false;
        if (!regEnumSubKey(key, index, name, noMore, *to)) return false;
        if (noMore) return true;
        bool stop = false;
        callback.onSubKey(name.getString(), stop, *to);
        if (stop) return true;
    }
}
