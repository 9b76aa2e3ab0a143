// UTF-7 (RFC 2152) and the modified UTF-7 of IMAP mailbox names (RFC 3501
// section 5.1.3), to and from UTF-16 in the machine's byte order.
//
// Surrogate pairs travel as two independent units. Encoders never fail;
// decoders deliver what they could decode and return false when the input
// was not clean, writing U+FFFD for each byte of 0x80 or above.
#pragma once

class DataBuffer;
class LogBase;

class _lvUtf7 {
public:
    static bool Utf16XEToUtf7(const DataBuffer& utf16, DataBuffer& out);
    static bool Utf7ToUtf16_xe(const DataBuffer& utf7, DataBuffer& out);
    static bool ImapUtf16XEToUtf7(const DataBuffer& utf16, DataBuffer& out, LogBase& log);
    static bool ImapUtf7ToUtf16_xe(const DataBuffer& utf7, DataBuffer& out);
};
