// Signature locating by Id and by digest, and Signature removal: found
// positions lie inside the text, and removal only ever shortens it.
#include <cstdint>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "xmldsig/XmlSigLocate.h"
#include "xmldsig/_lvXmlDtd.h"

// Both searches run over the same text, by digest and then by Id, each with a fresh locator and
// DTD so that nothing carries over. Removal then runs on that text whether or not a Signature was
// found.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    LogNull log;
    for (int byId = 0; byId < 2; ++byId) {
        XmlSigLocate loc;
        loc.m_trackXades = true;
        _lvXmlDtd dtd;
        const bool found =
            byId ? loc.FindXmlSigById("a", text, dtd, log) : loc.FindXmlSigByRefDigest("YQ==", text, dtd, log);
        // The sums are widened to 64 bits so that they cannot wrap and pass. With a Signature at
        // 10 of length 50, a SignedInfo at 20 may be at most 40 long.
        if (found && ((uint64_t)loc.m_sigLoc + loc.m_sigLen > size || text.charAt(loc.m_sigLoc) != '<' ||
                      loc.m_signedInfoLoc < loc.m_sigLoc ||
                      (uint64_t)loc.m_signedInfoLoc + loc.m_signedInfoLen > (uint64_t)loc.m_sigLoc + loc.m_sigLen))
            __builtin_trap();
    }
    XmlSigRemoval removal;
    _lvXmlDtd dtd;
    StringBuffer out;
    if (removal.removeSignatures(text, dtd, out, log) && out.getSize() > size) __builtin_trap();
    return 0;
}
