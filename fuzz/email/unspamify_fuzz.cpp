// Outside HTML unspammed (comments removed, anchor tags decoded) and its
// links collected, and the same through an email's HTML body.
#include <cstddef>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/_lvHtml.h"
#include "util/ClsStringArray.h"

// Runs the same bytes through two routes: first the HTML class alone, with links collected before
// and after unSpam, then an email that takes them as its HTML body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    _lvHtml html;
    html.setHtmlN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    ExtPtrArraySb links;
    links.setOwnsObjects(true);
    html.getHyperlinkUrls2(links);
    html.unSpam();
    // Collected again because unSpam can change the markup the links are read from.
    html.getHyperlinkUrls2(links);
    StringBuffer text(html.getHtml());
    _lvHtml::hexDecodeString(text);

    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return 0;
    XString body;
    body.appendUtf8N(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    email->SetHtmlBody(body);
    email->UnSpamify();
    // The result can be null; otherwise the caller has to release it.
    if (ClsStringArray* found = email->GetLinkedDomains()) found->deleteSelf();
    email->deleteSelf();
    return 0;
}
