// Creates every missing directory of a path.
#pragma once

class ExtPtrArraySb;
class LogBase;
class StringBuffer;

class DirAutoCreate {
public:
    virtual ~DirAutoCreate() {}

    static bool ensureDirUtf8(const char* dirPath, LogBase& log);
    // Each directory created is appended to created (when given) as its path
    // followed by the letter 'D'.
    static bool ensureDirUtf8_2(const char* dirPath, ExtPtrArraySb* created, LogBase& log);
    // Creates the directories of a file's path; dirOut receives the
    // directory part.
    static bool ensureFileUtf8(const char* filePath, StringBuffer& dirOut, LogBase& log);
    static bool ensureFileUtf8_2(const char* filePath, StringBuffer& dirOut, ExtPtrArraySb* created, LogBase& log);
    // Creates the directory when nothing of that name exists; wasCreated
    // tells whether it did. An existing entry of any kind is success.
    static bool checkCreateFinalUtf8(const char* path, bool& wasCreated, LogBase& log);
};
