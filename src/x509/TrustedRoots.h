// The process-wide root sets: the trusted roots the application activates,
// and the system CA bundle read on first need. Each set is created once
// (std::call_once), guarded by its own lock, and torn down by the library's
// cleanup. A root is trusted only when the set holds it: the same
// certificate, or one with the same subject Name and the same public key.
// An empty trusted-root set trusts nothing.
#pragma once

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/XString.h"

class ExtPtrArray;
class LogBase;
class LumvekX509;

// A root as the sets receive it: subject DN without attribute names, DER.
class UnparsedCert : public LumvekObject {
public:
    static UnparsedCert* createNewObject();
    XString m_subjectDn;
    DataBuffer m_certDer;
};

class TrustedRoots {
public:
    // Replaces the set by the UnparsedCert items (null items skipped); a
    // root whose DER does not parse is logged and left out.
    static bool setTrustedRoots(ExtPtrArray& roots, LogBase& log);
    // True with the DER of the first root of that subject DN (values only).
    static bool isTrustedRoot(const char* subjectDnNoTags, DataBuffer& rootDer, LogBase& log);
    static bool isTrustedRootCert(LumvekX509& cert, LogBase& log);
    // The DER of every root whose subject Name has that comparison key.
    static void getRootsBySubjectName(const std::string& nameKey, std::vector<std::string>& ders);
    static int numRoots();
    // The subject DN (values only) of the root at position i of the walk.
    static bool rootDnAt(int i, XString& out);
    static void cleanupMemory();
};

class SysTrustedRoots {
public:
    static constexpr const char* kDefaultBundlePath = "/etc/ssl/certs/ca-certificates.crt";

    // The bundle file; only tests point it elsewhere.
    static void setBundlePath(const char* path);

    static bool setTrustedRoots(ExtPtrArray& roots, LogBase& log);
    static bool getTrustedRootDer(const char* subjectDnNoTags, DataBuffer& rootDer, LogBase& log);
    // Reads the bundle when needed and allowed, then looks the root up.
    static bool isSystemRootCert(LumvekX509& cert, LogBase& log);
    static void getRootsBySubjectName(const std::string& nameKey, std::vector<std::string>& ders);
    // Reads the bundle unless it was read or the setting is off; a missing
    // bundle is tried again next time.
    static void checkLoadSystemCaCerts(LogBase& log);
    static bool alreadyLoaded();
    static int numRoots();
    static void cleanupMemory();
};
