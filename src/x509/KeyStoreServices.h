// Reading the trusted certificates of a Java keystore component. The
// keystore lives in a higher folder, which registers this service when the
// library loads; until it has, the members that need it fail with a logged
// reason.
#pragma once

#include <vector>

class Certificate;
class ClsBase;
class LogBase;

class KeyStoreServices {
public:
    // The trusted-certificate entries of the keystore, in order, a null
    // entry where one cannot be had; false when the component is not a
    // keystore. The caller releases one reference on each certificate.
    using TrustedCertsFn = bool (*)(ClsBase& keyStore, std::vector<Certificate*>& certs, LogBase& log);

    static void registerServices(TrustedCertsFn trustedCerts);
    static bool trustedCerts(ClsBase& keyStore, std::vector<Certificate*>& certs, LogBase& log);
};
