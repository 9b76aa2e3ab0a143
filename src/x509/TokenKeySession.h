// A session on a hardware token that holds a certificate's private key.
//
// The key never leaves the token: signing code hands the session the bytes
// to sign and gets the signature back. Certificates hold the session by
// counted reference; the token folder implements it, so this folder and
// those above it sign with token keys without knowing the token interface.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class XString;

class TokenKeySession {
public:
    // Key types as certificates report them.
    static constexpr int kKeyRsa = 1;
    static constexpr int kKeyDsa = 2;
    static constexpr int kKeyEc = 3;
    // The token's answer when its login has lapsed: log in again and retry.
    static constexpr uint32_t kUserNotLoggedIn = 0x101;
    // The token's answers to a wrong PIN, and to any PIN once it is locked.
    static constexpr uint32_t kPinIncorrect = 0xA0;
    static constexpr uint32_t kPinLocked = 0xA4;
    // User types of a login.
    static constexpr int kUserSecurityOfficer = 0;
    static constexpr int kUserNormal = 1;

    virtual void addSessionRef() = 0;
    virtual void releaseSessionRef() = 0;

    // Signs `in` with the token key. RSA: PKCS #1 v1.5 (over a DigestInfo of
    // `in` when digestInfo) or PSS with pssHash; EC: the token's raw r then
    // s. sigSize is the expected signature length in bytes.
    virtual bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                           int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) = 0;
    virtual bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) = 0;
    virtual bool tokenUserLoggedIn() = 0;
    // Forgets the user login, so that the next login is made again.
    virtual void tokenForgetUserLogin() = 0;
    // The token's result of the most recent call.
    virtual uint32_t tokenLastResult() = 0;
    // Tokens whose RSA-PSS signatures are known to fail.
    virtual bool tokenLacksRsaPss() = 0;
    // The ATR of the card behind the token; empty when not known.
    virtual void tokenCardAtr(XString& out) = 0;
    virtual bool tokenCloseSession(LogBase& log) = 0;

    // Who keeps the key, for the signers' logs: a token, or the operating
    // system's key providers through their current interface or their
    // legacy one (known for sure once the session has signed).
    enum class Keeper { Token, SystemProvider, LegacySystemProvider };
    virtual Keeper tokenKeeper() { return Keeper::Token; }
    // The signing certificate's smart-card PIN (empty: none given) and
    // no-dialog setting as they stand, before each signature: a session
    // that hands the PIN to a provider with the signature takes it, and one
    // whose provider could prompt for a refused PIN fails instead when
    // noDialog is set. Tokens log in, and never prompt.
    virtual void tokenSignerSettings(XString& /*pin*/, bool /*noDialog*/) {}

protected:
    ~TokenKeySession() = default;
};
