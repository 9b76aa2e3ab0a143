// The secure-string component: a secret text kept encrypted in memory under
// a random per-object key, so that it never sits in the heap in the clear
// between uses, and wiped when it goes.
#pragma once

#include "core/DataBuffer.h"
#include "frame/ClsBase.h"

class XString;

class ClsSecureString : public ClsBase {
public:
    static ClsSecureString* createNewCls();
    ~ClsSecureString() override;

    // ---- Public members ----
    bool Append(XString& text);
    bool Access(XString& out);
    void Clear();
    bool get_ReadOnly();
    void put_ReadOnly(bool readOnly);
    // Whether the text equals the other secure string's, in constant time.
    bool SecStrEquals(ClsSecureString& other);

    // ---- For other components (under the lock) ----
    bool getSecStringX(XString& out, LogBase& log);
    bool appendX(XString& text, LogBase& log);

private:
    ClsSecureString();
    bool decrypt(DataBuffer& plain, LogBase& log);
    bool encrypt(const DataBuffer& plain, LogBase& log);

    DataBuffer m_key;     // the object's random AES-256 key
    DataBuffer m_iv;      // fresh for each encryption
    DataBuffer m_cipher;  // the UTF-8 text under the key
    bool m_readOnly;
};
