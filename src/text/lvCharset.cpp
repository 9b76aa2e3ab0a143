/*
 * Keeps a code page together with the canonical name CharsetNaming gives for it; an unknown
 * charset becomes code page 0 with an empty name. Setting by name takes off a byte-order-mark
 * prefix, settles the special words, and leaves the rest to CharsetNaming; "ansi" and "oem" go
 * through the setter by code page with the platform's number. The byte-order-mark choice is
 * separate state, which clearing or a name without a prefix leaves alone.
 */
#include "text/lvCharset.h"

#include "core/lvStr.h"
#include "platform/Psdk.h"
#include "text/CharsetNaming.h"

void _lvCharset::copy(const _lvCharset& other) {
    if (&other == this) return;
    m_codePage = other.m_codePage;
    m_name.setString(other.m_name);
    m_bomChoice = other.m_bomChoice;
}

void _lvCharset::clear() {
    m_codePage = 0;
    m_name.clear();
}

bool _lvCharset::equals(const char* name) const { return m_name.equals(name ? name : ""); }

void _lvCharset::setByCodePage(int codePage) {
    if (CharsetNaming::GetCharsetName(codePage, m_name)) {
        m_codePage = codePage;
    } else {
        m_codePage = 0;
        m_name.clear();
    }
    m_name.minimizeMemoryUsage();
}

bool _lvCharset::setByName(const char* name) {
    const char* rest = (name && *name) ? name : "ansi";
    // The choice is stored before the name is looked up, so it stays set even when the name proves
    // unknown.
    if (lvStrNCmp(rest, "bom-", 4) == 0 || lvStrNCmp(rest, "bom:", 4) == 0) {
        m_bomChoice = kBomWrite;
        rest += 4;
    } else if (lvStrNCmp(rest, "no-bom-", 7) == 0 || lvStrNCmp(rest, "no-bom:", 7) == 0) {
        m_bomChoice = kBomOmit;
        rest += 7;
    }
    if (lvStrCmp(rest, "default") == 0 || lvStrCmp(rest, "x-user-defined") == 0) {
        clear();
        return true;
    }
    if (lvStrEqualsIgnoreCase(rest, "ansi")) {
        setByCodePage(Psdk::getAnsiCodePage());
        return true;
    }
    if (lvStrEqualsIgnoreCase(rest, "oem")) {
        setByCodePage(Psdk::getOemCodePage());
        return true;
    }
    StringBuffer normalized(rest);
    bool valid = CharsetNaming::CharsetValid(normalized);
    if (valid) {
        m_codePage = CharsetNaming::GetCodePage(normalized);
        // A number without a canonical name (709 from "asmo-449") keeps its
        // code page with an empty name.
        CharsetNaming::GetCharsetName(m_codePage, m_name);
    } else {
        m_codePage = 0;
        m_name.clear();
    }
    m_name.minimizeMemoryUsage();
    return valid;
}
