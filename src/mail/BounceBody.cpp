// The body check of the bounce classifier: the failed address sought after
// each marker of the bounce data, the phrases that then decide, and the
// rules tried when no marker yields an address.
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "mail/BounceCheck.h"
#include "mail/BounceTables.h"

using namespace BounceTables;

namespace {

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skipLineSpace(const char* p) {
    while (isLineSpace(*p)) ++p;
    return p;
}

const char* endOfWord(const char* p) {
    while (*p && !isLineSpace(*p)) ++p;
    return p;
}

// One entry of the marker table: "[prefix]pattern" needs the prefix in the
// text; "[[prefix]pattern" also starts the search for the pattern behind it.
struct Marker {
    StringBuffer prefix;
    const char* pattern = nullptr;
    bool searchAfterPrefix = false;

    explicit Marker(const char* entry) : pattern(entry) {
        if (entry[0] != '[') return;
        searchAfterPrefix = entry[1] == '[';
        const char* start = entry + (searchAfterPrefix ? 2 : 1);
        const char* close = strchr(start, ']');
        if (!close) {
            pattern = start;
            return;
        }
        prefix.appendN(start, (unsigned)(close - start));
        pattern = close + 1;
    }
};

// Where the address after the marker begins in data, or null when the
// marker does not apply. The data is searched where it lies: there are
// hundreds of markers and the text may be large.
const char* findAfterMarker(const StringBuffer& data, const Marker& marker) {
    if (marker.prefix.getSize() && !data.containsSubstring(marker.prefix.getString())) return nullptr;
    if (!*marker.pattern || !data.containsSubstring(marker.pattern)) return nullptr;
    const char* p = data.getString();
    if (marker.searchAfterPrefix && marker.prefix.getSize()) {
        const char* at = stristr(p, marker.prefix.getString());
        if (!at) return nullptr;
        p = at + marker.prefix.getSize();
    }
    const char* at = stristr(p, marker.pattern);
    return at ? at + strlen(marker.pattern) : nullptr;
}

}  // namespace

void BounceCheck::cleanExtractedAddress(StringBuffer& a) {
    if (a.beginsWith("<")) {
        if (const char* mailto = strstr(a.getString() + 1, "<mailto")) a.chopAt((unsigned)(mailto - a.getString()));
    }
    if (a.beginsWith("'")) a.removeChunk(0, 1);
    if (a.lastChar() == '\'') a.shorten(1);
    for (const char c : {'<', '>', '`', ';', '"', ':', '(', ')', '[', ']'}) a.removeCharOccurances(c);
    a.chopAtFirstChar('/');
    while (a.lastChar() == '.') a.shorten(1);
    a.replaceAllOccurances("+AEA-", "@");
    a.replaceAllOccurances("+AF8-", "_");
    a.trim2();
    if (!a.containsChar('@')) {
        a.clear();
        return;
    }
    // The same address written twice without a separator.
    const unsigned n = a.getSize();
    if (a.countCharOccurances('@') == 2 && n % 2 == 0 && memcmp(a.getString(), a.getString() + n / 2, n / 2) == 0)
        a.chopAt(n / 2);
}

void BounceCheck::extractAddress(const char* text, StringBuffer& out) {
    out.clear();
    const char* p = skipLineSpace(text);
    if (*p == '"') {
        const char* close = strchr(p + 1, '"');
        p = skipLineSpace(close ? close + 1 : p + strlen(p));
    }
    if (*p == '*') p = skipLineSpace(p + 1);
    const char* end = endOfWord(p);
    out.appendN(p, (unsigned)(end - p));
    if (!out.containsChar('@') && out.beginsWith("<")) {
        const char* close = end;
        while (*close && *close != '>' && *close != '\r' && *close != '\n' && *close != '\t') ++close;
        out.appendN(end, (unsigned)(close - end));
        end = close;
    }
    out.replaceAllOccurances("[AT]", "@");
    out.replaceAllOccurances("[DOT]", ".");
    if (!out.containsChar('@')) {
        const char* q = end;
        while (*q && *q != '\r' && *q != '\n' && *q != '<') ++q;
        if (*q == '<') {
            ++q;
            out.clear();
            out.appendN(q, (unsigned)(endOfWord(q) - q));
        }
    }
    cleanExtractedAddress(out);
}

