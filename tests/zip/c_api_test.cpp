// The exported C functions of the zip and zip-entry components: what null
// handles and arguments give, the LastMethodSuccess rules that differ from
// the frame's, an archive made, written and read back through C only (and
// checked by unzip and 7-Zip), C callbacks that skip entries or abort an
// extraction, and the task forms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvZipCrcU.h"
#include "lumvek/C_LvZipEntryU.h"
#include "lumvek/C_LvZipU.h"

namespace {

class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

std::string utf8(const uint16_t* p) {
    XString x;
    if (p) x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

std::string bytes(LvByteData* b) {
    return std::string(reinterpret_cast<const char*>(LvByteData_getData(b)), size_t(LvByteData_getSize(b)));
}

// A zip component holding three text entries, written to path.
void writeThree(const std::string& path) {
    LvZipU* z = LvZipU_CreateW();
    for (const char* n : {"a.txt", "b.txt", "sub/c.txt"}) LvZipEntryU_DisposeW(LvZipU_AppendStringW(z, U(n), U(n)));
    LvZipU_putFileNameW(z, U(path));
    ASSERT_TRUE(LvZipU_WriteZipW(z)) << utf8(LvZipU_lastErrorTextW(z));
    LvZipU_DisposeW(z);
}

std::atomic<int> g_toBeUnzipped{0};
std::atomic<int64_t> g_firstSize{0};

void skipB(const uint16_t* path, int64_t compressedSize, int64_t fileSize, int* skip) {
    if (g_toBeUnzipped++ == 0) g_firstSize = compressedSize * 1000000 + fileSize;
    if (utf8(path) == "b.txt") *skip = 1;
}

// Answers nothing: the entry must still be extracted.
void silent(const uint16_t*, int64_t, int64_t, int*) {}
void silentAbortCheck(int*) {}

std::atomic<int> g_percentCalls{0};
void abortAtOnce(int, int* abort) {
    ++g_percentCalls;
    *abort = 1;
}

}  // namespace

TEST(ZipCApi, NullHandlesAndArgumentsGiveTheDefaults) {
    EXPECT_EQ(LvZipU_getNumEntriesW(nullptr), -1);
    EXPECT_EQ(LvZipU_getOemCodePageW(nullptr), -1);
    EXPECT_EQ(LvZipU_getEncryptionW(nullptr), -1);
    EXPECT_EQ(LvZipU_UnzipW(nullptr, U("x")), -1);
    EXPECT_EQ(LvZipU_UnzipMatchingW(nullptr, U("x"), U("*"), 1), -1);
    EXPECT_FALSE(LvZipU_OpenZipW(nullptr, U("x")));
    EXPECT_FALSE(LvZipU_getCaseSensitiveW(nullptr));
    EXPECT_EQ(LvZipU_FirstEntryW(nullptr), nullptr);
    EXPECT_EQ(LvZipU_OpenZipAsyncW(nullptr, U("x")), nullptr);
    EXPECT_EQ(LvZipU_commentW(nullptr), nullptr);
    LvZipU_putCommentW(nullptr, U("x"));
    LvZipU_CloseZipW(nullptr);
    LvZipU_DisposeW(nullptr);
    LvZipU* z = LvZipU_CreateW();
    EXPECT_FALSE(LvZipU_OpenBdW(z, nullptr));
    EXPECT_FALSE(LvZipU_WriteToMemoryW(z, nullptr));
    EXPECT_FALSE(LvZipU_DeleteEntryW(z, nullptr));
    EXPECT_EQ(LvZipU_WriteBdAsyncW(z, nullptr), nullptr);
    EXPECT_EQ(LvZipU_AppendMultipleAsyncW(z, nullptr, 1), nullptr);
    LvZipU_setFnToBeUnzippedW(z, skipB);  // no router: nothing happens
    LvZipU_DisposeW(z);

    EXPECT_EQ(LvZipEntryU_getCompressedLengthW(nullptr), 0);
    EXPECT_EQ(LvZipEntryU_getUncompressedLengthW(nullptr), 0);
    EXPECT_EQ(LvZipEntryU_getCompressedLength64W(nullptr), -1);
    EXPECT_EQ(LvZipEntryU_getCrcW(nullptr), -1);
    EXPECT_EQ(LvZipEntryU_getEntryIDW(nullptr), -1);
    EXPECT_FALSE(LvZipEntryU_getIsDirectoryW(nullptr));
    EXPECT_EQ(LvZipEntryU_NextEntryW(nullptr), nullptr);
    LvZipEntryU* e = LvZipEntryU_CreateW();
    EXPECT_FALSE(LvZipEntryU_InflateW(e, nullptr));
    EXPECT_EQ(LvZipEntryU_UnzipToBdAsyncW(e, nullptr), nullptr);
    EXPECT_EQ(LvZipEntryU_AppendDataAsyncW(e, nullptr), nullptr);
    LvZipEntryU_getFileDateTimeW(e, nullptr);
    LvZipEntryU_DisposeW(e);
}

TEST(ZipCApi, MadeWrittenAndReadThroughCOnly) {
    TempDir t;
    LvZipU* z = LvZipU_CreateW();
    LvZipEntryU* s = LvZipU_AppendStringW(z, U("hello.txt"), U("hello from C"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    LvByteData* data = LvByteData_CreateA();
    std::string blob(70000, 'x');
    LvByteData_append2(data, blob.data(), int(blob.size()));
    LvZipEntryU* d = LvZipU_AppendDataW(z, U("dir/blob.bin"), data);
    LvZipEntryU* n = LvZipU_AppendNewDirW(z, U("empty/"));
    LvZipEntryU* ins = LvZipU_InsertNewW(z, U("inserted.txt"), 0);
    ASSERT_TRUE(d && n && ins);
    EXPECT_EQ(LvZipU_getNumEntriesW(z), 4);
    EXPECT_EQ(LvZipU_getFileCountW(z), 3);
    LvZipU_putCommentW(z, U("from C"));
    EXPECT_EQ(utf8(LvZipU_commentW(z)), "from C");

    // Written to memory, to a binary-data object and to a file, all alike.
    LvByteData* mem = LvByteData_CreateA();
    ASSERT_TRUE(LvZipU_WriteToMemoryW(z, mem)) << utf8(LvZipU_lastErrorTextW(z));
    LvBinDataU* bd = LvBinDataU_CreateW();
    ASSERT_TRUE(LvZipU_WriteBdW(z, bd));
    LvZipU_putFileNameW(z, U(t.file("c.zip")));
    ASSERT_TRUE(LvZipU_WriteZipW(z));
    // The three writes may fall in different seconds: each is checked alone.
    ASSERT_TRUE(t.write("m.zip", bytes(mem)));
    LvByteData* bdBytes = LvByteData_CreateA();
    ASSERT_TRUE(LvBinDataU_GetBinaryW(bd, bdBytes));
    ASSERT_TRUE(t.write("b.zip", bytes(bdBytes)));
    LvByteData_DisposeA(bdBytes);
    for (const char* name : {"c.zip", "m.zip", "b.zip"}) {
        EXPECT_EQ(runTool("unzip -tq '" + t.file(name) + "' >/dev/null").status, 0) << name;
        EXPECT_EQ(runTool("7z t '" + t.file(name) + "' >/dev/null").status, 0) << name;
        EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file(name) +
                            "')\nprint(z.namelist(), z.comment, z.read('hello.txt'))"),
                  "['hello.txt', 'dir/blob.bin', 'empty/', 'inserted.txt'] b'from C' b'hello from C'\n")
            << name;
    }

    // Read back from memory: entries walked, inflated and their sizes.
    LvZipU* r = LvZipU_CreateW();
    ASSERT_TRUE(LvZipU_OpenFromMemoryW(r, mem));
    LvZipEntryU* e = LvZipU_GetEntryByNameW(r, U("dir/blob.bin"));
    ASSERT_TRUE(e);
    EXPECT_EQ(LvZipEntryU_getUncompressedLengthW(e), 70000u);
    EXPECT_EQ(LvZipEntryU_getUncompressedLength64W(e), 70000);
    EXPECT_EQ(utf8(LvZipEntryU_uncompressedLengthStrW(e)), "70000");
    EXPECT_LT(LvZipEntryU_getCompressedLengthW(e), 1000u);
    LvByteData* out = LvByteData_CreateA();
    ASSERT_TRUE(LvZipEntryU_InflateW(e, out));
    EXPECT_EQ(bytes(out), blob);
    EXPECT_EQ(uint32_t(LvZipEntryU_getCrcW(e)),
              uint32_t(std::stoul(runPython("import zlib\nprint(zlib.crc32(b'x'*70000))"))));
    LvZipEntryU* next = LvZipEntryU_NextEntryW(e);
    ASSERT_TRUE(next);
    EXPECT_TRUE(LvZipEntryU_getIsDirectoryW(next));
    EXPECT_EQ(utf8(LvZipEntryU_fileNameW(e)), "dir/blob.bin") << "the handle called stays on its entry";
    EXPECT_EQ(LvZipU_FirstMatchingEntryW(r, U("*.none")), nullptr);
    EXPECT_FALSE(LvZipU_getLastMethodSuccessW(r));
    EXPECT_NE(utf8(LvZipU_getDirectoryAsXMLW(r)).find("<dir name=\"dir\">"), std::string::npos);

    // Disposing the component closes its archive: the handles it made stay
    // live objects whose calls fail with the reason.
    LvZipU_DisposeW(r);
    EXPECT_FALSE(LvZipEntryU_InflateW(e, out));
    EXPECT_NE(utf8(LvZipEntryU_lastErrorTextW(e)).find("no longer exists"), std::string::npos);

    for (LvZipEntryU* h : {s, d, n, ins, e, next}) LvZipEntryU_DisposeW(h);
    for (LvByteData* b : {data, mem, out}) LvByteData_DisposeA(b);
    LvBinDataU_DisposeW(bd);
    LvZipU_DisposeW(z);
}

TEST(ZipCApi, SuccessRulesThatDifferFromTheFrame) {
    TempDir t;
    writeThree(t.file("three.zip"));
    LvZipU* z = LvZipU_CreateW();
    ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("three.zip"))));
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    // A failing Unzip (-1) leaves the success of the call before.
    runTool("printf x > '" + t.file("blocker") + "'");
    EXPECT_EQ(LvZipU_UnzipW(z, U(t.file("blocker") + "/inside")), -1);
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    // So do NewZip, VerifyPassword and IsNoCompressExtension.
    EXPECT_EQ(LvZipU_FirstMatchingEntryW(z, U("*.none")), nullptr);
    EXPECT_FALSE(LvZipU_getLastMethodSuccessW(z));
    EXPECT_TRUE(LvZipU_NewZipW(z, U(t.file("new.zip"))));
    EXPECT_FALSE(LvZipU_getLastMethodSuccessW(z));
    LvZipU_VerifyPasswordW(z);
    EXPECT_FALSE(LvZipU_getLastMethodSuccessW(z));
    LvZipU_AddNoCompressExtensionW(z, U(".jpg"));
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    EXPECT_TRUE(LvZipU_IsNoCompressExtensionW(z, U(".jpg")));
    LvZipU_putLastMethodSuccessW(z, 0);
    EXPECT_TRUE(LvZipU_IsNoCompressExtensionW(z, U(".jpg")));
    EXPECT_FALSE(LvZipU_getLastMethodSuccessW(z));
    LvZipU_CloseZipW(z);
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    // The flag of the matching Unzip members changes nothing.
    ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("three.zip"))));
    EXPECT_EQ(LvZipU_UnzipMatchingW(z, U(t.file("m1")), U("b.t*"), 0), 1);
    EXPECT_EQ(LvZipU_UnzipMatchingW(z, U(t.file("m2")), U("b.t*"), 1), 1);
    LvZipU_DisposeW(z);
}

