// Operating-system services used directly by the rest of the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

class LogBase;
class StringBuffer;
class XString;
class ProgressMonitor;

#ifdef _WIN32
#include <fcntl.h>
// The large-file stat record every path call fills. The Windows C library's
// record has no symbolic links, and its files refuse nothing to follow.
typedef struct _stat64 LvStatRecord;
#ifndef S_ISLNK
#define S_ISLNK(m) 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#else
// The large-file stat record every path call fills.
typedef struct stat64 LvStatRecord;
#endif

class Psdk {
public:
    virtual ~Psdk() {}

    // Reporting hooks for a wrong validity word, a damaged object and a value
    // out of range. They do nothing: each caller carries on with its own safe
    // fallback, and a call only marks where the fault was met (a place for a
    // debugger breakpoint).
    static void badObjectFound(const char* text = nullptr);
    static void corruptObjectFound(const char* text = nullptr);
    static void assertInRange(long long value, long long low, long long high);

    // ---- Time and sleeping ----
    // Milliseconds of a monotonic clock, wrapping at 32 bits: elapsed times
    // are unsigned differences, and setting the wall clock moves none of
    // them. 0 when the clock cannot be read.
    static uint32_t getTickCount();
    // Milliseconds since 1970-01-01 UTC; 0 when the clock cannot be read.
    static int64_t getCurrentTimestamp();
    // Seconds since 1970-01-01 UTC.
    static int64_t getCurrentUnixTime();
    static void sleepMs(unsigned ms);
    static void lv_usleep(unsigned ms);
    // Sleeps ms milliseconds; with a monitor, in steps of at most 50 ms after
    // each of which the monitor's abort check is asked. True when the sleep
    // ended early on an abort.
    static bool sleepMsPm(unsigned ms, ProgressMonitor* pm, LogBase& log);

    // ---- Names and code pages ----
    // Replaces out with the host name, fetched once and cached (empty when it
    // cannot be had).
    static void getComputerName(StringBuffer& out);
    // Empties out: the user name is not looked up on Linux.
    static void getUsername(StringBuffer& out);
    // The value set, else worked out once from LANG, else 1252.
    static int getAnsiCodePage();
    static void setAnsiCodePage(int codePage);
    // 65001 unless set.
    static int getOemCodePage();
    static void setOemCodePage(int codePage);
    // The code page a LANG value names (1252 when none fits); the rule behind
    // getAnsiCodePage. A null value gives 1252.
    static int codePageFromLang(const char* lang);

    // Reads an SSH string: a 32-bit big-endian length and that many bytes.
    // With fewer than 4 bytes left, out is null, nothing moves and 0 is
    // answered. Otherwise the length bytes are consumed and the length is
    // answered; out points at the string (and cursor and remaining move past
    // it) only when all of it is there, else out is null.
    static uint32_t getSshString(const unsigned char*& cursor, uint32_t& remaining, const unsigned char*& out,
                                 uint32_t& outLength);

    // ---- Path-taking file calls (PsdkFiles.cpp) ----
    // Each takes a UTF-8 path. A path that is not found is tried again cut at
    // a stray carriage return, then, when it is not 7-bit, converted to the
    // ANSI and then to the OEM code page. Failures are reported only by the
    // result; errno is left for the caller.
    static FILE* lv_fopen(const char* path, const char* mode);
    static int lv_open(const char* path, int flags, int mode);
    static int lv_stat(const char* path, LvStatRecord* st);
    // Links are not followed. On success pathOut holds the spelling of the
    // path that worked and codePageOut its encoding (65001, the ANSI or the
    // OEM code page); both are cleared first.
    static int lv_lstat(const char* path, LvStatRecord* st, StringBuffer& pathOut, int& codePageOut);
    static int lv_chmod(const char* path, unsigned mode);
    // Signed 64-bit Unix seconds (before 1970 and after 2038 too);
    // microseconds 0.
    static int lv_utimes(const char* path, int64_t accessTime, int64_t modifyTime);
    // The resolved absolute path, read as UTF-8; out is emptied first.
    static bool lv_realpath(const char* path, XString& out);
    // The target of a symbolic link, read in the encoding its name was found
    // in; failures are logged.
    static bool lv_readlink(const char* path, XString& out, LogBase& log);
    static bool lv_symlink(const char* target, const char* linkPath, LogBase& log);
    // mkdir: 0, else -1 with errno set (the mode is ignored on Windows).
    static int lv_mkdir(const char* path, unsigned mode);
    // True when both paths exist and name the same file (links followed).
    static bool lv_sameFile(const char* a, const char* b);
};
