#include "crypto/PassPhrase.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "crypto/HashWords.h"
#include "crypto/Md5.h"
#include "text/ContentCoding.h"

void PassPhrase::bytes2Key(const unsigned char* p, unsigned n, DataBuffer& out) {
    unsigned char key[32];
    _lvMd5 md5;
    md5.digestBytes(p, n, key);
    StringBuffer b64;
    b64.setSecureBuf(true);
    ContentCoding::encodeBase64_noCrLf(p, n, b64);
    md5.digestBytes(reinterpret_cast<const unsigned char*>(b64.getString()), b64.getSize(), key + 16);
    // Cleared only now: the passphrase may be out's own bytes.
    out.clear();
    out.append(key, sizeof(key));
    lvhash::secureZero(key, sizeof(key));
}

void PassPhrase::db2Key(const DataBuffer& passphrase, DataBuffer& out) {
    bytes2Key(passphrase.getData2(), passphrase.getSize(), out);
}

void PassPhrase::str2Key(const char* passphrase, DataBuffer& out) {
    bytes2Key(reinterpret_cast<const unsigned char*>(passphrase), static_cast<unsigned>(lvStrLen(passphrase)), out);
}

void PassPhrase::x2Key(XString& passphrase, _lvCharset& charset, DataBuffer& out) {
    DataBuffer bytes;
    bytes.setSecure(true);
    passphrase.getConverted(charset, bytes);
    db2Key(bytes, out);
}
