// The UTF-16 loads of the C interface read the caller's text where it lies;
// what they load, and whether and why they fail, must match the
// components' loads of the same text taken into an XString.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "lumvek/C_LvJsonArrayU.h"
#include "lumvek/C_LvJsonObjectU.h"

using namespace jsontest;

namespace {

std::string utf8Of(const uint16_t* units) {
    if (!units) return "(null)";
    XString x;
    x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(units));
    return str(x);
}

struct Loaded {
    bool ok;
    std::string json;
    std::string errors;
    bool operator==(const Loaded& o) const { return ok == o.ok && json == o.json && errors == o.errors; }
};

void PrintTo(const Loaded& r, std::ostream* os) { *os << r.ok << " " << r.json << "\n" << r.errors; }

// The C functions of one component kind, and its class.
template <class Handle, class Cls>
struct Kind {
    Handle* (*create)();
    bool (*load)(Handle*, const uint16_t*);
    const uint16_t* (*emit)(Handle*);
    const uint16_t* (*errors)(Handle*);
    void (*dispose)(Handle*);

    Loaded throughCInterface(const uint16_t* units) const {
        Handle* h = create();
        Loaded r{load(h, units), utf8Of(emit(h)), ""};
        // Only a failed load's log is compared: a good one may log timings.
        if (!r.ok) r.errors = utf8Of(errors(h));
        dispose(h);
        return r;
    }

    static Loaded throughXString(const uint16_t* units) {
        XString text;
        text.appendUtf16_xe(reinterpret_cast<const unsigned char*>(units));
        Cls* c = Cls::createNewCls();
        Loaded r{c->Load(text), "", ""};
        // Read back through UTF-16 as the C interface gives it.
        XString out;
        c->Emit(out);
        r.json = utf8Of(reinterpret_cast<const uint16_t*>(out.getUtf16_xe()));
        if (!r.ok) {
            XString errors;
            c->get_LastErrorText(errors);
            r.errors = str(errors);
        }
        c->deleteSelf();
        return r;
    }
};

std::u16string units(char16_t u) { return std::u16string(1, u); }

// A text-heavy text of about 2 MB: many strings of mixed characters.
std::u16string largeMembers() {
    std::u16string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text +=
            u"\"k" + units(static_cast<char16_t>(u'a' + i % 26)) + u"\":\"caf\u00E9 \u4E2D\u6587 \U0001F600 words\",";
    return text;
}

void expectSameLoads(const uint16_t* p, const char* name) {
    SCOPED_TRACE(name);
    const Kind<LvJsonObjectU, ClsJsonObject> object{LvJsonObjectU_CreateW, LvJsonObjectU_LoadW, LvJsonObjectU_emitW,
                                                    LvJsonObjectU_lastErrorTextW, LvJsonObjectU_DisposeW};
    const Kind<LvJsonArrayU, ClsJsonArray> array{LvJsonArrayU_CreateW, LvJsonArrayU_LoadW, LvJsonArrayU_emitW,
                                                 LvJsonArrayU_lastErrorTextW, LvJsonArrayU_DisposeW};
    EXPECT_EQ(object.throughCInterface(p), object.throughXString(p));
    EXPECT_EQ(array.throughCInterface(p), array.throughXString(p));
}

}  // namespace

TEST(JsonUtf16Load, MatchesTheXStringPath) {
    const std::u16string large = largeMembers();
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"empty", u""},
        {"object", u"{\"a\":[1,2,{\"b\":null}],\"c\":\"d\"}"},
        {"array", u"[1,\"two\",{\"three\":3}]"},
        {"byte-order mark", u"\uFEFF{\"a\":1}"},
        {"swapped mark", units(0xFFFE) + u"[1]"},
        {"mark inside", u"{\"a\":\"x\uFEFFy\"}"},
        {"non-ASCII", u"{\"\u00E9\":\"\u4E2D\u6587 \u0416\"}"},
        {"surrogate pairs", u"[\"\U0001F600\",\"\U00010348\"]"},
        {"lone high surrogate", u"{\"a\":\"x" + units(0xD83D) + u"y\"}"},
        {"lone low surrogate", u"[\"" + units(0xDE00) + u"\"]"},
        {"not JSON", u"plain \u00E9 text"},
        {"large object", u"{" + large + u"\"end\":1}"},
        {"large array", u"[{" + large + u"\"end\":1}]"},
    };
    for (const auto& c : cases) expectSameLoads(reinterpret_cast<const uint16_t*>(c.text.c_str()), c.name);
}

TEST(JsonUtf16Load, NullLoadsAsTheEmptyText) { expectSameLoads(nullptr, "null"); }
