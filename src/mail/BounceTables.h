// The phrase and address tables of the bounce classifier (BounceTables.cpp).
#pragma once

namespace BounceTables {
extern const char* const BounceDataMarkers[271];
extern const char* const BounceSubjectList[281];
extern const char* const BounceFromAddrList[13];
extern const char* const AutoReplyIndicators[38];
extern const char* const AutoReplySubjectIndicators[62];
extern const char* const VirusIndicators[68];
extern const char* const SenderBlockedIndicators[36];
extern const char* const MailboxFullIndicators[30];
extern const char* const SoftBounceIndicators[8];
extern const char* const NetworkProblems[3];
extern const char* const TransientIndicators[17];
extern const char* const SpamFilterIndicators[23];
extern const char* const AbuseIndicators[4];
extern const char* const CannotDetermineRecipientStrings[4];
extern const char* const UnsubscribeBodyIndicators[3];
extern const char* const UnsubscribeSubjectIndicators[3];
extern const char* const ScanIndicators[2];
}  // namespace BounceTables

// One fallback rule: a text of the email tested against a phrase.
struct BounceRule {
    enum Source { kEnd = 0, kSubject = 1, kBounceData = 2, kFromName = 3, kFromAddr = 4 };
    enum Match { kBeginsWith = 1, kBeginsWithNoCase = 2, kContains = 3, kContainsNoCase = 4 };
    int source;
    int match;
    const char* text;
    int bounceType;
};

namespace BounceTables {
// The last rules of the classifier, tried in order; ends with a kEnd row.
extern const BounceRule FallbackRules[19];
}  // namespace BounceTables

// Senders and hosts of providers whose automatic mail has a form of its own.
namespace BounceProviders {
constexpr const char* kAolMailerDaemon = "MAILER-DAEMON@aol.com";
constexpr const char* kAolDomain = "aol.com";
constexpr const char* kSpamArrestDomain = "spamarrest.com";
constexpr const char* kSpamArrestNoReply = "noreply@spamarrest.com";
constexpr const char* kBoxbeHost = "www.boxbe.com";
constexpr const char* kJunoAutoAssist = "auto-assist@juno.com";
constexpr const char* kEarthLinkAutoResponse = "automated-response@earthlink.net";
}  // namespace BounceProviders
