// The checksums, random bytes and hashing that the platform folder calls
// through its service table, registered when the library loads.
#include "crypto/Adler32.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/ZipCRC.h"
#include "platform/CryptoServices.h"

namespace {

uint32_t adler32(uint32_t running, const unsigned char* p, uint32_t n) {
    return Adler32::update_adler32(running, p, n);
}

bool randomBytes(unsigned n, unsigned char* out) { return LumvekRand::randomBytes(n, out); }

bool hashSource(_lvDataSource& src, int hashId, DataBuffer& digest, ProgressMonitor* pm, LogBase& log) {
    return _lvHash::hashDataSource(src, hashId, nullptr, digest, pm, log);
}

bool hashNamed(const char* hashName, const void* p, unsigned n, DataBuffer& digest) {
    return _lvHash::doHash(p, n, _lvHash::hashId(hashName), digest);
}

const lvCryptoServices kServices = {&ZipCRC::updateRegister, &adler32, &randomBytes, &hashSource, &hashNamed};

[[maybe_unused]] const bool g_registered = (lvcrypto::registerServices(&kServices), true);

}  // namespace
