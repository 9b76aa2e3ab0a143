// The dialect tests and parsers that FtpListParse::populate tries in order.
// A test may trim the lines it reads, for the parser after it.
#pragma once

#include "ftp/FtpListLines.h"
#include "ftp/FtpListParse.h"

namespace ftplist {

// Unix and Netware (FtpListUnix.cpp)
bool isTypeUnix(Lines& lines);
// The lines are passed as non-const, so what a parser changes in them stays changed for whoever
// reads them next.
void populateFromUnix(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeNetware(Lines& lines);
void populateFromNetware(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);

// The date-first Windows layout (FtpListWindows.cpp)
bool isType1(const Lines& lines);
void populateFromType1(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);

// OpenVMS (FtpListVms.cpp)
bool isTypeOpenVms(const Lines& lines);
void populateFromOpenVMS(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);

// MVS, z/OS, AS/400 and NonStop hosts (FtpListHosts.cpp)
bool isTypeMvs(const Lines& lines);
// Expects the column header in the first line, which it skips without looking, so isTypeMvs has to
// have matched first. A repeated header ends the listing.
void populateFromMvs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
// Returns true when none of the first five lines contradicts the layout, so an empty listing gets
// true as well.
bool isTypeAs400(const Lines& lines);
// Collapses the white space of each line in place, so the original spacing is gone after the call.
void populateFromAs400(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
// Judges by the first line alone, the same line that populateFromMvsZos leaves out.
bool isTypeMvsZos(const Lines& lines);
void populateFromMvsZos(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
// A looser test than isTypeAs400: one type marker anywhere in the first lines is enough, whatever
// the field layout. The parameter first limits how many lines are searched, and withDoc lets
// "*DOC" count as a marker too.
bool looksAs400(const Lines& lines, size_t first, bool withDoc, LogBase& log);
// Needs the log because it writes out the lines it examines when verbose logging is on.
bool isTypeNonStopTandem(const Lines& lines, LogBase& log);
// Searches for the header line itself, so text before it is ignored and a listing without one
// yields no entries.
void populateFromNonStopTandem(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);

// Managed-transfer mailboxes (FtpListMailboxes.cpp)
bool isTypeConnectEnterprise(const Lines& lines);
void populateFromConnectEnterprise(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeEdi(const Lines& lines);
void populateFromEdi(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeEGateway(const Lines& lines);
void populateFromEGateway(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeGxs(const Lines& lines, LogBase& log);
void populateFromGxs(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeU1(const Lines& lines);
void populateFromU1(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeCway(const Lines& lines, LogBase& log);
void populateFromCway(const Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);
bool isTypeGlobalExchangeSvcs(const Lines& lines);
void populateFromGlobalExchangeSvcs(Lines& lines, const FtpListContext& ctx, FtpEntryList& out, LogBase& log);

// One path per line; "Type  Name" tables (FtpListSimple.cpp)
bool isSimpleOneFilePathPerLine(const Lines& lines);
void populateFromOneFilePathPerLine(Lines& lines, FtpEntryList& out, LogBase& log);
bool isSimpleTypeAndName(Lines& lines);
void populateFromTypeNamePerLine(Lines& lines, FtpEntryList& out, LogBase& log);

}  // namespace ftplist
