// The mailboxes a LIST or LSUB answered with: each a name (UTF-8) and its
// flags, no flag twice (compared without regard to case).
#pragma once

#include <memory>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class XString;

struct ImapMailbox {
    StringBuffer name;
    ExtPtrArraySb flags;
    ImapMailbox() { flags.setOwnsObjects(true); }
    // Adds the flag unless the mailbox has it already.
    void addFlag(const char* flag);
    bool hasFlag(const char* flag) const;
};

class ClsMailboxes : public ClsBase {
public:
    static constexpr int kClassNumber = 27;

    // Null when memory runs out.
    static ClsMailboxes* createNewCls();

    int get_Count();
    bool GetFlags(int index, XString& out);
    int GetMailboxIndex(XString& name);
    bool GetName(int index, XString& out);
    bool GetNthFlag(int index, int flagIndex, XString& out);
    int GetNumFlags(int index);
    bool HasFlag(int index, XString& flag);
    bool HasInferiors(int index);
    bool IsMarked(int index);
    bool IsSelectable(int index);

    void appendMailbox(std::unique_ptr<ImapMailbox> mailbox);

private:
    ClsMailboxes();
    const ImapMailbox* at(int index) const;

    std::vector<std::unique_ptr<ImapMailbox>> m_mailboxes;
};
