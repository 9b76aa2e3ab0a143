// Algorithm identifiers of PKCS#7/CMS and PKCS#12: the hash ids of the
// registry as dotted OIDs.
#pragma once

class StringBuffer;

class AlgorithmIdentifier {
public:
    virtual ~AlgorithmIdentifier() {}

    // Clears out and writes the dotted OID of a registry hash id (the
    // DigestInfo OIDs and GOST R 34.11-94's); false, out empty, for every
    // other id.
    static bool getHashAlgorithmOid(int hashId, StringBuffer& out);
};
