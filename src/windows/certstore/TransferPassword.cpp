#include "windows/certstore/TransferPassword.h"

#include <windows.h>

#include "crypto/LumvekRand.h"

namespace {

// Without look-alike characters; any text works, the length gives the strength.
constexpr const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
constexpr unsigned kLength = 24;

}  // namespace

TransferPassword::~TransferPassword() {
    if (!m_utf8.empty()) SecureZeroMemory(&m_utf8[0], m_utf8.size());
    if (!m_wide.empty()) SecureZeroMemory(m_wide.data(), m_wide.size() * sizeof(wchar_t));
}

bool TransferPassword::make() {
    unsigned char random[kLength];
    if (!LumvekRand::randomBytes(kLength, random)) return false;
    m_utf8.assign(kLength, 0);
    m_wide.assign(kLength + 1, 0);
    for (unsigned i = 0; i < kLength; ++i) {
        m_utf8[i] = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
        m_wide[i] = static_cast<wchar_t>(m_utf8[i]);
    }
    SecureZeroMemory(random, sizeof random);
    return true;
}
