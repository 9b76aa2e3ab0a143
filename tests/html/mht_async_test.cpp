// The asynchronous conversion: two components turn a page into EML side by
// side on the thread pool, fetching its image from python3's HTTP server on
// loopback, and python3's email package reads the image back from each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "lumvek/C_LvMhtU.h"
#include "lumvek/C_LvTaskU.h"

using lvtest::U16;

namespace {

const char kGif[] = "GIF89a-async-gif-body";

// The content type and text of the message's image part, as python reads it.
std::string imagePartOf(const TempDir& dir, const std::string& eml) {
    const std::string path = dir.file("out.eml");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(eml.data(), 1, eml.size(), f);
    std::fclose(f);
    return runPython(
        "import email, email.policy\n"
        "m = email.message_from_binary_file(open('" +
        path +
        "', 'rb'), policy=email.policy.default)\n"
        "for p in m.walk():\n"
        "    if p.get_content_maintype() == 'image':\n"
        "        print(p.get_content_type() + '|' + p.get_payload(decode=True).decode())\n");
}

TEST(MhtAsync, TwoConversionsSideBySideEmbedTheImage) {
    TempDir site;
    {
        FILE* f = std::fopen(site.file("a.gif").c_str(), "wb");
        std::fputs(kGif, f);
        std::fclose(f);
    }
    tlstest::Peer http("python3 -m http.server --bind 127.0.0.1 --directory '" + site.path() + "' PORT");
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port()) + "/";
    LvMhtU* mht[2] = {LvMhtU_CreateW(), LvMhtU_CreateW()};
    LvTaskU* tasks[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(mht[i], nullptr);
        LvMhtU_putBaseUrlW(mht[i], U16(base));
        const std::string page =
            "<html><head><title>page " + std::to_string(i) + "</title></head><body><img src=\"a.gif\"></body></html>";
        tasks[i] = LvMhtU_HtmlToEMLAsyncW(mht[i], U16(page));
        ASSERT_NE(tasks[i], nullptr);
    }
    for (LvTaskU* t : tasks) ASSERT_TRUE(LvTaskU_RunW(t));
    for (LvTaskU* t : tasks) {
        ASSERT_TRUE(LvTaskU_WaitW(t, 60000));
        ASSERT_TRUE(LvTaskU_getTaskSuccessW(t)) << lvtest::utf8(LvTaskU_resultErrorTextW(t));
        const std::string eml = lvtest::utf8(LvTaskU_getResultStringW(t));
        EXPECT_EQ(imagePartOf(site, eml), std::string("image/gif|") + kGif + "\n") << eml;
        LvTaskU_DisposeW(t);
    }
    for (LvMhtU* m : mht) LvMhtU_DisposeW(m);
}

}  // namespace
