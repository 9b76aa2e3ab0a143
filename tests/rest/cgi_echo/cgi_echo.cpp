// A CGI program for the web-server test: it reads its request through the
// public wrapper and prints what it found as JSON. With LV_CGI_UPLOAD_DIR
// set, files are streamed into that directory.
#include <lumvek/LvByteData.h>
#include <lumvek/LvCgiU.h>
#include <lumvek/LvString.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Gives one UTF-16 unit for each byte, which is correct for ASCII text. The step through unsigned
// char keeps a byte such as 0xE9 at 0x00E9; a signed char would widen to 0xFFE9.
std::u16string utf16(const char* ascii) {
    std::u16string s;
    for (; *ascii; ++ascii) s.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii)));
    return s;
}

// A view and not a copy: the pointer is good only while s lives and is unchanged.
const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// Writes a JSON string. Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8.
std::string quoted(const char* s) {
    std::string out = "\"";
    for (; *s; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex(LvByteData& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const unsigned char* p = bytes.getData();
    for (unsigned long i = 0; i < bytes.getSize(); ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

}  // namespace

int main() {
    LvCgiU cgi;
    if (const char* dir = std::getenv("LV_CGI_UPLOAD_DIR")) {
        // The temporary string lives until the end of this statement, so the pointer is valid
        // during the call.
        cgi.put_UploadDir(u16(utf16(dir)));
        cgi.put_StreamToUploadDir(true);
    }
    // 204800 KB, which is 200 MB. Set before ReadRequest, which applies it.
    cgi.put_SizeLimitKB(200 * 1024);
    const bool ok = cgi.ReadRequest();
    std::string json = std::string("{\"ok\":") + (ok ? "true" : "false");
    json += ",\"method\":\"";
    json += cgi.IsGet() ? "GET" : cgi.IsPost() ? "POST" : cgi.IsHead() ? "HEAD" : "";
    json += "\",\"params\":[";
    for (int i = 0; i < cgi.get_NumParams(); ++i) {
        LvString name, value;
        cgi.GetParamName(i, name);
        cgi.GetParamValue(i, value);
        json += (i ? ",[" : "[") + quoted(name.getUtf8()) + "," + quoted(value.getUtf8()) + "]";
    }
    json += "],\"files\":[";
    for (int i = 0; i < cgi.get_NumUploadFiles(); ++i) {
        LvString name;
        cgi.GetUploadFilename(i, name);
        json += (i ? ",[" : "[") + quoted(name.getUtf8()) + "," + std::to_string(cgi.GetUploadSize(i)) + "]";
    }
    LvByteData raw;
    cgi.GetRawPostData(raw);
    json += "],\"raw\":\"" + hex(raw) + "\"";
    // A failed read still gives a complete JSON reply, with the log added; the exit status tells
    // only whether the reply was written.
    if (!ok) {
        LvString why;
        cgi.LastErrorText(why);
        json += ",\"log\":" + quoted(why.getUtf8());
    }
    json = "Content-Type: application/json\r\n\r\n" + json + "}\n";
    // fwrite may merely fill the buffer, so the flush is checked too.
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0) {
        std::perror("cgi_echo: writing the reply");
        return 1;
    }
    return 0;
}