int BounceCheck::checkEmailBody(Email2& email, LogBase& log) {
    m_sbBounceAddr.clear();
    for (int i = 0; BounceDataMarkers[i][0]; ++i) {
        const Marker marker(BounceDataMarkers[i]);
        const char* at = findAfterMarker(m_sbBounceData, marker);
        if (!at) continue;
        extractAddress(at, m_sbBounceAddr);
        if (m_sbBounceAddr.containsSubstringNoCase("postmaster")) {
            log.LogInfo("Postmaster is not the original recipient..");
            m_sbBounceAddr.clear();
            continue;
        }
        const int type = judgeMarkerMatch(log);
        if (type) return type;
    }
    return checkAfterMarkers(email, log);
}

int BounceCheck::judgeMarkerMatch(LogBase& log) {
    const char* data = m_sbBounceData.getString();
    StringBuffer matched;
    auto found = [&](int type, const char* label) {
        log.LogDataSb("matchedIndicator", matched);
        return decide(type, label, log);
    };
    if (containsIndicator(data, VirusIndicators, matched)) return found(kVirus, "10.1");
    if (containsIndicator(data, SenderBlockedIndicators, matched)) return found(kSenderBlocked, "5.3");
    if (containsIndicator(data, MailboxFullIndicators, matched) ||
        containsIndicator(data, SoftBounceIndicators, matched))
        return found(kSoft, "2.3");
    if (containsIndicator(m_sbSubject.getString(), VirusIndicators, matched)) return found(kVirus, "10.1.1");
    if (containsAutoReplyIndicator(m_sbBounceData, log)) {
        matched.clear();
        if (m_sbSubject.containsSubstring("Please confirm")) return found(kChallenge, "12.10");
        return found(kAutoReply, "6.8");
    }
    if (m_sbBounceAddr.getSize() == 0) return 0;

    if (containsIndicator(data, MailboxFullIndicators, matched) ||
        containsIndicator(data, SoftBounceIndicators, matched) || containsIndicator(data, NetworkProblems, matched) ||
        stristr(data, "Temporary local problem") || stristr(data, "please try later") ||
        stristr(data, "451 Temporary") || stristr(data, "Status: 4.4.1"))
        return decide(kSoft, "2.1", log);
    if (containsIndicator(data, SenderBlockedIndicators, matched)) return decide(kSenderBlocked, "5.1", log);
    if (containsIndicator(data, TransientIndicators, matched)) return decide(kTransient, "7.2", log);
    if (containsIndicator(data, SpamFilterIndicators, matched)) return decide(kChallenge, "12.4", log);
    return decide(kHard, "1.10", log);
}

