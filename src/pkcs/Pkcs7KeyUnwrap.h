// Unwrapping an EnvelopedData content key with a recipient key that the
// system holds and will not export. The Windows folder registers the
// unwrapper when the library loads; until it has (and in every build but
// Windows) such a message does not decrypt.
#pragma once

class CertificateHolder;
class DataBuffer;
class LogBase;
class RecipientInfo;

class Pkcs7KeyUnwrap {
public:
    // The content key of the recipient (cek, marked secure), and when cert
    // is given a new holder of the recipient's certificate; false when the
    // system holds no usable key for it.
    using UnwrapFn = bool (*)(const RecipientInfo& ri, DataBuffer& cek, CertificateHolder** cert, LogBase& log);

    static void registerUnwrapper(UnwrapFn fn);
    // Null when none is registered.
    static UnwrapFn get();
};
