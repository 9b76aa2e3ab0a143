// PKCS #1 encodings (RFC 8017): v1.5 blocks of type 1 and 2, OAEP and
// EMSA-PSS with MGF1, and the DigestInfo prefixes of the v1.5 signature.
// The decoders of encrypted blocks run in time independent of where the
// padding ends and fail along one path, whatever was wrong.
#pragma once

class DataBuffer;
class LogBase;

class Pkcs1 {
public:
    virtual ~Pkcs1() {}

    // The hash length, or less when emLen - hLen - 2 is smaller (0 when
    // even that is negative).
    static int pss_selectSaltLen(int hashId, unsigned modBits);

    // 00 BT PS 00 data to the modulus size; PS is FF bytes for block type
    // 1 and non-zero random bytes for type 2, at least 8 of them.
    static bool v1_5_encode(const unsigned char* data, unsigned n, int blockType, unsigned modBits, DataBuffer& out,
                            LogBase& log);
    // The message of a type 2 block of k bytes; false, out untouched, for
    // any fault.
    static bool v1_5_decode_type2(const unsigned char* em, unsigned k, DataBuffer& out);

    static bool oaep_encode(const unsigned char* msg, unsigned n, const unsigned char* label, unsigned labelLen,
                            int hashId, int mgfHashId, unsigned modBits, DataBuffer& out, LogBase& log);
    static bool oaep_decode(const unsigned char* em, unsigned k, const unsigned char* label, unsigned labelLen,
                            int hashId, int mgfHashId, DataBuffer& out);

    // EMSA-PSS with MGF1 over the same hash and a random salt; a negative
    // salt length means the hash length, capped at the room left.
    static bool pss_encode(const unsigned char* hash, unsigned hLen, int hashId, int saltLen, unsigned modBits,
                           DataBuffer& out, LogBase& log);
    // EMSA-PSS verification of em (emLen = ceil((modBits-1)/8) bytes). A
    // negative salt length is read from the block; any other must be met
    // exactly.
    static bool pss_verify(const unsigned char* hash, unsigned hLen, const unsigned char* em, unsigned emLen,
                           int hashId, int mgfHashId, unsigned modBits, int saltLen = -1);

    // DigestInfo DER of a digest (RFC 8017 section 9.2 note 1).
    static bool digestInfo(int hashId, const unsigned char* hash, unsigned hLen, DataBuffer& out);

    static bool mgf1(int hashId, const unsigned char* seed, unsigned seedLen, unsigned char* mask, unsigned maskLen);
};
