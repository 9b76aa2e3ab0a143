// The path-taking file calls of the operating-system layer. The library's file
// names are UTF-8, but a file system may hold names written in the ANSI or
// OEM code page, or with a stray carriage return; each call retries a name
// that is not found in those spellings. (PsdkFilesWin32.cpp is the Windows
// form.)
#ifndef _WIN32

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/time.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

// Only the first bytes decide whether a path is plain ASCII.
constexpr unsigned kAsciiCheckBytes = 400;

bool leadIs7bit(const char* path) {
    for (unsigned i = 0; i < kAsciiCheckBytes && path[i]; ++i) {
        if (static_cast<unsigned char>(path[i]) >= 0x80) return false;
    }
    return true;
}

// path converted from UTF-8 into the code page, NUL-terminated in out; false
// when the conversion loses characters (a lossy name could open another
// file) or changes nothing.
bool spellIn(const char* path, int codePage, DataBuffer& out) {
    if (codePage == 65001) return false;
    XString utf8;
    out.clear();
    if (!utf8.setFromUtf8(path) || !utf8.getConverted_cp(codePage, out)) return false;
    if (out.getSize() == strlen(path) && memcmp(out.getData2(), path, out.getSize()) == 0) return false;
    return out.appendChar(0);
}

// The spelling of a path that a call succeeded with.
struct Spelling {
    const char* path;
    int codePage;
};

// Runs attempt on the path and its other spellings until one succeeds or
// fails with something other than "not found". attempt answers true on
// success; errno is that of the last attempt. used, when given, receives the
// spelling that worked, valid while keep lives.
template <class Attempt>
bool withRetries(const char* path, Attempt attempt, DataBuffer& keep, Spelling* used = nullptr) {
    auto worked = [&](const char* p, int codePage) {
        if (used) *used = Spelling{p, codePage};
        return true;
    };
    if (attempt(path)) return worked(path, 65001);
    if (errno != ENOENT) return false;

    if (const char* cr = strchr(path, '\r')) {
        keep.clear();
        if (keep.append(path, static_cast<uint32_t>(cr - path)) && keep.appendChar(0)) {
            const char* cut = reinterpret_cast<const char*>(keep.getData2());
            if (attempt(cut)) return worked(cut, 65001);
            if (errno != ENOENT) return false;
        }
    }
    if (leadIs7bit(path)) return false;

    const int codePages[] = {Psdk::getAnsiCodePage(), Psdk::getOemCodePage()};
    for (int codePage : codePages) {
        const int before = errno;
        if (!spellIn(path, codePage, keep)) {
            errno = before;
            continue;
        }
        const char* spelled = reinterpret_cast<const char*>(keep.getData2());
        if (attempt(spelled)) return worked(spelled, codePage);
        if (errno != ENOENT) break;
    }
    return false;
}

}  // namespace

FILE* Psdk::lv_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    FILE* f = nullptr;
    DataBuffer keep;
    withRetries(
        path, [&](const char* p) { return (f = fopen64(p, mode)) != nullptr; }, keep);
    return f;
}

int Psdk::lv_open(const char* path, int flags, int mode) {
    if (!path) return -1;
    int fd = -1;
    DataBuffer keep;
    withRetries(
        path, [&](const char* p) { return (fd = open64(p, flags, mode)) >= 0; }, keep);
    return fd;
}

int Psdk::lv_stat(const char* path, LvStatRecord* st) {
    if (!path || !st) return -1;
    DataBuffer keep;
    return withRetries(
               path, [&](const char* p) { return stat64(p, st) == 0; }, keep)
               ? 0
               : -1;
}

int Psdk::lv_lstat(const char* path, LvStatRecord* st, StringBuffer& pathOut, int& codePageOut) {
    pathOut.clear();
    codePageOut = 0;
    if (!path || !st) return -1;
    DataBuffer keep;
    Spelling used{nullptr, 0};
    if (!withRetries(
            path, [&](const char* p) { return lstat64(p, st) == 0; }, keep, &used))
        return -1;
    pathOut.append(used.path);
    codePageOut = used.codePage;
    return 0;
}

int Psdk::lv_chmod(const char* path, unsigned mode) {
    if (!path) return -1;
    DataBuffer keep;
    return withRetries(
               path, [&](const char* p) { return chmod(p, mode) == 0; }, keep)
               ? 0
               : -1;
}

int Psdk::lv_utimes(const char* path, int64_t accessTime, int64_t modifyTime) {
    if (!path) return -1;
    struct timeval times[2];
    times[0].tv_sec = static_cast<time_t>(accessTime);
    times[0].tv_usec = 0;
    times[1].tv_sec = static_cast<time_t>(modifyTime);
    times[1].tv_usec = 0;
    DataBuffer keep;
    return withRetries(
               path, [&](const char* p) { return utimes(p, times) == 0; }, keep)
               ? 0
               : -1;
}

bool Psdk::lv_realpath(const char* path, XString& out) {
    out.clear();
    if (!path) return false;
    static constexpr unsigned kResultSize = 4100;  // PATH_MAX and its terminator
    char* resolved = new (std::nothrow) char[kResultSize];
    if (!resolved) return false;
    DataBuffer keep;
    const bool ok = withRetries(
        path, [&](const char* p) { return realpath(p, resolved) != nullptr; }, keep);
    if (ok) out.setFromUtf8(resolved);
    delete[] resolved;
    return ok;
}

bool Psdk::lv_readlink(const char* path, XString& out, LogBase& log) {
    LvStatRecord st;
    StringBuffer spelled;
    int codePage = 0;
    if (lv_lstat(path, &st, spelled, codePage) != 0) {
        log.LogLastErrorOS();
        return false;
    }
    // Some file systems report no size for a link; read up to a full path.
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 4096;
    if (size > 0x100000) return false;
    const unsigned limit = static_cast<unsigned>(size) + 1;
    DataBuffer target;
    if (!target.ensureBuffer(limit + 404)) return false;
    const ssize_t n = readlink(spelled.getString(), reinterpret_cast<char*>(target.getData2()), limit);
    if (n < 0) {
        log.LogLastErrorOS();
        return false;
    }
    target.setDataSize_CAUTION(static_cast<uint32_t>(n));
    return out.setFromDb_cp(codePage, target, nullptr);
}

bool Psdk::lv_symlink(const char* target, const char* linkPath, LogBase& log) {
    if (!target || !linkPath) return false;
    DataBuffer keep;
    if (withRetries(
            linkPath, [&](const char* p) { return symlink(target, p) == 0; }, keep))
        return true;
    log.LogLastErrorOS();
    return false;
}

int Psdk::lv_mkdir(const char* path, unsigned mode) {
    if (!path) return -1;
    return mkdir(path, mode);
}

bool Psdk::lv_sameFile(const char* a, const char* b) {
    LvStatRecord sa, sb;
    return lv_stat(a, &sa) == 0 && lv_stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

#endif
