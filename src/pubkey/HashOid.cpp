/*
 * Splits the hash registry's dotted OID text into numeric arcs in one pass and hands them to an
 * Oid.
 */
#include "pubkey/HashOid.h"

#include "crypto/Hash.h"
#include "pubkey/Oid.h"

bool hashPkcs1Oid(int id, Oid& oid) {
    const char* dotted = _lvHash::hashOidText(id);
    if (!dotted || id == _lvHash::kGost) return false;
    unsigned int arcs[Oid::kMaxArcs];
    int count = 0;
    unsigned int value = 0;
    for (const char* p = dotted;; ++p) {
        // The NUL is treated like a dot so that the last arc is stored too: "1.3.14" yields 1, 3
        // and 14.
        if (*p == '.' || *p == '\0') {
            if (count == Oid::kMaxArcs) return false;
            arcs[count++] = value;
            value = 0;
            if (*p == '\0') break;
        } else {
            value = value * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    return oid.setByLongs(arcs, count);
}
