// The C functions of LvString: one null-guarded forward per member.
#include "lumvek/C_LvString.h"

#include "lumvek/LvString.h"

LvString* LvString_CreateA(void) { return LvString::createNew(); }
void LvString_DisposeA(LvString* h) { delete h; }

int LvString_getNumArabic(LvString* h) { return h ? h->get_NumArabic() : -1; }
int LvString_getNumAscii(LvString* h) { return h ? h->get_NumAscii() : -1; }
int LvString_getNumCentralEuro(LvString* h) { return h ? h->get_NumCentralEuro() : -1; }
int LvString_getNumChinese(LvString* h) { return h ? h->get_NumChinese() : -1; }
int LvString_getNumCyrillic(LvString* h) { return h ? h->get_NumCyrillic() : -1; }
int LvString_getNumGreek(LvString* h) { return h ? h->get_NumGreek() : -1; }
int LvString_getNumHebrew(LvString* h) { return h ? h->get_NumHebrew() : -1; }
int LvString_getNumJapanese(LvString* h) { return h ? h->get_NumJapanese() : -1; }
int LvString_getNumKorean(LvString* h) { return h ? h->get_NumKorean() : -1; }
int LvString_getNumLatin(LvString* h) { return h ? h->get_NumLatin() : -1; }
int LvString_getNumThai(LvString* h) { return h ? h->get_NumThai() : -1; }
void LvString_append(LvString* h, const char* text) {
    if (h) h->append(text);
}
void LvString_appendAnsi(LvString* h, const char* ansi) {
    if (h) h->appendAnsi(ansi);
}
void LvString_appendChar(LvString* h, int ansiChar) {
    if (h) h->appendChar((char)ansiChar);
}
void LvString_appendCurrentDateRfc822(LvString* h) {
    if (h) h->appendCurrentDateRfc822();
}
void LvString_appendDateRfc822(LvString* h, SYSTEMTIME* t) {
    if (h && t) h->appendDateRfc822(*t);
}
void LvString_appendDateRfc822Gmt(LvString* h, SYSTEMTIME* t) {
    if (h && t) h->appendDateRfc822Gmt(*t);
}
void LvString_appendEnc(LvString* h, const char* text, const char* charset) {
    if (h) h->appendEnc(text, charset);
}
void LvString_appendHexData(LvString* h, const void* data, unsigned long n) {
    if (h) h->appendHexData(data, n);
}
void LvString_appendInt(LvString* h, int value) {
    if (h) h->appendInt(value);
}
void LvString_appendN(LvString* h, const char* text, unsigned long n) {
    if (h) h->appendN(text, n);
}
void LvString_appendRandom(LvString* h, int n, const char* encoding) {
    if (h) h->appendRandom(n, encoding);
}
void LvString_appendNU(LvString* h, const wchar_t* wide, int n) {
    if (h) h->appendNU(wide, n);
}
void LvString_appendStr(LvString* h, LvString* other) {
    if (h && other) h->appendStr(*other);
}
void LvString_appendU(LvString* h, const wchar_t* wide) {
    if (h) h->appendU(wide);
}
void LvString_appendUtf8(LvString* h, const char* utf8) {
    if (h) h->appendUtf8(utf8);
}
void LvString_prepend(LvString* h, const char* text) {
    if (h) h->prepend(text);
}
void LvString_prependW(LvString* h, const wchar_t* wide) {
    if (h) h->prependW(wide);
}
void LvString_setStr(LvString* h, LvString* other) {
    if (h && other) h->setStr(*other);
}
void LvString_setString(LvString* h, const char* text) {
    if (h) h->setString(text);
}
void LvString_setStringAnsi(LvString* h, const char* ansi) {
    if (h) h->setStringAnsi(ansi);
}
void LvString_setStringU(LvString* h, const wchar_t* wide) {
    if (h) h->setStringU(wide);
}
void LvString_setStringUtf8(LvString* h, const char* utf8) {
    if (h) h->setStringUtf8(utf8);
}
void LvString_clear(LvString* h) {
    if (h) h->clear();
}
void LvString_minimizeMemory(LvString* h) {
    if (h) h->minimizeMemory();
}
LvString* LvString_clone(LvString* h) { return h ? h->clone() : nullptr; }
const char* LvString_getString(LvString* h) { return h ? h->getString() : nullptr; }
const char* LvString_getStringAnsi(LvString* h) { return h ? h->getAnsi() : nullptr; }
const char* LvString_getStringUtf8(LvString* h) { return h ? h->getUtf8() : nullptr; }
const wchar_t* LvString_getUnicode(LvString* h) { return h ? h->getUnicode() : nullptr; }
const char* LvString_getEnc(LvString* h, const char* charset) { return h ? h->getEnc(charset) : nullptr; }
int LvString_getNumChars(LvString* h) { return h ? h->getNumChars() : -1; }
int LvString_getSizeAnsi(LvString* h) { return h ? h->getSizeAnsi() : -1; }
int LvString_getSizeUnicode(LvString* h) { return h ? h->getSizeUnicode() : -1; }
int LvString_getSizeUtf8(LvString* h) { return h ? h->getSizeUtf8() : -1; }
int LvString_charAt(LvString* h, int i) { return h ? h->charAt(i) : 0; }
int LvString_charAtU(LvString* h, int i) { return h ? h->charAtU(i) : 0; }
int LvString_lastChar(LvString* h) { return h ? h->lastChar() : 0; }
LvString* LvString_substring(LvString* h, int start, int count) { return h ? h->substring(start, count) : nullptr; }
LvString* LvString_getChar(LvString* h, int i) { return h ? h->getChar(i) : nullptr; }
int LvString_intValue(LvString* h) { return h ? h->intValue() : -1; }
double LvString_doubleValue(LvString* h) { return h ? h->doubleValue() : 0.0; }
int LvString_isEmpty(LvString* h) { return h ? h->isEmpty() : 0; }
int LvString_equals(LvString* h, const char* text) { return h ? h->equals(text) : 0; }
int LvString_equalsStr(LvString* h, LvString* other) { return (h && other) ? h->equalsStr(*other) : 0; }
int LvString_equalsW(LvString* h, const wchar_t* wide) { return h ? h->equalsW(wide) : 0; }
int LvString_equalsIgnoreCase(LvString* h, const char* text) { return h ? h->equalsIgnoreCase(text) : 0; }
int LvString_equalsIgnoreCaseStr(LvString* h, LvString* other) {
    return (h && other) ? h->equalsIgnoreCaseStr(*other) : 0;
}
int LvString_equalsIgnoreCaseW(LvString* h, const wchar_t* wide) { return h ? h->equalsIgnoreCaseW(wide) : 0; }
int LvString_compareStr(LvString* h, LvString* other) { return (h && other) ? h->compareStr(*other) : -1; }
int LvString_beginsWith(LvString* h, const char* prefix) { return h ? h->beginsWith(prefix) : 0; }
int LvString_beginsWithStr(LvString* h, LvString* prefix) { return (h && prefix) ? h->beginsWithStr(*prefix) : 0; }
int LvString_beginsWithW(LvString* h, const wchar_t* prefix) { return h ? h->beginsWithW(prefix) : 0; }
int LvString_endsWith(LvString* h, const char* suffix) { return h ? h->endsWith(suffix) : 0; }
int LvString_endsWithStr(LvString* h, LvString* suffix) { return (h && suffix) ? h->endsWithStr(*suffix) : 0; }
int LvString_endsWithW(LvString* h, const wchar_t* suffix) { return h ? h->endsWithW(suffix) : 0; }
int LvString_indexOf(LvString* h, const char* text) { return h ? h->indexOf(text) : -1; }
int LvString_indexOfStr(LvString* h, LvString* text) { return (h && text) ? h->indexOfStr(*text) : -1; }
int LvString_indexOfW(LvString* h, const wchar_t* text) { return h ? h->indexOfW(text) : -1; }
int LvString_containsSubstring(LvString* h, const char* text) { return h ? h->containsSubstring(text) : 0; }
int LvString_containsSubstringW(LvString* h, const wchar_t* text) { return h ? h->containsSubstringW(text) : 0; }
int LvString_containsSubstringNoCase(LvString* h, const char* text) { return h ? h->containsSubstringNoCase(text) : 0; }
int LvString_containsSubstringNoCaseW(LvString* h, const wchar_t* text) {
    return h ? h->containsSubstringNoCaseW(text) : 0;
}
int LvString_matches(LvString* h, const char* pattern) { return h ? h->matches(pattern) : 0; }
int LvString_matchesStr(LvString* h, LvString* pattern) { return (h && pattern) ? h->matchesStr(*pattern) : 0; }
int LvString_matchesW(LvString* h, const wchar_t* pattern) { return h ? h->matchesW(pattern) : 0; }
int LvString_matchesNoCase(LvString* h, const char* pattern) { return h ? h->matchesNoCase(pattern) : 0; }
int LvString_matchesNoCaseW(LvString* h, const wchar_t* pattern) { return h ? h->matchesNoCaseW(pattern) : 0; }
int LvString_countCharOccurances(LvString* h, int ansiChar) { return h ? h->countCharOccurances((char)ansiChar) : -1; }
int LvString_replaceAllOccurances(LvString* h, const char* find, const char* replacement) {
    return h ? h->replaceAllOccurances(find, replacement) : -1;
}
int LvString_replaceAllOccurancesW(LvString* h, const wchar_t* find, const wchar_t* replacement) {
    return h ? h->replaceAllOccurancesW(find, replacement) : -1;
}
int LvString_replaceFirstOccurance(LvString* h, const char* find, const char* replacement) {
    return h ? h->replaceFirstOccurance(find, replacement) : 0;
}
int LvString_replaceFirstOccuranceW(LvString* h, const wchar_t* find, const wchar_t* replacement) {
    return h ? h->replaceFirstOccuranceW(find, replacement) : 0;
}
int LvString_replaceAll(LvString* h, LvString* find, LvString* replacement) {
    return (h && find && replacement) ? h->replaceAll(*find, *replacement) : -1;
}
int LvString_replaceFirst(LvString* h, LvString* find, LvString* replacement) {
    return (h && find && replacement) ? h->replaceFirst(*find, *replacement) : 0;
}
int LvString_removeAll(LvString* h, LvString* text) { return (h && text) ? h->removeAll(*text) : -1; }
int LvString_removeFirst(LvString* h, LvString* text) { return (h && text) ? h->removeFirst(*text) : 0; }
void LvString_replaceChar(LvString* h, int from, int to) {
    if (h) h->replaceChar((char)from, (char)to);
}
void LvString_removeCharOccurances(LvString* h, char ansiChar) {
    if (h) h->removeCharOccurances(ansiChar);
}
void LvString_eliminateChar(LvString* h, int ansiChar, int unused) {
    if (h) h->eliminateChar((char)ansiChar, unused);
}
void LvString_removeChunk(LvString* h, int start, int count) {
    if (h) h->removeChunk(start, count);
}
void LvString_removeDelimited(LvString* h, const char* begin, const char* end, int caseSensitive) {
    if (h) h->removeDelimited(begin, end, caseSensitive != 0);
}
void LvString_chopAtFirstChar(LvString* h, int ansiChar) {
    if (h) h->chopAtFirstChar((char)ansiChar);
}
void LvString_chopAtStr(LvString* h, LvString* text) {
    if (h && text) h->chopAtStr(*text);
}
void LvString_shorten(LvString* h, int n) {
    if (h) h->shorten(n);
}
void LvString_toLowerCase(LvString* h) {
    if (h) h->toLowerCase();
}
void LvString_toUpperCase(LvString* h) {
    if (h) h->toUpperCase();
}
void LvString_trim(LvString* h) {
    if (h) h->trim();
}
void LvString_trim2(LvString* h) {
    if (h) h->trim2();
}
void LvString_trimInsideSpaces(LvString* h) {
    if (h) h->trimInsideSpaces();
}
void LvString_toCRLF(LvString* h) {
    if (h) h->toCRLF();
}
void LvString_toLF(LvString* h) {
    if (h) h->toLF();
}
int LvString_saveToFile(LvString* h, const char* path, const char* charset) {
    return h ? h->saveToFile(path, charset) : 0;
}
int LvString_saveToFileW(LvString* h, const wchar_t* path, const wchar_t* charset) {
    return h ? h->saveToFileW(path, charset) : 0;
}
int LvString_loadFile(LvString* h, const char* path, const char* charset) { return h ? h->loadFile(path, charset) : 0; }
int LvString_loadFileW(LvString* h, const wchar_t* path, const wchar_t* charset) {
    return h ? h->loadFileW(path, charset) : 0;
}
void LvString_base64Decode(LvString* h, const char* charset) {
    if (h) h->base64Decode(charset);
}
void LvString_base64DecodeW(LvString* h, const wchar_t* charset) {
    if (h) h->base64DecodeW(charset);
}
void LvString_base64Encode(LvString* h, const char* charset) {
    if (h) h->base64Encode(charset);
}
void LvString_base64EncodeW(LvString* h, const wchar_t* charset) {
    if (h) h->base64EncodeW(charset);
}
void LvString_hexDecode(LvString* h, const char* charset) {
    if (h) h->hexDecode(charset);
}
void LvString_hexDecodeW(LvString* h, const wchar_t* charset) {
    if (h) h->hexDecodeW(charset);
}
void LvString_hexEncode(LvString* h, const char* charset) {
    if (h) h->hexEncode(charset);
}
void LvString_hexEncodeW(LvString* h, const wchar_t* charset) {
    if (h) h->hexEncodeW(charset);
}
void LvString_encodeXMLSpecial(LvString* h) {
    if (h) h->encodeXMLSpecial();
}
void LvString_decodeXMLSpecial(LvString* h) {
    if (h) h->decodeXMLSpecial();
}
void LvString_entityEncode(LvString* h) {
    if (h) h->entityEncode();
}
void LvString_entityDecode(LvString* h) {
    if (h) h->entityDecode();
}
void LvString_qpDecode(LvString* h, const char* charset) {
    if (h) h->qpDecode(charset);
}
void LvString_qpDecodeW(LvString* h, const wchar_t* charset) {
    if (h) h->qpDecodeW(charset);
}
void LvString_qpEncode(LvString* h, const char* charset) {
    if (h) h->qpEncode(charset);
}
void LvString_qpEncodeW(LvString* h, const wchar_t* charset) {
    if (h) h->qpEncodeW(charset);
}
void LvString_urlDecode(LvString* h, const char* charset) {
    if (h) h->urlDecode(charset);
}
void LvString_urlDecodeW(LvString* h, const wchar_t* charset) {
    if (h) h->urlDecodeW(charset);
}
void LvString_urlEncode(LvString* h, const char* charset) {
    if (h) h->urlEncode(charset);
}
void LvString_urlEncodeW(LvString* h, const wchar_t* charset) {
    if (h) h->urlEncodeW(charset);
}
void LvString_punyDecode(LvString* h) {
    if (h) h->punyDecode();
}
void LvString_punyEncode(LvString* h) {
    if (h) h->punyEncode();
}
void LvString_obfuscate(LvString* h) {
    if (h) h->obfuscate();
}
void LvString_unobfuscate(LvString* h) {
    if (h) h->unobfuscate();
}
