// Mailbox and message commands: SELECT/EXAMINE, STATUS, LIST/LSUB, mailbox
// management, SEARCH/SORT/THREAD, STORE, COPY, MOVE and fetches of flags.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

bool hasLineBreak(const char* s) { return s && (strchr(s, '\r') || strchr(s, '\n')); }

bool refuseLineBreaks(std::initializer_list<const char*> args, LogBase& log) {
    for (const char* a : args) {
        if (hasLineBreak(a)) {
            log.LogError("An argument holds a CR or LF; the command is not sent.");
            return true;
        }
    }
    return false;
}

void appendQuoted(StringBuffer& line, const char* s) {
    line.appendChar('"');
    line.append(s ? s : "");
    line.appendChar('"');
}

// The start of the command line: the tag and, by UID, " UID".
void beginLine(StringBuffer& line, const StringBuffer& tag, bool byUid) {
    line.setString(tag);
    if (byUid) line.append(" UID");
}

// Appends caller-written search criteria to out, marking each
// synchronising literal: the
// send waits for "+" after each marker, or, with LITERAL+, the markers are
// rewritten as {n+}. Literal bytes are skipped, so their content is never
// taken for markers. A CR or LF outside a literal would end the command
// line early: false.
bool prepareCriteriaLiterals(const StringBuffer& in, bool literalPlus, StringBuffer& out, std::vector<unsigned>& cuts) {
    const char* s = in.getString();
    const unsigned n = in.getSize();
    unsigned i = 0;
    while (i < n) {
        if (s[i] == '{') {
            unsigned j = i + 1;
            uint64_t count = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9' && count <= 0xFFFFFFFFu)
                count = count * 10 + unsigned(s[j++] - '0');
            const bool plus = j < n && s[j] == '+';
            const unsigned close = plus ? j + 1 : j;
            if (j > i + 1 && close + 2 < n && s[close] == '}' && s[close + 1] == '\r' && s[close + 2] == '\n' &&
                count <= n - (close + 3)) {
                out.appendN(s + i, j - i);
                out.append(literalPlus || plus ? "+}\r\n" : "}\r\n");
                if (!literalPlus && !plus) cuts.push_back(out.getSize());
                out.appendN(s + close + 3, unsigned(count));
                i = close + 3 + unsigned(count);
                continue;
            }
        }
        if (s[i] == '\r' || s[i] == '\n') return false;
        out.appendChar(s[i]);
        ++i;
    }
    return true;
}

}  // namespace

