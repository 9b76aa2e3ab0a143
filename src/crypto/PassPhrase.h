// The library's rule for turning a passphrase into 32 bytes of symmetric
// key: MD5 of the passphrase bytes, then MD5 of their base64 text.
#pragma once

class DataBuffer;
class XString;
class _lvCharset;

class PassPhrase {
public:
    virtual ~PassPhrase() {}

    // out is cleared, then holds 32 bytes (fewer only when it cannot grow).
    static void db2Key(const DataBuffer& passphrase, DataBuffer& out);
    // The same over a NUL-terminated text, without the terminator.
    static void str2Key(const char* passphrase, DataBuffer& out);
    // The same over the text's bytes in the given charset.
    static void x2Key(XString& passphrase, _lvCharset& charset, DataBuffer& out);

private:
    static void bytes2Key(const unsigned char* p, unsigned n, DataBuffer& out);
};
