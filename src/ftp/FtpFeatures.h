// What a FEAT reply (RFC 2389) announces. Each feature is found as a
// substring anywhere in the reply, not as a whole feature line: servers lay
// the list out in many ways (indented or not, several features a line, facts
// after MLST).
#pragma once

class StringBuffer;

struct FtpFeatures {
    bool utf8 = false;  // any letter case
    bool epsv = false;
    bool mdtm = false;
    bool mfmt = false;
    bool mlst = false;
    bool mlsd = false;  // also set by MLST
    bool xcrc = false;
    bool modeZ = false;
    bool restStream = false;
    bool size = false;

    static FtpFeatures fromReply(const StringBuffer& reply);
};
