#include "core/lvTextHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

bool lvGetEnv(const char* name, StringBuffer& out) {
    if (!name) return false;
    const char* value = getenv(name);
    return value && out.append(value);
}

void lv_ftoa(double x, int decimals, StringBuffer& sb) {
    if (std::isnan(x)) {
        sb.append("nan");
        return;
    }
    if (std::isinf(x)) {
        sb.append(x < 0 ? "-inf" : "inf");
        return;
    }
    const int n = decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals);
    const double m = std::fabs(x);
    // Beyond 2^63 the integer part no longer fits; the C library writes it.
    if (m >= 9.2e18) {
        char buf[400];
        snprintf(buf, sizeof buf, "%.*f", n, x);
        sb.append(buf);
        return;
    }
    static const uint32_t kScale[] = {1, 10, 100, 1000, 10000};
    const uint32_t scale = kScale[n];
    uint64_t whole = static_cast<uint64_t>(m);
    uint64_t fraction = static_cast<uint64_t>(scale * (m - static_cast<double>(whole)) + 0.5);
    if (fraction >= scale) {
        ++whole;
        fraction = 0;
    }
    if (x < 0) sb.appendChar('-');
    sb.appendInt64(static_cast<long long>(whole));
    if (n == 0) return;
    sb.appendChar('.');
    char digits[8];
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    sb.appendN(digits, static_cast<unsigned>(n));
}

bool lvMatchesAny(StringBuffer& text, ExtPtrArraySb& patterns, bool caseSensitive) {
    for (int i = 0; i < patterns.getSize(); ++i) {
        const StringBuffer* pattern = patterns.sbAt(i);
        if (!pattern || pattern->getSize() == 0) continue;
        if (text.matches(pattern->getString(), caseSensitive)) return true;
    }
    return false;
}
