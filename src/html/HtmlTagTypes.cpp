// Classification of canonical tag texts into tag types, and the drop
// settings that work on those types.
#include <cstring>

#include "core/StringBuffer.h"
#include "html/lvHtmlParse.h"

namespace {

bool endsName(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>' || c == '\0'; }

bool begins(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The text-formatting types, dropped by default.
constexpr int kFormatting[] = {13, 51, 52, 53, 54, 55, 56, 58, 59, 60, 61, 62, 66, 94, 95};

// n is the name (lower case), r the text after its first letter.
int classify(const char* n, const char* r) {
    const bool ends = endsName(r[0]);
    switch (n[0]) {
        case 'a':
            if (ends) return 23;
            if (begins(r, "rea")) return 65;
            if (begins(r, "ddress")) return 10;
            if (begins(r, "pplet")) return 48;
            break;
        case 'b':
            if (ends) return 51;
            if (r[0] == 'r') return 66;
            if (r[0] == 'i') return 52;
            if (begins(r, "ody")) return 3;
            if (begins(r, "ase")) return begins(r, "asef") ? 63 : 5;
            if (begins(r, "lock")) return 12;
            if (begins(r, "gso")) return 74;
            if (begins(r, "lin")) return 75;
            if (begins(r, "utt")) return 84;
            break;
        case 'c':
            if (begins(n, "cent")) return 13;
            if (begins(n, "capt")) return 39;
            if (begins(n, "colg")) return 41;
            if (begins(n, "col")) return 40;
            if (begins(n, "cite")) return 96;
            break;
        case 'd':
            switch (r[0]) {
                case 'd': return 32;
                case 'e': return 67;
                case 'i': return n[2] == 'v' ? 14 : (n[2] == 'r' ? 35 : _lvHtmlParse::kTypeCustom);
                case 'l': return 30;
                case 't': return 31;
            }
            break;
        case 'e':
            if (r[0] != 'm') break;
            return n[2] == 'b' ? 76 : 94;
        case 'f':
            if (r[0] == 'o') return n[2] == 'n' ? 53 : (n[2] == 'r' ? 25 : _lvHtmlParse::kTypeCustom);
            if (begins(r, "ram")) return begins(r, "rams") ? 71 : 70;
            if (begins(r, "iel")) return 87;
            break;
        case 'h':
            if (r[0] >= '1' && r[0] <= '6') return 17 + (r[0] - '1');
            if (r[0] == 'e') return 1;
            if (r[0] == 'r') return 15;
            if (r[0] == 't') return _lvHtmlParse::kTypeHtml;
            break;
        case 'i':
            if (ends) return 54;
            if (r[0] == 'm') return 50;
            if (begins(r, "nput")) return 26;
            if (r[0] == 'f') return 73;
            if (begins(r, "sindex")) return 6;
            if (begins(r, "ns")) return 68;
            if (begins(r, "lay")) return 92;
            break;
        case 'k': return 85;
        case 'l':
            if (begins(r, "ink")) return 7;
            if (r[0] == 'i') return 37;
            if (begins(r, "ab")) return 86;
            if (begins(r, "ay")) return 91;
            if (begins(r, "eg")) return 88;
            break;
        case 'm':
            if (begins(n, "meta")) return 2;
            if (begins(n, "mso:div")) return 98;
            if (begins(n, "map")) return 64;
            if (begins(n, "menu")) return 36;
            if (begins(n, "mar")) return 77;
            if (begins(n, "mul")) return 78;
            break;
        case 'n':
            if (begins(n, "nos")) return 69;
            if (begins(n, "nof")) return 72;
            if (begins(n, "nob")) return 79;
            if (begins(n, "noe")) return 80;
            if (begins(n, "nol")) return 93;
            break;
        case 'o':
            if (begins(n, "opti")) return 28;
            if (begins(n, "obj")) return 90;
            if (begins(n, "ol")) return 33;
            if (begins(n, "optg")) return 89;
            break;
        case 'p':
            if (ends) return 16;
            if (begins(r, "re")) return 24;
            if (begins(r, "aram")) return 49;
            break;
        case 's':
            if (ends) return 55;
            if (begins(r, "pac")) return 82;
            if (r[0] == 'p') return 57;
            if (begins(r, "trong")) return 95;
            if (begins(r, "cript")) return 8;
            if (begins(r, "tyle")) return 9;
            if (begins(r, "ele")) return 27;
            if (begins(r, "mal")) return 56;
            if (begins(r, "trik")) return 58;
            if (begins(r, "ub")) return 59;
            if (begins(r, "up")) return 60;
            if (begins(r, "erv")) return 81;
            break;
        case 't':
            if (r[0] == 'r') return 45;
            if (r[0] == 'd') return 46;
            if (begins(r, "able")) return 38;
            if (begins(r, "head")) return 42;
            if (r[0] == 'h') return 47;
            if (begins(r, "itle")) return 4;
            if (begins(r, "foot")) return 44;
            if (begins(r, "exta")) return 29;
            if (begins(r, "body")) return 43;
            if (r[0] == 't') return 61;
            break;
        case 'u':
            if (ends) return 62;
            if (r[0] == 'l') return 34;
            break;
        case 'v': return 97;
        case 'w': return 83;
    }
    return _lvHtmlParse::kTypeCustom;
}

}  // namespace

int _lvHtmlParse::getTagType(StringBuffer& tag, StringBuffer& nameOut) {
    nameOut.clear();
    const unsigned size = tag.getSize();
    if (size < 2 || tag.charAt(0) != '<' || tag.lastChar() != '>') return kTypeError;
    char* text = const_cast<char*>(tag.getString());
    char* name = text + 1;
    if (*name == '/') ++name;
    char* p = name;
    for (; !endsName(*p); ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    if (p == name) return kTypeCustom;
    nameOut.appendN(name, static_cast<unsigned>(p - name));
    return classify(name, name + 1);
}

_lvHtmlParse::_lvHtmlParse() : m_drop(), m_dropComments(false), m_dropCustom(false), m_nbsp(0) {
    dropTextFormattingTags();
}

void _lvHtmlParse::dropTextFormattingTags() {
    for (int t : kFormatting) m_drop[t] = true;
}

void _lvHtmlParse::undropTextFormattingTags() {
    for (int t : kFormatting) m_drop[t] = false;
}

void _lvHtmlParse::dropTagType(const char* name) { setDropByName(name, true); }

void _lvHtmlParse::undropTagType(const char* name) { setDropByName(name, false); }

void _lvHtmlParse::setDropByName(const char* name, bool drop) {
    StringBuffer tag("<");
    tag.append(name);
    tag.appendChar('>');
    tag.removeCharOccurances(' ');
    tag.toLowerCase();
    if (tag.equals("<comment>")) {
        m_dropComments = drop;
        return;
    }
    StringBuffer ignored;
    const int type = getTagType(tag, ignored);
    if (type >= 0 && type < kNumDropFlags) m_drop[type] = drop;
}
