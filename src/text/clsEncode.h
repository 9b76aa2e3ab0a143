// Encoding modes: how byte results are written as text and read back.
//
// Mode ids share the number space of code pages (1 to 99), so the charset
// naming answers them with these names.
#pragma once

class _clsEncode {
public:
    virtual ~_clsEncode() {}

    // The name of a mode id; "base64" for an id without a mode of its own.
    static const char* encodingIdToName(int id);
    // The mode id of a name read leniently ('-' and spaces removed, case
    // ignored, most names by their beginning): 0 when nothing matches, 1
    // for a null name. style and upper get the unicode-escape settings
    // (else 0 and false).
    static int parseEncodingName(const char* name, int& style, bool& upper);
    static int parseEncodingName(const char* name);
};
