// The C functions of LvString's splitting and tokenizing members.
#include "lumvek/C_LvString.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringArray.h"

LvStringArray* LvString_split(LvString* h, char delim, int quoted, int escaped, int keepEmpty) {
    return h ? h->split(delim, quoted != 0, escaped != 0, keepEmpty != 0) : nullptr;
}
LvStringArray* LvString_split2(LvString* h, const char* delims, int quoted, int escaped, int keepEmpty) {
    return h ? h->split2(delims, quoted != 0, escaped != 0, keepEmpty != 0) : nullptr;
}
LvStringArray* LvString_split2W(LvString* h, const wchar_t* delims, int quoted, int escaped, int keepEmpty) {
    return h ? h->split2W(delims, quoted != 0, escaped != 0, keepEmpty != 0) : nullptr;
}
LvStringArray* LvString_splitAtWS(LvString* h) { return h ? h->splitAtWS() : nullptr; }
LvStringArray* LvString_tokenize(LvString* h, const char* punct) { return h ? h->tokenize(punct) : nullptr; }
LvStringArray* LvString_tokenizeW(LvString* h, const wchar_t* punct) { return h ? h->tokenizeW(punct) : nullptr; }
