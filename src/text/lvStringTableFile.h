// The string table's files: one string a line, in a named charset.
#pragma once

class LogBase;
class XString;
class _lvStringTable;

// Appends each line of the file (lines longer than maxLineLen arrive as
// several strings), converted to UTF-8; a UTF-8 file's byte-order mark is
// skipped.
bool appendStFromFile(_lvStringTable& table, unsigned maxLineLen, const char* charset, XString& path, LogBase& log);
// Writes every string in the charset followed by CRLF, without a byte-order
// mark. The flag has no effect.
bool saveStToFile(_lvStringTable& table, const char* charset, bool unused, XString& path, LogBase& log);
