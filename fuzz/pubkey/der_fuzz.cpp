// Hostile bytes through every DER reader: the node decoders (all levels,
// strict, one level then inner), the XML form in both modes with a side
// list, and back from the XML. What strict mode accepts must encode back to
// exactly the bytes it read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    LogNull log;

    uint32_t used = 0;
    if (Asn1* lenient = Asn1::DecodeToAsn(data, n, used, log)) {
        DataBuffer out;
        lenient->EncodeToDer(out, false, log);
        lenient->decRefCount();
    }
    if (Asn1* strict = Asn1::DecodeToAsnStrict(data, n, used, log)) {
        DataBuffer out;
        if (!strict->EncodeToDer(out, true, log) || out.getSize() != used || memcmp(out.getData2(), data, used) != 0)
            abort();
        strict->decRefCount();
    }
    if (Asn1* one = Asn1::DecodeToAsn_1Step(data, n, log)) {
        one->DecodeInner(true, log);
        DataBuffer out;
        one->EncodeToDer(out, true, log);
        one->decRefCount();
    }

    DataBuffer der;
    der.append(data, n);
    for (int strictMode = 0; strictMode < 2; ++strictMode) {
        ExtPtrArray side;
        side.setOwnsObjects(true);
        StringBuffer xml;
        if (Der::der_to_xml(der, strictMode != 0, false, xml, &side, log)) {
            DataBuffer back;
            Der::xmlStrToDer(xml, back, log);
        }
    }

    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (json) {
        Der::parseOcspReply(der, *json, nullptr, log, nullptr);
        json->deleteSelf();
    }
    return 0;
}
