// The library's reversible scrambling of short texts (StringBuffer and
// XString). It hides stored texts from a casual look at the binary; it is no
// encryption. The permutation depends only on the length and the byte sum,
// which the permutation itself keeps, so the scrambled text yields the same
// permutation and can be put back.
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/CryptoHooks.h"
#include "core/TextServices.h"
#include "core/lvMem.h"

namespace {

// The permutation of n bytes (n >= 2) whose byte sum is sum; null when the
// index array cannot be allocated or the digest is not registered.
uint32_t* makePermutation(const unsigned char* p, unsigned n) {
    const lvCryptoHooks* hooks = lvcryptohooks::hooks();
    if (!hooks) return nullptr;
    uint32_t* perm = lvNewUint32(n);
    if (!perm) return nullptr;
    uint64_t sum = 0;
    for (unsigned i = 0; i < n; ++i) sum += p[i];
    const uint64_t seed = sum * n;
    unsigned char seedBytes[8];
    lvWriteLittleEndian64(true, seed, seedBytes);
    unsigned char digest[16];
    hooks->md5(seedBytes, 8, digest);
    for (unsigned i = 0; i < n; ++i) perm[i] = i;
    uint64_t c = 0;
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t v = perm[i];
        c = (c + v + digest[k]) % n;
        perm[i] = perm[c];
        perm[c] = v;
        k = (k + 1) & 15;
    }
    return perm;
}

void permute(char* text, unsigned n, bool inverse) {
    if (n < 2) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    uint32_t* perm = makePermutation(p, n);
    if (!perm) return;
    auto swapAt = [p, perm](unsigned i) {
        const unsigned char t = p[i];
        p[i] = p[perm[i]];
        p[perm[i]] = t;
    };
    if (inverse) {
        for (unsigned i = n; i-- > 0;) swapAt(i);
    } else {
        for (unsigned i = 0; i < n; ++i) swapAt(i);
    }
    delete[] perm;
}

// A text kept in the obfus form, restored into out.
bool restore(const char* stored, DataBuffer& out) {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    StringBuffer text(stored);
    text.unscramble();
    return s->decodeBase64(text.getString(), text.getSize(), out);
}

}  // namespace

void StringBuffer::scramble() { permute(m_str, m_length, false); }

void StringBuffer::unscramble() { permute(m_str, m_length, true); }

void StringBuffer::obfus() {
    const lvTextServices* s = lvtext::services();
    if (!s) return;
    StringBuffer encoded;
    encoded.setSecureBuf(m_secure);
    if (!s->encodeBase64(m_str, m_length, encoded)) return;
    encoded.scramble();
    takeSb(encoded);
}

void StringBuffer::unobfus() {
    const lvTextServices* s = lvtext::services();
    if (!s) return;
    unscramble();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    s->decodeBase64(m_str, m_length, bytes);
    clear();
    append(bytes);
}

bool StringBuffer::appendObfus(const char* stored) {
    if (!stored) return true;
    DataBuffer bytes;
    return restore(stored, bytes) && append(bytes);
}

bool StringBuffer::containsObfuscated(const char* stored) const {
    if (!stored) return false;
    DataBuffer bytes;
    if (!restore(stored, bytes)) return false;
    StringBuffer needle;
    needle.append(bytes);
    return findSubstr(needle.getString()) != nullptr;
}

bool XString::obfus() {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    makeUtf8Current(FourByte::Allowed);
    if (m_utf8.getSize() == 0) return true;
    StringBuffer encoded;
    encoded.setSecureBuf(m_secure);
    s->encodeBase64(m_utf8.getString(), m_utf8.getSize(), encoded);
    encoded.scramble();
    return setFromUtf8N(encoded.getString(), (int)encoded.getSize());
}

bool XString::unobfus() {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    makeUtf8Current(FourByte::Allowed);
    if (m_utf8.getSize() == 0) return true;
    endUtf8Edit();
    m_utf8.unscramble();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    s->decodeBase64(m_utf8.getString(), m_utf8.getSize(), bytes);
    m_utf8.clear();
    m_utf8.append(bytes);
    return true;
}
