// Reading and writing PFX (PKCS#12) data. The PKCS#12 code lives in a
// higher folder and registers these services when the library loads;
// until it has, the members that need them fail with a logged reason.
#pragma once

#include <vector>

class Certificate;
class ClsBase;
class DataBuffer;
class LogBase;

class PfxServices {
public:
    // Every certificate of the PFX, in order, each with the private key
    // whose public part it carries attached; the caller releases one
    // reference on each.
    using ReadFn = bool (*)(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& certs,
                            LogBase& log);
    // A PFX holding the certificates (leaf first) and the leaf's private
    // key, under the password.
    using WriteFn = bool (*)(const std::vector<Certificate*>& certs, const char* password, DataBuffer& out,
                             LogBase& log);

    // Every certificate of a PFX component (each with its private key
    // attached), in order; false when the component is not a PFX. The
    // caller releases one reference on each.
    using ComponentCertsFn = bool (*)(ClsBase& pfx, std::vector<Certificate*>& certs, LogBase& log);

    static void registerServices(ReadFn read, WriteFn write);
    static void registerComponentReader(ComponentCertsFn fn);
    static bool readPfx(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& certs, LogBase& log);
    static bool componentCerts(ClsBase& pfx, std::vector<Certificate*>& certs, LogBase& log);
    static bool writePfx(const std::vector<Certificate*>& certs, const char* password, DataBuffer& out, LogBase& log);
};
