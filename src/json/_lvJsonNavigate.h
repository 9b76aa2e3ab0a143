// Path navigation with the outcome the tree's navigateTo forms do not report:
// whether the walk failed (a missing member, a syntax or type error, a node
// that could not be made) rather than ended at a removal or a silent end.
#pragma once

class LogBase;
class _lvJsonBase;

namespace lvjson {

struct NavigateOptions {
    char delimiter;
    bool autoCreate;
    // A missing last member becomes: 0 an empty string, 1 an empty array,
    // anything else an empty object.
    int createKind;
    // At a final member step: 0 the member's node, 1 its value, 2 remove it.
    int action;
    int i, j, k;
};

// From an object (a member step first) or an array value (an index step).
_lvJsonBase* navigate(_lvJsonBase* start, const char* path, const NavigateOptions& options, LogBase& log, bool* failed);

}  // namespace lvjson
