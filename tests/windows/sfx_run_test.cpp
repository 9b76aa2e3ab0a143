// Self-extracting executables made with the library's own stub and run as
// programs (under wine): the unpacked tree is compared with the input by
// diff, with and without AES, and the setup program starts afterwards;
// ExtractExe gives the entries unzip lists for the same archive.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "SfxTestStub.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvZipU.h"
#include "zip/ClsZip.h"
#include "TestPaths.h"

namespace {

// Runs the program with the arguments, standard input read from inputPath
// when given; its exit code, or -1.
int runProgram(const std::string& exe, const std::string& args, const std::string& inputPath) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE;
    if (!inputPath.empty())
        in = CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (in != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
    }
    std::string command = "\"" + exe + "\" " + args;
    PROCESS_INFORMATION pi = {};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!started) return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, 180000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

class SfxRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runTool("cd " + m_dir.path() +
                          " && mkdir -p in/docs/deep in/empty && printf 'hello' > in/a.txt && : > in/docs/zero.bin"
                          " && head -c 200000 /dev/urandom > in/docs/deep/r.bin && seq 1 20000 > in/docs/n.txt")
                      .status,
                  0);
        m_zip.reset(ClsZip::createNewCls());
        ASSERT_TRUE(m_zip);
        Text from(m_dir.file("in")), star("*");
        m_zip->put_AppendFromDir(from);
        ASSERT_TRUE(m_zip->AppendFiles(star, true, nullptr)) << lastError(*m_zip);
        m_zip->put_ExeNoInterface(true);
        m_zip->put_ExeSilentProgress(true);
    }

    bool writeExe(const std::string& name) {
        Text path(m_dir.file(name));
        return m_zip->WriteExe(path, nullptr);
    }

    int diff(const std::string& a, const std::string& b) {
        return runTool("diff -r " + m_dir.file(a) + " " + m_dir.file(b)).status;
    }

    TempDir m_dir;
    ZipPtr m_zip;
};

TEST_F(SfxRun, UnpacksTheTreeAndListsAsUnzip) {
    ASSERT_TRUE(writeExe("plain.exe")) << lastError(*m_zip);
    EXPECT_NE(lastError(*m_zip).find("SfxRuntimeSize"), std::string::npos);
    // The program shows no window and exits 0.
    EXPECT_EQ(runProgram(m_dir.file("plain.exe"), "-d \"" + m_dir.file("out") + "\"", ""), 0);
    EXPECT_EQ(diff("in", "out"), 0);

    // ExtractExe's entries are those unzip lists for the archive itself.
    Text zipPath(m_dir.file("ref.zip"));
    m_zip->put_FileName(zipPath);
    ASSERT_TRUE(m_zip->WriteZip(nullptr)) << lastError(*m_zip);
    Text exe(m_dir.file("plain.exe")), dir(m_dir.file("x"));
    ASSERT_TRUE(m_zip->ExtractExe(exe, dir, nullptr)) << lastError(*m_zip);
    EXPECT_EQ(toolOutput("cd " + m_dir.file("x") + " && find . -mindepth 1 | sed 's:^\\./::' | sort"),
              toolOutput("unzip -Z1 " + m_dir.file("ref.zip") + " | sed 's:/$::' | sort"));
}

TEST_F(SfxRun, AesRightAndWrongPassword) {
    Text pw("s3cret");
    m_zip->put_Encryption(4);
    m_zip->put_EncryptKeyLength(256);
    m_zip->put_EncryptPassword(pw);
    ASSERT_TRUE(writeExe("aes.exe")) << lastError(*m_zip);
    ASSERT_TRUE(m_dir.write("right.txt", "s3cret\r\n") && m_dir.write("wrong.txt", "nope\n"));
    EXPECT_EQ(runProgram(m_dir.file("aes.exe"), "-d \"" + m_dir.file("bad") + "\"", m_dir.file("wrong.txt")), 1);
    EXPECT_EQ(toolOutput("find " + m_dir.path() + " -path '*bad/*' -type f | wc -l"), "0\n");
    EXPECT_EQ(runProgram(m_dir.file("aes.exe"), "-d \"" + m_dir.file("good") + "\"", m_dir.file("right.txt")), 0);
    EXPECT_EQ(diff("in", "good"), 0);
    // Without any password it refuses.
    EXPECT_EQ(runProgram(m_dir.file("aes.exe"), "-d \"" + m_dir.file("none") + "\"", ""), 1);
}

