// The PVK private key file: a 24-byte header (magic, reserved, key type,
// encrypted flag, salt length, key length), the salt, then a private key
// blob. An encrypted blob keeps its 8-byte BLOBHEADER in the clear and the
// rest under RC4 with SHA-1(salt, password) as the key: 128 bits, or the
// weak form's 40 bits padded with 11 zero bytes. Plain code, so the file is
// read the same on every system.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class XString;

class PvkFile {
public:
    // The PKCS#1 RSAPrivateKey DER (a secure buffer) of the file's key. The
    // password's ANSI bytes are used only for an encrypted file; a wrong one
    // fails as the key blob cannot be read.
    static bool PvkToRsaDer(const DataBuffer& pvk, XString& password, DataBuffer& der, LogBase& log);
};
