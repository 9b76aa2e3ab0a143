// Helpers of the key tests: fresh keys made by openssl and ssh-keygen in a
// temporary directory, and conversions between test strings and buffers.
#pragma once

#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

namespace keytest {

inline DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), unsigned(s.size()));
    return d;
}

inline std::string str(const DataBuffer& d) {
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}
inline std::string str(const StringBuffer& s) { return std::string(s.getString(), s.getSize()); }

inline void setX(XString& x, const std::string& s) { x.setFromUtf8N(s.data(), int(s.size())); }

// Runs a shell command, true when it exits 0.
inline bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

}  // namespace keytest
