// Temporary file names: stem_XXXX.ext in a directory, XXXX drawn from A-Z
// and 0-9 by the system's random source.

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/CryptoServices.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"
#include "platform/Psdk.h"
#include "platform/lvFilePath.h"

namespace {

constexpr int kMaxTakenNames = 201;
constexpr int kLogTakenFrom = 12;

// The parts every candidate name is built from.
struct TempNameParts {
    StringBuffer prefix;  // the directory, ending in a separator
    StringBuffer stem;
    StringBuffer extension;  // from the last '.'
};

void splitTempName(const char* baseName, const char* directory, TempNameParts& parts) {
    parts.prefix.append(directory ? directory : "");
    const char last = static_cast<char>(parts.prefix.lastChar());
    if (last != '/' && last != '\\') parts.prefix.appendChar('/');

    StringBuffer base(baseName && *baseName ? baseName : "x");
    if (!base.containsChar('.')) base.append(".tmp");
    const char* dot = base.findLastChar('.');
    parts.stem.appendN(base.getString(), static_cast<unsigned>(dot - base.getString()));
    parts.extension.append(dot);
}

bool nextCandidate(const TempNameParts& parts, StringBuffer& out) {
    StringBuffer name;
    name.append(parts.stem);
    name.appendChar('_');
    if (!FileSys::AppendRandomStr(name)) return false;
    name.append(parts.extension);
    _lvFilePath::CombineDirAndFilenameUtf8(parts.prefix.getString(), name.getString(), out);
    return true;
}

void logTaken(int taken, const StringBuffer& candidate, LogBase& log) {
    if (taken >= kLogTakenFrom) log.LogData("targetAlreadyExists", candidate.getString());
}

}  // namespace

bool FileSys::AppendRandomStr(StringBuffer& out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned produced = 0;
    while (produced < 4) {
        unsigned char bytes[16];
        const lvCryptoServices* crypto = lvcrypto::services();
        if (!crypto || !crypto->randomBytes(sizeof bytes, bytes)) return false;
        // Only bytes below 252 (7 x 36) map evenly onto the alphabet.
        for (unsigned i = 0; i < sizeof bytes && produced < 4; ++i) {
            if (bytes[i] >= 252) continue;
            out.appendChar(kAlphabet[bytes[i] % 36]);
            ++produced;
        }
    }
    return true;
}

bool FileSys::GetTempFilename3Utf8(const char* baseName, const char* directory, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getTempFilename");
    TempNameParts parts;
    splitTempName(baseName, directory, parts);
    for (int taken = 0; taken < kMaxTakenNames; ++taken) {
        StringBuffer candidate;
        if (!nextCandidate(parts, candidate)) {
            log.LogError("No random bytes for a temporary file name.");
            return false;
        }
        if (!fileExistsUtf8(candidate.getString(), nullptr, nullptr)) {
            out.append(candidate);
            return true;
        }
        logTaken(taken + 1, candidate, log);
    }
    log.LogError("No free temporary file name.");
    return false;
}

bool FileSys::GetTempFilename3(XString& baseName, XString& directory, XString& out, LogBase& log) {
    StringBuffer name;
    const bool ok = GetTempFilename3Utf8(baseName.getUtf8(), directory.getUtf8(), name, log);
    out.setFromSbUtf8(name);
    return ok;
}

bool FileSys::GetTempFilename2(XString& baseName, XString& out, LogBase& log) {
    XString dir;
    GetTemporaryPath(dir);
    return GetTempFilename3(baseName, dir, out, log);
}

bool FileSys::GetTempFilename2Utf8(const char* baseName, StringBuffer& out, LogBase& log) {
    XString dir;
    GetTemporaryPath(dir);
    return GetTempFilename3Utf8(baseName, dir.getUtf8(), out, log);
}

bool FileSys::GetTemporaryFilename(XString& directory, XString& baseName, XString& out, LogBase& log) {
    return GetTempFilename3(baseName, directory, out, log);
}

LumvekHandle* FileSys::createTempFileExclusive(const char* directory, const char* baseName, StringBuffer& pathOut,
                                               LogBase& log) {
    LogContextExitor ctx(log, "createTempFile");
    TempNameParts parts;
    splitTempName(baseName, directory, parts);
    for (int taken = 0; taken < kMaxTakenNames; ++taken) {
        StringBuffer candidate;
        if (!nextCandidate(parts, candidate)) {
            log.LogError("No random bytes for a temporary file name.");
            return nullptr;
        }
        // Created here and now, or not at all: nobody can slip a file or a
        // link in under the name between choosing it and opening it.
        const int fd = Psdk::lv_open(candidate.getString(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            int errorCode = 0;
            LumvekHandle* handle = handleFromDescriptor(fd, "w+", candidate.getString(), errorCode, &log);
            if (handle) pathOut.setString(candidate);
            return handle;
        }
        if (errno != EEXIST) {
            log.LogLastErrorOS();
            log.LogError("Failed to create a temporary file.");
            log.LogData("path", candidate.getString());
            return nullptr;
        }
        logTaken(taken + 1, candidate, log);
    }
    log.LogError("No free temporary file name.");
    return nullptr;
}
