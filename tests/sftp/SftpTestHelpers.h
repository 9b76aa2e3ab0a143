// What the SFTP tests share: owning pointers to components, UTF-8 text in
// an XString, the last error text and a shell command's output.
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsSFtp;

namespace sftptest {

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
template <class C>
using Ptr = std::unique_ptr<C, ClsRelease>;
using SftpPtr = Ptr<ClsSFtp>;

struct T : XString {
    explicit T(const std::string& s = "") { appendUtf8(s.c_str()); }
};

inline std::string errorText(ClsBase& c) {
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

// The output without its trailing line ends.
inline std::string sh(const std::string& cmd) {
    std::string out = toolOutput(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace sftptest
