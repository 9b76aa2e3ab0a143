// A conversion host for the table-codec tests: error action 0 or 1, the stage
// flags and target code page set by the test, and every error call counted.
#pragma once

#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/TableCodec.h"

class TestCodecHost : public TableCodecHost {
public:
    int action = 0;
    int target = 0;
    bool secondStage = false;
    std::string substitute = "?";
    int foundErrors = 0;

    int errorAction() const override { return action; }
    int toCodePage() const override { return target; }
    bool fromPivot() const override { return secondStage; }
    void setFoundErrors() override { ++foundErrors; }
    void writeDecodeError(const unsigned char*, unsigned, DataBuffer& out, LogBase&) override {
        ++foundErrors;
        out.append(substitute.data(), uint32_t(substitute.size()));
    }
    void writeEncodeError(uint16_t, DataBuffer& out, LogBase&) override {
        ++foundErrors;
        out.append(substitute.data(), uint32_t(substitute.size()));
    }
};

inline std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}
