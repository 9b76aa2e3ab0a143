// A test PKI made once per test process set by tests/data/pkcs/make_pki.sh
// (openssl), and helpers to load its certificates and keys, run openssl on
// files and load or verify CMS messages.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/lvMemoryDataSource.h"
#include "x509/CertPool.h"
#include "x509/TrustedRoots.h"
#include "TestPaths.h"

namespace cmstest {

inline std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

inline DataBuffer& db(DataBuffer& out, const std::string& s) {
    out.clear();
    out.append(s.data(), static_cast<uint32_t>(s.size()));
    return out;
}

// The PKI directory, shared by the test processes of one build and day
// (the certificates are valid for ten years from then).
inline const std::string& pki() {
    static const std::string dir = [] {
        const std::string script = std::string(LV_TEST_DATA_DIR) + "/pkcs/make_pki.sh";
        const std::string text = readFile(script);
        const std::string d = "/tmp/lv_cms_pki_" + std::to_string(std::hash<std::string>{}(text)) + "_" +
                              std::to_string(getuid()) + "_" + std::to_string(time(nullptr) / 86400);
        const ToolResult r = runTool("flock " + d + ".lock sh -c 'test -d " + d + " || (rm -rf " + d +
                                     ".tmp && mkdir " + d + ".tmp && sh " + script + " " + d + ".tmp && sed -i s#" + d +
                                     ".tmp#" + d + "#g " + d + ".tmp/ts.cnf && mv " + d + ".tmp " + d + ")' 2>&1");
        if (r.status != 0) ADD_FAILURE() << "make_pki.sh failed: " << r.out;
        return d;
    }();
    return dir;
}

inline std::string pkiPath(const std::string& name) { return pki() + "/" + name; }

// `openssl ts -reply` for a query file. Every reply rewrites the authority's
// serial file, so test processes running side by side take turns.
inline std::string tsReplyCommand(const std::string& query, const std::string& reply) {
    return "flock " + pkiPath("tsaserial.lock") + " openssl ts -reply -config " + pkiPath("ts.cnf") + " -queryfile " +
           query + " -out " + reply;
}

// A private scratch directory for one test.
struct Scratch {
    Scratch() {
        char tmpl[] = "/tmp/lv_cms_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { runTool("rm -rf '" + dir + "'"); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// One reference on a pool.
struct Pool {
    Pool() : p(SystemCerts::createNewRcObject()) { p->incRefCount(); }
    ~Pool() { p->decRefCount(); }
    SystemCerts* operator->() const { return p; }
    SystemCerts& operator*() const { return *p; }
    SystemCerts* p;
};

// A certificate of the PKI with its private key, added to the pool; the
// pool holds it.
inline Certificate* loadSigner(SystemCerts& pool, const std::string& name, bool withKey = true) {
    LogNull log;
    Certificate* c = Certificate::createFromFile2(pkiPath(name + ".pem").c_str(), nullptr, log);
    if (!c) return nullptr;
    c->incRefCount();
    if (withKey) {
        XString pem;
        pem.setFromUtf8(readFile(pkiPath(name + ".key")).c_str());
        if (!c->setPrivateKeyPem(pem, log)) ADD_FAILURE() << "key of " << name;
    }
    // A pool keeps the first copy of a certificate: that one gets the key.
    pool.addCertificate(c, log);
    StringBuffer ski;
    c->getSubjectKeyIdentifier(ski, log);
    Certificate* held = pool.findBySubjectKeyId(ski.getString(), log);
    if (held && held != c && withKey) held->adoptPrivateKeyOf(*c, log);
    c->decRefCount();
    return held;
}

// Adds the root and every certificate of the PKI (without keys) to the pool.
inline void addPkiCerts(SystemCerts& pool) {
    LogNull log;
    for (const char* n : {"ca", "signer", "signer2", "ecsigner", "tsa"}) loadSigner(pool, n, false);
}

// Activates the PKI's root as the only trusted root.
inline void trustPkiRoot() {
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    UnparsedCert* u = UnparsedCert::createNewObject();
    const std::string der = toolOutput("openssl x509 -in " + pkiPath("ca.pem") + " -outform DER");
    u->m_certDer.append(der.data(), static_cast<uint32_t>(der.size()));
    roots.appendObject(u);
    LogNull log;
    TrustedRoots::setTrustedRoots(roots, log);
}

// Loads and verifies a CMS message: detached over content when given,
// else opaque (the encapsulated content goes to out).
inline bool verifyCms(const std::string& der, const std::string* content, _clsCades& opts, SystemCerts& pool,
                      lvtest::RecordingLog& log, std::string* out = nullptr, Pkcs7* keep = nullptr) {
    Pkcs7 local;
    Pkcs7& p7 = keep ? *keep : local;
    DataBuffer d;
    bool fallback = false;
    if (!p7.loadPkcs7Der(db(d, der), nullptr, 2, fallback, &pool, log)) return false;
    if (content) {
        _lvMemoryDataSource src;
        src.initializeMemSource(content->data(), static_cast<unsigned>(content->size()));
        return p7.verifyDetachedSignature(src, opts, pool, log);
    }
    DataBuffer o;
    const bool ok = p7.verifyOpaqueSignature(o, opts, pool, log);
    if (out) *out = str(o);
    return ok;
}

// Signs content with the named signers; the message's DER, or "" on failure.
inline std::string signWith(SystemCerts& pool, const std::vector<std::string>& signers, const std::string& content,
                            bool detached, int hashId, bool pss, _clsCades& opts, LogBase& log, bool chain = true) {
    ExtPtrArray holders;
    holders.setOwnsObjects(true);
    for (const std::string& s : signers) CertificateHolder::appendNewHolder(loadSigner(pool, s), holders, log);
    _lvMemoryDataSource src;
    src.initializeMemSource(content.data(), static_cast<unsigned>(content.size()));
    DataBuffer none, out;
    if (!Pkcs7::createPkcs7Signature(src, none, detached, pss, hashId, chain, false, opts, holders, pool, nullptr, out,
                                     log))
        return "";
    return str(out);
}

}  // namespace cmstest
