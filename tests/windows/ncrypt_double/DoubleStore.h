// The key store of the test ncrypt.dll, shared by the double and the tests
// that fill it: under the directory LV_NCRYPT_STORE names, one
// subdirectory per storage provider (its name), holding "user" and
// "machine" key sets. A key is a file named by the hex of its UTF-8 name
// plus ".key": the 32-bit little-endian export policy, then the PKCS#8
// PrivateKeyInfo DER. A card's key has a PIN file beside it (the key's
// file name plus ".pin", the PIN in UTF-8): it signs and decrypts only
// after that PIN was set on the key's handle.
#pragma once

#include <cstdint>
#include <string>

namespace ncryptdouble {

constexpr const char* kStoreVariable = "LV_NCRYPT_STORE";

inline std::string keyFileName(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ".key";
}

inline std::string pinFileName(const std::string& name) { return keyFileName(name) + ".pin"; }

// The key name of a file name, or false for another file.
inline bool keyNameOfFile(const std::string& file, std::string& name) {
    const std::string suffix = ".key";
    if (file.size() < suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const size_t n = file.size() - suffix.size();
    if (n % 2) return false;
    name.clear();
    for (size_t i = 0; i < n; i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = file[j];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        name += static_cast<char>(v);
    }
    return true;
}

inline std::string keyFileBytes(uint32_t policy, const std::string& pkcs8) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((policy >> (8 * i)) & 0xff);
    return out + pkcs8;
}

// A key's certificate (DER), beside its key file: the card certificate
// store a smart-card provider (one whose directory holds the file "card")
// gives out holds these. A provider's PIN, when it has one, is its
// directory's file "pin".
inline std::string certFileName(const std::string& keyName) {
    const std::string key = keyFileName(keyName);
    return key.substr(0, key.size() - 4) + ".cer";
}

}  // namespace ncryptdouble
