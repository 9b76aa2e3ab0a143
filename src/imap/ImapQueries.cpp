// SEARCH with its charset choice, SORT, THREAD as JSON, and all UIDs.
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapReplyReaders.h"
#include "imap/ImapResultSet.h"
#include "json/ClsJsonObject.h"
#include "mail/DureVozCall.h"
#include "text/UnicodeInfo.h"
#include "text/lvCharset.h"

namespace {

// The charset AUTO picks for the first script found, in this order.
const struct {
    int group;
    const char* name;
    int codePage;
} kAutoCharsets[] = {
    {UnicodeInfo::kCentralEuropean, "ISO-8859-2", 28592},
    {UnicodeInfo::kGreek, "ISO-8859-7", 28597},
    {UnicodeInfo::kHebrew, "ISO-8859-8", 28598},
    {UnicodeInfo::kArabic, "ISO-8859-6", 28596},
    {UnicodeInfo::kJapanese, "SHIFT_JIS", 932},
    {UnicodeInfo::kKorean, "KS_C_5601-1987", 949},
    {UnicodeInfo::kChinese, "BIG5", 950},
    {UnicodeInfo::kThai, "WINDOWS-874", 874},
    {UnicodeInfo::kCyrillic, "ISO-8859-5", 28595},
    {UnicodeInfo::kLatin, "ISO-8859-1", 28591},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is7bit(const char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}

// A token that is one quoted string, as its value: quotes off, escapes
// undone. A literal carries the value itself, so quotes left in it would be
// searched for.
bool unquoteToken(const char* start, unsigned n, StringBuffer& out) {
    if (n < 2 || start[0] != '"' || start[n - 1] != '"') return false;
    StringBuffer value;
    for (unsigned i = 1; i + 1 < n; ++i) {
        if (start[i] == '\\') {
            if (i + 2 >= n) return false;  // the closing quote is escaped
            ++i;
        } else if (start[i] == '"') {
            return false;
        }
        value.appendChar(start[i]);
    }
    out.append(value);
    return true;
}

// Criteria rebuilt as tokens, each 8-bit token sent as a literal whose count
// is its byte length. "(" and ")" are tokens; quoted parts and escapes stay
// inside their token, except that a token which is one quoted string is
// sent as its unquoted value.
void literalizeCriteria(const StringBuffer& in, StringBuffer& out) {
    out.clear();
    const char* p = in.getString();
    const char* end = p + in.getSize();
    while (p < end) {
        while (p < end && isBlank(*p)) ++p;
        if (p >= end) break;
        const char* start = p;
        if (*p == '(' || *p == ')') {
            ++p;
        } else {
            bool quoted = false;
            while (p < end && (quoted || (!isBlank(*p) && *p != '(' && *p != ')'))) {
                if (*p == '\\' && p + 1 < end)
                    ++p;
                else if (*p == '"')
                    quoted = !quoted;
                ++p;
            }
        }
        const unsigned n = unsigned(p - start);
        if (is7bit(start, n)) {
            out.appendN(start, n);
        } else {
            StringBuffer value;
            if (!unquoteToken(start, n, value)) value.appendN(start, n);
            out.appendChar('{');
            out.append(value.getSize());
            out.append("}\r\n");
            out.append(value);
        }
        out.appendChar(' ');
    }
    out.trim2();
}

}  // namespace

void ClsImap::suggestSearchCharset(XString& criteria, StringBuffer& bytesOut, StringBuffer& charsetOut, LogBase& log) {
    bytesOut.clear();
    charsetOut.clear();
    const StringBuffer utf8(criteria.getUtf8());
    if (is7bit(utf8.getString(), utf8.getSize())) {
        bytesOut.setString(utf8);
        return;
    }
    if (m_searchCharset.equalsIgnoreCase("UTF-8") || m_searchCharset.getSize() == 0) {
        charsetOut.setString("UTF-8");
        bytesOut.setString(utf8);
        return;
    }
    int codePage = 0;
    if (m_searchCharset.equalsIgnoreCase("AUTO")) {
        DataBuffer utf16;
        criteria.getUtf16_le(false, utf16);
        UnicodeInfo info;
        info.ExamineUnicode(utf16.getData2(), int(utf16.getSize() / 2), &log);
        charsetOut.setString("UTF-8");
        for (const auto& c : kAutoCharsets) {
            if (info.GetCount(c.group) > 0) {
                charsetOut.setString(c.name);
                codePage = c.codePage;
                break;
            }
        }
    } else {
        charsetOut.setString(m_searchCharset);
        _lvCharset cs;
        if (cs.setByName(m_searchCharset.getString())) codePage = cs.getCodePage();
        if (!codePage) {
            log.LogDataSb("unknownSearchCharset", m_searchCharset);
            charsetOut.setString("UTF-8");
        }
    }
    DataBuffer converted;
    if (codePage && codePage != 65001 && criteria.getConverted_cp(codePage, converted)) {
        bytesOut.appendN(reinterpret_cast<const char*>(converted.getData2()), converted.getSize());
    } else {
        charsetOut.setString("UTF-8");
        bytesOut.setString(utf8);
    }
}

bool ClsImap::searchUtf8(bool bUid, XString& criteria, std::vector<uint32_t>& out, ProgressEvent* progress,
                         LogBase& log) {
    out.clear();
    if (!ensureSelectedState(log)) return false;
    StringBuffer bytes;
    StringBuffer charset;
    suggestSearchCharset(criteria, bytes, charset, log);
    if (!is7bit(bytes.getString(), bytes.getSize())) {
        StringBuffer tokens;
        literalizeCriteria(bytes, tokens);
        bytes.setString(tokens);
    }
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged =
        m_imap.searchOrSortImap(bUid, "SEARCH", charset.getString(), nullptr, bytes.getString(), rs, log, cp.sp);
    setLastResponse(rs.lines());
    if (!exchanged) return false;
    rs.getSearchMessageSet(out, log);
    return !out.empty() || rs.isOK(true, log);
}

ClsMessageSet* ClsImap::search2(XString& criteria, bool bUid, ProgressEvent* progress, LogBase& log) {
    log.LogDataX("criteria", criteria);
    log.LogDataQP("criteriaUtf8QP", criteria.getUtf8());
    log.LogDataSb("connectedTo", m_connectedToHost);
    log.LogDataSb("selectedMailbox", m_selectedMailbox);
    log.LogDataBool("bUid", bUid);
    std::vector<uint32_t> ids;
    if (!searchUtf8(bUid, criteria, ids, progress, log)) return nullptr;
    log.LogDataLong("numMessages", int(ids.size()));
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    if (set) set->replaceSet(ids, bUid);
    return set;
}

ClsMessageSet* ClsImap::Search(XString& criteria, bool bUid, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Search");
    if (!ensureSelectedState(m_log)) return nullptr;
    m_log.LogDataLong("ReadTimeout", get_ReadTimeout());
    m_log.LogDataLong("readTimeoutMs", get_ReadTimeout() * 1000);
    ClsMessageSet* set = search2(criteria, bUid, progress, m_log);
    logSuccessFailure(set != nullptr);
    return set;
}

ClsMessageSet* ClsImap::Sort(XString& sortCriteria, XString& charset, XString& searchCriteria, bool bUid,
                             ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Sort");
    if (!ensureSelectedState(m_log)) return nullptr;
    m_log.LogDataLong("ReadTimeout", get_ReadTimeout());
    m_log.LogDataLong("readTimeoutMs", get_ReadTimeout() * 1000);
    StringBuffer order(sortCriteria.getUtf8());
    order.removeCharOccurances('(');
    order.removeCharOccurances(')');
    order.trim2();
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.searchOrSortImap(bUid, "SORT", charset.getUtf8(), order.getString(),
                                                   searchCriteria.getUtf8(), rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    ClsMessageSet* set = nullptr;
    // A refusal is a failure, not an empty order.
    if (exchanged && rs.isOK(true, m_log)) {
        std::vector<uint32_t> ids;
        rs.getSearchMessageSet(ids, m_log);
        set = ClsMessageSet::createNewCls();
        if (set) set->replaceSet(ids, bUid);
    } else if (exchanged) {
        m_log.LogDataTrimmed("sortResponse", m_lastResponse);
        explainLastResponse(m_log);
    }
    logSuccessFailure(set != nullptr);
    return set;
}

ClsJsonObject* ClsImap::ThreadCmd(XString& algorithm, XString& charset, XString& searchCriteria, bool bUid,
                                  ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ThreadCmd");
    if (!ensureSelectedState(m_log)) return nullptr;
    m_log.LogDataLong("ReadTimeout", get_ReadTimeout());
    m_log.LogDataLong("readTimeoutMs", get_ReadTimeout() * 1000);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.searchOrSortImap(bUid, "THREAD", charset.getUtf8(), algorithm.getUtf8(),
                                                   searchCriteria.getUtf8(), rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    ClsJsonObject* json = nullptr;
    if (exchanged) {
        m_log.LogDataSb("response", m_lastResponse);
        StringBuffer text;
        if (!rs.isOK(true, m_log)) {
            m_log.LogDataTrimmed("threadResponse", m_lastResponse);
            explainLastResponse(m_log);
        } else if (imapreply::threadJson(rs.lines(), text, m_log)) {
            m_log.LogDataSb("sbJson", text);
            json = ClsJsonObject::createNewCls();
            if (json && !json->load(text.getString(), text.getSize(), m_log)) {
                json->deleteSelf();
                json = nullptr;
            }
        }
    }
    logSuccessFailure(json != nullptr);
    return json;
}

ClsMessageSet* ClsImap::GetAllUids(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAllUids");
    if (!ensureSelectedState(m_log)) return nullptr;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.fetchAllFlags(rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    if (!exchanged) {
        m_log.LogError("FetchAll failed.");
        return nullptr;
    }
    // A refused FETCH lists nothing: that is a failure, not an empty mailbox.
    if (!rs.isOK(true, m_log)) {
        m_log.LogDataTrimmed("fetchResponse", m_lastResponse);
        explainLastResponse(m_log);
        return nullptr;
    }
    std::vector<uint32_t> ids;
    rs.getFetchUidsMessageSet(ids);
    m_log.LogDataLong("numMessages", int(ids.size()));
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    if (set) set->replaceSet(ids, true);
    return set;
}
