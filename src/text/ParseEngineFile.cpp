#include "text/ParseEngineFile.h"

#include "core/ParseEngine.h"
#include "core/XString.h"

bool loadParseEngineFile(ParseEngine& pe, const char* utf8Path, LogBase& log) {
    XString path(utf8Path ? utf8Path : "");
    StringBuffer& text = pe.getBuffer();
    const bool ok = text.loadFromFile(path, &log);
    pe.setStringSb(text);
    return ok;
}
