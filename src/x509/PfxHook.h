// The PFX (PKCS #12) reader, which lives in a higher folder and registers
// itself here, so that certificate loading can take PFX files.
#pragma once

#include <vector>

class Certificate;
class DataBuffer;
class LogBase;

class PfxHook {
public:
    // Appends the PFX's certificates (one reference each, for the caller
    // to release), each carrying its private key when the file holds it.
    // password null: none given.
    using LoadFn = bool (*)(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& out,
                            LogBase& log);

    static void setLoader(LoadFn fn);
    // False, logged, when no reader is registered.
    static bool loadPfx(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& out, LogBase& log);
};
