// Deleting directory trees and the files that match a wildcard.

#include <sys/stat.h>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileMatchingRules.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "platform/lvFileList2.h"
#include "platform/lvFilePath.h"

namespace {

bool isSymbolicLink(const char* path) {
    LvStatRecord st;
    StringBuffer spelled;
    int codePage = 0;
    return Psdk::lv_lstat(path, &st, spelled, codePage) == 0 && S_ISLNK(st.st_mode);
}

// Deletes a tree given by its real path. Sub-directories come from the
// listing of a real path, so they are taken as they are and never resolved
// again: a sub-directory turned into a link meanwhile is refused, not
// followed.
bool deleteTreeAt(XString& full, FileMatchingSpec& matchSpec, LogBase& log) {
    if (isSymbolicLink(full.getUtf8())) {
        log.LogError("Not deleting through a symbolic link.");
        log.LogData("dirPath", full.getUtf8());
        return false;
    }
    bool statFailed = false;
    if (!FileSys::IsExistingDirectory(full, statFailed, nullptr)) {
        log.LogError("Directory does not exist.");
        log.LogData("dirPath", full.getUtf8());
        return false;
    }

    XString all;
    all.setFromUtf8("*");
    ExtPtrArraySb dirs;
    dirs.setOwnsObjects(true);
    if (!_lvFileList2::getDirsInDirectory(full, all, matchSpec, dirs, log)) return false;
    bool ok = true;
    for (int i = 0; i < dirs.getSize(); ++i) {
        const StringBuffer* sub = dirs.sbAt(i);
        if (!sub || sub->lastChar() == '.') {
            ok = false;
            continue;
        }
        XString subPath;
        subPath.setFromSbUtf8(*sub);
        if (!deleteTreeAt(subPath, matchSpec, log)) ok = false;
    }

    ExtPtrArraySb files;
    files.setOwnsObjects(true);
    if (!_lvFileList2::getFilesInDirectory(full, all, matchSpec, files, log)) return false;
    for (int i = 0; i < files.getSize(); ++i) {
        const char* file = files.strAt(i);
        // Where the file system reports no entry types the lister follows
        // links; a link stays, as it does where the type is reported.
        if (isSymbolicLink(file) || !FileSys::deleteFileUtf8(file, log)) ok = false;
    }
    return FileSys::deleteDir(full, log) && ok;
}

}  // namespace

bool FileSys::deleteTreeUtf8(const char* directory, FileMatchingSpec& matchSpec, LogBase& log) {
    XString given, full;
    given.setFromUtf8(directory);
    if (given.getUtf8Sb().containsChar('*')) {
        log.LogError("Cannot use wildcards when deleting a directory tree.");
        return false;
    }
    // A link named as the tree is not followed either.
    if (isSymbolicLink(given.getUtf8())) {
        log.LogError("Not deleting through a symbolic link.");
        log.LogData("dirPath", given.getUtf8());
        return false;
    }
    _lvFilePath::GetFullPathname(given, full, &log);
    return deleteTreeAt(full, matchSpec, log);
}

void FileSys::deleteMatchingUtf8(const char* pathOrPattern, bool noDelete, LogBase& log) {
    XString text, full, dir, pattern;
    text.setFromUtf8(pathOrPattern);
    _lvFilePath::GetFullPathname(text, full, &log);
    if (text.getUtf8Sb().containsChar('*')) {
        _lvFilePath::GetFinalFilenamePart(full, pattern);
        dir.copyFromX(full);
        _lvFilePath::RemoveFilenamePart(dir);
    } else {
        bool statFailed = false;
        bool unableToCheck = false;
        if (IsExistingDirectory(full, statFailed, nullptr)) {
            dir.copyFromX(full);
            pattern.setFromUtf8("*");
        } else if (fileExistsX(full, unableToCheck, nullptr)) {
            if (!noDelete) {
                log.LogData("DeleteExactFile", full.getUtf8());
                deleteFileLinux(full.getUtf8(), log);
            }
            return;
        }
    }

    FileMatchingSpec noFilter;
    ExtPtrArraySb files;
    files.setOwnsObjects(true);
    if (!_lvFileList2::getFilesInDirectory(dir, pattern, noFilter, files, log) || noDelete) return;
    for (int i = 0; i < files.getSize(); ++i) {
        log.LogData("DeleteMatchingFile", files.strAt(i));
        deleteFileUtf8(files.strAt(i), log);
    }
}
