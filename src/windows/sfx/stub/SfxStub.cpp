// The runtime stub: the Windows program in front of a self-extracting
// archive. It reads the archive behind its own image, takes its settings
// from the "xmlConfig" argument and unpacks every entry.
//
// Where to: "-d DIR" on the command line, else "UnzipDir", else a new
// temporary directory with "AutoTemp", else "DefaultDir", else the
// program's own directory. With its main window shown it asks before it
// unpacks. An encrypted archive takes its password from the first line of
// standard input, so that it never shows on a command line. Afterwards
// "SetupExe" (relative to the directory) runs with "SetupExeArgs", waited
// for when "WaitForSetup" is set. Exit code 0 on success, 1 on failure.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/sfx/SfxConfig.h"
#include "windows/sfx/SfxExtractor.h"

namespace {

std::wstring wideOf(const StringBuffer& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.getString(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.getString(), -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

std::wstring text(const SfxConfig& config, const char* key) {
    StringBuffer sb;
    config.getText(key, sb);
    return wideOf(sb);
}

// The first line of standard input, when it is a pipe or a file; a line
// longer than any password is refused.
bool readPassword(StringBuffer& out) {
    constexpr unsigned kMaxPassword = 4096;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
    char c;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (out.getSize() >= kMaxPassword) {
            out.secureClear();
            return false;
        }
        if (c != '\r') out.appendChar(c);
    }
    return out.getSize() != 0;
}

std::wstring tempDirectory() {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) return L"";
    for (unsigned i = 0; i < 100; ++i) {
        std::wstring dir = std::wstring(base) + L"lvsfx" + std::to_wstring(GetTickCount() + i);
        if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    }
    return L"";
}

class Stub {
public:
    int run(const wchar_t* commandLine);

private:
    bool fail(const wchar_t* message) {
        if (m_interactive) MessageBoxW(nullptr, message, m_title.c_str(), MB_OK | MB_ICONERROR);
        return false;
    }
    bool unpack(std::wstring& directory, const wchar_t* commandLine);
    bool runSetup(const std::wstring& directory);

    SfxConfig m_config;
    bool m_interactive = false;
    std::wstring m_title = L"Self-extracting archive";
    LogNull m_log;
};

int Stub::run(const wchar_t* commandLine) {
    std::wstring directory;
    if (!unpack(directory, commandLine)) return 1;
    if (!runSetup(directory)) return 1;
    if (m_config.getFlag("ShowFin"))
        MessageBoxW(nullptr, L"The files have been unpacked.", m_title.c_str(), MB_OK | MB_ICONINFORMATION);
    return 0;
}

bool Stub::unpack(std::wstring& directory, const wchar_t* commandLine) {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
    if (n == 0 || n >= sizeof self / sizeof self[0]) return fail(L"Cannot find this program's file.");
    XString exePath;
    exePath.setFromWideStr(self);
    SfxExtractor extractor;
    if (!extractor.open(exePath, nullptr, m_log)) return fail(L"This program holds no readable archive.");
    StringBuffer xml;
    if (extractor.getArg("xmlConfig", xml)) {
        XString doc;
        doc.setFromSbUtf8(xml);
        m_config.loadXml(doc);
    }
    m_interactive = m_config.getFlag("ShowMain");
    if (!text(m_config, "MainTitle").empty()) m_title = text(m_config, "MainTitle");

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &argc);
    for (int i = 0; argv && i + 1 < argc; ++i)
        if (wcscmp(argv[i], L"-d") == 0) directory = argv[i + 1];
    if (argv) LocalFree(argv);
    if (directory.empty()) directory = text(m_config, "UnzipDir");
    if (directory.empty() && m_config.getFlag("AutoTemp")) {
        directory = tempDirectory();
        if (directory.empty()) return fail(L"Cannot create a temporary directory.");
    }
    if (directory.empty()) directory = text(m_config, "DefaultDir");
    if (directory.empty()) {
        std::wstring own(self);
        directory = own.substr(0, own.find_last_of(L"\\/"));
    }
    if (m_interactive) {
        std::wstring ask = L"Unpack the files into\n" + directory + L" ?";
        const std::wstring caption = text(m_config, "MainCaption");
        if (!caption.empty()) ask = caption + L"\n\n" + ask;
        if (MessageBoxW(nullptr, ask.c_str(), m_title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return false;
    }
    StringBuffer password;
    if (extractor.isEncrypted() && !readPassword(password))
        return fail(L"This archive is encrypted: give its password on standard input.");
    XString target;
    target.setFromWideStr(directory.c_str());
    const bool ok = extractor.extractAll(target, password, nullptr, m_log);
    password.secureClear();
    return ok || fail(L"The files could not be unpacked (a wrong password or a damaged archive).");
}

bool Stub::runSetup(const std::wstring& directory) {
    const std::wstring setup = text(m_config, "SetupExe");
    if (setup.empty()) return true;
    std::wstring command = L"\"" + directory + L"\\" + setup + L"\"";
    const std::wstring args = text(m_config, "SetupExeArgs");
    if (!args.empty()) command += L" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &pi))
        return fail(L"The setup program could not be started.");
    if (m_config.getFlag("WaitForSetup")) WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Stub stub;
    return stub.run(GetCommandLineW());
}
