// Hostile DN text through the text-to-Name builder and the text helpers;
// what the builder makes must write back as DN text.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/DistinguishedName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* dn = text.c_str();
    LogNull log;
    if (Asn1* name = DistinguishedName::stringToAsn(dn, log)) {
        std::string out, key;
        DistinguishedName::nameToText(name, true, false, 0, out, log);
        DistinguishedName::normalizedKey(name, key);
        name->decRefCount();
    }
    StringBuffer sb;
    DistinguishedName::getDnPart(dn, "CN", sb);
    DistinguishedName::toLvCanonHashKey(dn, sb, log);
    XString in, out;
    in.appendUtf8(dn);
    DistinguishedName::removeDnTags(in, out);
    return 0;
}
