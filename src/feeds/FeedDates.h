// The date forms of the feeds: RFC 822 text in RSS, RFC 3339 text in Atom.
// Reading is strict at the edge: a text that is no date gives false and
// leaves the value to the caller, never a made-up current time.
#pragma once

class LogBase;
class LumvekSysTime;
class StringBuffer;

namespace FeedDates {

// RFC 822 (and the RFC 3339 form beginning YYYY-MM-DDThh:mm:ss); out is GMT.
bool parseRfc822(const StringBuffer& text, LumvekSysTime& out, LogBase& log);
// RFC 3339 and ISO 8601; out is GMT.
bool parseRfc3339(const StringBuffer& text, LumvekSysTime& out, LogBase& log);

// "Tue, 10 Jun 2003 04:00:00 GMT".
void formatRfc822Gmt(const LumvekSysTime& t, StringBuffer& out);
// The local form: the zone is the local offset at that date, "GMT" when it
// is zero, or always a sign and four digits when numericZone is set.
void formatRfc822Local(const LumvekSysTime& t, bool numericZone, StringBuffer& out);
// "2003-12-13T18:30:02Z", in GMT, without fraction.
void formatRfc3339(const LumvekSysTime& t, StringBuffer& out);

}  // namespace FeedDates
