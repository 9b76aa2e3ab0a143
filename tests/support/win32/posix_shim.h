// The POSIX calls the test programs make, in their Windows forms; every test
// source of the Windows build sees this header first. What Windows cannot
// do as asked (symbolic links without privilege) fails as POSIX would, with
// errno set, and the test that needs it is on the skip list.
#pragma once
#ifdef _WIN32
#ifdef __cplusplus

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <direct.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iomanip>
#include <io.h>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utime.h>
#include <unistd.h>

// Every test program starts Winsock for the sockets the tests make
// themselves, and opens files as bytes (no CR added before LF), as on Linux.
inline const int lvTestProgramSetUp = [] {
    WSADATA wsa;
    _fmode = _O_BINARY;
    return WSAStartup(0x0202, &wsa);
}();

// A name for this process that no other wine process on the machine has:
// Windows process ids repeat across the wine servers of different prefixes
// (test runs side by side), so the id of the Linux process that opens
// /proc/self (this one, or its wine server) goes with it.
inline const std::string& lvProcessName() {
    static const std::string name = [] {
        unsigned host = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (std::sscanf(line.c_str(), "Pid: %u", &host) == 1) break;
        return std::to_string(host) + "-" + std::to_string(GetCurrentProcessId());
    }();
    return name;
}

