// RC4 ("arcfour", cipher id 9), with the optional discard of the first 1536
// keystream bytes of RFC 4345. The state lives in the operation context, so
// a message may be split at any byte.
#pragma once

#include "crypto/_lvCrypt.h"

class _lvCryptArc4 : public _lvCrypt {
public:
    _lvCryptArc4();

    static _lvCryptArc4* createNewObject();

    // Key bytes = key length / 8, clamped to 1..256; a key shorter than that
    // is refused.
    bool _initCrypt(bool encrypt, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) override;
    bool streamEncrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                       LogBase& log) override;
    bool streamDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                       LogBase& log) override;

    static void keySchedule(_lvArc4Context& ctx, const unsigned char* key, int length);
    // Discards 1536 keystream bytes (RFC 4345 section 4).
    static void stir1536(_lvArc4Context& ctx);
};
