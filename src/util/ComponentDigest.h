// The digest of the data components' GetHash members: the algorithm named
// leniently by the hash registry (an empty or unknown name means SHA-1,
// "none" means SHA-256), the digest written in an encoding mode.
#pragma once

class LogBase;
class XString;

class ComponentDigest {
public:
    virtual ~ComponentDigest() {}

    // The registry id of an algorithm name.
    static int hashIdForName(XString& algorithm);
    // out is emptied and receives the digest of the n bytes at p encoded in
    // the named mode (an unknown mode name means base64).
    static bool encodedDigest(const unsigned char* p, unsigned n, XString& algorithm, XString& encoding, XString& out,
                              LogBase& log);
};
