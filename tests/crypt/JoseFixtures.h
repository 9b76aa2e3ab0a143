// Shared pieces of the JOSE tests: texts, component owners, and keys made
// once by openssl for every test process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/SharedFixture.h"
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
    // The byte count is passed along with the pointer, so the text's length comes from the
    // std::string and not from a search for a terminator.
    Xs(const std::string& s) { m_x.appendUtf8N(s.data(), unsigned(s.size())); }
    // Hands out m_x itself, not a copy. An Xs can therefore be an out argument too: the component
    // writes through this reference and getUtf8 reads the result back.
    operator XString&() { return m_x; }
    const char* getUtf8() { return m_x.getUtf8(); }

private:
    XString m_x;
};

// Returns a value, so it can only use EXPECT: gtest's ASSERT macros need a void function. Text
// that does not load marks the test failed, and the caller still receives the object.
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

// Keys by name ("rsa", "p256", "p384", "p521", "ed25519"): PEM files made by
// openssl once for every test process.
class Keys {
public:
    // The function-local static is built on the first call and kept until the process ends, so a
    // test process that never asks for a key never runs the constructor.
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
    // Each gen line passes its options as one quoted word, and the unquoted $2 splits them again
    // for openssl. The first word becomes the file stem that pem and pubPem look up, so "gen p256"
    // yields p256.pem and p256.pub.pem.
    Keys()
        : m_dir("jose-keys",
                "gen() { openssl genpkey $2 -out $1.pem; openssl pkey -in $1.pem -pubout -out $1.pub.pem; }\n"
                "gen rsa '-algorithm RSA -pkeyopt rsa_keygen_bits:2048'\n"
                "gen rsa2 '-algorithm RSA -pkeyopt rsa_keygen_bits:2048'\n"
                "gen p256 '-algorithm EC -pkeyopt ec_paramgen_curve:P-256'\n"
                "gen p384 '-algorithm EC -pkeyopt ec_paramgen_curve:P-384'\n"
                "gen p521 '-algorithm EC -pkeyopt ec_paramgen_curve:P-521'\n"
                "gen ed25519 '-algorithm ED25519'\n") {
        EXPECT_TRUE(m_dir.ok()) << m_dir.log();
    }
    lvtest::SharedFixture m_dir;
};

inline std::string py(const std::string& code) { return runPython(code); }

}  // namespace josetest
