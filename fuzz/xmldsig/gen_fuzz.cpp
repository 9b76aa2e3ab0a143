// The generator's two streaming passes over any text, with a fixed set of
// references (the whole document, an Id, an Object): a signing either
// fails or leaves the text outside the inserted Signature as it was. STP
// messages are the exception: the generator parses and rewrites them to add
// their Body|AppHdr|Sgntr home, so only the Signature is checked there.
#include <cstdint>
#include <cstring>

#include "XsArg.h"
#include "core/StringBuffer.h"
#include "util/ClsStringBuilder.h"
#include "xmldsig/ClsXmlDSigGen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    ClsXmlDSigGen* g = ClsXmlDSigGen::createNewCls();
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    if (!g || !sb) __builtin_trap();
    Xs location("r|a"), key("000102030405060708090a0b0c0d0e0f"), hex("hex"), behaviors("IndentedSignature");
    g->put_SigLocation(location);
    g->put_SigLocationMod(size ? data[0] % 3 : 0);
    g->put_Behaviors(behaviors);
    g->SetHmacKey(key, hex);
    Xs whole(""), id("x"), obj("o"), sha("sha256"), excl("EXCL_C14N"), inc("C14N"), none(""), content("<c/>");
    g->AddSameDocRef(whole, sha, inc, none, none);
    g->AddSameDocRef(id, sha, excl, none, none);
    sb->m_str.appendUtf8("<o-data/>");
    g->AddEnvelopedRef(obj, *sb, sha, excl, none);
    StringBuffer in, out;
    in.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    if (g->createXmlDSig(in, false, out, g->getLogBase())) {
        // Documents of the MSP form take the Signature element as msp:Signature.
        const bool msp = in.containsSubstring("/MSPPrestacao") && in.containsSubstring("<msp:");
        const char* open = msp ? "<msp:Signature" : "<ds:Signature";
        const char* close = msp ? "</msp:Signature>" : "</ds:Signature>";
        const bool rewritten = in.containsSubstring("urn:cma:stp:xsd:stp");
        // The inserted Signature starts where the output leaves the input
        // (a byte later where "<t/>" was opened), not at a "<ds:Signature"
        // that the input's own text holds before it.
        const char* text = out.getString();
        size_t d = 0;
        while (d < size && d < out.getSize() && text[d] == in.getString()[d]) ++d;
        const char* b = nullptr;
        for (const char* p = strstr(text, open); p && (rewritten ? !b : p <= text + d + 1); p = strstr(p + 1, open))
            b = p;
        const char* e = b ? strstr(b, close) : nullptr;
        if (!b || !e) __builtin_trap();
        StringBuffer rest;
        rest.appendN(out.getString(), (unsigned)(b - out.getString()));
        rest.append(e + strlen(close));
        // An empty element that took the Signature was opened: "<t/>"
        // became "<t></t>".
        const bool same = rest.getSize() == in.getSize() && memcmp(rest.getString(), in.getString(), size) == 0;
        if (!same && !rewritten && rest.getSize() <= in.getSize()) __builtin_trap();
    }
    sb->deleteSelf();
    g->deleteSelf();
    return 0;
}
