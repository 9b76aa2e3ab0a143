// The DER form of DSA and ECDSA signatures: SEQUENCE { INTEGER r,
// INTEGER s }.
#pragma once

class DataBuffer;
class LogBase;

// Encodes unsigned big-endian r and s.
bool dsaSigToDer(const unsigned char* r, unsigned rLen, const unsigned char* s, unsigned sLen, DataBuffer& out,
                 LogBase& log);
// Decodes under the DER rules: exactly the bytes of one SEQUENCE of two
// non-negative minimal INTEGERs. r and s receive their unsigned bytes.
bool dsaSigFromDer(const unsigned char* der, unsigned n, DataBuffer& r, DataBuffer& s, LogBase& log);
