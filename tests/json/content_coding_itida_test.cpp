// The ITIDA canonical form of a JSON document: the documented cases, and a
// realistic invoice against a python3 rendering of the same rules.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "text/clsEncode.h"

namespace {

std::string canon(const std::string& json, const char* options = "", bool expectOk = true) {
    DataBuffer in, out;
    in.append(json.data(), static_cast<uint32_t>(json.size()));
    LogNull log;
    log.m_uncommonOptions.setString(options);
    EXPECT_EQ(ContentCoding::canonicalizeItida(in, out, log), expectOk) << json;
    EXPECT_EQ(in.getSize(), json.size());  // the caller keeps its text
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

TEST(Itida, DocumentedCases) {
    EXPECT_EQ(canon(R"({"issuer":{"name":"X"},"items":[{"q":1},{"q":2}],"total":"10.5"})"),
              R"("ISSUER""NAME""X""ITEMS""ITEMS""Q""1""ITEMS""Q""2""TOTAL""10.5")");
    EXPECT_EQ(canon(R"({"a":[[1,2],[3]]})"), R"("A""A""1""2""A""3")");
    EXPECT_EQ(canon(R"({"s":"say \"hi\" \\ ok"})"), R"("S""say \"hi\" \\ ok")");
    EXPECT_EQ(canon(R"({"n":1.50,"t":true,"z":null,"e":{},"l":[]})"), R"("N""1.50""T""true""Z""null""E""L")");
    EXPECT_EQ(canon(R"({"caf\u00e9":"\u20ac"})"), "\"CAF\xC3\x89\"\"\xE2\x82\xAC\"");

    const std::string docs = R"({"documents":[{"id":"1"},{"id":"2"}]})";
    EXPECT_EQ(canon(docs, "ItidaCanonFirstDoc"), R"("ID""1")");
    EXPECT_EQ(canon(docs, "x,itidacanonfirstdoc"), R"("ID""1")");
    EXPECT_EQ(canon(docs), R"("DOCUMENTS""DOCUMENTS""ID""1""DOCUMENTS""ID""2")");
    EXPECT_EQ(canon(R"({"documents":[]})", "ItidaCanonFirstDoc", false), "");
    EXPECT_EQ(canon("[1,2]", "", false), "");
    EXPECT_EQ(canon("not json", "", false), "");
}

TEST(Itida, InvoiceAgreesWithPython) {
    const std::string invoice = R"({
      "issuer": {"address": {"branchID": "0", "country": "EG", "governate": "Cairo"},
                 "type": "B", "id": "113317713", "name": "Issuer \"Co\""},
      "documentType": "I", "documentTypeVersion": "1.0", "dateTimeIssued": "2022-01-05T08:00:00Z",
      "invoiceLines": [
        {"description": "Item A", "itemType": "EGS", "quantity": 2.00, "unitValue": {"currencySold": "EGP", "amountEGP": 100.5},
         "taxableItems": [{"taxType": "T1", "amount": 28.14, "rate": 14}], "discount": {"rate": 0, "amount": 0}},
        {"description": "B\\C", "itemType": "GS1", "quantity": 1, "taxableItems": [], "flags": [true, null, "x"]}
      ],
      "totalAmount": 229.14, "extraDiscountAmount": 0, "signatures": []
    })";
    const std::string python = runPython(
        "import json, sys\n"
        "def v(x):\n"
        "    t = 'true' if x is True else 'false' if x is False else 'null' if x is None else x\n"
        "    return '\"' + t.replace('\\\\', '\\\\\\\\').replace('\"', '\\\\\"') + '\"'\n"
        "def obj(o):\n"
        "    s = ''\n"
        "    for k, x in o.items():\n"
        "        n = k.upper(); s += '\"' + n + '\"'\n"
        "        if isinstance(x, dict): s += obj(x)\n"
        "        elif isinstance(x, list): s += arr(n, x)\n"
        "        else: s += v(x)\n"
        "    return s\n"
        "def arr(n, a):\n"
        "    s = ''\n"
        "    for x in a:\n"
        "        if n: s += '\"' + n + '\"'\n"
        "        if isinstance(x, dict): s += obj(x)\n"
        "        elif isinstance(x, list): s += arr('', x)\n"
        "        else: s += v(x)\n"
        "    return s\n"
        "d = json.loads(bytes.fromhex('" +
        toHex(invoice) +
        "'), parse_float=str, parse_int=str)\n"
        "sys.stdout.write(obj(d))\n");
    ASSERT_FALSE(python.empty());
    EXPECT_EQ(canon(invoice), python);

    // The "itida" encoding mode writes the same text.
    _clsEncode coder;
    XString mode("itida"), out;
    coder.put_EncodingMode(mode);
    DataBuffer bytes;
    bytes.append(invoice.data(), static_cast<uint32_t>(invoice.size()));
    LogNull log;
    EXPECT_TRUE(coder.encodeBinary(bytes, out, false, log));
    EXPECT_EQ(std::string(out.getUtf8()), python);
}

}  // namespace
