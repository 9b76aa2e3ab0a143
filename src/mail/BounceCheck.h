// Tells what kind of automatic message an email is: a fixed cascade of rules
// over the subject, the sender, a few header fields, the delivery-status
// report and the text of the message (the bounce data), searched for the
// phrases of BounceTables. The first rule that gives a type decides.
//
// Files: BounceCheck.cpp (loading, the cascade, headers and reports),
// BounceBody.cpp (the marker search and address extraction, the late
// rules), BounceTables.cpp (the phrases).
#pragma once

#include "core/StringBuffer.h"

class Email2;
class LogBase;
struct BounceRule;

class BounceCheck {
public:
    // The types checkEmail returns.
    enum Type {
        kNotBounce = 0,
        kHard = 1,
        kSoft = 2,
        kGeneralNoAddress = 3,
        kGeneralWithAddress = 4,
        kSenderBlocked = 5,
        kAutoReply = 6,
        kTransient = 7,
        kSubscribe = 8,
        kUnsubscribe = 9,
        kVirus = 10,
        kSuspected = 11,
        kChallenge = 12,
        kAddressChange = 13,
        kRelaySuccess = 14,
        kFeedbackReport = 15
    };

    BounceCheck() = default;
    virtual ~BounceCheck() = default;
    BounceCheck(const BounceCheck&) = delete;
    BounceCheck& operator=(const BounceCheck&) = delete;

    // The type of the email; bounceAddr and bounceData are cleared first and
    // receive the address that bounced (free of control characters) and the
    // text judged.
    int checkEmail(Email2& email, StringBuffer& bounceAddr, StringBuffer& bounceData, LogBase& log);

private:
    // ---- BounceCheck.cpp ----
    void loadTransients(Email2& email, LogBase& log);
    void getBounceData(Email2& email, LogBase& log);
    static bool isMultipartReport(Email2& email, LogBase& log);
    void cleanBounceAddress();
    void fillMissingAddress(Email2& email, int type, LogBase& log);
    int checkEmailInner(Email2& email, LogBase& log);
    int checkAVGMAIL(Email2& email, LogBase& log);
    int checkSpecialCases1(Email2& email, LogBase& log);
    int checkMultipartReport(Email2& email, LogBase& log);
    int checkFeedbackReport(Email2& email, LogBase& log);
    int checkSpecialSubjects(Email2& email, LogBase& log);
    int checkSubjectList(Email2& email, LogBase& log);
    int checkFromAddrList(Email2& email, LogBase& log);
    int checkSpecialCases2(Email2& email, LogBase& log);
    int checkSpecialCases3(Email2& email, LogBase& log);
    int applyRules(const BounceRule* rules, LogBase& log);

    // ---- BounceBody.cpp ----
    int checkEmailBody(Email2& email, LogBase& log);
    int checkAfterMarkers(Email2& email, LogBase& log);
    int judgeMarkerMatch(LogBase& log);
    bool containsAutoReplyIndicator(const StringBuffer& text, LogBase& log);

public:
    // Shared by the two files and the tests.
    static bool containsIndicator(const char* text, const char* const* table, StringBuffer& matched);
    // The address that begins at text (a position in a bounce text), found
    // and cleaned as a failed address is; empty when there is none.
    static void extractAddress(const char* text, StringBuffer& out);
    // The cleaning of an extracted address.
    static void cleanExtractedAddress(StringBuffer& address);
    // The email's plain-text body in UTF-8.
    static void getPlainTextBody(Email2& email, StringBuffer& out);
    // Logs the rule's label and returns type.
    static int decide(int type, const char* label, LogBase& log);

private:
    StringBuffer m_sbSubject;
    StringBuffer m_sbFromAddr;
    StringBuffer m_sbFromName;
    bool m_isMultipartReport = false;
    StringBuffer m_sbBounceData;
    StringBuffer m_sbBounceAddr;
};
