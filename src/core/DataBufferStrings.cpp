// The byte-buffer operations that take or fill an XString.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvCodePage.h"
#include "core/lvMem.h"

// Builds the result in a separate buffer and takes it over only at the end, so a return of 0,
// whether for no match or a failed append, leaves the bytes as they were. Inserted text is never
// searched again.
unsigned DataBuffer::replaceAllOccurancesUtf16NoCase(XString& find, XString& repl) {
    const unsigned findUnits = find.getSizeUtf16() / 2;
    // An odd last byte takes no part in the search: 7 bytes give 3 units.
    const unsigned units = m_size / 2;
    if (findUnits == 0 || findUnits > units) return 0;
    // The units are read in place, so they must be 2-byte aligned.
    DataBuffer aligned;
    const unsigned char* bytes = m_data;
    if (reinterpret_cast<uintptr_t>(bytes) & 1) {
        if (!aligned.append(m_data, m_size)) return 0;
        bytes = aligned.getData2();
    }
    const uint16_t* text = reinterpret_cast<const uint16_t*>(bytes);
    const uint16_t* pattern = find.getUtf16i_xe();
    const lvTextServices* s = lvtext::services();
    if (!s) return 0;
    const uint16_t* match = s->findUtf16NoCase(text, units, pattern, findUnits);
    if (!match) return 0;

    const unsigned char* replBytes = repl.getUtf16_xe();
    const unsigned replLen = repl.getSizeUtf16();
    DataBuffer out;
    out.setSecure(m_secure);
    unsigned count = 0;
    unsigned pos = 0;
    while (match) {
        const unsigned at = (unsigned)(match - text);
        // Copies the units between the previous match and this one, then the replacement. With
        // one-unit matches at 1 and 3, the first pass copies unit 0 and sets pos to 2, the second
        // copies unit 2 and sets pos to 4.
        if (!out.append(text + pos, 2 * (at - pos)) || !out.append(replBytes, replLen)) return 0;
        ++count;
        pos = at + findUnits;
        match = s->findUtf16NoCase(text + pos, units - pos, pattern, findUnits);
    }
    // The rest, with an odd trailing byte if there is one.
    if (!out.append(bytes + 2 * pos, m_size - 2 * pos)) return 0;
    takeData(out);
    return count;
}

unsigned DataBuffer::replaceUnicodeString(XString& find, XString& repl) {
    if (find.isEmpty()) return 0;
    DataBuffer f, r;
    find.getUtf16_le(false, f);
    repl.getUtf16_le(false, r);
    return replaceAllOccurances(f.getData2(), f.getSize(), r.getData2(), r.getSize());
}

// An empty result counts as success with xs cleared; false means missing text services or a failed
// store.
bool DataBuffer::toXString(const char* charset, XString& xs) const {
    xs.clear();
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    int codePage = 0;
    s->charsetCodePage(charset, codePage);
    // A code page still 0 after the lookup falls back to the ANSI one.
    if (codePage == 0) codePage = lvcodepage::ansi();
    DataBuffer utf16;
    lvtext::convertQuietly(codePage, lvIsLittleEndian() ? 1200 : 1201, m_data, m_size, utf16);
    if (utf16.getSize() < 2) return true;
    return xs.setFromUtf16N_xe(utf16.getData2(), (int)(utf16.getSize() / 2));
}
