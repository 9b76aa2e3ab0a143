// The password that carries a key or a PFX between this process and
// Windows inside one call: fresh random letters and digits every time, so
// nothing outside the call can open the data, and wiped when it goes.
#pragma once
#ifdef _WIN32

#include <string>
#include <vector>

class TransferPassword {
public:
    TransferPassword() = default;
    ~TransferPassword();
    TransferPassword(const TransferPassword&) = delete;
    TransferPassword& operator=(const TransferPassword&) = delete;

    // False when the random source fails.
    bool make();
    const char* utf8() const { return m_utf8.c_str(); }
    const wchar_t* wide() const { return m_wide.data(); }

private:
    std::string m_utf8;
    std::vector<wchar_t> m_wide;
};

#endif
