#include "platform/DirAutoCreate.h"

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"

namespace {

bool record(ExtPtrArraySb* created, const char* path) {
    if (!created) return true;
    StringBuffer entry(path);
    entry.appendChar('D');
    return created->appendString(entry.getString());
}

void normalise(const char* path, StringBuffer& out) {
    out.append(path);
    out.trim2();
    out.replaceChar5("\\", '/');
}

}  // namespace

bool DirAutoCreate::checkCreateFinalUtf8(const char* path, bool& wasCreated, LogBase& log) {
    wasCreated = false;
    if (!path || !*path || strcmp(path, ".") == 0) return true;
    bool unableToCheck = false;
    XString dir;
    dir.setFromUtf8(path);
    if (FileSys::fileExistsX(dir, unableToCheck, nullptr)) return true;
    if (!FileSys::createDir(dir, log)) return false;
    wasCreated = true;
    return true;
}

bool DirAutoCreate::ensureDirUtf8(const char* dirPath, LogBase& log) { return ensureDirUtf8_2(dirPath, nullptr, log); }

bool DirAutoCreate::ensureDirUtf8_2(const char* dirPath, ExtPtrArraySb* created, LogBase& log) {
    LogContextExitor ctx(log, "ensureDir");
    StringBuffer path;
    normalise(dirPath ? dirPath : "", path);
    if (path.getSize() == 0) return true;

    bool wasCreated = false;
    LogNull quiet(log);
    if (!checkCreateFinalUtf8(path.getString(), wasCreated, quiet)) {
        const char* start = path.getString();
        const char* p = start;
        while (*p == '/') ++p;
        if (!strchr(p, '/')) {
            log.LogError("Cannot ensure directory existence (1)");
            log.LogData("path", start);
            return false;
        }
        for (const char* slash = strchr(p, '/'); slash; slash = strchr(slash + 1, '/')) {
            StringBuffer prefix;
            prefix.appendN(start, static_cast<unsigned>(slash - start));
            bool prefixCreated = false;
            if (!checkCreateFinalUtf8(prefix.getString(), prefixCreated, log)) {
                log.LogError("Cannot ensure directory existence (2)");
                log.LogData("path", prefix.getString());
                return false;
            }
            if (prefixCreated && !record(created, prefix.getString())) return false;
        }
        if (!checkCreateFinalUtf8(start, wasCreated, log)) {
            log.LogError("Cannot ensure directory existence (3)");
            log.LogData("path", start);
            return false;
        }
    }
    if (wasCreated && !record(created, path.getString())) return false;
    return true;
}

bool DirAutoCreate::ensureFileUtf8(const char* filePath, StringBuffer& dirOut, LogBase& log) {
    return ensureFileUtf8_2(filePath, dirOut, nullptr, log);
}

bool DirAutoCreate::ensureFileUtf8_2(const char* filePath, StringBuffer& dirOut, ExtPtrArraySb* created, LogBase& log) {
    LogContextExitor ctx(log, "ensureFile");
    if (!filePath) {
        log.LogError("No filePath");
        return false;
    }
    dirOut.clear();
    normalise(filePath, dirOut);
    if (dirOut.getSize() < 2 || !strchr(dirOut.getString() + 1, '/')) return true;
    dirOut.chopAtLastChar('/');
    if (dirOut.getSize() == 0) return true;
    return ensureDirUtf8_2(dirOut.getString(), created, log);
}