// Starts a Linux program from its path and arguments. Wine runs a Unix
// program that CreateProcess names by its path itself, in this process's
// directory and environment, without a cmd.exe and a start.exe before it
// (those two cost a quarter of a second per tool on a loaded machine). The
// handle it answers is no process's: the caller learns the end from files.
inline bool lvUnixStart(const std::string& commandLine) {
    std::string line = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

// Runs a shell command line as a Linux program. Wine starts a Unix program
// without handing back its output or exit status, so the
// command runs in a script that leaves both in files of /tmp, and the caller
// waits for the status file (up to ten minutes: a tool may run long on a
// loaded machine). Paths from the root ("/tmp/...") name the same files for
// the test program and the tool. The exit status, or -1 when the command
// could not be run.
inline int lvUnixRun(const std::string& command, std::string& out) {
    static std::atomic<unsigned> counter{0};
    const std::string base = "/tmp/lvtool." + lvProcessName() + "." + std::to_string(counter.fetch_add(1)) + "." +
                             std::to_string(GetCurrentThreadId());
    out.clear();
    {
        std::ofstream script(base + ".sh", std::ios::binary);
        script << "{\n"
               << command << "\n} > '" << base << ".out'\necho $? > '" << base << ".rc.tmp'\nmv '" << base
               << ".rc.tmp' '" << base << ".rc'\n";
        if (!script) return -1;
    }
    if (!lvUnixStart("/bin/sh " + base + ".sh")) return -1;
    std::string rc;
    for (int i = 0; i < 60000; ++i) {
        std::ifstream f(base + ".rc", std::ios::binary);
        if (f && std::getline(f, rc)) break;
        Sleep(10);
    }
    {
        std::ifstream o(base + ".out", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    }
    for (const char* suffix : {".sh", ".out", ".rc"}) std::remove((base + suffix).c_str());
    return rc.empty() ? -1 : std::atoi(rc.c_str());
}

// A Linux command run in the background, as a process group of its own: a
// script that setsid makes the group's leader writes its id first and, when
// the command ends by itself, its exit status. stop() signals the group and
// waits until none of it runs (the Linux side may leave ended processes
// unreaped, so those count as gone).
class LvUnixProcess {
public:
    explicit LvUnixProcess(const std::string& command) {
        static std::atomic<unsigned> counter{0};
        m_base = "/tmp/lvproc." + lvProcessName() + "." + std::to_string(counter.fetch_add(1)) + "." +
                 std::to_string(GetCurrentThreadId());
        {
            std::ofstream cmd(m_base + ".cmd", std::ios::binary);
            cmd << command << "\n";
            std::ofstream script(m_base + ".sh", std::ios::binary);
            // The output goes to a file: the test's own would stay open
            // in the command and keep CTest waiting for its end.
            script << "exec </dev/null >'" << m_base << ".log' 2>&1\necho $$ > '" << m_base << ".pid.tmp'\nmv '"
                   << m_base << ".pid.tmp' '" << m_base << ".pid'\n/bin/sh '" << m_base << ".cmd'\necho $? > '"
                   << m_base << ".rc.tmp'\nmv '" << m_base << ".rc.tmp' '" << m_base << ".rc'\n";
            if (!cmd || !script) return;
        }
        if (!lvUnixStart("/usr/bin/setsid /bin/sh " + m_base + ".sh")) return;
        // Generous: wine and the shell start slowly on a loaded machine.
        for (int waited = 0; waited < 60000 && m_pid <= 0; waited += 10) {
            const std::string pid = readLine(".pid");
            if (!pid.empty())
                m_pid = std::atoi(pid.c_str());
            else
                Sleep(10);
        }
    }
    ~LvUnixProcess() {
        stop("TERM");
        for (const char* suffix : {".sh", ".cmd", ".pid", ".rc", ".log"}) std::remove((m_base + suffix).c_str());
    }
    LvUnixProcess(const LvUnixProcess&) = delete;
    LvUnixProcess& operator=(const LvUnixProcess&) = delete;

    bool running() const { return m_pid > 0; }
    void stop(const char* signal) {
        if (m_pid <= 0) return;
        const std::string group = std::to_string(m_pid);
        std::string out;
        lvUnixRun(std::string("kill -") + signal + " -" + group +
                      " 2>/dev/null\nfor i in $(seq 1000); do\n  ps -e -o pgid=,stat= | awk '$1 == " + group +
                      " && $2 !~ /^Z/ { n++ } END { exit n == 0 }' || break\n  sleep 0.02\ndone",
                  out);
        m_pid = -1;
    }
    // The exit status once the command ended by itself (waiting at most
    // timeoutMs), else -1.
    int waitExit(int timeoutMs) {
        for (int waited = 0; m_pid > 0 && waited < timeoutMs; waited += 10) {
            const std::string rc = readLine(".rc");
            if (!rc.empty()) {
                m_pid = -1;
                m_status = std::atoi(rc.c_str());
                break;
            }
            Sleep(10);
        }
        return m_pid > 0 ? -1 : m_status;
    }

private:
    std::string readLine(const char* suffix) const {
        std::string line;
        std::ifstream f(m_base + suffix, std::ios::binary);
        std::getline(f, line);
        return line;
    }

    std::string m_base;
    int m_pid = -1;
    int m_status = -1;
};

// popen for reading: the command runs to its end first, then its output is
// read from a temporary file; pclose answers its exit status (as a POSIX
// wait status). Writing to a command is not offered.
inline std::map<FILE*, int>& lvPopenStatus() {
    static std::map<FILE*, int> status;
    return status;
}
inline std::mutex& lvPopenLock() {
    static std::mutex lock;
    return lock;
}
inline FILE* popen(const char* command, const char* mode) {
    if (!command || !mode || mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    std::string out;
    const int status = lvUnixRun(command, out);
    if (status < 0) return nullptr;
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(out.data(), 1, out.size(), f);
    std::rewind(f);
    std::lock_guard<std::mutex> guard(lvPopenLock());
    lvPopenStatus()[f] = status << 8;
    return f;
}
inline int pclose(FILE* f) {
    int status = -1;
    {
        std::lock_guard<std::mutex> guard(lvPopenLock());
        auto it = lvPopenStatus().find(f);
        if (it != lvPopenStatus().end()) {
            status = it->second;
            lvPopenStatus().erase(it);
        }
    }
    if (f) std::fclose(f);
    return status;
}

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
inline struct tm* gmtime_r(const time_t* t, struct tm* out) { return gmtime_s(out, t) == 0 ? out : nullptr; }
inline struct tm* localtime_r(const time_t* t, struct tm* out) { return localtime_s(out, t) == 0 ? out : nullptr; }
// The C library's own utime reads the 32-bit layout; the header's 64-bit
// form is an inline one that unoptimised test code does not use.
inline int lvUtime64(const char* path, const struct utimbuf* t) {
    struct __utimbuf64 u = {t->actime, t->modtime};
    return _utime64(path, &u);
}
#define utime lvUtime64
// The ids of the Linux process wine runs in, from its status ("Uid:" then
// the real and the effective one).
inline unsigned lvLinuxUid(bool effective) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        unsigned real = 0, eff = 0;
        if (std::sscanf(line.c_str(), "Uid: %u %u", &real, &eff) == 2) return effective ? eff : real;
    }
    return 65534;
}
inline unsigned getuid() { return lvLinuxUid(false); }
inline unsigned geteuid() { return lvLinuxUid(true); }
// Signals go to Linux processes (the tools a test started).
#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef SIGSTOP
#define SIGSTOP 19  // Linux's numbers: the processes are Linux ones
#endif
inline int kill(int pid, int signal) {
    std::string out;
    return lvUnixRun("kill -" + std::to_string(signal) + " " + std::to_string(pid), out) == 0 ? 0 : -1;
}
inline int mkfifo(const char* path, int) {
    std::string out;
    return lvUnixRun(std::string("mkfifo -m 600 '") + path + "'", out) == 0 ? 0 : -1;
}
inline time_t timegm(struct tm* t) { return _mkgmtime(t); }
// The fields the tests parse (std::get_time's directives); the end of what
// was read, or null.
inline const char* strptime(const char* text, const char* format, struct tm* out) {
    std::istringstream in(text);
    in >> std::get_time(out, format);
    if (in.fail()) return nullptr;
    const std::streamoff used = in.eof() ? std::streamoff(std::strlen(text)) : std::streamoff(in.tellg());
    return text + used;
}
// No SIGPIPE on Windows: a write to a closed peer only fails.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif
// Winsock has no per-call non-blocking flag: a bit of its own that recv
// answers by waiting for nothing.
#define MSG_DONTWAIT 0x40000000
// Buffers of any byte type and sizes as size_t, as POSIX takes them.
template <class T>
inline int send(SOCKET s, const T* buf, size_t len, int flags) {
    return ::send(s, static_cast<const char*>(static_cast<const void*>(buf)), static_cast<int>(len), flags);
}
template <class T>
inline int recv(SOCKET s, T* buf, size_t len, int flags) {
    if (flags & MSG_DONTWAIT) {
        flags &= ~MSG_DONTWAIT;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval now = {0, 0};
        if (select(0, &readable, nullptr, nullptr, &now) == 0) {
            WSASetLastError(WSAEWOULDBLOCK);
            errno = EAGAIN;
            return -1;
        }
    }
    return ::recv(s, static_cast<char*>(static_cast<void*>(buf)), static_cast<int>(len), flags);
}
inline int mkdir(const char* path, int) { return _mkdir(path); }
// The X's of the template become a number of the process and a count.
inline char* mkdtemp(char* pattern) {
    static std::atomic<unsigned> counter{0};
    const size_t n = std::strlen(pattern);
    if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The six characters come from this process's machine-wide name and a
    // count. A name taken, or one whose earlier owner is still deleting it
    // (wine then answers EACCES), moves on to the next.
    const unsigned seed = unsigned(std::hash<std::string>{}(lvProcessName()));
    for (int i = 0; i < 100; ++i) {
        std::snprintf(pattern + n - 6, 7, "%06u", unsigned((seed * 977u + counter.fetch_add(1)) % 1000000u));
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST && errno != EACCES) return nullptr;
    }
    return nullptr;
}
inline char* realpath(const char* path, char* out) {
    char* full = _fullpath(out, path, out ? _MAX_PATH : 0);
    if (full && _access(full, 0) != 0) {
        if (!out) std::free(full);
        errno = ENOENT;
        return nullptr;
    }
    return full;
}
inline int symlink(const char* target, const char* link) {
    const DWORD attrs = GetFileAttributesA(target);
    const DWORD dir = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    if (CreateSymbolicLinkA(link, target, dir | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return 0;
    errno = EPERM;
    return -1;
}
// No link reads back as a link (see symlink): lstat is stat, and readlink
// fails as POSIX does for a path that is not a link.
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
inline long long readlink(const char*, char*, size_t) {
    errno = EINVAL;
    return -1;
}
inline long long pwrite(int fd, const void* p, size_t n, long long offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _write(fd, p, static_cast<unsigned>(n));
}
inline int gethostname_shim(char* out, int n) {
    WSADATA wsa;
    WSAStartup(0x0202, &wsa);
    return ::gethostname(out, n);
}
#define gethostname gethostname_shim

#endif
#endif
