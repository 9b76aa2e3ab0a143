// The "zod-imap-" header fields that record, on a fetched email, where it
// came from (UID or sequence number), its flags, its size and the
// attachments left on the server. They are the library's own: the email
// loader drops "zod-" fields that arrive with a message, and ours are
// written through the email's API.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class ClsEmail;
class ImapFlags;
class ImapMsgSummary;
class LogBase;
class XString;

namespace imapzod {

void setField(ClsEmail& email, const char* name, const char* valueUtf8);
// The field's value (UTF-8); false when absent.
bool getField(ClsEmail& email, const char* name, StringBuffer& out);
// The five YES/NO flag fields and zod-imap-flags.
void setFlagFields(ClsEmail& email, const ImapFlags& flags);
// zod-imap-numAttach and one group per attachment; with skipSignatures the
// ".p7s" attachments are left out and the groups renumbered. The count of
// groups written.
int setAttachFields(ClsEmail& email, const ImapMsgSummary& summary, bool skipSignatures, LogBase& log);
// The header-only email of a summary: its header text as received (line
// ends repaired) with our fields. A single message's (singleMessage) always
// has zod-imap-totalSize and leaves ".p7s" attachments out of its groups;
// a batch's has the size only when it is not 0. Null when the header does
// not parse.
ClsEmail* headerOnlyEmail(const ImapMsgSummary& summary, bool singleMessage, LogBase& log);
// A file name from the server or a field reduced to a base name that
// cannot leave a directory: no path, "..", control characters or
// reserved characters; "attachment" when nothing is left.
void safeBaseName(const char* name, StringBuffer& out);

}  // namespace imapzod
