// UTF-16 loads that read the caller's text where it lies: the bytes taken
// as host-order units must load exactly as the same text in an XString does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/XString.h"
#include "frame/Utf16View.h"
#include "xml/ClsXml.h"

namespace {

struct Result {
    bool ok;
    XString xml;
};

template <class Text>
void load(Text& text, Result& r) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) __builtin_trap();
    r.ok = xml->LoadXml(text);
    xml->GetXml(r.xml);
    xml->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint16_t> units(size / 2 + 1, 0);
    if (size >= 2) memcpy(units.data(), data, size / 2 * 2);
    XString copied;
    copied.appendUtf16_xe(reinterpret_cast<const unsigned char*>(units.data()));
    Utf16View borrowed(units.data());
    Result viaCopy, viaView;
    load(copied, viaCopy);
    load(borrowed, viaView);
    if (viaCopy.ok != viaView.ok || !viaCopy.xml.equalsX(viaView.xml)) __builtin_trap();
    return 0;
}
