// Punycode (RFC 3492) over a whole string. Splitting a domain into labels
// and adding or removing an "xn--" prefix is the caller's business.
#pragma once

class LogBase;
class XString;

class _lvPunyCode {
public:
    virtual ~_lvPunyCode() {}

    // Appends the encoding of the text's code points to out; false on
    // overflow, with nothing appended.
    static bool punyEncode(XString& in, XString& out, LogBase& log);
    // Appends the decoded text to out; false, with nothing appended, for a
    // bad digit, an integer that ends early, an overflow or a value that is
    // no Unicode scalar value.
    static bool punyDecode(XString& in, XString& out, LogBase& log);
};

// The decoder behind punyDecode, over n bytes of UTF-8.
bool punycode_decode(const char* input, unsigned n, XString& out, LogBase& log);
