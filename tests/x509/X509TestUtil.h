// Certificates made once per test process by tests/data/x509/make_certs.py
// (Debian's python3-cryptography), and helpers to load them.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "TestPaths.h"

namespace x509test {

// The directory of the generated certificates. CTest runs every test in a
// process of its own, so the set is made once under a lock and shared by
// all processes: keyed by the generator's text, the user and the month (the
// validity periods are relative to the day they were made).
inline const std::string& certDir() {
    static const std::string dir = [] {
        const std::string script = std::string(LV_TEST_DATA_DIR) + "/x509/make_certs.py";
        std::ifstream f(script, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::string d = "/tmp/lv_x509_certs_" + std::to_string(std::hash<std::string>{}(text)) + "_" +
                              std::to_string(getuid()) + "_" + std::to_string(time(nullptr) / (86400 * 30));
        const ToolResult r =
            runTool("flock " + d + ".lock sh -c 'test -d " + d + " || (rm -rf " + d + ".tmp && mkdir " + d +
                    ".tmp && /usr/bin/python3 " + script + " " + d + ".tmp && mv " + d + ".tmp " + d + ")' 2>&1");
        if (r.status != 0) ADD_FAILURE() << "make_certs.py failed: " << r.out;
        return d;
    }();
    return dir;
}

inline std::string certPath(const std::string& rel) { return certDir() + "/" + rel; }

// Holds one reference on a Certificate.
struct CertRef {
    explicit CertRef(Certificate* c = nullptr) : cert(c) {
        if (cert) cert->incRefCount();
    }
    ~CertRef() {
        if (cert) cert->decRefCount();
    }
    CertRef(const CertRef&) = delete;
    CertRef& operator=(const CertRef&) = delete;
    Certificate* operator->() const { return cert; }
    LumvekX509* x() const { return cert->getX509(); }
    explicit operator bool() const { return cert != nullptr; }
    Certificate* cert;
};

inline Certificate* loadFile(const std::string& path, SystemCerts* pool = nullptr) {
    LogNull log;
    return Certificate::createFromFile2(path.c_str(), pool, log);
}

inline std::string allLines(const lvtest::RecordingLog& log) {
    std::string s;
    for (const std::string& l : log.lines) s += l + "\n";
    return s;
}

inline std::string utf8(XString& x) { return x.getUtf8(); }

inline std::string trimNl(std::string s) {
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
