// The component's replacement patterns: an ordered list of pattern and
// replacement pairs that the mail manager applies to a copy of the email
// when it sends it. The email itself never changes through them.
#include <cstring>

#include "core/LumvekCritSec.h"
#include "core/StringPair.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"

int ClsEmail::findPattern(const char* key) const {
    for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(m_replacePatterns.elementAt(i));
        if (pair && strcmp(pair->getKey(), key) == 0) return i;
    }
    return -1;
}

bool ClsEmail::SetReplacePattern(XString& pattern, XString& replacement) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetReplacePattern");
    if (pattern.isEmpty()) {
        m_log.LogError("Pattern is empty");
        return false;
    }
    m_log.LogDataX("pattern", pattern);
    m_log.LogDataX("replace_string", replacement);
    // Setting a pattern again moves it to the end of the list.
    const int existing = findPattern(pattern.getUtf8());
    if (existing >= 0) delete m_replacePatterns.removeAt(existing);
    LumvekObject* pair = StringPair::createNewObject2(pattern.getUtf8(), replacement.getUtf8());
    if (!pair) return false;
    m_replacePatterns.appendObject(pair);
    return true;
}

bool ClsEmail::patternPart(int index, bool key, const char* error, XString& out) {
    out.clear();
    const auto* pair = static_cast<const StringPair*>(m_replacePatterns.elementAt(index));
    if (!pair) {
        m_log.LogError(error);
        m_log.LogDataLong("index", index);
        return false;
    }
    out.setFromUtf8(key ? pair->getKey() : pair->getValue());
    return true;
}

bool ClsEmail::GetReplacePattern(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReplacePattern");
    return patternPart(index, true, "No pattern at the specified index", out);
}

bool ClsEmail::GetReplaceString(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReplaceString");
    return patternPart(index, false, "No replace pattern at the specified index", out);
}

bool ClsEmail::GetReplaceString2(XString& pattern, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReplaceString2");
    out.clear();
    if (pattern.isEmpty()) {
        m_log.LogError("Pattern is empty");
        return false;
    }
    const int index = findPattern(pattern.getUtf8());
    if (index < 0) {
        m_log.LogError("Pattern not found");
        m_log.LogDataX("pattern", pattern);
        return false;
    }
    return patternPart(index, false, "Pattern not found", out);
}

int ClsEmail::get_NumReplacePatterns() {
    CritSecExitor cs(this);
    return m_replacePatterns.getSize();
}

Email2* ClsEmail::cloneWithReplacements(bool shareLargeBodies, LogBase& log) {
    if (m_clsMagic != kValidWord || !m_email) return nullptr;
    LogContextExitor ctx(log, "cloneWithReplacements");
    for (int i = 0; i < m_replacePatterns.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(m_replacePatterns.elementAt(i));
        if (!pair) continue;
        StringBuffer line("Replacing [");
        line.append(pair->getKey());
        line.append("] with [");
        line.append(pair->getValue());
        line.append("]");
        log.LogInfo(line.getString());
    }
    return m_email->cloneAndReplace_v3(shareLargeBodies, m_replacePatterns, log);
}

void ClsEmail::getSmtpReversePath(StringBuffer& out, LogBase& log) {
    out.clear();
    if (m_email) m_email->getSmtpReversePathUtf8(out, log);
}

bool ClsEmail::getAllRecipientAddressesA(ExtPtrArraySb& out, LogBase& log) {
    return m_email && m_email->getAllRecipientAddressesA(out, &m_replacePatterns, log);
}

unsigned ClsEmail::getSendCost() { return m_email ? m_email->getSendCost() : 0; }
