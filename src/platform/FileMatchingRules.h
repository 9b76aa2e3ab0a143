// The four wildcard lists every local directory listing honours: files
// must match, files must not match, directories must match, directories
// must not match. Each text holds patterns separated by ';'; only '*' is a
// wildcard and case is ignored.
//
// The lists are split from the texts by rebuildMustMatchArrays, which must
// run after a text changes and before the lists are used.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/XString.h"

class LogBase;
class StringBuffer;

class FileMatchingSpec {
public:
    FileMatchingSpec();
    virtual ~FileMatchingSpec() {}
    FileMatchingSpec(const FileMatchingSpec&) = delete;
    FileMatchingSpec& operator=(const FileMatchingSpec&) = delete;

    // Empty pieces (two separators in a row) stay in a list and never match.
    void rebuildMustMatchArrays();
    // A name must match the must-match list (when it has entries) and must
    // not match the must-not-match list.
    bool skipFile(const StringBuffer& name, LogBase& log) const;
    bool skipDirectory(const StringBuffer& name, LogBase& log) const;
    // The texts only; the other matchSpec's lists need rebuilding.
    void copyFileMatchingSpec(FileMatchingSpec& other);

    XString m_mustMatch;
    XString m_mustNotMatch;
    XString m_mustMatchDir;
    XString m_mustNotMatchDir;

    ExtPtrArraySb m_mustMatchList;
    ExtPtrArraySb m_mustNotMatchList;
    ExtPtrArraySb m_mustMatchDirList;
    ExtPtrArraySb m_mustNotMatchDirList;
};