TEST(ZipCApi, CallbacksSkipAndAbort) {
    TempDir t;
    writeThree(t.file("three.zip"));
    {
        // A skip answer leaves b.txt out; sizes come compressed first.
        LvZipU* z = LvZipU_Create2W(1);
        LvZipU_setFnToBeUnzippedW(z, skipB);
        LvZipU_setFnAbortCheckW(z, silentAbortCheck);
        ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("three.zip"))));
        g_toBeUnzipped = 0;
        EXPECT_EQ(LvZipU_UnzipW(z, U(t.file("out"))), 2);
        EXPECT_EQ(g_toBeUnzipped.load(), 3);
        const std::string sizes = runPython("import zipfile\ni=zipfile.ZipFile('" + t.file("three.zip") +
                                            "').getinfo('a.txt')\nprint(i.compress_size*1000000+i.file_size)");
        EXPECT_EQ(g_firstSize.load(), std::stoll(sizes)) << "compressed size first";
        EXPECT_EQ(t.read("out/a.txt"), "a.txt");
        EXPECT_EQ(runTool("test -e '" + t.file("out/b.txt") + "'").status, 1);
        LvZipU_DisposeW(z);
    }
    {
        // A callback that answers nothing skips nothing.
        LvZipU* z = LvZipU_Create2W(1);
        LvZipU_setFnToBeUnzippedW(z, silent);
        ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("three.zip"))));
        EXPECT_EQ(LvZipU_UnzipW(z, U(t.file("all"))), 3);
        LvZipU_DisposeW(z);
    }
    {
        // The percent-done answer stops a large extraction early.
        std::string big(64 << 20, '\0');
        for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(i >> 12);
        LvZipU* w = LvZipU_CreateW();
        LvByteData* b = LvByteData_CreateA();
        LvByteData_append2(b, big.data(), int(big.size()));
        LvZipEntryU_DisposeW(LvZipU_AppendDataW(w, U("big.bin"), b));
        LvZipU_putFileNameW(w, U(t.file("big.zip")));
        ASSERT_TRUE(LvZipU_WriteZipW(w));
        LvZipU_DisposeW(w);
        LvByteData_DisposeA(b);
        LvZipU* z = LvZipU_Create2W(1);
        LvZipU_putPercentDoneScaleW(z, 100);
        LvZipU_setFnPercentDoneW(z, abortAtOnce);
        ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("big.zip"))));
        g_percentCalls = 0;
        EXPECT_FALSE(LvZipU_ExtractW(z, U(t.file("aborted"))));
        EXPECT_GE(g_percentCalls.load(), 1);
        EXPECT_EQ(runTool("test -e '" + t.file("aborted/big.bin") + "'").status, 1) << "the partial file goes";
        LvZipU_DisposeW(z);
    }
}

