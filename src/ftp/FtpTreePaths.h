// Path arithmetic of the tree operations: local directories in '/' form,
// the comma escaping of upload-plan lines, and the test that a name a
// server listed may become part of a local path.
#pragma once

#include <string>
#include <vector>

class LumvekFileTime;
class ProgressEvent;
class SocketParams;

namespace ftptree {

// What every tree walk carries: its I/O context, the application's
// event sink, the mode and whether it descends.
struct Walk {
    Walk(SocketParams& params, ProgressEvent* sink, int walkMode = 0, bool descend = true)
        : sp(params), progress(sink), mode(walkMode), recurse(descend) {}
    // Whether the application answers skip to one of its path events.
    bool skips(void (ProgressEvent::*event)(const char*, bool&), const char* path) const;

    SocketParams& sp;
    ProgressEvent* progress;
    int mode;
    bool recurse;
};

// Deepest directory level a walk enters, local or remote; past it a
// directory loop (a bind mount, a server that lists a link as a
// directory) is assumed.
constexpr int kMaxTreeDepth = 200;

// Trimmed, '\' turned into '/', with exactly one trailing '/'.
std::string normalisedDir(const std::string& path);
// The text after the last '/'; the whole text when it holds none.
std::string finalName(const std::string& path);
// Every ',' written as "\,".
std::string escapeCommas(const std::string& text);
// Splits at commas that no backslash precedes; each field loses the
// backslash of its "\,".
std::vector<std::string> splitPlanLine(const std::string& line);
// A listed name that names one entry inside its directory: not empty,
// not "." or "..", no '/', '\' or NUL, no drive prefix.
bool isPlainEntryName(const char* name, unsigned byteCount);
// The time cut to what a listing showed: to its date when the listing
// had no time of day, to its minute when it had no seconds.
void truncateLike(const LumvekFileTime& listed, LumvekFileTime& t);

}  // namespace ftptree
