// The fixture of the tests that run over the test ncrypt.dll: a fresh
// store with two storage providers for each test, the double loaded before
// the library binds ncrypt.dll, and every handle and buffer it gave out
// freed by the end.
#pragma once
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../../support/ToolRunner.h"
#include "DoubleStore.h"
#include "TestPaths.h"

class NcryptDoubleTest : public ::testing::Test {
protected:
    static constexpr const char* kSoftware = "Microsoft Software Key Storage Provider";
    static constexpr const char* kToken = "Test Token Key Storage Provider";

    void SetUp() override {
        HMODULE bound = GetModuleHandleA("ncrypt.dll");
        if (bound && !GetProcAddress(bound, "LvNcryptDoubleOutstanding")) {
            GTEST_SKIP() << "wine's ncrypt.dll is bound in this process already (CTest runs each test alone)";
        }
        HMODULE module = LoadLibraryA(LV_NCRYPT_DOUBLE);
        ASSERT_TRUE(module) << LV_NCRYPT_DOUBLE;
        outstanding = reinterpret_cast<int (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "LvNcryptDoubleOutstanding")));
        ASSERT_TRUE(outstanding);
        pinAttempts = reinterpret_cast<int (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "LvNcryptDoublePinAttempts")));
        ASSERT_TRUE(pinAttempts);
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(SetEnvironmentVariableA(ncryptdouble::kStoreVariable, dir.path().c_str()));
        for (const char* p : {kSoftware, kToken}) {
            ASSERT_TRUE(CreateDirectoryA((dir.path() + "/" + p).c_str(), nullptr) &&
                        CreateDirectoryA((dir.path() + "/" + p + "/user").c_str(), nullptr));
        }
        baseline = outstanding();
    }
    void TearDown() override {
        if (outstanding) {
            EXPECT_EQ(outstanding(), baseline) << "handles or buffers left unfreed";
        }
    }

    // A PKCS#8 key made by openssl ("rsa" or "ec"), kept under file.
    std::string makeKey(const std::string& file, const std::string& kind) {
        const std::string opts = kind == "rsa" ? "-algorithm RSA -pkeyopt rsa_keygen_bits:2048"
                                               : "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
        if (runTool("openssl genpkey " + opts + " -outform DER -out " + dir.file(file) + " 2>&1").status != 0)
            return "";
        return dir.read(file);
    }
    // Puts a key into a provider's user key set with that export policy.
    bool seed(const char* provider, const std::string& name, uint32_t policy, const std::string& pkcs8) {
        return dir.write(std::string(provider) + "/user/" + ncryptdouble::keyFileName(name),
                         ncryptdouble::keyFileBytes(policy, pkcs8));
    }

    // Gives a seeded key a card's PIN.
    bool guardWithPin(const char* provider, const std::string& name, const std::string& pin) {
        return dir.write(std::string(provider) + "/user/" + ncryptdouble::pinFileName(name), pin);
    }

    TempDir dir;
    int (*outstanding)() = nullptr;
    // How many times a PIN was set on any key of the double.
    int (*pinAttempts)() = nullptr;
    int baseline = 0;
};

#endif
