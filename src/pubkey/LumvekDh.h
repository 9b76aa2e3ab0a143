// Finite-field Diffie-Hellman over a prime p with generator g: the fixed
// MODP groups or parameters a peer supplies, a random private exponent x,
// the public value e = g^x mod p and the shared value K = f^x mod p. All
// numbers are big-endian bytes.
#pragma once

#include "core/DataBuffer.h"

class LogBase;
class LumvekBignum;

class LumvekDh {
public:
    LumvekDh() {
        m_x.setSecure(true);
        m_K.setSecure(true);
    }
    virtual ~LumvekDh() {}

    DataBuffer m_p, m_g;
    DataBuffer m_x;  // private exponent
    DataBuffer m_e;  // own public value
    DataBuffer m_K;  // shared value

    // Group 2 (RFC 2409) or 14, 16, 18 (RFC 3526), generator 2.
    bool useOakleyGroup(int group, LogBase& log);
    // Parameters from a peer: p odd and above 3, 1 < g < p - 1.
    bool replacePG(const DataBuffer& p, const DataBuffer& g, LogBase& log);
    bool replacePG_ssl(const unsigned char* p, unsigned pLen, const unsigned char* g, unsigned gLen, LogBase& log);
    // A fresh private exponent of the given size in bits (1 to 60000; a
    // value in [2, p - 2] when p is not longer) and its public value.
    bool create_E(int bits, LogBase& log);
    // K = f^x mod p, after checking 1 < f < p - 1 so that a peer cannot
    // force K into {0, 1, p - 1}.
    bool find_K(const DataBuffer& f, LogBase& log);
    bool find_K(const unsigned char* f, unsigned n, LogBase& log);
    bool find_K(const LumvekBignum& f, LogBase& log);
    // p, g and e for a TLS ServerKeyExchange.
    bool getForTls(DataBuffer& p, DataBuffer& g, DataBuffer& e) const;

    static const char* oakleyPrimeHex(int group);
};
