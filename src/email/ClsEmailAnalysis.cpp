// Questions a mail filter or archive asks of an email: its language or
// script, a key for finding copies, the sites it links to; and undoing the
// escapes spam hides its links behind.
#include <algorithm>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/Hash.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/_lvHtml.h"
#include "text/UnicodeInfo.h"
#include "text/lvHtmlHelp.h"
#include "util/ClsStringArray.h"

// ---- links and unspamming on the tree ----

void Email2::captureHyperlinkUrls(ExtPtrArraySb& out, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    for (Email2* alt : {getPlainTextAlternative(), getHtmlAlternative()})
        if (alt && alt != this) alt->captureHyperlinkUrls(out, log, depth + 1);
    DataBuffer body;
    getEffectiveBodyData(body, log);
    if (body.getSize() == 0) return;
    _lvHtml html;
    html.setHtmlN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    html.unSpam();
    html.getHyperlinkUrls2(out);
}

void Email2::unSpamify(LogBase& log) {
    Email2* part = getHtmlAlternative();
    if (!part) return;
    DataBuffer body;
    part->getEffectiveBodyData(body, log);
    if (body.getSize() == 0) return;
    _lvHtml html;
    html.setHtmlN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    html.unSpam();
    DataBuffer cleaned;
    cleaned.append(html.getHtml());
    setBody(cleaned, true, "text/html", nullptr, log);
}

// ---- the language guess ----

