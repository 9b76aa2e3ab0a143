// The "zod-imap-" header fields that record, on a fetched email, where it
// came from (UID or sequence number), its flags, its size and the
// attachments left on the server; they are the library's own, so fields of
// those names that arrive with a message are dropped before ours are
// written.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class ClsEmail;
class ImapFlags;
class ImapMsgSummary;
class LogBase;
class XString;

namespace imapzod {

// Removes every top-level header field whose name begins "zod-imap-".
void removeImapFields(ClsEmail& email);
void setField(ClsEmail& email, const char* name, const char* valueUtf8);
// The field's value (UTF-8); false when absent.
bool getField(ClsEmail& email, const char* name, StringBuffer& out);
// The five YES/NO flag fields and zod-imap-flags.
void setFlagFields(ClsEmail& email, const ImapFlags& flags);
// zod-imap-numAttach and one group per attachment; with skipSignatures the
// ".p7s" attachments are left out and the groups renumbered. The count of
// groups written.
int setAttachFields(ClsEmail& email, const ImapMsgSummary& summary, bool skipSignatures, LogBase& log);
// The header-only MIME of a summary: its header lines as received (minus
// any "zod-imap-" lines), our fields, then the blank line.
void headerOnlyMime(const ImapMsgSummary& summary, StringBuffer& out);
// A file name from the server or a field reduced to a base name that
// cannot leave a directory: no path, "..", control characters or
// reserved characters; "attachment" when nothing is left.
void safeBaseName(const char* name, StringBuffer& out);

}  // namespace imapzod
