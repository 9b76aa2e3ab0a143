// Path text helpers. Only '/' separates components; "." and ".." are
// resolved only where an operation says so.
#pragma once

class LogBase;
class StringBuffer;
class XString;

class _lvFilePath {
public:
    virtual ~_lvFilePath() {}

    // The text after the last '/', or the whole path.
    static void GetFinalFilenamePart(XString& path, XString& out);
    // Drops the final part, keeping the '/' before it; a path without '/'
    // becomes empty.
    static void RemoveFilenamePart(XString& path);
    // /a/b/c and /a/b/c/ give /a/b/, /abc gives /, a lone / gives empty; a
    // text without '/' is left as it is. Always true.
    static bool UpOneDir(XString& dir);
    // The directory joined by one '/' with the final part of name.
    static void CombineDirAndFilename(XString& dir, XString& name, XString& out);
    static void CombineDirAndFilenameUtf8(const char* dir, const char* name, StringBuffer& out);
    // The directory joined with a relative path: "." keeps the directory,
    // ".." goes up one; leading '/' of the path are dropped.
    static void CombineDirAndFilepath(XString& dir, XString& relativePath, XString& out);
    // path itself when it is absolute.
    static void CombineDirAndFilepathSkipAbs(XString& dir, XString& path, XString& out);
    // First character after white space is '/' or '\'; false for null.
    static bool IsAbsolutePath(const char* path);
    static void AbsoluteToRelative(XString& path);
    // The resolved real path, or the path unchanged when it cannot be
    // resolved (getFullPathname_x then answers false).
    static void GetFullPathname(XString& path, XString& out, LogBase* log);
    static bool getFullPathname_x(XString& path, XString& out, LogBase* log);
    // Long-path prefixes exist only in the Windows build.
    static void buildLongPath(XString& path, XString& out, LogBase* log);
};
