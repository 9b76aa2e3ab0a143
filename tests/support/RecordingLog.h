// A log that keeps every entry as a line of text, for tests of code that
// writes to a log: "error: text", "info: text", "name=value", "enter name",
// "leave".
#pragma once

#include <string>
#include <vector>

#include "core/LogBase.h"

namespace lvtest {

class RecordingLog : public LogBase {
public:
    bool LogError(const char* text) override { return add("error: " + str(text)); }
    bool LogInfo(const char* text) override { return add("info: " + str(text)); }
    bool LogData(const char* name, const char* value) override { return add(str(name) + "=" + str(value)); }
    bool EnterContext(const char* name, bool) override { return add("enter " + str(name)); }
    bool LeaveContext() override { return add("leave"); }

    // The value of the last entry named name, or "(none)".
    std::string valueOf(const std::string& name) const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->compare(0, name.size() + 1, name + "=") == 0) return it->substr(name.size() + 1);
        return "(none)";
    }

    // Whether an error entry contains text.
    bool hasError(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.compare(0, 7, "error: ") == 0 && line.find(text, 7) != std::string::npos) return true;
        return false;
    }

    // Every entry, one per line, for failure messages.
    std::string all() const {
        std::string out;
        for (const std::string& line : lines) out += line + '\n';
        return out;
    }

    std::vector<std::string> lines;

private:
    static std::string str(const char* s) { return s ? s : "(null)"; }
    bool add(const std::string& line) {
        lines.push_back(line);
        return true;
    }
};

}  // namespace lvtest
