// GetMHT of a page with 200 images against `wget -p -k` on the same nginx,
// both run as processes by hyperfine in one run. "mht_get_bench get URL"
// makes one MHT; without arguments the program starts the server, writes
// the page, runs hyperfine and prints the ratio ours / wget (below 1:
// faster).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/support/ToolRunner.h"
#include "Hyperfine.h"
#include "NginxPeer.h"
#include "core/XString.h"
#include "html/ClsMht.h"

namespace {

int getOnce(const char* url) {
    ClsMht* mht = ClsMht::createNewCls();
    if (!mht) return 1;
    XString source, out;
    source.appendUtf8(url);
    const bool ok = mht->GetMHT(source, nullptr, out) && out.getSizeUtf8() > 0;
    mht->decRefCount();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "get") return getOnce(argv[2]);
    NginxPeer nginx("");
    if (!nginx.up()) return 1;
    std::string page = "<html><head><title>bench</title></head><body>\n";
    for (int i = 0; i < 200; ++i) {
        const std::string name = "img" + std::to_string(i) + ".png";
        std::ofstream(nginx.dir() + "/root/" + name, std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(4096 + i, static_cast<char>('a' + i % 26));
        page += "<img src=\"" + name + "\">\n";
    }
    std::ofstream(nginx.dir() + "/root/index.html") << page << "</body></html>\n";
    TempDir dir;
    const std::string url = nginx.url("/index.html");
    const std::string cmd = "hyperfine -N -w 3 -r 30 --export-json " + dir.file("r.json") + " '" + argv[0] + " get " +
                            url + "' 'wget -q -p -k -nH -P " + dir.file("w") + " " + url + "'";
    if (std::system((cmd + " > /dev/null 2>&1").c_str()) != 0) return 1;
    const std::string json = dir.read("r.json");
    const double ours = hyperfine::mean(json, 0), wget = hyperfine::mean(json, 1);
    std::printf("GetMHT of 200 images: ours %.1f ms  wget -p -k %.1f ms  ratio %.2f\n", ours * 1e3, wget * 1e3,
                wget > 0 ? ours / wget : 0);
    return 0;
}
