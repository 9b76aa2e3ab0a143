// app.cpp, the README's C++ example: c++ -std=c++17 app.cpp $(pkg-config --cflags --libs lumvek)
#include <lumvek/LvJsonObjectU.h>
#include <lumvek/LvString.h>

#include <cstdio>

int main() {
    auto u16 = [](const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); };
    LvJsonObjectU json;
    LvString out;
    if (!json.Load(u16(u"{\"a\":{\"b\":42}}")) || !json.StringOf(u16(u"a.b"), out)) {
        json.LastErrorText(out);
        std::fprintf(stderr, "%s\n", out.getUtf8());
        return 1;
    }
    std::printf("%s\n", out.getUtf8());  // 42
    return 0;
}
