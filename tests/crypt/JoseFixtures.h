// Shared pieces of the JOSE tests: texts, component owners, and keys made
// once by openssl for the whole suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "crypt/ClsJwe.h"
#include "crypt/ClsJws.h"
#include "crypt/ClsJwt.h"
#include "crypt/JoseCommon.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsBinData.h"

namespace josetest {

using jose::ClsPtr;

// Text for the components' XString arguments.
class Xs {
public:
    Xs() {}
    Xs(const std::string& s) { m_x.appendUtf8N(s.data(), unsigned(s.size())); }
    operator XString&() { return m_x; }
    const char* getUtf8() { return m_x.getUtf8(); }

private:
    XString m_x;
};

inline ClsPtr<ClsJsonObject> json(const std::string& text) {
    ClsPtr<ClsJsonObject> j(ClsJsonObject::createNewCls());
    Xs t = Xs(text);
    EXPECT_TRUE(j->Load(t)) << text;
    return j;
}

inline std::string lastError(ClsBase& c) {
    Xs out;
    c.get_LastErrorText(out);
    return out.getUtf8();
}

// Keys by name ("rsa", "p256", "p384", "p521", "ed25519"): PEM files in one
// directory for the suite, made by openssl.
class Keys {
public:
    static Keys& get() {
        static Keys keys;
        return keys;
    }
    std::string pem(const std::string& name) const { return m_dir.read(name + ".pem"); }
    std::string pubPem(const std::string& name) const { return m_dir.read(name + ".pub.pem"); }
    std::string path(const std::string& name) const { return m_dir.file(name + ".pem"); }
    std::string pubPath(const std::string& name) const { return m_dir.file(name + ".pub.pem"); }

    ClsPtr<ClsPrivateKey> priv(const std::string& name) const {
        ClsPtr<ClsPrivateKey> k(ClsPrivateKey::createNewCls());
        Xs t = Xs(pem(name));
        EXPECT_TRUE(k->LoadPem(t)) << name;
        return k;
    }
    ClsPtr<ClsPublicKey> pub(const std::string& name) const {
        ClsPtr<ClsPublicKey> k(ClsPublicKey::createNewCls());
        Xs t = Xs(pubPem(name));
        EXPECT_TRUE(k->LoadFromString(t)) << name;
        return k;
    }

private:
    Keys() {
        const char* const kGen[][2] = {{"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                                       {"rsa2", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"},
                                       {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"},
                                       {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384"},
                                       {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521"},
                                       {"ed25519", "-algorithm ED25519"}};
        for (const auto& g : kGen) {
            const std::string name = g[0];
            runTool("openssl genpkey " + std::string(g[1]) + " -out " + path(name) + " 2>/dev/null");
            runTool("openssl pkey -in " + path(name) + " -pubout -out " + pubPath(name) + " 2>/dev/null");
        }
    }
    TempDir m_dir;
};

inline std::string py(const std::string& code) { return runPython(code); }

}  // namespace josetest
