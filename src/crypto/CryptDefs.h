// The names that applications write into algorithm properties, and the ids
// the engines use, for symmetric encryption, hashing and MACs. Stricter than
// _lvHash::hashId: apart from the SHA-3, GOST, tree-hash and BLAKE2b
// families it matches whole names, after removing hyphens, trimming blanks
// and folding case.
#pragma once

class StringBuffer;

class CryptDefs {
public:
    virtual ~CryptDefs() {}

    // Appends the cipher's name; false, appending nothing, for ids outside 1..12.
    static bool encryptAlg_intToStr(int id, StringBuffer& out);
    // The cipher id; a name not recognised gives 2 (AES) with *recognised
    // false (the pointer may be null).
    static int encryptAlg_strToInt(const char* name, bool* recognised);

    // The content cipher a CMS encryption is asked for: as encryptAlg_strToInt,
    // except that a name of AES in GCM mode gives kCmsAesGcm, which the CMS
    // encryption refuses, rather than AES-CBC in its place.
    static constexpr int kCmsAesGcm = -2;
    static int pkcs7CryptAlg_strToInt(const char* name);
    static bool pkcs7CryptAlg_intToStr(int id, StringBuffer& out);

    // Puts the hash's name into out; false, out left empty, for ids without one.
    static bool hashAlg_intToStr(int id, StringBuffer& out);
    // The hash id of the registry; -1 (_lvHash::kUnknownHash) for a name not
    // recognised.
    static int hashAlg_strToInt(const char* name);

    // Appends the MAC's name: "hmac" for every id but 2 and 3.
    static bool macAlg_intToStr(int id, StringBuffer& out);
    // 1 HMAC, 2 Poly1305, 3 UMAC; a name not recognised gives 1.
    static int macAlg_strToInt(const char* name);
};
