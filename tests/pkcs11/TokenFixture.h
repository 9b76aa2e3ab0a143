// A software token for the tests: a private token directory with one
// token "lumvek" holding an RSA and an EC key, each with its self-signed
// certificate, made by the token's own tools. The token is made once per
// suite; its slot number is chosen at random by the tool, so tests find it
// by label.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../support/SoftToken.h"
#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "x509/ClsCert.h"

namespace tokentest {

inline const char* modulePath() { return lvtest::softTokenModule(); }

struct Token {
    TempDir dir;
    std::string module;
    std::string setupLog;
    bool ready = false;
};

inline void makeToken(Token& tok) {
    const char* module = modulePath();
    if (!tok.dir.ok() || !module) return;
    tok.module = module;
    const std::string d = tok.dir.path();
    const std::string steps[] = {
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d + "/rsa.pk8",
        "openssl req -x509 -new -key " + d +
            "/rsa.pk8 -subj '/CN=Token RSA/O=Lumvek' -set_serial 0x8C1F20A7 -days 30 -out " + d + "/rsa.pem",
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "/ec.pk8",
        "openssl req -x509 -new -key " + d + "/ec.pk8 -subj '/CN=Token EC/O=Lumvek' -set_serial 0x05A3 -days 30 -out " +
            d + "/ec.pem",
        "openssl x509 -in " + d + "/rsa.pem -outform DER -out " + d + "/rsa.der",
        "openssl x509 -in " + d + "/ec.pem -outform DER -out " + d + "/ec.der",
    };
    for (const std::string& step : steps) {
        const ToolResult r = runTool(step + " 2>&1");
        tok.setupLog += step + "\n" + r.out;
        if (r.status != 0) return;
    }
    tok.ready = lvtest::makeSoftToken(
        tok.dir, "lumvek", {{"01", "rsa", d + "/rsa.pk8", d + "/rsa.der"}, {"02", "ec", d + "/ec.pk8", d + "/ec.der"}},
        tok.setupLog);
}

inline Token& token() {
    static Token t;
    static const bool made = (makeToken(t), true);
    (void)made;
    return t;
}

// Skips the test when no token module of this word size is installed.
#define REQUIRE_TOKEN()                                                                        \
    do {                                                                                       \
        if (!tokentest::modulePath()) GTEST_SKIP() << "no token module for this architecture"; \
        ASSERT_TRUE(tokentest::token().ready) << tokentest::token().setupLog;                  \
    } while (0)

inline std::string lastError(ClsBase& c) {
    XString x;
    c.get_LastErrorText(x);
    return x.getUtf8();
}

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
template <class T>
using Owned = std::unique_ptr<T, ClsRelease>;

template <class T>
Owned<T> make() {
    // A new component holds its creator's reference.
    return Owned<T>(T::createNewCls());
}

// The slot of the "lumvek" token, from Discover; -1 when not listed.
inline int lumvekSlot(ClsPkcs11& p11) {
    Owned<ClsJsonObject> json = make<ClsJsonObject>();
    if (!p11.Discover(true, *json)) return -1;
    LogNull quiet;
    const int n = json->sizeOfArray("slot", quiet);
    for (int i = 0; i < n; ++i) {
        StringBuffer label;
        const std::string at = "slot[" + std::to_string(i) + "].";
        if (json->sbOfPathUtf8((at + "token.label").c_str(), label, quiet) && label.equals("lumvek"))
            return json->intOf((at + "id").c_str(), quiet);
    }
    return -1;
}

// A component with a session on the token, optionally logged in as user.
inline Owned<ClsPkcs11> openToken(bool login, const std::string& module = token().module) {
    Owned<ClsPkcs11> p11 = make<ClsPkcs11>();
    XString path, pin;
    path.setFromUtf8(module.c_str());
    p11->put_SharedLibPath(path);
    const int slot = lumvekSlot(*p11);
    EXPECT_NE(slot, -1) << lastError(*p11);
    EXPECT_TRUE(p11->OpenSession(slot, false)) << lastError(*p11);
    pin.setFromUtf8("1234");
    if (login) {
        EXPECT_TRUE(p11->Login(1, pin)) << lastError(*p11);
    }
    return p11;
}

// The cached token certificate whose subject CN is cn, loaded into a new
// component.
inline Owned<ClsCert> tokenCert(ClsPkcs11& p11, const char* cn) {
    Owned<ClsCert> cert = make<ClsCert>();
    XString part, value;
    part.setFromUtf8("CN");
    value.setFromUtf8(cn);
    EXPECT_TRUE(p11.FindCert(part, value, *cert)) << lastError(p11);
    return cert;
}

}  // namespace tokentest