namespace {

void removeChars(StringBuffer& text, const char* chars) {
    for (const char* c = chars; *c; ++c) text.removeCharOccurances(*c);
}

void countGroups(const StringBuffer& utf8, UnicodeInfo& info) {
    XString x;
    x.setFromSbUtf8(utf8);
    DataBuffer utf16;
    x.getUtf16_le(false, utf16);
    info.ExamineUnicode(utf16.getData2(), static_cast<int>(utf16.getSize() / 2), nullptr);
}

const char* const kScriptNames[] = {"devanagari", "bengali", "gurmukhi", "gujarati",  "oriya",
                                    "tamil",      "teluga",  "kannada",  "malayalam", "sinhala",
                                    "lao",        "tibetan", "myanmar",  "georgian"};

struct Counted {
    int group;
    const char* name;
};

// The groups tested by count, in the order that settles a tie.
const Counted kByCount[] = {{UnicodeInfo::kVietnamese, "vietnamese"},
                            {UnicodeInfo::kCyrillic, "russian"},
                            {UnicodeInfo::kCentralEuropean, "central"},
                            {UnicodeInfo::kJapanese, "japanese"},
                            {UnicodeInfo::kArabic, "arabic"},
                            {UnicodeInfo::kHebrew, "hebrew"},
                            {UnicodeInfo::kGreek, "greek"},
                            {UnicodeInfo::kKorean, "korean"},
                            {UnicodeInfo::kThai, "thai"},
                            {UnicodeInfo::kChinese, "chinese"}};

// The first group whose count passes the highest level it can; central
// reads vietnamese when the Vietnamese marks reach vietThreshold.
const char* byCount(const UnicodeInfo& info, int topLevel, int step, int vietThreshold, const int* points, int& point) {
    for (int level = topLevel; level >= 0; level -= step) {
        for (size_t i = 0; i < sizeof kByCount / sizeof kByCount[0]; ++i) {
            if (info.GetCount(kByCount[i].group) <= level) continue;
            point = points[i];
            if (kByCount[i].group == UnicodeInfo::kCentralEuropean &&
                info.GetCount(UnicodeInfo::kVietnamese) >= vietThreshold)
                return "vietnamese";
            return kByCount[i].name;
        }
    }
    return nullptr;
}

const char* byScript(const UnicodeInfo& info) {
    for (int g = UnicodeInfo::kDevanagari; g <= UnicodeInfo::kGeorgian; ++g)
        if (info.GetCount(g) > 0) return kScriptNames[g - UnicodeInfo::kDevanagari];
    return nullptr;
}

struct CharsetRule {
    bool (*matches)(const StringBuffer& charset);
    int group;
    const char* name;
    int subjectPoint, bodyPoint;
};

bool isOneOf(const StringBuffer& cs, const char* a, const char* b) { return cs.equals(a) || (b && cs.equals(b)); }

const CharsetRule kCharsetRules[] = {
    {[](const StringBuffer& cs) { return isOneOf(cs, "windows-1251", "iso-8859-5") || cs.beginsWith("koi"); },
     UnicodeInfo::kCyrillic, "russian", 6, 7},
    {[](const StringBuffer& cs) { return isOneOf(cs, "windows-1253", "iso-8859-7"); }, UnicodeInfo::kGreek, "greek", 8,
     9},
    {[](const StringBuffer& cs) { return isOneOf(cs, "windows-1255", "iso-8859-8"); }, UnicodeInfo::kHebrew, "hebrew",
     10, 11},
    {[](const StringBuffer& cs) { return isOneOf(cs, "windows-1256", "iso-8859-6"); }, UnicodeInfo::kArabic, "arabic",
     12, 13},
    {[](const StringBuffer& cs) { return cs.equals("windows-874"); }, UnicodeInfo::kThai, "thai", 14, 15},
    {[](const StringBuffer& cs) { return cs.endsWith("jis") || cs.endsWith("jp"); }, UnicodeInfo::kJapanese, "japanese",
     16, 17},
    {[](const StringBuffer& cs) { return cs.beginsWith("ks-c") || cs.endsWith("-kr"); }, UnicodeInfo::kKorean, "korean",
     18, 19},
    {[](const StringBuffer& cs) { return cs.equals("big5") || cs.beginsWith("gb") || cs.endsWith("-cn"); },
     UnicodeInfo::kChinese, "chinese", 20, 21},
};

const char* guessLanguage(const StringBuffer& charset, const UnicodeInfo& s, const UnicodeInfo& b, int& point) {
    if (isOneOf(charset, "windows-1252", "iso-8859-1") || charset.equals("us-ascii")) return "latin1";
    if (isOneOf(charset, "windows-1250", "iso-8859-2")) {
        if (s.GetCount(UnicodeInfo::kCentralEuropean) > 0) return point = 1, "central";
        if (b.GetCount(UnicodeInfo::kCentralEuropean) > 0) return point = 2, "central";
    }
    if (isOneOf(charset, "windows-1254", "iso-8859-9")) return point = 3, "turkish";
    if (isOneOf(charset, "windows-1257", "iso-8859-4")) return point = 4, "baltic";
    if (charset.equals("windows-1258")) return point = 5, "vietnamese";
    const int western = b.GetCount(UnicodeInfo::kLatin);
    for (const CharsetRule& r : kCharsetRules) {
        if (!r.matches(charset)) continue;
        if (s.GetCount(r.group) > 0) return point = r.subjectPoint, r.name;
        if (western < 2 * b.GetCount(r.group)) return point = r.bodyPoint, r.name;
    }
    static const int kSubjectPoints[] = {220, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    static const int kBodyPoints[] = {310, 31, 32, 33, 34, 35, 36, 37, 38, 39};
    if (const char* name = byCount(s, 25, 1, 2, kSubjectPoints, point)) return name;
    if (const char* name = byScript(s)) return point = 300, name;
    if (const char* name = byCount(b, 250, 10, 11, kBodyPoints, point)) return name;
    if (const char* name = byScript(b)) return point = 400, name;
    return point = 40, "latin1";
}

}  // namespace

void ClsEmail::getTextForLanguageAnalysis(StringBuffer& subject, StringBuffer& body) {
    subject.clear();
    body.clear();
    if (!m_email) return;
    m_email->getSubjectUtf8(subject, m_log);
    removeChars(subject, " :./;-,");
    if (m_email->hasPlainTextBody() && getTextBodyUtf8("text/plain", body, m_log)) body.append(" ");
    StringBuffer html;
    if (m_email->hasHtmlBody() && getHtmlBodyUtf8(html, m_log)) {
        _lvHtmlHelp::StripHtml(html);
        body.append(html);
    }
    removeChars(body, "\t\r\n :./;-,");
}

void ClsEmail::get_Language(XString& out) {
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(*this, "Language");
    out.clear();
    if (!m_email || !m_common) {
        out.setFromUtf8("unknown");
        return;
    }
    StringBuffer charset(m_common->m_charset.getName());
    charset.toLowerCase();
    charset.replaceCharAnsi('_', '-');
    m_log.LogDataSb("charset", charset);
    StringBuffer subjectText, bodyText;
    getTextForLanguageAnalysis(subjectText, bodyText);
    UnicodeInfo s, b;
    countGroups(subjectText, s);
    countGroups(bodyText, b);
    int point = 0;
    out.setFromUtf8(guessLanguage(charset, s, b, point));
    if (point) m_log.LogDataLong("returnPoint", point);
}

// ---- global keys ----

namespace {

void lowerAddress(StringBuffer& address) {
    address.trim2();
    address.toLowerCase();
}

// The digest of data, folded to 8 bytes when asked, in the encoding.
void keyOf(const StringBuffer& data, bool fold, XString& encoding, XString& out) {
    DataBuffer digest;
    _lvHash::doHash(data.getString(), data.getSize(), _lvHash::kMd5, digest);
    if (fold && digest.getSize() >= 16) {
        unsigned char folded[8];
        for (int i = 0; i < 8; ++i) folded[i] = digest.getData2()[i] ^ digest.getData2()[i + 8];
        digest.clear();
        digest.append(folded, 8);
    }
    StringBuffer encoded;
    digest.encodeDB(encoding.getUtf8(), encoded);
    out.setFromSbUtf8(encoded);
}

}  // namespace

bool ClsEmail::ComputeGlobalKey(XString& encoding, bool fold, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ComputeGlobalKey");
    StringBuffer data;
    if (m_email) {
        StringBuffer value;
        for (const char* f : {"Message-ID", "Subject", "From", "Date", "To"}) {
            value.clear();
            m_email->getHeaderFieldUtf8(f, value, m_log);
            data.append(value);
        }
        data.removeCharOccurances('|');
    }
    keyOf(data, fold, encoding, out);
    return true;
}

bool ClsEmail::ComputeGlobalKey2(XString& encoding, bool fold, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ComputeGlobalKey2");
    m_log.LogDataBool("bFold", fold);
    StringBuffer data;
    if (m_email) {
        StringBuffer value;
        m_email->getHeaderFieldUtf8("Message-ID", value, m_log);
        data.append(value);
        data.append("\r\n");
        value.clear();
        m_email->getHeaderFieldUtf8("Subject", value, m_log);
        value.trim2();
        for (char c : {'\t', '\r', '\n'}) value.replaceCharAnsi(c, ' ');
        while (value.replaceAllOccurances("  ", " ")) {}
        data.append(value);
        data.append("\r\n");
        value.clear();
        m_email->getFromAddrUtf8(value);
        lowerAddress(value);
        data.append(value);
        data.append("\r\n");
        value.clear();
        m_email->getHeaderFieldUtf8("Date", value, m_log);
        value.trim2();
        data.append(value);
        data.append("\r\n");
        std::vector<std::string> addresses;
        for (int kind : {Email2::kTo, Email2::kCc}) {
            for (int i = 0; i < m_email->getNumRecipients(kind); ++i) {
                value.clear();
                m_email->getRecipientAddrUtf8(kind, i, value);
                lowerAddress(value);
                const std::string a(value.getString());
                if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
            }
        }
        std::sort(addresses.begin(), addresses.end());
        for (size_t i = 0; i < addresses.size(); ++i) {
            if (i) data.append(",");
            data.append(addresses[i].c_str());
        }
        m_log.LogDataSb("dataToHash", data);
    }
    keyOf(data, fold, encoding, out);
    return true;
}

// ---- links and unspamming ----

void ClsEmail::getLinkedDomains(ClsStringArray& out) {
    out.put_Unique(true);
    if (!m_email) return;
    ExtPtrArraySb links;
    links.setOwnsObjects(true);
    m_email->captureHyperlinkUrls(links, m_log);
    for (int i = 0; i < links.getSize(); ++i)
        if (StringBuffer* link = links.sbAt(i)) out.appendAnsi(link->getString());
}

void ClsEmail::GetLinkedDomains2(ClsStringArray& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetLinkedDomains");
    getLinkedDomains(out);
}

ClsStringArray* ClsEmail::GetLinkedDomains() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetLinkedDomains");
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (out) getLinkedDomains(*out);
    return out;
}

void ClsEmail::UnSpamify() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnSpamify");
    if (m_email) m_email->unSpamify(m_log);
}
