// Builds emails through the part tree, writes them as MIME and asks
// python3's email package (tests/data/email/email_oracle.py) what it reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "platform/lvIoParams.h"
#include "../support/ToolRunner.h"
#include "TestPaths.h"

inline bool matchesHexId(const std::string& s) {
    if (s.size() != 40) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A new email on its own shared record; deleting the root releases both.
struct TestEmail {
    TestEmail() {
        _lvEmailCommon* common = _lvEmailCommon::createNewObject();
        root.reset(Email2::createNewObject(common));
    }
    Email2& operator*() { return *root; }
    Email2* operator->() { return root.get(); }
    std::unique_ptr<Email2> root;
};

inline std::string bytesOf(const DataBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

inline DataBuffer bufferOf(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), static_cast<uint32_t>(s.size()));
    return b;
}

// The email as the component writes it: bodies safeguarded, then the tree.
inline std::string writeMime(Email2& e, LogBase& log) {
    e.safeguardBodies(log);
    StringBuffer out;
    _lvIoParams io;
    e.assembleMimeBody2(out, nullptr, false, nullptr, io, log, 0, false);
    return std::string(out.getString(), out.getSize());
}

inline std::string writeMime(Email2& e) {
    LogNull log;
    return writeMime(e, log);
}

// What the oracle printed for the message, one fact per entry.
inline std::vector<std::string> oracleFacts(const std::string& mime) {
    TempDir dir;
    dir.write("m.eml", mime);
    const std::string out =
        toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/email/email_oracle.py " + dir.file("m.eml"));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The facts that begin with prefix, in order.
inline std::vector<std::string> factsWith(const std::vector<std::string>& facts, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& f : facts)
        if (f.compare(0, prefix.size(), prefix) == 0) out.push_back(f);
    return out;
}

inline std::string fact(const std::vector<std::string>& facts, const std::string& prefix) {
    auto all = factsWith(facts, prefix);
    return all.empty() ? "(none)" : all.front();
}

inline int maxLine(const std::vector<std::string>& facts) {
    const std::string f = fact(facts, "maxline|");
    return f == "(none)" ? -1 : std::stoi(f.substr(8));
}

// Runs python code with the email package imported and `out` naming the
// file to write; returns the file's bytes.
inline std::string pythonMessage(const std::string& body) {
    TempDir dir;
    const std::string code =
        "import email, email.policy, binascii\n"
        "from email.message import EmailMessage\n"
        "out = '" +
        dir.file("m.eml") + "'\n" + body;
    runPython(code);
    return dir.read("m.eml");
}

// The facts python reads that do not depend on the tree's shape: each
// leaf's type, name and decoded bytes, in reading order.
inline std::vector<std::string> leaves(const std::vector<std::string>& facts) {
    std::vector<std::string> out;
    for (const std::string& f : facts) {
        if (f.rfind("text|", 0) == 0) {
            out.push_back("text " + f.substr(f.find('|', 5) + 1));
        } else if (f.rfind("part|", 0) == 0 && f.find("|multipart/") == std::string::npos) {
            // part|depth|type|filename|charset|hex: keep type, name and, for
            // non-text, the bytes.
            std::vector<std::string> cols;
            size_t start = 0;
            for (int i = 0; i < 5; ++i) {
                size_t bar = f.find('|', start);
                cols.push_back(f.substr(start, bar - start));
                start = bar + 1;
            }
            const bool text = cols[2].rfind("text/", 0) == 0;
            out.push_back(cols[2] + " " + cols[3] + (text ? "" : " " + f.substr(start)));
        }
    }
    return out;
}

// A leaf part on the email's record.
inline Email2* newPart(Email2& email, const char* type, const std::string& body, LogBase& log) {
    Email2* p = Email2::createNewObject0(email.getCommon());
    p->setContentTypeUtf8(type, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    p->setBodyDb(bufferOf(body));
    return p;
}
