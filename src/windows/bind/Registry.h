// Stateless registry helpers with "/"-separated key paths below a root
// key, in the ANSI forms of the registry calls. The predefined roots are
// never closed; every other key a helper returns belongs to the caller, who
// closes it with closeKey. A null log logs nothing.
#pragma once
#ifdef _WIN32

#include <windows.h>

class LogBase;
class StringBuffer;

// The callback of subkey enumeration.
class LV_RegistryCb {
public:
    virtual ~LV_RegistryCb() {}
    // One subkey name; setting stop ends the enumeration.
    virtual void onSubKey(const char* name, bool& stop, LogBase& log) {
        (void)name;
        (void)log;
        stop = false;
    }
};

class _lvRegistry {
public:
    // Access levels.
    static constexpr REGSAM kRead = KEY_READ;
    static constexpr REGSAM kReadCreate = KEY_READ | KEY_CREATE_SUB_KEY;
    static constexpr REGSAM kFull = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    static constexpr unsigned kMaxSubKeyName = 512;

    // RegOpenKeyExA, or RegOpenKeyExW where the ANSI form is missing.
    static LONG regOpenKeyEx(HKEY parent, const char* name, DWORD options, REGSAM access, HKEY& out);
    // Subkey `index`; noMore set (and true) past the last one.
    static bool regEnumSubKey(HKEY key, DWORD index, StringBuffer& name, bool& noMore, LogBase& log);
    static void closeKey(HKEY key);

    // Every level opened with read access, the last with full access unless
    // readOnly; null when a level is missing (nothing is created).
    static HKEY openKeyPath(HKEY root, const char* path, bool readOnly, LogBase* log, bool verbose);
    // The same, creating the missing levels.
    static HKEY openOrCreateKeyPath(HKEY root, const char* path, bool readOnly, LogBase* log);
    static HKEY openLocalMachinePath(const char* path, bool readOnly, LogBase* log, bool verbose);
    static HKEY openCurrentUserPath(const char* path, bool readOnly, LogBase* log);
    static HKEY openOrCreateLocalMachinePath(const char* path, LogBase* log);
    static HKEY openOrCreateCurrentUserPath(const char* path, LogBase* log);
    static HKEY openSubKeyBestAccess(HKEY parent, const char* name);
    static HKEY openOrCreateSubKey(HKEY parent, const char* name, LogBase* log);
    static HKEY openCompanyKey(const char* company, LogBase* log);
    static HKEY openOrCreateCompanyKey(const char* company, LogBase* log);
    static HKEY openProductKey(const char* company, const char* product, LogBase* log);

    // Appends the value: REG_SZ and REG_EXPAND_SZ as their characters (no
    // expansion), a 4-byte REG_DWORD in decimal, anything else as its raw
    // bytes. False for a missing or empty value.
    static bool queryValue(HKEY key, const char* valueName, StringBuffer& out, LogBase* log);
    static bool readCurrentUserValue(const char* path, const char* valueName, StringBuffer& out, LogBase* log);
    static bool readLocalMachineValue(const char* path, const char* valueName, StringBuffer& out, LogBase* log);
    static bool readProductValue(const char* company, const char* product, const char* valueName, StringBuffer& out,
                                 LogBase* log);
    static bool enumSubKeys(HKEY key, LV_RegistryCb& callback, LogBase* log);

    // The largest value read: a registry value from outside is capped.
    static constexpr DWORD kMaxValueSize = 1048576;

private:
    static HKEY walkPath(HKEY root, const char* path, bool readOnly, bool create, LogBase& log, bool verbose);
};

#endif
