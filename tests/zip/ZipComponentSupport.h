// Fixtures of the zip component tests: owned components and handles, text
// helpers, and an event sink that records what the component fired.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/ProgressEvent.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"

namespace lvziptest {

// Holds zip components in unique_ptr types that release them through deleteSelf, and turns their
// XString and DataBuffer results into std::string so that tests can compare plain values. EventLog
// is passed to a component as its progress sink: it records each callback as a line of text and
// answers the skip and abort flags from skipName and abortAfter, which a test sets before the
// call.
struct ClsDeleter {
    void operator()(ClsBase* c) const {
        if (c) c->deleteSelf();
    }
};
using ZipPtr = std::unique_ptr<ClsZip, ClsDeleter>;
using EntryPtr = std::unique_ptr<ClsZipEntry, ClsDeleter>;

inline ZipPtr newZip() { return ZipPtr(ClsZip::createNewCls()); }

inline XString X(const std::string& s) { return XString(s.c_str()); }

inline std::string lastError(ClsBase& c) {
    XString s;
    c.get_LastErrorText(s);
    return s.getUtf8();
}

inline std::string entryName(ClsZipEntry& e) {
    XString s;
    e.get_FileName(s);
    return s.getUtf8();
}

inline std::string inflateText(ClsZipEntry& e) {
    DataBuffer out;
    // The marker tells a failed inflate from an entry that is empty, which gives "". The text is
    // built with its size, so zero bytes in the data survive.
    if (!e.Inflate(nullptr, out)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// Every entry name in list order.
inline std::vector<std::string> entryNames(ClsZip& zip) {
    std::vector<std::string> names;
    for (int i = 0; i < zip.get_NumEntries(); ++i) {
        EntryPtr e(zip.GetEntryByIndex(i));
        // A missing entry still takes a place in the list, so the index of a name stays the index
        // of its entry.
        names.push_back(e ? entryName(*e) : "(null)");
    }
    return names;
}

inline bool writeTo(ClsZip& zip, const std::string& path) {
    XString p = X(path);
    // The path stays set on the component after the write.
    zip.put_FileName(p);
    return zip.WriteZip(nullptr);
}

// The events a component fired, one line each, with answers to give.
class EventLog : public ProgressEvent {
public:
    std::vector<std::string> lines;
    std::string skipName;  // a name (or "*") whose skip flag is set
    int abortAfter = -1;   // the abort flag is set on this many-th "added"/"unzipped" event
    // Added and unzipped events share this counter, and it is not reset between operations. With
    // abortAfter at 2, the second such event sets the flag and the third clears it again; the
    // default of -1 is never reached, as counting goes up from 0.
    int counted = 0;

    void pevZipToBeAdded(const char* path, int64_t, bool& skip) override {
        add("toBeAdded " + base(path));
        skip = wants(path);
    }
    void pevZipDirToBeAdded(const char* path, bool& skip) override {
        add("dirToBeAdded " + base(path));
        skip = wants(path);
    }
    void pevZipFileAdded(const char* path, int64_t, bool& abort) override {
        add("fileAdded " + base(path));
        abort = ++counted == abortAfter;
    }
    void pevZipAddFilesBegin() override { add("addBegin"); }
    void pevZipAddFilesEnd() override { add("addEnd"); }
    void pevToBeUnzipped(const char* name, int64_t, int64_t, bool, bool& skip) override {
        add(std::string("toBeUnzipped ") + name);
        skip = wants(name);
    }
    void pevSkippedForUnzip(const char* name, int64_t, int64_t, bool) override { add(std::string("skipped ") + name); }
    void pevFileUnzipped(const char* name, int64_t, int64_t, bool, bool& abort) override {
        add(std::string("unzipped ") + name);
        abort = ++counted == abortAfter;
    }
    void pevUnzipBegin() override { add("unzipBegin"); }
    void pevUnzipEnd() override { add("unzipEnd"); }
    void pevToBeZipped(const char* name, int64_t, bool& skip) override {
        add(std::string("toBeZipped ") + name);
        skip = wants(name);
    }
    void pevFileZipped(const char* name, int64_t, int64_t, bool&) override { add(std::string("zipped ") + name); }
    void pevWriteZipBegin() override { add("writeBegin"); }
    void pevWriteZipEnd() override { add("writeEnd"); }

    // Matches a whole line, while count matches the start of a line: count("unzipped ") leaves out
    // the "toBeUnzipped" lines.
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

private:
    void add(const std::string& s) { lines.push_back(s); }
    // Cuts the directory off paths from disk, so the expected lines do not depend on where the
    // test's files lie. Only '/' separates, and a path that ends in one gives an empty name.
    static std::string base(const char* path) {
        std::string p(path);
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }
    bool wants(const char* name) const {
        // A skipName of "a.txt" matches "dir/a.txt" through its last part, and "dir/a.txt" matches
        // only as the full name. An empty skipName skips nothing.
        return !skipName.empty() && (skipName == "*" || base(name) == skipName || skipName == name);
    }
};

}  // namespace lvziptest