int BounceCheck::checkAfterMarkers(Email2& email, LogBase& log) {
    const char* data = m_sbBounceData.getString();
    StringBuffer matched;
    if (containsIndicator(data, VirusIndicators, matched) ||
        containsIndicator(m_sbSubject.getString(), VirusIndicators, matched)) {
        if (matched.containsSubstring("GFI MailSecurity") && m_sbBounceAddr.getSize() == 0)
            m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kVirus, "10.2", log);
    }
    if (containsIndicator(data, CannotDetermineRecipientStrings, matched)) return decide(kGeneralNoAddress, "3.2", log);
    if (containsAutoReplyIndicator(m_sbBounceData, log)) {
        if (m_sbBounceAddr.getSize() == 0) m_sbBounceAddr.setString(m_sbFromAddr);
        if (m_sbBounceAddr.containsSubstringNoCase("postmaster")) m_sbBounceAddr.clear();
        if (m_sbBounceData.containsSubstring("Sender Address Verification")) return decide(kChallenge, "12.7", log);
        if (m_sbBounceData.containsSubstring("account is inactive")) return decide(kHard, "1.9049", log);
        return decide(kAutoReply, "6.9", log);
    }
    if (containsIndicator(data, UnsubscribeBodyIndicators, matched) ||
        containsIndicator(m_sbSubject.getString(), UnsubscribeSubjectIndicators, matched)) {
        if (m_sbBounceAddr.getSize() == 0) m_sbBounceAddr.setString(m_sbFromAddr);
        log.LogDataSb("MatchedUnsubscribeIndicator", matched);
        return decide(kUnsubscribe, "9.1", log);
    }
    if (containsIndicator(data, TransientIndicators, matched)) return decide(kTransient, "7.1", log);
    if (containsIndicator(data, SoftBounceIndicators, matched)) return decide(kSoft, "2.5", log);
    if (containsIndicator(data, ScanIndicators, matched)) {
        if (m_sbBounceData.getSize() <= 3999) {
            ExtPtrArraySb words;
            m_sbBounceData.split(words, ' ', false, false);
            for (int i = 0; i < words.getSize(); ++i) {
                StringBuffer* word = words.sbAt(i);
                if (!word || !word->containsChar('@')) continue;
                StringBuffer a(*word);
                a.trim2();
                if (a.beginsWith("'")) a.removeChunk(0, 1);
                if (a.lastChar() == '\'') a.shorten(1);
                for (const char c : {'<', '>', '`', ';'}) a.removeCharOccurances(c);
                a.trim2();
                if (a.getSize()) {
                    m_sbBounceAddr.setString(a);
                    return decide(kHard, "1.11", log);
                }
                break;
            }
        }
    } else if (containsIndicator(data, SpamFilterIndicators, matched)) {
        return decide(kChallenge, "12.5", log);
    }

    LogNull quiet;
    int counter = 0;
    std::unique_ptr<Email2> attached(email.getAttachedMessage(0, counter, false, nullptr, quiet));
    if (attached) {
        m_sbBounceAddr.clear();
        attached->getRecipientAddrUtf8(Email2::kTo, 0, m_sbBounceAddr);
    }
    if (attached && m_sbBounceAddr.getSize()) {
        StringBuffer plain;
        getPlainTextBody(email, plain);
        if (containsIndicator(plain.getString(), MailboxFullIndicators, matched) ||
            containsIndicator(data, MailboxFullIndicators, matched) ||
            containsIndicator(plain.getString(), SenderBlockedIndicators, matched) ||
            containsIndicator(data, NetworkProblems, matched) ||
            containsIndicator(data, SenderBlockedIndicators, matched))
            return decide(kSoft, "2.2", log);
        if (containsIndicator(m_sbSubject.getString(), AbuseIndicators, matched))
            return decide(kFeedbackReport, "15.2", log);
        if (m_sbSubject.containsSubstringNoCase("delay")) return decide(kTransient, "7.10", log);
        if (m_sbBounceData.containsSubstringNoCase("452 4.1.1")) return decide(kSoft, "2.14", log);
        return decide(kHard, "1.14", log);
    }

    const int type = applyRules(FallbackRules, log);
    if (type > 0) {
        log.LogDataLong("BounceType", type);
        return type;
    }
    if (m_isMultipartReport) return 0;
    log.LogDataSb("m_sbBounceData", m_sbBounceData);
    return decide(kSuspected, "11.1", log);
}

bool BounceCheck::containsAutoReplyIndicator(const StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "CheckingForAutoReply");
    for (int i = 0; AutoReplyIndicators[i][0]; ++i) {
        if (text.containsSubstring(AutoReplyIndicators[i])) {
            log.LogInfo("Found auto-reply indicator in body.");
            return true;
        }
    }
    if (m_sbFromAddr.equals(BounceProviders::kJunoAutoAssist) ||
        m_sbFromAddr.equals(BounceProviders::kEarthLinkAutoResponse) ||
        m_sbFromAddr.containsSubstringNoCase("listserv@")) {
        log.LogInfo("Found auto-reply indicator (1)");
        return true;
    }
    if (m_sbFromName.containsSubstringNoCase("auto response")) {
        log.LogInfo("Found auto-reply indicator (2)");
        return true;
    }
    StringBuffer subject(m_sbSubject);
    subject.trim2();
    if (subject.containsSubstringNoCase("Auto reply")) {
        log.LogInfo("Found auto-reply indicator (3)");
        return true;
    }
    if (m_sbFromAddr.containsSubstringNoCase("postmaster") && subject.containsSubstringNoCase("Email changed")) {
        log.LogInfo("Found auto-reply indicator (4)");
        return true;
    }
    if (subject.beginsWithIgnoreCase("Fwd:")) return false;
    StringBuffer matched;
    if (containsIndicator(subject.getString(), AutoReplySubjectIndicators, matched)) {
        log.LogInfo("Found auto-reply indicator in subject.");
        return true;
    }
    return false;
}
