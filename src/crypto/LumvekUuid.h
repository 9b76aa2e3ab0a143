// Random (version 4) UUIDs as text.
#pragma once

class StringBuffer;

class LumvekUuid {
public:
    virtual ~LumvekUuid() {}

    // Appends a random UUID: 36 characters, lower-case hex in groups of 8, 4,
    // 4, 4 and 12, version 4 and the RFC 4122 variant. False, with nothing
    // appended, when the random source cannot deliver.
    static bool appendUuid(StringBuffer& sb);
};
