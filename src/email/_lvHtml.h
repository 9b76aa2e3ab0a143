// One HTML text as 8-bit bytes in whatever charset it has: spam-hiding
// tricks undone and hyperlinks collected. Only ASCII characters are looked
// at.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

class _lvHtml {
public:
    _lvHtml() {}
    virtual ~_lvHtml() {}

    void setHtmlN(const char* bytes, unsigned n);
    const StringBuffer& getHtml() const { return m_html; }

    // Removes comments, then decodes the escapes inside every anchor tag.
    void unSpam();
    // Every "<!" up to the next ">" (the rest of the text when none).
    void removeComments();
    // "%XY" and "&#NNN;" escapes decoded in place.
    static void hexDecodeString(StringBuffer& text);
    // Appends the scheme and host of every http and https link.
    void getHyperlinkUrls2(ExtPtrArraySb& out) const;

private:
    StringBuffer m_html;
};
