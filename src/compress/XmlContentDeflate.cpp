// Registers the deflate codec for the XML component's compressed content.
#include "compress/LumvekDeflate.h"
#include "xml/XmlContentCodec.h"

namespace {

bool deflateContent(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    return LumvekDeflate::deflateDb(zlib, in, out, 6, nullptr, log);
}

bool inflateContent(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    return LumvekDeflate::inflateDbPM(zlib, in, out, false, nullptr, log);
}

const XmlContentCodec::Functions kCodec = {&deflateContent, &inflateContent};

[[maybe_unused]] const bool g_registered = (XmlContentCodec::registerCodec(&kCodec), true);

}  // namespace
