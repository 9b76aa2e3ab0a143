// Readers of the IMAP component's server data: LIST/LSUB lines into
// mailboxes, the STATUS line as a status element, QUOTA and QUOTAROOT lines
// as JSON, and THREAD lines as nested JSON arrays. Each reads whole
// response elements as the engine collected them (literal bytes inside),
// bounded by the element's size.
#pragma once

#include "core/StringBuffer.h"

class ExtPtrArraySb;
class LogBase;
struct ImapMailbox;

namespace imapreply {

// One LIST or LSUB element ("* LIST (flags) delimiter name"). The name is
// unescaped, loses a final "/", and is decoded from modified UTF-7 to UTF-8
// when it holds "&". delimiterOut is the delimiter as sent (empty for NIL).
// False for an element that is not a LIST or LSUB response.
bool readListElement(const StringBuffer& element, ImapMailbox& out, StringBuffer& delimiterOut, LogBase& log);

// The status element of the first "* STATUS" response: attributes messages,
// recent, uidnext, uidvalidity and unseen, each only when present. False
// when a STATUS response carries no attribute list.
bool statusXml(const ExtPtrArraySb& elements, StringBuffer& out, LogBase& log);

// One JSON object with a member per QUOTA/QUOTAROOT response.
void quotaJson(const ExtPtrArraySb& elements, StringBuffer& out);

// {"threads":[...]} from the "* THREAD" responses. A token that is not a
// message number, or unbalanced parentheses, give false (out then holds
// what was read, still closed as JSON).
bool threadJson(const ExtPtrArraySb& elements, StringBuffer& out, LogBase& log);

}  // namespace imapreply
