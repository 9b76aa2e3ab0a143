// The attachments of one email by index, found by one walk of its tree and
// kept until a change to any email tree is noted, so that reading every
// attachment in turn costs one walk rather than one a read.
#pragma once

#include <cstdint>
#include <vector>

class Email2;
class LogBase;

class AttachmentIndex {
public:
    // Notes a change that may alter which parts are attachments, or free
    // one: every index walks its tree again on its next use.
    static void noteChange();

    int count(Email2& root, LogBase& log);
    // Null for an index out of range.
    Email2* at(Email2& root, int index, LogBase& log);

private:
    void refresh(Email2& root, LogBase& log);

    std::vector<Email2*> m_parts;  // borrowed: a freed part notes a change
    const Email2* m_root = nullptr;
    uint64_t m_stamp = 0;  // the change count the walk saw; 0 before one
};
