// The encryption a zip component last opened or wrote with: the kind, the
// key length and the password, which is wiped when the record goes.
#pragma once

#include <cstdint>

#include "core/XString.h"

class ZipCryptParams {
public:
    ZipCryptParams() : m_encryption(0), m_keyLength(128) { m_password.setSecureX(true); }
    ~ZipCryptParams() { m_password.secureClear(); }
    ZipCryptParams(const ZipCryptParams&) = delete;
    ZipCryptParams& operator=(const ZipCryptParams&) = delete;

    void copyParams(const ZipCryptParams& other) {
        m_encryption = other.m_encryption;
        m_keyLength = other.m_keyLength;
        m_password.copyFromX(other.m_password);
    }

    int32_t m_encryption;
    int32_t m_keyLength;
    XString m_password;
};
