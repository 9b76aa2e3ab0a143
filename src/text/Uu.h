// Uuencoding: binary data as printable lines under a "begin" header.
#pragma once

#include "core/StringBuffer.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;

class Uu {
public:
    virtual ~Uu() {}

    // Appends the uuencoded file: "begin <mode> <name>", lines of 45 bytes,
    // a line holding a grave accent, and "end", each ending in CRLF. An
    // empty mode is "644", an empty name "file.dat". Nothing for no data.
    void uu_encode(const DataBuffer& data, const char* mode, const char* fileName, StringBuffer& out);

    // ---- Decoding (UuDecode.cpp); all append to their outputs ----
    // A file name from a "begin" line is reduced to its last path
    // component ("../../etc/passwd" gives "passwd"; a name that keeps
    // nothing gives "file.dat"), since callers save under it.
    //
    // Decodes the file whose "begin" line is the first in the text.
    bool uu_decode(const StringBuffer& text, DataBuffer& out, LogBase& log);
    // Without requireBegin a text that does not start with "begin " is read
    // as data lines from its start. Sets the file name; data ends at a line
    // of length 0 or at the end of the text.
    bool uu_decode2(const char* text, bool requireBegin, DataBuffer& out, LogBase& log);
    // The mode (octal digits, no leading zeros) and the file name, which is
    // required; data ends also at an "end" line.
    bool uu_decode2aa(const char* text, DataBuffer& out, StringBuffer& modeOut, StringBuffer& nameOut, LogBase& log);
    // Every file of a text: the data buffers and names are appended to the
    // lists, which own them. Returns the number of files.
    int uu_decodeMultiple(const char* text, ExtPtrArray& dataList, ExtPtrArray& nameList, LogBase& log);
    int uu_decodeMultipleDb(DataBuffer& text, ExtPtrArray& dataList, ExtPtrArray& nameList, LogBase& log);
    // The name found by the last uu_decode or uu_decode2.
    const StringBuffer& uu_getFilename() const { return m_filename; }

private:
    StringBuffer m_filename;
};
