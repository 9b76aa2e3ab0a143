// HTML to plain text on arbitrary bytes, wrapped and unwrapped. Oracles:
// the conversion succeeds (the XML the converter writes of any HTML loads
// back), and a text with no markup and no references keeps its non-blank
// characters in order (only white space and line breaks may change).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/XString.h"
#include "html/ClsHtmlToText.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Printable ASCII and blanks, without '<' or '&'.
bool isPlainText(const std::string& s) {
    for (char c : s)
        if (!isBlank(c) && (c < 0x20 || c > 0x7E || c == '<' || c == '&')) return false;
    return true;
}

std::string nonBlank(const char* s) {
    std::string out;
    for (; *s; ++s)
        if (!isBlank(*s)) out += *s;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string html(reinterpret_cast<const char*>(data), size);
    html = html.c_str();  // up to the first NUL, as the interface takes it
    ClsHtmlToText* converter = ClsHtmlToText::createNewCls();
    if (!converter) return 0;
    for (int margin : {80, 0}) {
        converter->put_RightMargin(margin);
        XString in, out;
        in.appendUtf8(html.c_str());
        if (!converter->ToText(in, out)) std::abort();
        if (isPlainText(html) && nonBlank(out.getUtf8()) != nonBlank(html.c_str())) std::abort();
    }
    converter->decRefCount();
    return 0;
}
