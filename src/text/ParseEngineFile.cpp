// The scanner loaded from a file; it lives with the file reading of the
// text services, so that the core module needs nothing above it.
#include "core/ParseEngine.h"
#include "core/XString.h"

ParseEngine::ParseEngine(const char* utf8Path, bool& ok, LogBase& log) : ParseEngine()
{
    XString path(utf8Path ? utf8Path : "");
    ok = m_text.loadFromFile(path, &log);
    reload();
}
