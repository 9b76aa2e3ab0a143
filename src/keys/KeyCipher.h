// The symmetric steps that the encrypted key forms share.
#pragma once

class DataBuffer;
class LogBase;

namespace keycipher {

// The whole input through the cipher in CBC mode with PKCS #7 padding (RC4
// is a stream and takes neither); out is cleared first.
bool cbcCrypt(bool encrypt, int cipherId, int keyBits, int rc2Bits, const DataBuffer& key, const DataBuffer& iv,
              const DataBuffer& in, DataBuffer& out, LogBase& log);
// CBC decryption of whole blocks without padding (PuTTY, OpenSSH).
bool cbcDecryptNoPadding(int cipherId, int keyBits, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log);
// AES in CTR mode with a 128-bit big-endian counter starting at iv.
bool aesCtr(const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in, DataBuffer& out, LogBase& log);

}  // namespace keycipher
