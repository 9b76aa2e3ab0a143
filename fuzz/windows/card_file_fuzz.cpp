// Certificate files and public-key blobs as a minidriver card returns
// them; the first byte chooses the reader.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "windows/smartcard/CardFiles.h"

// An odd first byte sends the rest to the public-key reader, an even one to the certificate file
// reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    LogNull log;
    const unsigned char* body = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    if (data[0] & 1) {
        DataBuffer key;
        cardfiles::BlobKeyType type;
        const bool ok = cardfiles::decodePublicKeyBlob(body, n, key, type, log);
        // Success and a type other than None must go together, so the reader has to set type on
        // failure too; it starts uninitialised here.
        if (ok == (type == cardfiles::BlobKeyType::None)) __builtin_trap();
        if (type == cardfiles::BlobKeyType::Ec && (key.getSize() > 133 || key.byteAt(0) != 0x04)) __builtin_trap();
    } else {
        DataBuffer file, der;
        file.append(body, n);
        if (cardfiles::decodeCertFile(file, der, log) && der.empty()) __builtin_trap();
    }
    return 0;
}
