#include "util/ComponentDigest.h"

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"

int ComponentDigest::hashIdForName(XString& algorithm) {
    const int id = _lvHash::hashId(algorithm.getUtf8());
    if (id == _lvHash::kNone) return _lvHash::kSha256;
    return id == _lvHash::kUnknownHash ? _lvHash::kSha1 : id;
}

bool ComponentDigest::encodedDigest(const unsigned char* p, unsigned n, XString& algorithm, XString& encoding,
                                    XString& out, LogBase& log) {
    out.clear();
    DataBuffer digest;
    if (!_lvHash::doHash(p, n, hashIdForName(algorithm), digest)) {
        log.LogError("The digest could not be computed.");
        log.LogData("algorithm", algorithm.getUtf8());
        return false;
    }
    return _clsEncode::encodeBinary(encoding, digest, out, false, log);
}
