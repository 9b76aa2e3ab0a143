// ISO-2022-KR (code page 50225) on top of EUC-KR bytes (code page 949).
// Stateless; nothing fails visibly.
#pragma once

class DataBuffer;

class Korean {
public:
    virtual ~Korean() {}

    // Appends ISO-2022-KR: the designator ESC $ ) C first (nothing at all for
    // empty input), then SO/SI around the double-byte runs.
    void KscToIso2022(const unsigned char* p, unsigned n, DataBuffer& out);
    // Appends the EUC-KR bytes of ISO-2022-KR text.
    void Iso2022ToKsc(const unsigned char* p, unsigned n, DataBuffer& out);
};