TEST(ZipCApi, TaskFormsRunOnThePool) {
    TempDir t;
    writeThree(t.file("three.zip"));
    LvZipU* z = LvZipU_CreateW();
    LvTaskU* open = LvZipU_OpenZipAsyncW(z, U(t.file("three.zip")));
    ASSERT_TRUE(open);
    EXPECT_TRUE(LvZipU_getLastMethodSuccessW(z));
    EXPECT_NE(utf8(LvZipU_lastErrorTextW(z)).find("OpenZipAsync"), std::string::npos);
    EXPECT_EQ(LvZipU_getNumEntriesW(z), 0) << "nothing runs before the task";
    ASSERT_TRUE(LvTaskU_RunW(open));
    ASSERT_TRUE(LvTaskU_WaitW(open, 60000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(open));
    EXPECT_EQ(LvZipU_getNumEntriesW(z), 3);

    LvTaskU* unzip = LvZipU_UnzipAsyncW(z, U(t.file("u")));
    LvTaskU* mem = LvZipU_WriteToMemoryAsyncW(z);
    ASSERT_TRUE(unzip && mem);
    ASSERT_TRUE(LvTaskU_RunW(unzip) && LvTaskU_WaitW(unzip, 60000));
    EXPECT_EQ(LvTaskU_GetResultIntW(unzip), 3);
    ASSERT_TRUE(LvTaskU_RunW(mem) && LvTaskU_WaitW(mem, 60000));
    LvByteData* bytesOut = LvByteData_CreateA();
    ASSERT_TRUE(LvTaskU_GetResultBytesW(mem, bytesOut));
    ASSERT_TRUE(t.write("mem.zip", bytes(bytesOut)));
    EXPECT_EQ(runTool("unzip -tq '" + t.file("mem.zip") + "' >/dev/null").status, 0);

    // An entry's task forms: AppendData takes the caller's bytes at once.
    LvZipEntryU* e = LvZipU_GetEntryByNameW(z, U("a.txt"));
    ASSERT_TRUE(e);
    LvByteData* more = LvByteData_CreateA();
    LvByteData_append2(more, "+more", 5);
    LvTaskU* append = LvZipEntryU_AppendDataAsyncW(e, more);
    ASSERT_TRUE(append);
    EXPECT_EQ(LvByteData_getSize(more), 0);
    ASSERT_TRUE(LvTaskU_RunW(append) && LvTaskU_WaitW(append, 60000));
    LvTaskU* text = LvZipEntryU_UnzipToStringAsyncW(e, 0, U("utf-8"));
    ASSERT_TRUE(LvTaskU_RunW(text) && LvTaskU_WaitW(text, 60000));
    EXPECT_EQ(utf8(LvTaskU_getResultStringW(text)), "a.txt+more");

    // A zip wrapper does not take over an entry's task component.
    LvZipU* other = LvZipU_CreateW();
    EXPECT_FALSE(LvZipU_LoadTaskCallerW(other, text));
    EXPECT_TRUE(LvZipU_LoadTaskCallerW(other, open));
    EXPECT_EQ(LvZipU_getNumEntriesW(other), 3);

    for (LvTaskU* k : {open, unzip, mem, append, text}) LvTaskU_DisposeW(k);
    LvByteData_DisposeA(bytesOut);
    LvByteData_DisposeA(more);
    LvZipEntryU_DisposeW(e);
    LvZipU_DisposeW(other);
    LvZipU_DisposeW(z);
}

#if !defined(_WIN32)  // the CRC component is in the Linux build only
TEST(ZipCApiThreads, TwoComponentsOnTwoPoolThreads) {
    TempDir t;
    writeThree(t.file("three.zip"));
    std::string big(4 << 20, 'q');
    ASSERT_TRUE(t.write("big.bin", big));
    LvZipU* z = LvZipU_CreateW();
    LvZipCrcU* c = LvZipCrcU_CreateW();
    ASSERT_TRUE(LvZipU_OpenZipW(z, U(t.file("three.zip"))));
    LvTaskU* unzip = LvZipU_UnzipAsyncW(z, U(t.file("u")));
    LvTaskU* crc = LvZipCrcU_FileCrcAsyncW(c, U(t.file("big.bin")));
    ASSERT_TRUE(unzip && crc);
    ASSERT_TRUE(LvTaskU_RunW(unzip));
    ASSERT_TRUE(LvTaskU_RunW(crc));
    ASSERT_TRUE(LvTaskU_WaitW(unzip, 60000));
    ASSERT_TRUE(LvTaskU_WaitW(crc, 60000));
    EXPECT_EQ(LvTaskU_GetResultIntW(unzip), 3);
    EXPECT_EQ(uint32_t(LvTaskU_GetResultIntW(crc)),
              uint32_t(std::stoul(runPython("import zlib\nprint(zlib.crc32(b'q'*(4<<20)))"))));
    LvTaskU_DisposeW(unzip);
    LvTaskU_DisposeW(crc);
    LvZipCrcU_DisposeW(c);
    LvZipU_DisposeW(z);
}
#endif

TEST(ZipCApi, FileDateTimeIsWrittenAsUtcAndReadAsLocal) {
    const char* saved = getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    setenv("TZ", "UTC-2", 1);  // two hours east of UTC, no daylight saving
    tzset();
    LvZipU* z = LvZipU_CreateW();
    LvZipEntryU* e = LvZipU_AppendStringW(z, U("t.txt"), U("t"));
    SYSTEMTIME in = {2024, 6, 0, 15, 12, 0, 0, 0};
    LvZipEntryU_putFileDateTimeW(e, &in);
    LvZipEntryU_putFileDateTimeW(e, nullptr);
    SYSTEMTIME out = {};
    LvZipEntryU_getFileDateTimeW(e, &out);
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wMonth, 6);
    EXPECT_EQ(out.wDay, 15);
    EXPECT_EQ(out.wHour, 14);
    EXPECT_EQ(out.wMinute, 0);
    // The DOS time stored is the local one, as unzip lists it.
    LvByteData* mem = LvByteData_CreateA();
    ASSERT_TRUE(LvZipU_WriteToMemoryW(z, mem));
    TempDir t;
    ASSERT_TRUE(t.write("d.zip", bytes(mem)));
    EXPECT_EQ(runPython("import zipfile\nprint(zipfile.ZipFile('" + t.file("d.zip") + "').infolist()[0].date_time)"),
              "(2024, 6, 15, 14, 0, 0)\n");
    LvByteData_DisposeA(mem);
    LvZipEntryU_DisposeW(e);
    LvZipU_DisposeW(z);
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
