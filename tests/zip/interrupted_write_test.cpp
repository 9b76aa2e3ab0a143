// A process writing over an open archive, or appending to one in place, is
// killed at spread-out moments of its work: what it leaves must be an
// archive that unzip and python3's zipfile accept whole, holding either the
// old entries or the new ones, and that the component reads back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "ZipComponentSupport.h"

using namespace lvziptest;

namespace {

// Bytes that do not compress, the same on every run.
std::string noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen() & 0xFF);
    return s;
}

// Runs work in a child process; killed after delay unless delay is negative.
// Returns how long an unkilled run took.
std::chrono::microseconds runChild(const std::function<bool()>& work, std::chrono::microseconds delay) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    if (pid < 0) return std::chrono::microseconds(-1);
    int status = 0;
    if (delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    if (delay.count() < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return std::chrono::microseconds(-1);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// The names python3 reads, with every entry's data checked.
std::string pythonNames(const std::string& path) {
    return runPython("import zipfile\nz=zipfile.ZipFile('" + path +
                     "')\nassert z.testzip() is None\nprint(' '.join(z.namelist()),end='')");
}

// The component opens the archive and inflates every entry to what was put in.
void expectComponentReads(const std::string& path, const std::map<std::string, std::string>& contents) {
    ZipPtr zip = newZip();
    XString p = X(path);
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    for (int i = 0; i < zip->get_NumEntries(); ++i) {
        EntryPtr e(zip->GetEntryByIndex(i));
        ASSERT_TRUE(e);
        const auto it = contents.find(entryName(*e));
        ASSERT_NE(it, contents.end()) << entryName(*e);
        EXPECT_EQ(inflateText(*e), it->second) << entryName(*e);
    }
}

// Delays spread over a little more than an unkilled run takes.
std::vector<std::chrono::microseconds> killPoints(std::chrono::microseconds full, int count) {
    std::mt19937 gen(20261228);
    std::uniform_int_distribution<int64_t> pick(0, full.count() + full.count() / 5);
    std::vector<std::chrono::microseconds> points;
    for (int i = 0; i < count; ++i) points.emplace_back(pick(gen));
    return points;
}

}  // namespace

TEST(ZipInterruptedWrite, WritingOverTheOpenArchiveLeavesTheOldOrTheNew) {
    TempDir t;
    const std::string path = t.file("a.zip");
    std::map<std::string, std::string> contents = {{"a.txt", std::string(3000, 'a')}, {"b.txt", "bee"}};
    {
        ZipPtr zip = newZip();
        for (const auto& c : contents) {
            XString n = X(c.first);
            DataBuffer d;
            d.append(c.second.data(), unsigned(c.second.size()));
            EntryPtr e(zip->AppendData(n, d));
        }
        ASSERT_TRUE(writeTo(*zip, path)) << lastError(*zip);
    }
    contents["big.bin"] = noise(6 << 20, 1);
    contents["text.txt"] = std::string(2 << 20, 't');
    const auto rewrite = [&](const std::string& target) {
        ZipPtr zip = newZip();
        XString p = X(target);
        if (!zip->OpenZip(p, nullptr)) return false;
        for (const char* name : {"big.bin", "text.txt"}) {
            XString n = X(name);
            DataBuffer d;
            d.append(contents[name].data(), unsigned(contents[name].size()));
            EntryPtr e(zip->AppendData(n, d));
            if (!e) return false;
        }
        return zip->WriteZip(nullptr);
    };
    const std::string original = t.read("a.zip");
    // One unkilled run (on a copy) gives the span of the work.
    ASSERT_TRUE(t.write("full.zip", original));
    const auto full = runChild([&]() { return rewrite(t.file("full.zip")); }, std::chrono::microseconds(-1));
    ASSERT_GT(full.count(), 0);
    EXPECT_EQ(pythonNames(t.file("full.zip")), "a.txt b.txt big.bin text.txt");

    for (const auto delay : killPoints(full, 12)) {
        ASSERT_TRUE(t.write("a.zip", original));
        runChild([&]() { return rewrite(path); }, delay);
        EXPECT_EQ(runTool("unzip -tq '" + path + "' >/dev/null").status, 0) << "killed after " << delay.count();
        const std::string names = pythonNames(path);
        EXPECT_TRUE(names == "a.txt b.txt" || names == "a.txt b.txt big.bin text.txt")
            << "killed after " << delay.count() << "us: " << names;
        expectComponentReads(path, contents);
    }
}

TEST(ZipInterruptedWrite, QuickAppendsKilledLeaveEveryCompletedAppend) {
    TempDir t;
    const std::string path = t.file("q.zip");
    runPython("import zipfile\nz=zipfile.ZipFile('" + path +
              "','w',zipfile.ZIP_DEFLATED)\nfor n in 'xyz': z.writestr(n+'.txt',n*500)\nz.close()\n");
    std::map<std::string, std::string> contents = {
        {"x.txt", std::string(500, 'x')}, {"y.txt", std::string(500, 'y')}, {"z.txt", std::string(500, 'z')}};
    constexpr int kAppends = 40;
    for (int k = 0; k < kAppends; ++k) contents["q" + std::to_string(k) + ".bin"] = noise(12000, unsigned(k + 10));
    // One small entry per append, each in place; the component is new each
    // time so that it holds only the entry to add.
    const auto appendAll = [&](const std::string& target) {
        for (int k = 0; k < kAppends; ++k) {
            ZipPtr zip = newZip();
            const std::string name = "q" + std::to_string(k) + ".bin";
            XString n = X(name), p = X(target);
            DataBuffer d;
            d.append(contents[name].data(), unsigned(contents[name].size()));
            EntryPtr e(zip->AppendData(n, d));
            if (!e || !zip->QuickAppend(p, nullptr)) return false;
        }
        return true;
    };
    const std::string original = t.read("q.zip");
    ASSERT_TRUE(t.write("full.zip", original));
    const auto full = runChild([&]() { return appendAll(t.file("full.zip")); }, std::chrono::microseconds(-1));
    ASSERT_GT(full.count(), 0);
    EXPECT_EQ(pythonNames(t.file("full.zip")).substr(0, 7), "q39.bin");

    for (const auto delay : killPoints(full, 12)) {
        ASSERT_TRUE(t.write("q.zip", original));
        runChild([&]() { return appendAll(path); }, delay);
        EXPECT_EQ(runTool("unzip -tq '" + path + "' >/dev/null").status, 0) << "killed after " << delay.count();
        // The newest append's records come first: q(k-1) ... q0, then the
        // archive's own entries.
        const std::string names = pythonNames(path);
        std::string expected = "x.txt y.txt z.txt";
        bool matched = names == expected;
        for (int k = 0; k < kAppends && !matched; ++k) {
            expected = "q" + std::to_string(k) + ".bin " + expected;
            matched = names == expected;
        }
        EXPECT_TRUE(matched) << "killed after " << delay.count() << "us: " << names;
        expectComponentReads(path, contents);
    }
}
