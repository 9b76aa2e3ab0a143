#include "pkcs/AlgorithmIdentifier.h"

#include "core/StringBuffer.h"
#include "crypto/Hash.h"

bool AlgorithmIdentifier::getHashAlgorithmOid(int hashId, StringBuffer& out) {
    out.clear();
    const char* oid = _lvHash::hashOidText(hashId);
    return oid && out.append(oid);
}
