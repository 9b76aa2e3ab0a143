#include "pkcs/PbePassword.h"

#include "keys/PublicKey.h"

void PbePassword::set(const char* utf8) {
    m_null = utf8 == nullptr;
    m_text.secureClear();
    m_text.setFromUtf8(m_null ? _lvPublicKey::kNullPassword : utf8);
}
