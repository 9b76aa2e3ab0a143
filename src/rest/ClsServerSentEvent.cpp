/*
 * Turns the text of one event stream message into an event name, data, an id and a retry time.
 * LoadEvent takes the lock and hands the UTF-8 bytes to loadEventUtf8, which resets the fields,
 * walks the text line by line and passes the value of each known field through appendValue or
 * readRetry. The fields then hold their values until the next load resets them.
 */
#include "rest/ClsServerSentEvent.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number after blanks and one sign; reading stops at the first
// other character, no digits read as 0, and the value is held in range.
int readRetry(const char* s, const char* end) {
    while (s < end && isBlank(*s)) ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
    long long v = 0;
    // Digits are still read but no longer added once v passes INT_MAX, so a very long number
    // cannot overflow v.
    for (; s < end && *s >= '0' && *s <= '9'; ++s)
        if (v <= INT_MAX) v = v * 10 + (*s - '0');
    // The negative side reaches one further: 99999999999 gives 2147483647 and -99999999999 gives
    // -2147483648.
    if (v > INT_MAX) v = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
    return static_cast<int>(negative ? -v : v);
}

// A NUL would end the text the getters hand out: it becomes U+FFFD.
void appendValue(StringBuffer& out, const char* value, unsigned n) {
    for (const char* end = value + n; value < end;) {
        const char* nul = static_cast<const char*>(std::memchr(value, 0, static_cast<size_t>(end - value)));
        const char* stop = nul ? nul : end;
        out.appendN(value, static_cast<unsigned>(stop - value));
        if (!nul) break;
        out.append("\xEF\xBF\xBD");
        value = nul + 1;
    }
}

}  // namespace

ClsServerSentEvent::ClsServerSentEvent() { setClassNumber(kClassNumber); }

ClsServerSentEvent* ClsServerSentEvent::createNewCls() { return new (std::nothrow) ClsServerSentEvent(); }

ClsServerSentEvent::~ClsServerSentEvent() {}

void ClsServerSentEvent::get_Data(XString& out) { out.setFromUtf8(m_data.getString()); }

void ClsServerSentEvent::get_EventName(XString& out) { out.setFromUtf8(m_eventName.getString()); }

void ClsServerSentEvent::get_LastEventId(XString& out) { out.setFromUtf8(m_lastEventId.getString()); }

bool ClsServerSentEvent::LoadEvent(XString& eventText) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadEvent");
    StringBuffer& text = eventText.getUtf8Sb();
    loadEventUtf8(text.getString(), text.getSize());
    return true;
}

// Takes no lock itself; LoadEvent holds it around the call. An empty text leaves the three strings
// empty and the retry time 0.
void ClsServerSentEvent::loadEventUtf8(const char* text, unsigned n) {
    m_eventName.clear();
    m_data.clear();
    m_lastEventId.clear();
    m_retry = 0;
    const char* p = text;
    const char* end = text + n;
    // A byte order mark may open the stream.
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        const char* next = lineEnd;
        if (next < end && *next == '\r') ++next;
        // CR, LF and the pair CR LF each end one line.
        if (next < end && *next == '\n' && (next == lineEnd || next[-1] == '\r')) ++next;
        const char* a = p;
        const char* b = lineEnd;
        p = next;
        while (a < b && isBlank(*a)) ++a;
        while (b > a && isBlank(b[-1])) --b;
        // A blank line does not end the parse, so fields after it still go into the same event.
        if (a == b || *a == ':') continue;
        const char* colon = static_cast<const char*>(std::memchr(a, ':', static_cast<size_t>(b - a)));
        const char* nameEnd = colon ? colon : b;
        const char* value = colon ? colon + 1 : b;
        while (value < b && isBlank(*value)) ++value;
        const unsigned nameLen = static_cast<unsigned>(nameEnd - a);
        const unsigned valueLen = static_cast<unsigned>(b - value);
        auto is = [&](const char* field) {
            // The length test comes first and keeps memcmp inside both texts. Case matters, so a
            // field called Data is ignored.
            return std::strlen(field) == nameLen && std::memcmp(a, field, nameLen) == 0;
        };
        if (is("data")) {
            appendValue(m_data, value, valueLen);
            // Two lines with the values a and b give a, CR LF, b, CR LF, so the data also ends
            // with CR LF.
            m_data.append("\r\n");
        } else if (is("event")) {
            // A repeated event or id field replaces the earlier value, while data lines add up.
            m_eventName.clear();
            appendValue(m_eventName, value, valueLen);
        } else if (is("id")) {
            m_lastEventId.clear();
            appendValue(m_lastEventId, value, valueLen);
        } else if (is("retry")) {
            m_retry = readRetry(value, b);
        }
    }
}