bool _lvImap::selectMailbox(const char* mailbox, bool examine, ImapResultSet& rs, bool& gotResponse, LogBase& log,
                            SocketParams& sp) {
    gotResponse = false;
    m_numEmailsInMailbox = 0;
    if (refuseLineBreaks({mailbox}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(examine ? " EXAMINE " : " SELECT ");
    appendQuoted(line, mailbox);
    if (!runCommand(rs, examine ? "EXAMINE" : "SELECT", tag, line, "Failed to send SELECT/EXAMINE command", nullptr,
                    log, sp))
        return false;
    gotResponse = true;
    if (!rs.isOK(true, log)) return false;
    m_selectedReadOnly = examine;
    if (examine) m_readOnly = true;
    return true;
}

bool _lvImap::getMailboxStatus(const char* mailbox, ImapResultSet& rs, bool& gotResponse, LogBase& log,
                               SocketParams& sp) {
    LogContextExitor ctx(log, "getMailboxStatus");
    gotResponse = false;
    if (refuseLineBreaks({mailbox}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" STATUS ");
    appendQuoted(line, mailbox);
    line.append(" (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)");
    gotResponse = runCommand(rs, "STATUS", tag, line, "Failed to send STATUS command", nullptr, log, sp);
    return gotResponse;
}

bool _lvImap::listImapMailboxes(bool subscribedOnly, const char* reference, const char* pattern, ImapResultSet& rs,
                                LogBase& log, SocketParams& sp) {
    if (refuseLineBreaks({reference, pattern}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(subscribedOnly ? " LSUB " : " LIST ");
    appendQuoted(line, reference);
    line.appendChar(' ');
    appendQuoted(line, pattern && *pattern ? pattern : "%");
    return runCommand(rs, subscribedOnly ? "LSUB" : "LIST", tag, line, "Failed to send LIST/LSUB command", nullptr, log,
                      sp);
}

bool _lvImap::mailboxCommand(const char* word, const char* failure, const char* mailbox, ImapResultSet& rs,
                             LogBase& log, SocketParams& sp) {
    if (refuseLineBreaks({mailbox}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.appendChar(' ');
    line.append(word);
    line.appendChar(' ');
    appendQuoted(line, mailbox);
    return runCommand(rs, word, tag, line, failure, nullptr, log, sp);
}

bool _lvImap::createMailbox(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return mailboxCommand("CREATE", "Failed to send CREATE command", mailbox, rs, log, sp);
}

bool _lvImap::deleteMailbox2(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return mailboxCommand("DELETE", "Failed to send DELETE command", mailbox, rs, log, sp);
}

bool _lvImap::subscribe(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return mailboxCommand("SUBSCRIBE", "Failed to send SUBSCRIBE command", mailbox, rs, log, sp);
}

bool _lvImap::unsubscribe(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return mailboxCommand("UNSUBSCRIBE", "Failed to send UNSUBSCRIBE command", mailbox, rs, log, sp);
}

bool _lvImap::renameMailbox(const char* oldName, const char* newName, ImapResultSet& rs, LogBase& log,
                            SocketParams& sp) {
    if (refuseLineBreaks({oldName, newName}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" RENAME ");
    appendQuoted(line, oldName);
    line.appendChar(' ');
    appendQuoted(line, newName);
    return runCommand(rs, "RENAME", tag, line, "Failed to send RENAME command", nullptr, log, sp);
}

bool _lvImap::searchOrSortImap(bool byUid, const char* word, const char* charset, const char* sortOrAlgorithm,
                               const char* criteria, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    if (!word) return false;
    if (refuseLineBreaks({word, charset, sortOrAlgorithm}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line;
    beginLine(line, tag, byUid);
    line.appendChar(' ');
    line.append(word);
    line.appendChar(' ');
    const bool isSort = strcmp(word, "SORT") == 0;
    const bool isThread = strcmp(word, "THREAD") == 0;
    if (isSort) {
        line.appendChar('(');
        line.append(sortOrAlgorithm);
        line.appendChar(')');
    } else if (isThread) {
        line.append(sortOrAlgorithm);
    }
    StringBuffer cs(charset ? charset : "");
    cs.trim2();
    if (cs.getSize()) {
        if (isSort || isThread) {
            cs.toUpperCase();
            line.appendChar(' ');
        } else {
            line.append("CHARSET ");
        }
        line.append(cs);
    } else if (isSort || isThread) {
        line.append(" UTF-8");
    }
    line.trim2();
    line.appendChar(' ');
    StringBuffer crit(criteria ? criteria : "");
    crit.trim2();
    std::vector<unsigned> cuts;
    if (!prepareCriteriaLiterals(crit, m_literalPlus, line, cuts)) {
        log.LogError("The criteria hold a CR or LF outside a literal; the command is not sent.");
        return false;
    }
    log.LogDataSb("Command", line);
    const bool logTimeouts = sp.m_logTimeoutAsError;
    sp.m_logTimeoutAsError = false;
    const bool ok = runCommand(rs, word, tag, line, "Failed to send SEARCH/SORT command",
                               "IMAP search aborted by application", log, sp, cuts);
    sp.m_logTimeoutAsError = logTimeouts;
    if (!ok && sp.hasOnlyTimeout()) {
        log.LogError("The IMAP server is taking a long time to respond to the SEARCH command.");
        log.LogError("It took longer than the value of the Imap.ReadTimeout property.");
        log.LogError(
            "It is likely the SEARCH command was over a large mailbox and takes the server quite some time to respond.");
        log.LogError("Try increasing the value of the Imap.ReadTimeout property.");
    }
    return ok;
}

bool _lvImap::setFlagForMsgSet(const char* msgSet, bool byUid, bool set, const char* flag, ImapResultSet& rs,
                               LogBase& log, SocketParams& sp) {
    if (!flag) {
        log.LogError("NULL flag name");
        return false;
    }
    if (refuseLineBreaks({msgSet, flag}, log)) return false;
    StringBuffer name(flag);
    name.trim2();
    if (flag[0] != '$' && flag[0] != '\\') {
        static const char* const kSystem[] = {"Seen", "Answered", "Draft", "Flagged", "Deleted"};
        for (const char* s : kSystem) {
            if (name.equalsIgnoreCase(s)) {
                name.prepend("\\");
                break;
            }
        }
    }
    StringBuffer set2(msgSet ? msgSet : "");
    set2.trim2();
    if (set2.getSize() == 0) {
        log.LogError("Empty message set");
        return false;
    }
    return storeCommand(msgSet, byUid, set, name.getString(), rs, log, sp);
}

// STORE in its silent form: the server sends no FETCH lines back.
bool _lvImap::storeCommand(const char* msgSet, bool byUid, bool set, const char* flags, ImapResultSet& rs, LogBase& log,
                           SocketParams& sp) {
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line;
    beginLine(line, tag, byUid);
    line.append(" STORE ");
    line.append(msgSet);
    line.append(set ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (");
    line.append(flags);
    line.appendChar(')');
    return runCommand(rs, "STORE", tag, line, "Failed to send STORE command", nullptr, log, sp);
}

bool _lvImap::setFlag_u(uint32_t n, bool byUid, bool set, const char* flag, ImapResultSet& rs, LogBase& log,
                        SocketParams& sp) {
    StringBuffer num;
    num.append(n);
    return setFlagForMsgSet(num.getString(), byUid, set, flag, rs, log, sp);
}

bool _lvImap::storeFlags_u(uint32_t n, bool byUid, bool set, const char* flags, ImapResultSet& rs, LogBase& log,
                           SocketParams& sp) {
    if (refuseLineBreaks({flags}, log)) return false;
    StringBuffer num;
    num.append(n);
    return storeCommand(num.getString(), byUid, set, flags ? flags : "", rs, log, sp);
}

bool _lvImap::copyOrMove(const char* word, const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs,
                         LogBase& log, SocketParams& sp) {
    if (refuseLineBreaks({msgSet, mailbox}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line;
    beginLine(line, tag, byUid);
    line.appendChar(' ');
    line.append(word);
    line.appendChar(' ');
    line.append(msgSet);
    line.appendChar(' ');
    appendQuoted(line, mailbox);
    const bool copy = strcmp(word, "COPY") == 0;
    if (copy) log.LogDataSb("Command", line);
    return runCommand(rs, word, tag, line, copy ? "Failed to send COPY command" : "Failed to send MOVE command",
                      nullptr, log, sp);
}

bool _lvImap::copySet(const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                      SocketParams& sp) {
    return copyOrMove("COPY", msgSet, byUid, mailbox, rs, log, sp);
}

bool _lvImap::copy_u(uint32_t n, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    StringBuffer num;
    num.append(n);
    return copySet(num.getString(), byUid, mailbox, rs, log, sp);
}

bool _lvImap::moveMessages(const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                           SocketParams& sp) {
    return copyOrMove("MOVE", msgSet, byUid, mailbox, rs, log, sp);
}

bool _lvImap::fetchItems(const char* set, bool byUid, const char* items, const char* abortInfo, ImapResultSet& rs,
                         LogBase& log, SocketParams& sp) {
    if (!set || !*set) {
        log.LogError("Empty message set");
        return false;
    }
    if (refuseLineBreaks({set, items}, log)) return false;
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line;
    beginLine(line, tag, byUid);
    line.append(" FETCH ");
    line.append(set);
    line.appendChar(' ');
    line.append(items);
    if (log.m_verboseLogging) log.LogDataSb("fetchCommand", line);
    return runCommand(rs, "FETCH", tag, line, "Failed to send FETCH command", abortInfo, log, sp);
}

bool _lvImap::fetchOne(uint32_t n, bool byUid, const char* items, const char* abortInfo, ImapResultSet& rs,
                       LogBase& log, SocketParams& sp) {
    StringBuffer set;
    set.append(n);
    return fetchItems(set.getString(), byUid, items, abortInfo, rs, log, sp);
}

bool _lvImap::fetchFlags_u(uint32_t n, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return fetchOne(n, byUid, "(FLAGS)", "IMAP fetch flags aborted by application", rs, log, sp);
}

bool _lvImap::fetchAllFlags(ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" UID FETCH 1:* (FLAGS)");
    return runCommand(rs, "FETCH", tag, line, "Failed to send FETCH command",
                      "IMAP fetch all flags aborted by application", log, sp);
}

bool _lvImap::commandWithStrings(const char* word, const std::vector<const StringBuffer*>& args, const char* suffix,
                                 ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.appendChar(' ');
    line.append(word);
    std::vector<unsigned> cuts;
    for (const StringBuffer* a : args) {
        line.appendChar(' ');
        if (!appendAstring(line, a->getString(), a->getSize(), cuts)) {
            log.LogError("An argument holds a NUL byte; the command is not sent.");
            return false;
        }
    }
    if (suffix) line.append(suffix);
    StringBuffer failure("Failed to send ");
    failure.append(word);
    failure.append(" command");
    return runCommand(rs, word, tag, line, failure.getString(), nullptr, log, sp, cuts);
}
