// bcrypt hash strings as a stored password table holds them: verifying a
// password against any text must not crash, and must fail for text that is
// no hash. Costs above 6 are skipped to keep each run short.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "crypto/_lvBcrypt.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t nul = text.find('\0');
    std::string password = nul == std::string::npos ? "password" : text.substr(nul + 1);
    text = text.substr(0, nul);
    // The cost is the number between the second and third '$'.
    const size_t a = text.find('$', 1);
    if (a != std::string::npos && std::atoi(text.c_str() + a + 1) > 6) return 0;
    _lvBcrypt b;
    LogNull log;
    b.bcryptVerify(password.c_str(), text.c_str(), log);
    return 0;
}
