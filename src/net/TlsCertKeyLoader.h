// A certificate chain (DER, leaf first) and its private key (DER) as a TLS
// endpoint presents them, from a certificate component, PEM text or a PEM
// file, or a PFX file. Every component that sets a client or server
// certificate loads it here.
#pragma once

#include <memory>
#include <vector>

#include "core/DataBuffer.h"

class Certificate;
class ClsCert;
class LogBase;
class SystemCertsHolder;
class XString;

class TlsCertKeyLoader {
public:
    // The chain of leaf through the certificates pool knows, and its private
    // key: key when the caller gives one, else the leaf's own. False, logged,
    // with chain and key empty, when there is no leaf, no RSA or EC private
    // key, or no complete chain. Without "TlsNoClientRootCert" among the
    // log's options the chain ends with its root.
    //
    // With keyLeaf given, a key that is not in memory is also asked of the
    // system, and one that stays where it is kept (a token, a card, a
    // provider that will not export it) leaves key empty and sets keyLeaf to
    // the leaf, linked to the session that signs with it (one reference
    // held until the last copy of keyLeaf goes).
    static bool fromLeaf(Certificate* leaf, SystemCertsHolder& pool, std::vector<DataBuffer>& chain, DataBuffer& key,
                         std::shared_ptr<Certificate>* keyLeaf, LogBase& log);
    // The same for the certificate of a certificate component.
    static bool fromCert(ClsCert& cert, std::vector<DataBuffer>& chain, DataBuffer& key,
                         std::shared_ptr<Certificate>* keyLeaf, LogBase& log);
    // PEM text (anything holding "-----BEGIN") or the path of a PEM file,
    // with the password of an encrypted key.
    static bool fromPem(XString& pemOrPath, XString& password, std::vector<DataBuffer>& chain, DataBuffer& key,
                        LogBase& log);
    // The path of a PFX file and its password.
    static bool fromPfxFile(XString& path, XString& password, std::vector<DataBuffer>& chain, DataBuffer& key,
                            LogBase& log);
};
