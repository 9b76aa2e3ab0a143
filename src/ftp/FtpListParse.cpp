#include "ftp/FtpListParse.h"

#include "core/LogBase.h"
#include "ftp/FtpListDialects.h"
#include "platform/lvTimeZone.h"

FtpListContext::FtpListContext() {
    const int64_t t = int64_t(time(nullptr));
    lv_localtime_r(&t, &now);
}

int FtpListParse::populate(const char* text, unsigned len, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                           LogBase& log) {
    using namespace ftplist;
    resetMinuteCache();
    Lines lines = splitLines(text, len, log);
    const bool talk = !quiet || log.m_verboseLogging;
    int format;
    if (isTypeUnix(lines)) {
        if (talk) log.LogInfo("Unix/Linux directory listing");
        format = kUnix;
        populateFromUnix(lines, ctx, out, log);
    } else if (isType1(lines)) {
        if (talk) log.LogInfo("Type 1 directory listing");
        format = kType1;
        populateFromType1(lines, ctx, out, log);
    } else if (isTypeOpenVms(lines)) {
        if (talk) log.LogInfo("OpenVMS directory listing");
        format = kOpenVms;
        populateFromOpenVMS(lines, ctx, out, log);
    } else if (isTypeNetware(lines)) {
        if (talk) log.LogInfo("Netware directory listing");
        format = kNetware;
        populateFromNetware(lines, ctx, out, log);
    } else if (isTypeConnectEnterprise(lines)) {
        if (talk) log.LogInfo("Connect:Enterprise EDI directory listing");
        format = kConnectEnterprise;
        populateFromConnectEnterprise(lines, ctx, out, log);
    } else if (isTypeEdi(lines)) {
        if (talk) log.LogInfo("EDI directory listing");
        format = kEdi;
        populateFromEdi(lines, ctx, out, log);
    } else if (isTypeMvs(lines)) {
        if (talk) log.LogInfo("MVS directory listing");
        format = kMvs;
        populateFromMvs(lines, ctx, out, log);
    } else if (isTypeMvsZos(lines)) {
        if (talk) log.LogInfo("MVS z/OS directory listing");
        format = kMvsZos;
        populateFromMvsZos(lines, ctx, out, log);
    } else if (isTypeGxs(lines, log)) {
        if (talk) log.LogInfo("GXS directory listing");
        format = kGxs;
        populateFromGxs(lines, ctx, out, log);
    } else if (isTypeAs400(lines)) {
        if (talk) log.LogInfo("AS/400 directory listing");
        format = kAs400;
        populateFromAs400(lines, ctx, out, log);
    } else if (isTypeU1(lines)) {
        if (talk) log.LogInfo("U1 directory listing");
        format = kU1;
        populateFromU1(lines, ctx, out, log);
    } else if (isTypeEGateway(lines)) {
        if (talk) log.LogInfo("Enterprise Gateway listing");
        format = kEGateway;
        populateFromEGateway(lines, ctx, out, log);
    } else if (isTypeCway(lines, log)) {
        if (talk) log.LogInfo("CWAY directory listing");
        format = kCway;
        populateFromCway(lines, ctx, out, log);
    } else if (isTypeNonStopTandem(lines, log)) {
        if (talk) log.LogInfo("NonStop Tandem directory listing");
        format = kNonStopTandem;
        populateFromNonStopTandem(lines, ctx, out, log);
    } else if (isTypeGlobalExchangeSvcs(lines)) {
        if (talk) log.LogInfo("Global eXchange Services listing");
        format = kNonStopTandem;
        populateFromGlobalExchangeSvcs(lines, ctx, out, log);
    } else if (isSimpleOneFilePathPerLine(lines)) {
        if (talk) log.LogInfo("Simple One FilePath per Line");
        format = kOnePathPerLine;
        populateFromOneFilePathPerLine(lines, out, log);
    } else if (isSimpleTypeAndName(lines)) {
        if (talk) log.LogInfo("Simple Type/Name per Line");
        format = kTypeAndName;
        populateFromTypeNamePerLine(lines, out, log);
    } else {
        log.LogError("Unrecognized directory listing");
        format = kUnrecognized;
    }
    return format;
}
