#include "platform/lvFilePath.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/Psdk.h"

namespace {

const char* finalPart(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void trimmedUtf8(XString& text, StringBuffer& out) {
    out.append(text.getUtf8());
    out.trim2();
}

}  // namespace

void _lvFilePath::GetFinalFilenamePart(XString& path, XString& out) {
    StringBuffer part(finalPart(path.getUtf8()));
    out.setFromSbUtf8(part);
}

void _lvFilePath::RemoveFilenamePart(XString& path) {
    StringBuffer& text = path.getUtf8Sb_rw();
    const char* slash = strrchr(text.getString(), '/');
    if (!slash) {
        text.clear();
        return;
    }
    text.chopAt(static_cast<unsigned>(slash - text.getString()) + 1);
}

bool _lvFilePath::UpOneDir(XString& dir) {
    StringBuffer text;
    trimmedUtf8(dir, text);
    if (text.getSize() != 0 && text.lastChar() == '/') text.shorten(1);
    if (text.getSize() != 0) {
        const char* slash = strrchr(text.getString(), '/');
        if (slash) {
            text.chopAt(static_cast<unsigned>(slash - text.getString()));
            text.appendChar('/');
        }
    }
    dir.setFromSbUtf8(text);
    return true;
}

void _lvFilePath::CombineDirAndFilenameUtf8(const char* dir, const char* name, StringBuffer& out) {
    StringBuffer joined(dir ? dir : "");
    joined.trim2();
    if (joined.getSize() != 0 && joined.lastChar() != '/') joined.appendChar('/');
    joined.append(finalPart(name ? name : ""));
    out.setString(joined);
}

void _lvFilePath::CombineDirAndFilename(XString& dir, XString& name, XString& out) {
    StringBuffer joined;
    CombineDirAndFilenameUtf8(dir.getUtf8(), name.getUtf8(), joined);
    out.setFromSbUtf8(joined);
}

void _lvFilePath::CombineDirAndFilepath(XString& dir, XString& relativePath, XString& out) {
    StringBuffer joined;
    trimmedUtf8(dir, joined);
    const char* rel = relativePath.getUtf8();
    const bool dot = strcmp(rel, ".") == 0;
    const bool dotDot = strcmp(rel, "..") == 0;
    if (joined.getSize() == 0) {
        if (!dot && !dotDot) joined.append(rel);
        out.setFromSbUtf8(joined);
        return;
    }
    if (dot) {
        out.setFromSbUtf8(joined);
        return;
    }
    if (dotDot) {
        out.setFromSbUtf8(joined);
        UpOneDir(out);
        return;
    }
    if (joined.lastChar() != '/') joined.appendChar('/');
    while (*rel == '/') ++rel;
    joined.append(rel);
    out.setFromSbUtf8(joined);
}

void _lvFilePath::CombineDirAndFilepathSkipAbs(XString& dir, XString& path, XString& out) {
    if (IsAbsolutePath(path.getUtf8()))
        out.copyFromX(path);
    else
        CombineDirAndFilepath(dir, path, out);
}

bool _lvFilePath::IsAbsolutePath(const char* path) {
    if (!path) return false;
    while (isWhite(*path)) ++path;
    return *path == '/' || *path == '\\';
}

void _lvFilePath::AbsoluteToRelative(XString& path) {
    const char* p = path.getUtf8();
    if (*p != '/') return;
    while (*p == '/') ++p;
    StringBuffer rest(p);
    path.setFromSbUtf8(rest);
}

bool _lvFilePath::getFullPathname_x(XString& path, XString& out, LogBase*) {
    XString resolved;
    if (Psdk::lv_realpath(path.getUtf8(), resolved)) {
        out.copyFromX(resolved);
        return true;
    }
    if (&out != &path) out.copyFromX(path);
    return false;
}

void _lvFilePath::GetFullPathname(XString& path, XString& out, LogBase* log) { getFullPathname_x(path, out, log); }

void _lvFilePath::buildLongPath(XString& path, XString& out, LogBase*) {
    if (&out != &path) out.copyFromX(path);
}

void FileSys::getFinalFilenamePartLinuxUtf8(const char* path, XString& out) {
    out.setFromUtf8(finalPart(path ? path : ""));
}

void FileSys::getFinalFilenamePartLinuxSb(const char* path, StringBuffer& out) {
    out.setString(finalPart(path ? path : ""));
}
