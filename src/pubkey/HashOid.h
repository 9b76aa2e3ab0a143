// The hash registry's DigestInfo OIDs as Oid values.
#pragma once

class Oid;

// The DigestInfo OID of hash ids 1, 2, 3, 4, 5, 7 and 19 to 22; false, oid
// untouched, for every other id.
bool hashPkcs1Oid(int id, Oid& oid);
