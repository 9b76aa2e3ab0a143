// The SSH key component: a key read from or written to the OpenSSH, RFC
// 4716 and PuTTY texts; the SSH components take their key from it.
#pragma once

#include "frame/ClsBase.h"
#include "keys/PublicKey.h"

class XString;

class ClsSshKey : public ClsBase {
public:
    static constexpr int kClassNumber = 22;

    static ClsSshKey* createNewCls();
    ~ClsSshKey() override;

    // ---- Public members ----
    // The password of encrypted key texts (kept as given, never logged).
    void get_Password(XString& out);
    void put_Password(XString& password);
    void get_Comment(XString& out);
    void put_Comment(XString& comment);
    bool get_IsPrivateKey();
    void get_KeyType(XString& out);
    bool FromOpenSshPrivateKey(XString& text);
    bool FromPuttyPrivateKey(XString& text);
    bool FromOpenSshPublicKey(XString& text);
    bool FromRfc4716PublicKey(XString& text);
    // openssh-key-v1, encrypted with the password when encrypt is set.
    bool ToOpenSshPrivateKey(bool encrypt, XString& out);
    bool ToOpenSshPublicKey(XString& out);
    bool ToRfc4716PublicKey(XString& out);
    // "ssh-rsa 2048 aa:bb:...": the MD5 fingerprint text.
    bool GenFingerprint(XString& out);

    // ---- For other components ----
    // A copy of the key into the holder, under the lock; false when none.
    bool toKey(_lvPublicKey& out, LogBase& log);

private:
    ClsSshKey();
    bool load(XString& text, const char* method, bool needPrivate);

    _lvPublicKey m_key;
    XString m_password;
    XString m_comment;
};
