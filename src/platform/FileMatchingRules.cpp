#include "platform/FileMatchingRules.h"

#include "core/StringBuffer.h"
#include "core/lvStr.h"

namespace {

void rebuild(XString& text, ExtPtrArraySb& list) {
    list.removeAllSbs();
    text.getUtf8Sb().splitAndTrim(list, ';', true, true);
}

bool matchesAny(const ExtPtrArraySb& patterns, const StringBuffer& name) {
    const int n = patterns.getSize();
    for (int i = 0; i < n; ++i) {
        const StringBuffer* pattern = patterns.sbAt(i);
        if (pattern && pattern->getSize() != 0 && wildcardMatch(name.getString(), pattern->getString(), false))
            return true;
    }
    return false;
}

bool skip(const ExtPtrArraySb& mustMatch, const ExtPtrArraySb& mustNotMatch, const StringBuffer& name) {
    if (mustMatch.getSize() != 0 && !matchesAny(mustMatch, name)) return true;
    return mustNotMatch.getSize() != 0 && matchesAny(mustNotMatch, name);
}

}  // namespace

FileMatchingSpec::FileMatchingSpec() {
    m_mustMatchList.setOwnsObjects(true);
    m_mustNotMatchList.setOwnsObjects(true);
    m_mustMatchDirList.setOwnsObjects(true);
    m_mustNotMatchDirList.setOwnsObjects(true);
}

void FileMatchingSpec::rebuildMustMatchArrays() {
    rebuild(m_mustMatch, m_mustMatchList);
    rebuild(m_mustNotMatch, m_mustNotMatchList);
    rebuild(m_mustMatchDir, m_mustMatchDirList);
    rebuild(m_mustNotMatchDir, m_mustNotMatchDirList);
}

bool FileMatchingSpec::skipFile(const StringBuffer& name, LogBase&) const {
    return skip(m_mustMatchList, m_mustNotMatchList, name);
}

bool FileMatchingSpec::skipDirectory(const StringBuffer& name, LogBase&) const {
    return skip(m_mustMatchDirList, m_mustNotMatchDirList, name);
}

void FileMatchingSpec::copyFileMatchingSpec(FileMatchingSpec& other) {
    m_mustMatch.copyFromX(other.m_mustMatch);
    m_mustNotMatch.copyFromX(other.m_mustNotMatch);
    m_mustMatchDir.copyFromX(other.m_mustMatchDir);
    m_mustNotMatchDir.copyFromX(other.m_mustNotMatchDir);
}
