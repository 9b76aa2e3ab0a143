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
};
