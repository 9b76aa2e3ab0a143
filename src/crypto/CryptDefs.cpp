/*
 * Translates between algorithm names and numeric ids for ciphers, hashes and MACs. The name-to-id
 * functions first pass the text through normalise, so their comparisons are written in lower case
 * without hyphens. Unmatched cipher and MAC names fall back to a default id, while unmatched hash
 * names give kUnknownHash. In the other direction, the cipher and MAC functions append to the
 * caller's buffer, but hashAlg_intToStr replaces its contents.
 */
#include "crypto/CryptDefs.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"

namespace {

// Copies the name, removes hyphens, trims blanks at both ends and folds
// case; underscores and inner blanks stay.
void normalise(const char* name, StringBuffer& out) {
    // A null name leaves the text empty, so it takes the same fallback as an unrecognised one.
    if (name) out.append(name);
    out.removeCharOccurances('-');
    out.trim2();
    out.toLowerCase();
}

bool isSha3Family(const StringBuffer& s, const char** rest) {
    // "sha384" begins like "sha3"; only a "sha3" not followed by "84" names
    // SHA-3 (so sha384WithRSAEncryption is not SHA3-384).
    for (const char* p = std::strstr(s.getString(), "sha3"); p; p = std::strstr(p + 1, "sha3")) {
        // SHA3-384 normalises to "sha3384", where "38" follows "sha3", so it is accepted; "sha384"
        // has "84" there and the search moves on. *rest is set only when the result is true.
        if (std::strncmp(p + 4, "84", 2) != 0) {
            *rest = p + 4;
            return true;
        }
    }
    return false;
}

}  // namespace

bool CryptDefs::encryptAlg_intToStr(int id, StringBuffer& out) {
    // The null entry fills slot 0 so that an id is its own index; the range check below keeps it
    // from being used. A new cipher needs both its name at the right position and a higher upper
    // bound.
    static const char* const kNames[] = {nullptr, "pki", "aes",  "blowfish_old", "twofish", "none",  "blowfish",
                                         "des",   "rc2", "arc4", "pbes1",        "pbes2",   "chacha"};
    if (id < 1 || id > 12) return false;
    return out.append(kNames[id]);
}

int CryptDefs::encryptAlg_strToInt(const char* name, bool* recognised) {
    StringBuffer s;
    normalise(name, s);
    int id = 0;
    // The first match wins. Prefix and substring tests accept variants, such as "Rijndael" here or
    // "arcfour128" for id 9, while the equals tests need the whole normalised name.
    if (s.equals("aes") || s.beginsWith("rijn") || s.beginsWith("rjin"))
        id = 2;
    else if (s.equals("blowfish2"))
        id = 6;
    else if (s.equals("pbes1"))
        id = 10;
    else if (s.equals("pbes2"))
        id = 11;
    else if (s.equals("twofish"))
        id = 4;
    else if (s.equals("des") || s.equals("3des") || s.equals("tripledes") || s.equals("tdes"))
        id = 7;
    else if (s.equals("rc2"))
        id = 8;
    else if (s.beginsWith("chacha"))
        id = 12;
    else if (s.containsSubstring("rc4") || s.containsSubstring("arcfour"))
        id = 9;
    else if (s.equals("pki"))
        id = 1;
    else if (s.equals("none"))
        id = 5;
    else if (s.equals("blowfish"))
        id = 13;
    else if (s.equals("blowfish_old"))
        id = 3;
    // No branch assigns 0, so 0 means nothing matched. "aes256" matches no branch: it reports
    // false and still returns 2, the id that "aes" returns with true. A caller that must tell them
    // apart has to pass the pointer.
    if (recognised) *recognised = id != 0;
    return id ? id : 2;
}

int CryptDefs::pkcs7CryptAlg_strToInt(const char* name) {
    StringBuffer s;
    normalise(name, s);
    // This must come before the general lookup: "AES-256-GCM" becomes "aes256gcm", which
    // encryptAlg_strToInt would turn into its default 2.
    if (s.beginsWith("aes") && s.containsSubstring("gcm")) return kCmsAesGcm;
    // The original name is passed on because encryptAlg_strToInt normalises its own copy. With a
    // null pointer, an unrecognised name looks the same as AES to the caller.
    return encryptAlg_strToInt(name, nullptr);
}

bool CryptDefs::pkcs7CryptAlg_intToStr(int id, StringBuffer& out) {
    // kCmsAesGcm is negative and outside the name table, so it has to be answered before the table
    // lookup.
    return id == kCmsAesGcm ? out.append("aes-gcm") : encryptAlg_intToStr(id, out);
}

