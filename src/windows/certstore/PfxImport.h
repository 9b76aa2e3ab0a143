// A PFX's private keys into the CNG software key storage provider and its
// certificates into the system stores chosen for their kinds (leaf,
// intermediate, root), linked to their keys. Outcome details go to the
// log's last-JSON data.
#pragma once
#ifdef _WIN32

class LogBase;
class Pkcs12;
struct PfxImportRequest;

bool importPfxToWindows(Pkcs12& pfx, const PfxImportRequest& request, LogBase& log);

#endif
