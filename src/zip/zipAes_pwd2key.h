// The WinZip AES key derivation: PBKDF2 with HMAC-SHA1 (RFC 8018).
#pragma once

class LogBase;

// outLength bytes into out; the password and the derived bytes leave no
// copy behind. False when the derivation fails.
bool ZipAes_derive_key(const unsigned char* password, unsigned passwordLength, const unsigned char* salt,
                       unsigned saltLength, unsigned iterations, unsigned char* out, unsigned outLength, LogBase& log,
                       bool verbose);