bool CryptDefs::hashAlg_intToStr(int id, StringBuffer& out) {
    const char* name = nullptr;
    switch (id) {
        case _lvHash::kSha1: name = "sha1"; break;
        case _lvHash::kSha384: name = "sha384"; break;
        case _lvHash::kSha512: name = "sha512"; break;
        case _lvHash::kMd2: name = "md2"; break;
        case _lvHash::kMd5: name = "md5"; break;
        case _lvHash::kHaval: name = "haval"; break;
        case _lvHash::kSha256: name = "sha256"; break;
        case _lvHash::kSha224: name = "sha224"; break;
        case _lvHash::kMd4: name = "md4"; break;
        case _lvHash::kRipemd128: name = "ripemd128"; break;
        case _lvHash::kRipemd160: name = "ripemd160"; break;
        case _lvHash::kRipemd256: name = "ripemd256"; break;
        case _lvHash::kRipemd320: name = "ripemd320"; break;
        // hashAlg_strToInt reads this name back through its "gost" substring test.
        case _lvHash::kGost: name = "GOST R 34.11-94"; break;
        case _lvHash::kSha256TreeHash: name = "sha256-tree-hash"; break;
        case _lvHash::kSha256TreeCombine: name = "sha256-tree-combine"; break;
        case _lvHash::kSha3_224: name = "sha3-224"; break;
        case _lvHash::kSha3_256: name = "sha3-256"; break;
        case _lvHash::kSha3_384: name = "sha3-384"; break;
        case _lvHash::kSha3_512: name = "sha3-512"; break;
        // Ids without a case, among them the BLAKE2b ids that hashAlg_strToInt can return, leave
        // name null and so give false.
        default: break;
    }
    // Clearing comes before the null test, so a failed lookup does not leave an earlier name in
    // out.
    out.clear();
    return name && out.append(name);
}

int CryptDefs::hashAlg_strToInt(const char* name) {
    StringBuffer s;
    normalise(name, s);
    const char* rest = nullptr;
    if (s.equals("sha1")) return _lvHash::kSha1;
    if (s.equals("sha256")) return _lvHash::kSha256;
    if (s.equals("sha224")) return _lvHash::kSha224;
    if (s.equals("sha384")) return _lvHash::kSha384;
    if (s.equals("sha512")) return _lvHash::kSha512;
    if (isSha3Family(s, &rest)) {
        // Only the text after "sha3" is searched, and the first size found decides: "sha3-512"
        // leaves "512". With no known size, as in plain "sha3", the result is SHA3-256.
        if (std::strstr(rest, "256")) return _lvHash::kSha3_256;
        if (std::strstr(rest, "384")) return _lvHash::kSha3_384;
        if (std::strstr(rest, "512")) return _lvHash::kSha3_512;
        if (std::strstr(rest, "224")) return _lvHash::kSha3_224;
        return _lvHash::kSha3_256;
    }
    if (s.equals("md2")) return _lvHash::kMd2;
    if (s.equals("md4")) return _lvHash::kMd4;
    if (s.equals("md5")) return _lvHash::kMd5;
    if (s.equals("ripemd128")) return _lvHash::kRipemd128;
    if (s.equals("ripemd160")) return _lvHash::kRipemd160;
    if (s.equals("ripemd256")) return _lvHash::kRipemd256;
    if (s.equals("ripemd320")) return _lvHash::kRipemd320;
    if (s.equals("haval")) return _lvHash::kHaval;
    // The normalised text is lower case, so these tests ignore case.
    if (s.containsSubstring("gost")) return _lvHash::kGost;
    // Hyphens are already gone, so the "sha256-tree-hash" written by hashAlg_intToStr matches
    // here. The SHA-256 test above does not take it, because that one compares the whole name.
    if (s.containsSubstring("sha256treehash")) return _lvHash::kSha256TreeHash;
    if (s.containsSubstring("sha256treecombine")) return _lvHash::kSha256TreeCombine;
    // As with SHA-3, the first size found decides and a bare "blake2b" means 256 bits.
    if (s.containsSubstring("blake2b")) {
        if (s.containsSubstring("256")) return _lvHash::kBlake2b256;
        if (s.containsSubstring("384")) return _lvHash::kBlake2b384;
        if (s.containsSubstring("512")) return _lvHash::kBlake2b512;
        if (s.containsSubstring("224")) return _lvHash::kBlake2b224;
        if (s.containsSubstring("128")) return _lvHash::kBlake2b128;
        return _lvHash::kBlake2b256;
    }
    return _lvHash::kUnknownHash;
}

bool CryptDefs::macAlg_intToStr(int id, StringBuffer& out) {
    return out.append(id == 2 ? "poly1305" : id == 3 ? "umac" : "hmac");
}

int CryptDefs::macAlg_strToInt(const char* name) {
    StringBuffer s;
    normalise(name, s);
    if (s.equals("hmac")) return 1;
    // The prefix test takes "poly1305" and any longer or shorter name that starts with "poly".
    if (s.beginsWith("poly")) return 2;
    if (s.equals("umac")) return 3;
    // This is also the id of "hmac", so the caller cannot tell a misspelt name from a request for
    // HMAC.
    return 1;
}
