// Installing a PFX's keys and certificates into Windows. The Windows
// folder registers the importer when the library loads; until it has (and
// in every build but Windows) the import fails with a logged reason.
#pragma once

#include "core/StringBuffer.h"

class LogBase;
class Pkcs12;

struct PfxImportRequest {
    bool exportable = false;
    bool userProtected = false;
    bool machineKeyset = false;
    bool allowOverwriteKey = false;
    bool allowExport = false;
    // System store names per kind; "NONE", "NOTHING" or empty: not installed.
    StringBuffer leafStore;
    StringBuffer intermediateStore;
    StringBuffer rootStore;
};

class PfxWindowsImport {
public:
    using ImportFn = bool (*)(Pkcs12& pfx, const PfxImportRequest& request, LogBase& log);

    static void registerImporter(ImportFn fn);
    static bool importToWindows(Pkcs12& pfx, const PfxImportRequest& request, LogBase& log);
};
