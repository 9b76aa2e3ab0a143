// Uuencoding: binary data as printable lines under a "begin" header.
#pragma once

class DataBuffer;
class StringBuffer;

class Uu {
public:
    virtual ~Uu() {}

    // Appends the uuencoded file: "begin <mode> <name>", lines of 45 bytes,
    // a line holding a grave accent, and "end", each ending in CRLF. An
    // empty mode is "644", an empty name "file.dat". Nothing for no data.
    void uu_encode(const DataBuffer& data, const char* mode, const char* fileName, StringBuffer& out);
};
