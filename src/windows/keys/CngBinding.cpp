#include "windows/keys/CngBinding.h"

#include <cstring>
#include <mutex>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "windows/bind/SystemLibrary.h"

namespace {

SystemLibrary g_ncrypt("ncrypt.dll");
SystemLibrary g_bcrypt("bcrypt.dll");

// One library's functions, looked up together once.
template <typename Table, size_t N>
class FunctionSet {
public:
    FunctionSet(SystemLibrary& library, const char* const (&names)[N]) : m_library(library), m_names(names) {}

    // The table, or null with the library's failure or the first missing
    // name (m_missing) logged through report.
    template <typename Report>
    const Table* get(LogBase& log, Report report) {
        if (!m_library.module(log)) return nullptr;
        std::call_once(m_once, [this] {
            HMODULE module = m_library.module(m_quiet);
            FARPROC* slots = reinterpret_cast<FARPROC*>(&m_table);
            for (size_t i = 0; i < N && !m_missing; ++i) {
                slots[i] = GetProcAddress(module, m_names[i]);
                if (!slots[i]) m_missing = m_names[i];
            }
        });
        if (m_missing) {
            report(m_missing, log);
            return nullptr;
        }
        return &m_table;
    }

private:
    static_assert(sizeof(Table) == N * sizeof(FARPROC), "one slot per name");
    SystemLibrary& m_library;
    const char* const (&m_names)[N];
    std::once_flag m_once;
    LogNull m_quiet;
    Table m_table{};
    const char* m_missing = nullptr;
};

// In the order of the tables' fields.
const char* const kNcryptNames[] = {"NCryptDecrypt",
                                    "NCryptOpenKey",
                                    "NCryptImportKey",
                                    "NCryptCreatePersistedKey",
                                    "NCryptFinalizeKey",
                                    "NCryptExportKey",
                                    "NCryptEnumKeys",
                                    "NCryptFreeBuffer",
                                    "NCryptEnumStorageProviders",
                                    "NCryptOpenStorageProvider",
                                    "NCryptSignHash",
                                    "NCryptFreeObject",
                                    "NCryptSetProperty",
                                    "NCryptGetProperty"};
const char* const kBcryptNames[] = {"BCryptGenerateKeyPair",
                                    "BCryptFinalizeKeyPair",
                                    "BCryptExportKey",
                                    "BCryptDestroyKey",
                                    "BCryptCloseAlgorithmProvider",
                                    "BCryptOpenAlgorithmProvider",
                                    "BCryptGetProperty",
                                    "BCryptCreateHash",
                                    "BCryptHashData",
                                    "BCryptDestroyHash",
                                    "BCryptFinishHash"};

FunctionSet<NcryptFunctions, 14> g_ncryptSet(g_ncrypt, kNcryptNames);
FunctionSet<BcryptFunctions, 11> g_bcryptSet(g_bcrypt, kBcryptNames);

}  // namespace

const NcryptFunctions* loadNcryptDll(LogBase& log) {
    return g_ncryptSet.get(log, [](const char* missing, LogBase& l) {
        // The sign and free pair is one need.
        StringBuffer text;
        text.append(std::strcmp(missing, "NCryptFreeObject") == 0 ? "NCryptSignHash" : missing);
        text.append(" function not found.");
        l.LogError(text.getString());
    });
}

const BcryptFunctions* loadBcryptDll(LogBase& log) {
    return g_bcryptSet.get(log, [](const char*, LogBase& l) { l.LogError("BCrypt function(s) not found."); });
}
