// Certificates made once per test process by tests/data/x509/make_certs.py
// (Debian's python3-cryptography), and helpers to load them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/LogBase.h"
#include "x509/CertPool.h"

namespace x509test {

// The directory of the generated certificates.
inline const std::string& certDir()
{
    static TempDir* dir = [] {
        TempDir* d = new TempDir();
        const ToolResult r = runTool("/usr/bin/python3 " LV_TEST_DATA_DIR "/x509/make_certs.py " + d->path() + " 2>&1");
        if (r.status != 0) ADD_FAILURE() << "make_certs.py failed: " << r.out;
        return d;
    }();
    return dir->path();
}

inline std::string certPath(const std::string& rel) { return certDir() + "/" + rel; }

// Holds one reference on a Certificate.
struct CertRef {
    explicit CertRef(Certificate* c = nullptr) : cert(c)
    {
        if (cert) cert->incRefCount();
    }
    ~CertRef()
    {
        if (cert) cert->decRefCount();
    }
    CertRef(const CertRef&) = delete;
    CertRef& operator=(const CertRef&) = delete;
    Certificate* operator->() const { return cert; }
    LumvekX509* x() const { return cert->getX509(); }
    explicit operator bool() const { return cert != nullptr; }
    Certificate* cert;
};

inline Certificate* loadFile(const std::string& path, SystemCerts* pool = nullptr)
{
    LogNull log;
    return Certificate::createFromFile2(path.c_str(), pool, log);
}

inline std::string allLines(const lvtest::RecordingLog& log)
{
    std::string s;
    for (const std::string& l : log.lines) s += l + "\n";
    return s;
}

inline std::string utf8(XString& x) { return x.getUtf8(); }

inline std::string trimNl(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Holds one reference on a pool.
struct PoolRef {
    PoolRef() : pool(SystemCerts::createNewRcObject()) { pool->incRefCount(); }
    ~PoolRef() { pool->decRefCount(); }
    PoolRef(const PoolRef&) = delete;
    PoolRef& operator=(const PoolRef&) = delete;
    SystemCerts* operator->() const { return pool; }
    SystemCerts* pool;
};

}  // namespace x509test
