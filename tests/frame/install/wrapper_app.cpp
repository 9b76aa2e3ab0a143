// A C++ program of the wrapper classes alone, built against the installed
// library (with pkg-config and with its CMake package): the README's
// example, which links only when the wrappers' members are exported.
#include <lumvek/LvJsonObjectU.h>
#include <lumvek/LvString.h>

#include <cstdio>
#include <cstring>

int main() {
    auto u16 = [](const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); };
    LvJsonObjectU json;
    if (!json.Load(u16(u"{\"a\":{\"b\":42}}"))) {
        LvString why;
        json.LastErrorText(why);
        std::fprintf(stderr, "Load failed:\n%s\n", why.getUtf8());
        return 1;
    }
    LvString out;
    if (!json.StringOf(u16(u"a.b"), out) || std::strcmp(out.getUtf8(), "42") != 0) {
        std::fprintf(stderr, "StringOf gave \"%s\"\n", out.getUtf8());
        return 1;
    }
    // A failing call says so and explains itself in the log.
    LvString why;
    const bool found = json.StringOf(u16(u"a.c"), out);
    json.LastErrorText(why);
    if (found || json.get_LastMethodSuccess() || !std::strstr(why.getUtf8(), "JSON member not found.")) {
        std::fprintf(stderr, "a missing member was found, or its failure was not logged:\n%s\n", why.getUtf8());
        return 1;
    }
    std::puts("ok");
    return 0;
}
