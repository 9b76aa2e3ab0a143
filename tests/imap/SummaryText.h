// A summary's part list as one line of text, for comparing with a reference.
#pragma once

#include <string>

#include "imap/ImapMsgSummary.h"

namespace imaptest {

// "[number]type/subtype" per part, separated by spaces; with marks, a "*"
// follows each part judged an attachment.
inline std::string describeParts(const ImapMsgSummary& s, bool marks) {
    std::string out;
    for (int i = 0; i < s.m_parts.getSize(); ++i) {
        const ImapMsgPart* p = s.partAt(i);
        if (i) out += ' ';
        out += std::string("[") + p->m_partNumber.getString() + "]" + p->m_type.getString() + "/" +
               p->m_subtype.getString() + (marks && p->m_isAttachment ? "*" : "");
    }
    return out;
}

}  // namespace imaptest
