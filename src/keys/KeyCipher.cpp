/*
 * Runs the ciphers of the key forms through one helper, run, which fills the settings and
 * processes the whole input in one call. cbcCrypt and aesCtr are thin fronts for it, and
 * cbcDecryptNoPadding is built from two cbcCrypt calls.
 */
#include "keys/KeyCipher.h"

#include <memory>

#include "core/DataBuffer.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"
#include "core/LogBase.h"

namespace keycipher {

namespace {

bool run(bool encrypt, int cipherId, int mode, int keyBits, int rc2Bits, const DataBuffer& key, const DataBuffer& iv,
         const DataBuffer& in, DataBuffer& out, LogBase& log) {
    // The output is cleared before the input is read, so out must not be the same buffer as in,
    // key or iv.
    out.clear();
    out.setSecure(true);
    std::unique_ptr<_lvCrypt> cipher(_lvCrypt::createNewCrypt(cipherId));
    if (!cipher) return false;
    _lvSymSettings s;
    s.m_cipherMode = mode;
    s.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    s.setKeyLength(keyBits, cipherId);
    s.m_rc2EffectiveKeyBits = rc2Bits;
    s.m_key.setSecure(true);
    s.m_key.append(key);
    if (!iv.empty()) s.setIV(iv);
    return encrypt ? cipher->encryptAll(s, in, out, log) : cipher->decryptAll(s, in, out, log);
}

}  // namespace

bool cbcCrypt(bool encrypt, int cipherId, int keyBits, int rc2Bits, const DataBuffer& key, const DataBuffer& iv,
              const DataBuffer& in, DataBuffer& out, LogBase& log) {
    return run(encrypt, cipherId, _lvSymSettings::kModeCbc, keyBits, rc2Bits, key, iv, in, out, log);
}

bool cbcDecryptNoPadding(int cipherId, int keyBits, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log) {
    // The block size is taken from the IV, which must therefore be exactly one block long. With a
    // 16-byte IV, 40 bytes of input fail because 8 are left over.
    const unsigned bs = iv.getSize();
    if (bs == 0 || in.empty() || in.getSize() % bs != 0) {
        log.LogError("The encrypted data is not a whole number of blocks.");
        return false;
    }
    // One more block, E(C_last XOR pad), makes the plain text end in a full
    // PKCS #7 padding block that the padded decryption then removes: the
    // first block of encrypting one padding block with IV C_last.
    DataBuffer lastIv, padBlock, extra, joined;
    // For 32 bytes of AES data, lastIv is bytes 16 to 31 and padBlock is sixteen bytes of value
    // 16. The encryption adds padding of its own, so just the first block of extra is joined,
    // giving 48 bytes that decrypt to 32.
    lastIv.append(in.getData2() + in.getSize() - bs, bs);
    padBlock.appendCharN(static_cast<unsigned char>(bs), bs);
    if (!cbcCrypt(true, cipherId, keyBits, 0, key, lastIv, padBlock, extra, log) || extra.getSize() < bs ||
        !joined.append(in) || !joined.append(extra.getData2(), bs))
        return false;
    // The added block is made with the same key, so its padding comes out right under a wrong key
    // too. Success here does not prove the password; the caller has to check the plain text.
    return cbcCrypt(false, cipherId, keyBits, 0, key, iv, joined, out, log) && out.getSize() == in.getSize();
}

bool aesCtr(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    // CTR XORs the data with a key stream, so this one direction both encrypts and decrypts.
    return run(true, _lvCrypt::kAes, _lvSymSettings::kModeCtr, int(key.getSize() * 8), 0, key, iv, in, out, log);
}

}  // namespace keycipher
