// Keys and certificates that a shell script makes once for every test
// process of the machine, rather than once per process: ctest runs each
// case in a process of its own, and making RSA keys was a large share of
// every leg's time. The first process to ask runs the script under a lock
// into a fresh directory and renames it into place when it succeeds; the
// rest find it there. The directory's name carries a hash of the script, so
// a changed script makes a new one, and the day, so certificates made for
// 30 days never age in a cache that is kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <string>

#include "ToolRunner.h"

namespace lvtest {

class SharedFixture {
public:
    // script runs with the fixture's directory as its working directory and
    // names its files relative to it; it must not depend on anything but its
    // own text. Tests read the files and never write there.
    SharedFixture(const std::string& name, const std::string& script) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a over name and script
        for (const std::string* s : {&name, &script})
            for (unsigned char c : *s) h = (h ^ c) * 1099511628211ull;
        char key[40];
        std::snprintf(key, sizeof key, "%016llx-%lld", static_cast<unsigned long long>(h),
                      static_cast<long long>(std::time(nullptr) / 86400));
        const std::string base = "/tmp/lvtest-fixtures";
        m_path = base + "/" + name + "-" + key;
        // Made into <dir>.new and renamed: a directory that exists is whole.
        // Fixtures of earlier days go when a new one is made. A subshell,
        // as the runner under wine puts the text inside braces of its own.
        std::string make = R"SH((
set -e
d='@DIR@'
[ -d "$d" ] && exit 0
mkdir -p '@BASE@' && chmod 755 '@BASE@'
exec 9>"$d.lock"
flock 9
[ -d "$d" ] && exit 0
find '@BASE@' -mindepth 1 -maxdepth 1 -mtime +1 -exec rm -rf {} + 2>/dev/null || true
rm -rf "$d.new" && mkdir "$d.new" && chmod 755 "$d.new" && cd "$d.new"
cat >.make <<'LV_FIXTURE_END'
set -e
@SCRIPT@
LV_FIXTURE_END
if ! sh .make >.log 2>&1; then cat .log; cd /; rm -rf "$d.new"; exit 1; fi
cd / && mv "$d.new" "$d"
))SH";
        for (const auto& [mark, text] :
             {std::pair<const char*, const std::string*>{"@DIR@", &m_path}, {"@BASE@", &base}, {"@SCRIPT@", &script}})
            for (size_t at; (at = make.find(mark)) != std::string::npos;) make.replace(at, std::strlen(mark), *text);
        const ToolResult r = runTool(make);
        m_ok = r.status == 0;
        m_log = m_ok ? read(".log") : r.out;
    }
    SharedFixture(const SharedFixture&) = delete;
    SharedFixture& operator=(const SharedFixture&) = delete;

    bool ok() const { return m_ok; }
    // What the script printed (its errors when it failed).
    const std::string& log() const { return m_log; }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string read(const std::string& name) const { return readTestFile(file(name)); }
    // Copies the files into dir, for tests that write beside them.
    bool copyTo(const std::string& dir) const {
        return m_ok && runTool("cp -R '" + m_path + "'/. '" + dir + "'").status == 0;
    }

private:
    std::string m_path, m_log;
    bool m_ok = false;
};

}  // namespace lvtest
