// Page cleaning and link rewriting of the MHT builder over arbitrary HTML and
// CSS, in MHT and EML mode, with every web address read from memory: the
// bytes after the first NUL are the body of each style sheet, frame and
// image the page names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XString.h"
#include "html/ClsMht.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string page = input.substr(0, nul);
    const std::string resource = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    ClsMht* mht = ClsMht::createNewCls();
    if (!mht) return 0;
    mht->engine().m_memorySource = [&resource](const std::string&, std::string& body) {
        body = resource;
        return true;
    };
    XString base, html, out;
    base.appendUtf8("http://fuzz.test/dir/");
    mht->put_BaseUrl(base);
    html.appendUtf8N(page.data(), static_cast<unsigned>(page.size()));
    for (int cids = 0; cids < 2; ++cids) {
        mht->put_UseCids(cids == 1);
        mht->HtmlToMHT(html, nullptr, out);
        mht->HtmlToEML(html, nullptr, out);
    }
    mht->decRefCount();
    return 0;
}
