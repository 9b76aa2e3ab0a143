// Percent-encoding (RFC 3986 section 2.1) in the variants the protocols
// ask for, and the one percent-decoder. Encoders append to a StringBuffer
// and keep letters, digits and their variant's set; every other byte
// becomes '%' and two upper-case hex digits.
#pragma once

class DataBuffer;
class StringBuffer;

class _lvUrlEncode {
public:
    virtual ~_lvUrlEncode() {}

    // Keeps "&" and "="; a space becomes "+" (form bodies).
    static void urlEncode3(const unsigned char* p, unsigned n, StringBuffer& out);
    // Keeps "$-_.+!*'(),".
    static void urlEncodeRfc1738(const unsigned char* p, unsigned n, StringBuffer& out);
    // Keeps "-_.!~*'()".
    static void urlEncodeRfc2396(const unsigned char* p, unsigned n, StringBuffer& out);
    // Keeps "-._~,".
    static void urlEncodeRfc3986(const unsigned char* p, unsigned n, StringBuffer& out);
    // Keeps "-._~" (RFC 5849 section 3.6).
    static void urlEncodeOAuth1(const unsigned char* p, unsigned n, StringBuffer& out);
    // The RFC 3986 variant over the buffer's bytes.
    static void urlEncode(const DataBuffer& in, StringBuffer& out);
    // Replaces sb's text by its RFC 3986 encoding.
    static void urlEncodeSb(StringBuffer& sb);

    // Appends the bytes of a NUL-terminated text: "+" is a space and '%'
    // takes the next two characters as hex; a '%' with fewer than two
    // characters after it ends the text.
    static void urlDecode(const char* text, DataBuffer& out);
    // The same without the form rule: '+' stays '+' (RFC 3986 and RFC 2231
    // percent-encoding).
    static void percentDecode(const char* text, DataBuffer& out);
    // Replaces sb's text by its decoding (which ends at a decoded NUL).
    static void urlDecodeSb(StringBuffer& sb);

private:
    static void decode(const char* text, bool plusIsSpace, DataBuffer& out);
};