TEST_F(SfxRun, AutoRunStartsTheSetupProgram) {
    ASSERT_TRUE(m_dir.write("setup.c",
                            "#include <stdio.h>\nint main(int c,char**v){FILE*f=fopen(\"marker.txt\",\"w\");"
                            "if(!f)return 1;fprintf(f,\"%s\",c>1?v[1]:\"none\");fclose(f);return 0;}\n"));
    ASSERT_EQ(runTool("i686-w64-mingw32-gcc -s -o " + m_dir.file("in/setup.exe") + " " + m_dir.file("setup.c")).status,
              0);
    Text setup(m_dir.file("in/setup.exe")), name("setup.exe"), args("ran"), unzipDir(m_dir.file("auto"));
    ASSERT_TRUE(m_zip->AppendOneFileOrDir(setup, false, nullptr)) << lastError(*m_zip);
    m_zip->put_AutoRun(name);
    m_zip->put_AutoRunParams(args);
    m_zip->put_ExeUnzipDir(unzipDir);
    ASSERT_TRUE(writeExe("auto.exe")) << lastError(*m_zip);
    EXPECT_EQ(runProgram(m_dir.file("auto.exe"), "", ""), 0);
    EXPECT_EQ(m_dir.read("auto/marker.txt"), "ran");
}

// A custom icon replaces the stub's, the version strings carry the
// configuration, and the program still unpacks.
TEST_F(SfxRun, CustomIconAndVersionStrings) {
    ASSERT_EQ(runTool("cd " + m_dir.path() + " && /usr/bin/python3 " + LV_TEST_DATA_DIR +
                      "/windows/make_pngs.py . 16 48 && icotool -c -o custom.ico a16.png a48.png")
                  .status,
              0);
    Text icon(m_dir.file("custom.ico")), key("CompanyName"), company("Example Co");
    m_zip->put_ExeIconFile(icon);
    m_zip->SetExeConfigParam(key, company);
    ASSERT_TRUE(writeExe("icon.exe")) << lastError(*m_zip);
    const std::string sizes =
        toolOutput("cd " + m_dir.path() + " && wrestool -x --type=14 -o group.ico icon.exe && icotool -l group.ico");
    EXPECT_NE(sizes.find("--width=16"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("--width=48"), std::string::npos) << sizes;
    EXPECT_EQ(sizes.find("--width=32"), std::string::npos) << sizes;
    EXPECT_EQ(runPython("import pefile\npe=pefile.PE('" + m_dir.file("icon.exe") +
                        "')\nt=[fi for f in pe.FileInfo for fi in f if fi.Key==b'StringFileInfo'][0]"
                        ".StringTable[0].entries\nprint(t[b'CompanyName'].decode().rstrip())\n"),
              "Example Co\n");
    EXPECT_EQ(runProgram(m_dir.file("icon.exe"), "-d \"" + m_dir.file("out") + "\"", ""), 0);
    EXPECT_EQ(diff("in", "out"), 0);
}

// The public wrapper's Windows-only members, and ExtractExe as a task.
TEST_F(SfxRun, WrapperMembersAndExtractExeAsync) {
    const auto u16 = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    const auto p = [](const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); };
    LvZipU zip;
    zip.put_AppendFromDir(p(u16(m_dir.file("in"))));
    ASSERT_TRUE(zip.AppendFiles(p(u"*"), true));
    zip.put_ExeNoInterface(true);
    EXPECT_TRUE(zip.get_ExeNoInterface());
    LvString shown;
    ASSERT_TRUE(zip.GetExeConfigParam(p(u"ShowMain"), shown));
    EXPECT_STREQ(shown.getUtf8(), "0");
    EXPECT_EQ(zip.getExeConfigParam(p(u"NoSuchKey")), nullptr);
    EXPECT_FALSE(zip.get_LastMethodSuccess());
    ASSERT_TRUE(zip.WriteExe(p(u16(m_dir.file("w.exe")))));
    std::unique_ptr<LvTaskU> task(zip.ExtractExeAsync(p(u16(m_dir.file("w.exe"))), p(u16(m_dir.file("async")))));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    EXPECT_EQ(diff("in", "async"), 0);
    LvByteData bytes;
    ASSERT_TRUE(zip.WriteExeToMemory(bytes));
    EXPECT_GT(bytes.getSize(), 100000u);
}

}  // namespace
#endif
