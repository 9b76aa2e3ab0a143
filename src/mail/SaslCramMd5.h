// The client response of the CRAM-MD5 SASL mechanism (RFC 2195), shared by
// the SMTP and IMAP clients. Stateless: the caller decodes the server's
// challenge, and base64-encodes and sends the answer.
#pragma once

class DataBuffer;
class StringBuffer;

class _lvCramMD5 {
public:
    _lvCramMD5() {}
    virtual ~_lvCramMD5() {}

    // Appends "username SP hex(HMAC-MD5(password, challenge))" to out; out is
    // not cleared first.
    static void generateData(const StringBuffer& username, const StringBuffer& password, const DataBuffer& challenge,
                             StringBuffer& out);
};
