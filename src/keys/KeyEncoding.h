// Text encodings of key numbers: base64url without padding (RFC 4648
// section 5, as JWKs use it) and plain base64.
#pragma once

class DataBuffer;
class StringBuffer;

namespace keyenc {

// Appends the unpadded base64url of the bytes.
bool toBase64Url(const DataBuffer& bytes, StringBuffer& out);
// Decodes base64url or base64 (padded or not) into out (cleared first);
// false for any character outside both alphabets.
bool fromBase64Url(const StringBuffer& text, DataBuffer& out);
// Strict base64 of XML key forms: whitespace is skipped, anything else
// outside the alphabet fails.
bool fromBase64(const StringBuffer& text, DataBuffer& out);

}  // namespace keyenc
