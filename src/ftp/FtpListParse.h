// LIST replies into directory entries: the dialect tests in their fixed
// order and the parsers of the general dialects (Unix, the date-first
// Windows layout, OpenVMS, Netware, one path per line, type and name per
// line) and of host and managed-transfer servers (Connect:Enterprise, EDI
// mailboxes, MVS and z/OS, GXS, AS/400, U1, Enterprise Gateway, CWAY,
// NonStop, Global eXchange Services). Entries use the fields FtpMlsdNlst.h
// describes.
#pragma once

#include <ctime>

#include "core/StringBuffer.h"
#include "ftp/FtpMlsdNlst.h"

class LogBase;

struct FtpListContext {
    StringBuffer pattern{"*"};   // the LIST pattern
    bool serverIsBsd44 = false;  // names come unfiltered; the parser filters
    struct tm now {};            // the local time the dates start from
    FtpListContext();
};

class FtpListParse {
public:
    enum Format {
        kUnix = 0,
        kType1 = 1,
        kNetware = 2,
        kOpenVms = 3,
        kConnectEnterprise = 4,
        kEdi = 5,
        kAs400 = 6,
        kGxs = 7,
        kMvs = 8,
        kEGateway = 9,
        kU1 = 10,
        kMvsZos = 12,
        kCway = 13,
        kNonStopTandem = 14,  // Global eXchange Services listings too
        kOnePathPerLine = 15,
        kTypeAndName = 16,
        kUnrecognized = -1
    };
    // Lines longer than this are not listing lines; they are skipped.
    static constexpr unsigned kMaxLineBytes = 65536;

    // Detects the dialect, parses every line into out and returns the
    // format (kUnrecognized, logged, when no test passes).
    static int populate(const char* text, unsigned len, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                        LogBase& log);
    // As populate, releasing text once it is split into lines, so that the
    // listing is not held twice while its entries are made.
    static int populateTaking(StringBuffer& text, const FtpListContext& ctx, bool quiet, FtpEntryList& out,
                              LogBase& log);
};
