/*
 * Turns the text of a FEAT reply into flags by independent substring searches, so the order of its
 * lines does not matter.
 */
#include "ftp/FtpFeatures.h"

#include "core/StringBuffer.h"

FtpFeatures FtpFeatures::fromReply(const StringBuffer& reply) {
    FtpFeatures f;
    f.utf8 = reply.containsSubstringNoCase("UTF8");
    f.epsv = reply.containsSubstring("EPSV");
    f.mdtm = reply.containsSubstring("MDTM");
    f.mfmt = reply.containsSubstring("MFMT");
    f.mlst = reply.containsSubstring("MLST");
    // MLST implies MLSD because RFC 3659 announces both commands under the one MLST feature.
    f.mlsd = f.mlst || reply.containsSubstring("MLSD");
    f.xcrc = reply.containsSubstring("XCRC");
    f.modeZ = reply.containsSubstring("MODE Z");
    f.restStream = reply.containsSubstring("REST STREAM");
    f.size = reply.containsSubstring("SIZE");
    return f;
}
