/*
 * Turns a LIST reply into entries: the text is split into lines, the dialect tests run in a fixed
 * order, and the first that passes selects both the parser and the returned format code. Both
 * public functions end in populateLines and differ only in whether the caller's text is released.
 * The lines are one shared working copy. Some tests trim them in place, so later tests and the
 * parser see what earlier tests left.
 */
#include "ftp/FtpListParse.h"

#include "core/LogBase.h"
#include "ftp/FtpListDialects.h"
#include "platform/lvTimeZone.h"

// The clock is read once, when the context is made. Entries parsed with the same context therefore
// share one "now", and a context kept for long dates its entries from an old one.
FtpListContext::FtpListContext() {
    const int64_t t = int64_t(time(nullptr));
    lv_localtime_r(&t, &now);
}

namespace {

// The order of the tests is part of the behaviour. Later ones are loose: isTypeEGateway accepts an
// empty reply, and isSimpleOneFilePathPerLine accepts whatever has no inner blanks. Moved up, they
// would claim listings that belong to stricter tests.
int populateLines(ftplist::Lines& lines, const FtpListContext& ctx, bool quiet, FtpEntryList& out, LogBase& log) {
    using namespace ftplist;
    resetMinuteCache();
    // Quiet suppresses only the line naming the dialect, and verbose logging overrides it; errors
    // are logged regardless.
    const bool talk = !quiet || log.m_verboseLogging;
    int format;
    if (isTypeUnix(lines)) {
        if (talk) log.LogInfo("Unix/Linux directory listing");
        format = FtpListParse::kUnix;
        populateFromUnix(lines, ctx, out, log);
    } else if (isType1(lines)) {
        if (talk) log.LogInfo("Type 1 directory listing");
        format = FtpListParse::kType1;
        populateFromType1(lines, ctx, out, log);
    } else if (isTypeOpenVms(lines)) {
        if (talk) log.LogInfo("OpenVMS directory listing");
        format = FtpListParse::kOpenVms;
        populateFromOpenVMS(lines, ctx, out, log);
    } else if (isTypeNetware(lines)) {
        if (talk) log.LogInfo("Netware directory listing");
        format = FtpListParse::kNetware;
        populateFromNetware(lines, ctx, out, log);
    } else if (isTypeConnectEnterprise(lines)) {
        if (talk) log.LogInfo("Connect:Enterprise EDI directory listing");
        format = FtpListParse::kConnectEnterprise;
        populateFromConnectEnterprise(lines, ctx, out, log);
    } else if (isTypeEdi(lines)) {
        if (talk) log.LogInfo("EDI directory listing");
        format = FtpListParse::kEdi;
        populateFromEdi(lines, ctx, out, log);
    } else if (isTypeMvs(lines)) {
        if (talk) log.LogInfo("MVS directory listing");
        format = FtpListParse::kMvs;
        populateFromMvs(lines, ctx, out, log);
    } else if (isTypeMvsZos(lines)) {
        if (talk) log.LogInfo("MVS z/OS directory listing");
        format = FtpListParse::kMvsZos;
        populateFromMvsZos(lines, ctx, out, log);
    } else if (isTypeGxs(lines, log)) {
        if (talk) log.LogInfo("GXS directory listing");
        format = FtpListParse::kGxs;
        populateFromGxs(lines, ctx, out, log);
    } else if (isTypeAs400(lines)) {
        if (talk) log.LogInfo("AS/400 directory listing");
        format = FtpListParse::kAs400;
        populateFromAs400(lines, ctx, out, log);
    } else if (isTypeU1(lines)) {
        if (talk) log.LogInfo("U1 directory listing");
        format = FtpListParse::kU1;
        populateFromU1(lines, ctx, out, log);
    } else if (isTypeEGateway(lines)) {
        // An empty reply that gets this far is also reported under this name, with no entries.
        if (talk) log.LogInfo("Enterprise Gateway listing");
        format = FtpListParse::kEGateway;
        populateFromEGateway(lines, ctx, out, log);
    } else if (isTypeCway(lines, log)) {
        if (talk) log.LogInfo("CWAY directory listing");
        format = FtpListParse::kCway;
        populateFromCway(lines, ctx, out, log);
    } else if (isTypeNonStopTandem(lines, log)) {
        if (talk) log.LogInfo("NonStop Tandem directory listing");
        format = FtpListParse::kNonStopTandem;
        populateFromNonStopTandem(lines, ctx, out, log);
    } else if (isTypeGlobalExchangeSvcs(lines)) {
        if (talk) log.LogInfo("Global eXchange Services listing");
        // Shares the NonStop code, so only the log line tells the two dialects apart.
        format = FtpListParse::kNonStopTandem;
        populateFromGlobalExchangeSvcs(lines, ctx, out, log);
    } else if (isSimpleOneFilePathPerLine(lines)) {
        if (talk) log.LogInfo("Simple One FilePath per Line");
        format = FtpListParse::kOnePathPerLine;
        populateFromOneFilePathPerLine(lines, out, log);
    } else if (isSimpleTypeAndName(lines)) {
        if (talk) log.LogInfo("Simple Type/Name per Line");
        format = FtpListParse::kTypeAndName;
        populateFromTypeNamePerLine(lines, out, log);
    } else {
        // No parser runs here, so out gains no entries.
        log.LogError("Unrecognized directory listing");
        format = FtpListParse::kUnrecognized;
    }
    return format;
}

}  // namespace

int FtpListParse::populate(const char* text, unsigned len, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                           LogBase& log) {
    // The parsers edit these lines, not the caller's text.
    ftplist::Lines lines = ftplist::splitLines(text, len, log);
    return populateLines(lines, ctx, quiet, out, log);
}

int FtpListParse::populateTaking(StringBuffer& text, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                                 LogBase& log) {
    ftplist::Lines lines = ftplist::splitLines(text.getString(), text.getSize(), log);
    // Must follow the split, which reads the buffer. The text is gone even when the listing then
    // proves unrecognized.
    text.clear();
    return populateLines(lines, ctx, quiet, out, log);
}
