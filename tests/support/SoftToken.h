// A software token for the tests, made by the token's own tools in a
// private directory: one initialised token (user PIN 1234) holding the
// given keys, each with its certificate under the same identifier.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace lvtest {

// The token module this process can load (the same word size); null when
// none is found. LV_SOFTHSM_MODULE names one that is not installed (the i386
// module's package cannot sit beside the x86-64 one).
inline const char* softTokenModule() {
    if (const char* named = std::getenv("LV_SOFTHSM_MODULE")) {
        if (void* h = dlopen(named, RTLD_NOW)) {
            dlclose(h);
            return named;
        }
    }
    static const char* const kCandidates[] = {"/usr/lib/softhsm/libsofthsm2.so",
                                              "/usr/lib/i386-linux-gnu/softhsm/libsofthsm2.so",
                                              "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"};
    for (const char* p : kCandidates) {
        if (void* h = dlopen(p, RTLD_NOW)) {
            dlclose(h);
            return p;
        }
    }
    return nullptr;
}

// The same module as the host's tools (pkcs11-tool) load it: i386 tests run
// beside x86-64 tools, and both builds of a package are of one version.
inline std::string toolModule(const std::string& module) {
    const char* named = std::getenv("LV_SOFTHSM_TOOL_MODULE");
    const char* soft = softTokenModule();
    if (named && soft && module == soft) return named;
    const std::string i386 = "/i386-linux-gnu/";
    const size_t at = module.find(i386);
    if (sizeof(void*) == 4 && at != std::string::npos) {
        const std::string host = module.substr(0, at) + "/x86_64-linux-gnu/" + module.substr(at + i386.size());
        if (access(host.c_str(), R_OK) == 0) return host;
    }
    return module;
}

struct SoftTokenObject {
    std::string id;  // hex, e.g. "01"
    std::string label;
    std::string keyFile;  // PKCS #8 PEM
    std::string certDer;  // DER
};

// Points the module at dir (SOFTHSM2_CONF, before the module is first
// initialised in this process) and makes the token there. Each command and
// its output go to log; false when one fails.
inline bool makeSoftToken(const TempDir& dir, const std::string& label, const std::vector<SoftTokenObject>& objects,
                          std::string& log) {
    const char* module = softTokenModule();
    if (!dir.ok() || !module) return false;
    const std::string d = dir.path();
    dir.write("s.conf", "directories.tokendir = " + d + "/tok\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (d + "/s.conf").c_str(), 1);
    std::vector<std::string> steps = {
        "mkdir " + d + "/tok",
        "softhsm2-util --init-token --free --label " + label + " --so-pin 12345678 --pin 1234",
    };
    // The token files are the same for both word sizes.
    const std::string tool =
        "pkcs11-tool --module " + toolModule(module) + " --token-label " + label + " --login --pin 1234 ";
    for (const SoftTokenObject& o : objects) {
        steps.push_back("softhsm2-util --import " + o.keyFile + " --token " + label + " --label " + o.label + " --id " +
                        o.id + " --pin 1234");
        steps.push_back(tool + "--write-object " + o.certDer + " --type cert --id " + o.id + " --label " + o.label);
    }
    for (const std::string& step : steps) {
        const ToolResult r = runTool(step + " 2>&1");
        log += step + "\n" + r.out;
        if (r.status != 0) return false;
    }
    return true;
}

}  // namespace lvtest
