// Outside text read as a filter expression and evaluated against a small
// email.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "email/Expression.h"

// Evaluates each input of up to 64 KiB as a filter against one email that is built on the first
// call and kept for the whole process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static Email2* email = [] {
        LogNull log;
        _lvEmailCommon* common = _lvEmailCommon::createNewObject();
        Email2* e = Email2::createNewObject(common);
        e->setHeaderField("Subject", "Your invoice 10", log);
        e->setHeaderField("X-Priority", "1 (Highest)", log);
        DataBuffer body;
        body.append("body text", 9);
        e->setBodyDb(body);
        return e;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // c_str() carries no length, so the expression ends at the first NUL: "a\0b" is read as "a".
    _lvExpression expression(text.c_str());
    LogNull log;
    expression.evaluate(*email, log);
    return 0;
}
