#include "net/TlsProtocolCode.h"

#include "core/StringBuffer.h"

int protocolStrToInt(const char* text) {
    StringBuffer sb;
    if (text) sb.append(text);
    sb.trim2();
    sb.toLowerCase();
    StringBuffer packed;
    for (unsigned i = 0; i < sb.getSize(); ++i) {
        char c = sb.getString()[i];
        if (c != ' ' && c != '\t' && c != '.') packed.appendChar(c);
    }
    int form = 0;  // 0 plain, 1 or higher, 2 or lower
    if (packed.endsWith("orhigher")) {
        packed.shorten(8);
        form = 1;
    } else if (packed.endsWith("orlower")) {
        packed.shorten(7);
        form = 2;
    }
    static const struct {
        const char* name;
        int codes[3];
    } kMap[] = {{"ssl30", {30, 0, 30}},
                {"tls10", {31, 331, 100}},
                {"tls11", {32, 332, 111}},
                {"tls12", {33, 333, 112}},
                {"tls13", {34, 334, 34}}};
    for (const auto& m : kMap)
        if (packed.equals(m.name)) return m.codes[form];
    return 0;
}

void protocolIntToStr(int code, StringBuffer& out) {
    out.clear();
    const char* t = "DEFAULT";
    switch (code) {
        case 30: t = "SSL 3.0"; break;
        case 31: t = "TLS 1.0"; break;
        case 32: t = "TLS 1.1"; break;
        case 33: t = "TLS 1.2"; break;
        case 34: t = "TLS 1.3"; break;
        case 100: t = "TLS 1.0 or lower"; break;
        case 111: t = "TLS 1.1 or lower"; break;
        case 112: t = "TLS 1.2 or lower"; break;
        case 331: t = "TLS 1.0 or higher"; break;
        case 332: t = "TLS 1.1 or higher"; break;
        case 333: t = "TLS 1.2 or higher"; break;
        case 334: t = "TLS 1.3 or higher"; break;
        default: break;
    }
    out.append(t);
}
