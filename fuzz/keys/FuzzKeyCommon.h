// What every key fuzz target checks after a load: a key that loaded writes
// out, and what it writes loads again (a failure there is a real fault).
#pragma once

#include "core/DataBuffer.h"
#include "keys/KeyLimits.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

inline void fuzzKeyLimits() {
    // Each input must stay fast; real limits are far higher.
    KeyLimits::maxPbeIterations = 64;
    KeyLimits::maxBcryptRounds = 2;
    KeyLimits::maxArgon2MemoryKiB = 64;
    KeyLimits::maxArgon2Work = 256;
}

inline void checkWrittenKeyReloads(const _lvPublicKey& key) {
    if (key.isEmpty()) return;
    LogNull log;
    DataBuffer der;
    _lvPublicKey back;
    if (key.isPrivateKey()) {
        if (!key.toPrivKeyDer(false, der, log) || !back.loadAnyDer(der, log) || !back.isPrivateKey()) __builtin_trap();
    }
    if (!key.toPubKeyDer(false, der, log) || !back.loadAnyDer(der, log) || back.getKeyType() != key.getKeyType())
        __builtin_trap();
}
