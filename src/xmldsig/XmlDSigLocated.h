// The verifier's per-call records: the located Signature and the keys it
// may be checked with. Private to the verifier's sources.
#pragma once

#include <memory>

#include "keys/ClsPublicKey.h"
#include "x509/CertPool.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSig.h"

struct DSigRelease {
    void operator()(ClsBase* p) const {
        if (p) p->deleteSelf();
    }
};
template <class T>
using DSigPtr = std::unique_ptr<T, DSigRelease>;

struct ClsXmlDSig::Located {
    unsigned sigLoc = 0, sigLen = 0;
    unsigned signedInfoLoc = 0, signedInfoLen = 0;
    DSigPtr<ClsXml> sig;  // the Signature's own text, parsed
    DSigPtr<ClsXml> signedInfo;
};

struct ClsXmlDSig::Candidate {
    Candidate() = default;
    Candidate(Candidate&& o) noexcept : key(std::move(o.key)), cert(o.cert) { o.cert = nullptr; }
    Candidate& operator=(Candidate&&) = delete;
    Candidate(const Candidate&) = delete;
    ~Candidate() {
        if (cert) cert->decRefCount();
    }
    DSigPtr<ClsPublicKey> key;
    Certificate* cert = nullptr;  // the certificate the key came from (one reference)
};
