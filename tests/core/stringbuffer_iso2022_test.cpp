// Parking of ISO-2022-JP runs, and the buffer's diagnostic log entry.
#include <gtest/gtest.h>

#include <string>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

const std::string kRun1 = "\x1B$B$3$s$K$A$O\x1B(B";  // "konnichiwa" in JIS X 0208
// Differs from kRun1, so runs that are restored in the wrong order show up in the comparison.
const std::string kRun2 = "\x1B$B@$3&\x1B(B";

// Flattens what is logged into one string, contexts in brackets and data as name=value;, so order
// and content can be compared at once.
class DataLog : public LogNull {
public:
    std::string entries;
    bool EnterContext(const char* name, bool) override {
        entries += std::string("[") + name + "]";
        return true;
    }
    bool LogData(const char* name, const char* value) override {
        entries += std::string(name) + "=" + value + ";";
        return true;
    }
};

}  // namespace

TEST(StringBufferIso2022, ReplaceAndRestoreRoundTrip) {
    const std::string text = kRun1 + "<p>" + kRun2 + kRun1 + "</p>";
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    ExtPtrArraySb list;
    sb.iso2022Replace(list);
    // Placeholders count from 1 but the list counts from 0, so placeholder 2 belongs to entry 1.
    // Equal runs are not merged: kRun1 occurs twice and takes up numbers 1 and 3.
    EXPECT_EQ(str(sb), "LV_ISO2022_1<p>LV_ISO2022_2LV_ISO2022_3</p>");
    ASSERT_EQ(list.getSize(), 3);
    EXPECT_EQ(std::string(list.strAt(1)), kRun2);
    sb.iso2022Restore(list);
    EXPECT_EQ(str(sb), text);
}

TEST(StringBufferIso2022, ManyRunsRestoreInOrder) {
    std::string text;
    // The index before each run makes placeholders ambiguous: run 1 is followed by the digit 1, so
    // the text starts "0LV_ISO2022_11", which looks like placeholder 11. A restore that searched
    // for the highest number first would put entry 11 there; going up from 1 gets it right.
    for (int i = 0; i < 12; ++i) text += std::to_string(i) + (i % 2 ? kRun1 : kRun2);
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    ExtPtrArraySb list;
    sb.iso2022Replace(list);
    ASSERT_EQ(list.getSize(), 12);
    EXPECT_NE(str(sb).find("LV_ISO2022_10"), std::string::npos);
    sb.iso2022Restore(list);
    EXPECT_EQ(str(sb), text);
}

TEST(StringBufferIso2022, UnclosedRunStays) {
    const std::string text = "a" + kRun1 + "b\x1B$Bnever closed";
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    ExtPtrArraySb list;
    sb.iso2022Replace(list);
    // An opening escape without a closing one is neither parked nor removed, and only the complete
    // run enters the list.
    EXPECT_EQ(str(sb), "aLV_ISO2022_1b\x1B$Bnever closed");
    EXPECT_EQ(list.getSize(), 1);
}

TEST(StringBufferDiagnostics, LogSbMemUsage) {
    DataLog log;
    StringBuffer small("abc");
    small.logSbMemUsage(log);
    // For a text this short the reported buffer size is 0, while the data size is still the real
    // one.
    EXPECT_EQ(log.entries, "[sbMemUsage]bufSize=0;dataSize=3;str=abc;");
    StringBuffer big;
    big.appendCharN('x', 300);
    // Cleared so that the "bufSize=0;" of the small buffer can't be found by the search below.
    log.entries.clear();
    big.logSbMemUsage(log);
    EXPECT_NE(log.entries.find("dataSize=300;"), std::string::npos);
    EXPECT_EQ(log.entries.find("bufSize=0;"), std::string::npos);
}
