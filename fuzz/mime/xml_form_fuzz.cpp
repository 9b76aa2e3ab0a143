// Arbitrary text read as the XML form of MIME; whatever tree it gives is
// written as XML again and read back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    LogNull log;
    StringBuffer xml;
    xml.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    std::unique_ptr<MimeMessage2> m(MimeMessage2::createMimeFromXml(xml, "mime_message", true, log));
    ExtPtrArray list;
    list.setOwnsObjects(true);
    MimeMessage2::createMultipleFromXml(xml, nullptr, list, false, log);
    if (!m) return 0;
    StringBuffer again;
    if (!m->getMimeXml(again, log)) __builtin_trap();
    std::unique_ptr<MimeMessage2> back(MimeMessage2::createMimeFromXml(again, "mime_message", false, log));
    if (!back) __builtin_trap();
    return 0;
}
