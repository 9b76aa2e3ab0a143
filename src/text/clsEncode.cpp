/*
 * Translates between encoding names and the numeric mode ids that the coding functions switch on,
 * and keeps the chosen mode with its settings. Parsing tries a short table of exact names first,
 * then a cleaned copy against an ordered chain of looser rules. The setter goes through the same
 * parser, and the getter and the log go through the id table, so a mode reads back under its table
 * name: "ascii" is stored as 6 and comes back as "ansi".
 */
#include "text/clsEncode.h"

#include "core/StringBuffer.h"
#include "core/LogBase.h"

namespace {

// Indexed by mode id; null where an id has no mode (0, 5, 9).
const char* const kModeNames[] = {
    nullptr,
    "base64",
    "qp",
    "hex",
    "url",  // 0-4
    nullptr,
    "ansi",
    "base32",
    "uu",
    nullptr,  // 5-9
    "modBase64",
    "url_rfc1738",
    "url_rfc2396",
    "url_rfc3986",
    "url_oauth",  // 10-14
    "q",
    "b",
    "base58",
    "fingerprint",
    "decimal",  // 15-19
    "base64url",
    "eda",
    "json",
    "declist",
    "base64_mime",  // 20-24
    "hexlower",
    "ascii85",
    "unicodeescapeall",
    "unicodeescape",
    "itida",  // 25-29
};

// The names nearly every call passes, with the ids the lenient rules below
// give them: matched as they are, case ignored, without the rewriting copy.
struct CommonName {
    const char* lower;
    int id;
};
// Each id here must equal what the rules in parseEncodingName return for the same name, or the
// shortcut would change the result.
constexpr CommonName kCommonNames[] = {
    {"base64", 1},  {"hex", 3}, {"base64url", 20}, {"hexlower", 25}, {"base32", 7},
    {"base58", 17}, {"url", 4}, {"qp", 2},         {"ascii", 6},
};

// The lower argument must already be lower case. A name that ends early differs at its terminator,
// so nothing is read past it.
bool equalsLower(const char* name, const char* lower) {
    for (; *lower; ++name, ++lower) {
        const char c = (*name >= 'A' && *name <= 'Z') ? char(*name + ('a' - 'A')) : *name;
        if (c != *lower) return false;
    }
    return *name == '\0';
}

}  // namespace

const char* _clsEncode::encodingIdToName(int id) {
    const int count = static_cast<int>(sizeof kModeNames / sizeof kModeNames[0]);
    if (id > 0 && id < count && kModeNames[id]) return kModeNames[id];
    return "base64";
}

int _clsEncode::parseEncodingName(const char* name, int& style, bool& upper) {
    style = 0;
    upper = false;
    if (!name) return 1;
    for (const CommonName& c : kCommonNames)
        if (equalsLower(name, c.lower)) return c.id;
    StringBuffer n(name);
    n.removeCharOccurances('-');
    n.removeCharOccurances(' ');
    n.trim2();
    n.toLowerCase();
    auto is = [&n](const char* s) { return n.equals(s); };
    auto begins = [&n](const char* s) { return n.beginsWith(s); };
    auto has = [&n](const char* s) { return n.containsSubstring(s); };

    // The narrower tests come first, and any other name starting with "base" is plain base64:
    // "base64-url" becomes "base64url" and gives 20, "base64" falls through to 1.
    if (begins("base")) {
        if (has("32")) return 7;
        if (has("58")) return 17;
        if (has("url")) return 20;
        if (has("mime")) return 24;
        return 1;
    }
    if (is("q")) return 15;
    if (is("b")) return 16;
    if (is("qp") || begins("quoted")) return 2;
    // Has to precede the "hex" prefix test, which would take these names as 3.
    if (is("hexlower") || is("hex_lower")) return 25;
    if (begins("hex")) return 3;
    // The four variants must match in full, underscore included; other names starting with "url"
    // give 4.
    if (begins("url")) {
        if (is("url_rfc1738")) return 11;
        if (is("url_rfc2396")) return 12;
        if (is("url_rfc3986")) return 13;
        if (is("url_oauth")) return 14;
        return 4;
    }
    if (begins("ansi")) return 6;
    if (begins("asc")) return is("ascii85") ? 26 : 6;
    if (begins("usasc")) return 6;
    if (begins("modbase")) return 10;
    if (begins("finger") || begins("thumb")) return 18;
    if (has("json")) return 22;
    // Must stay ahead of the "dec" prefix test below, which would turn "declist" into 19.
    if (has("declist")) return 23;
    if (has("uu")) return 8;
    if (begins("dec")) return 19;
    if (begins("eda")) return 21;
    if (begins("unicodeescape")) {
        // The options may stand anywhere in the name: "unicodeescape-htmldec-upper" gives style 4
        // with upper set.
        upper = has("upper");
        const char* const styles[] = {"curly", "plus", "htmlhex", "htmldec", "angle"};
        for (int i = 0; i < 5; ++i)
            if (has(styles[i])) {
                // The first listed style found wins; with none found, style stays 0, the plain
                // form.
                style = i + 1;
                break;
            }
        return begins("unicodeescapeall") ? 27 : 28;
    }
    if (begins("itida")) return 29;
    return 0;
}

int _clsEncode::parseEncodingName(const char* name) {
    int style = 0;
    bool upper = false;
    return parseEncodingName(name, style, upper);
}

_clsEncode::_clsEncode() : m_encodingMode(1), m_escapeStyle(0), m_escapeUpper(false), m_uuMode("644") {
    m_uuFilename.setFromUtf8("file.dat");
    m_qbCharset.setFromUtf8("utf-8");
}

void _clsEncode::put_EncodingMode(XString& name) {
    int style = 0;
    bool upper = false;
    const int id = parseEncodingName(name.getUtf8(), style, upper);
    // Parsing went into locals, so an unmatched name leaves the mode and both escape settings as
    // they were.
    if (id == 0) return;
    m_encodingMode = id;
    m_escapeStyle = static_cast<uint8_t>(style);
    m_escapeUpper = upper;
}

void _clsEncode::get_EncodingMode(XString& out) const { out.setFromUtf8(encodingIdToName(m_encodingMode)); }

void _clsEncode::logEncodingMode(LogBase& log) const { log.LogData("EncodingMode", encodingIdToName(m_encodingMode)); }
