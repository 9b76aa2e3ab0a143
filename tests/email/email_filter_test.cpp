// Filter expressions over emails that python3's email package wrote: the
// precedence, comparison and truth rules, each case a row of one table.
#include <gtest/gtest.h>

#include "EmailComponentRef.h"
#include "email/Expression.h"
#include "email/ExpressionToken.h"

namespace {

const char* const kMessages = R"PY(
import sys
def make(subject, priority, count, body):
    m = EmailMessage()
    m['From'] = 'Ann <ann@example.com>'
    m['Subject'] = subject
    m['X-Priority'] = priority
    m['X-Count'] = count
    m.set_content(body)
    return m.as_bytes(policy=email.policy.SMTP)
msgs = [make('Your INVOICE for March', '1 (Highest)', '10', 'Please find the Attached file.\n'),
        make('invoice', '3', '9', 'nothing here\n'),
        make('0', '1', '', 'zero subject\n')]
open(out, 'wb').write(b'\0'.join(msgs))
)PY";

struct Row {
    const char* expression;
    bool expected[3];
};

// The three messages: 0 "Your INVOICE for March", priority "1 (Highest)",
// count 10, body with "Attached"; 1 "invoice", 3, 9; 2 "0", 1, empty.
const Row kRows[] = {
    {"Subject like \"*invoice*\"", {true, true, false}},
    {"Subject like \"invoice\"", {false, true, false}},
    {"Subject like invoice", {false, false, false}},  // a bare word is a field name
    {"X-Priority = \"1\"", {false, false, true}},
    {"X-Priority like \"1*\"", {true, false, true}},
    {"X-Count > \"9\"", {false, false, false}},  // text, not numbers
    {"X-Count < \"9\"", {true, false, true}},
    {"X-Count >= \"9\"", {false, true, false}},
    {"X-Count <> \"9\"", {true, false, true}},
    {"not Subject like \"*x*\"", {false, false, true}},  // not binds to Subject alone
    {"not (Subject like \"*march*\")", {false, true, true}},
    {"! (Subject like \"*march*\")", {false, true, true}},
    // "or" then "and" group from the left.
    {"Subject = \"invoice\" or X-Priority = \"1\" and X-Count = \"9\"", {false, true, false}},
    {"Subject = \"invoice\" || (X-Priority = \"1\" && X-Count = \"9\")", {false, true, false}},
    {"(Subject like \"*march*\"", {true, false, false}},  // a missing ")" is added
    {"Subject like \"*march*\")", {true, false, false}},  // a missing "(" is added
    {"", {false, false, false}},
    {"\"literal\"", {false, false, false}},
    {"Subject", {true, true, false}},                      // "0" is false
    {"Subject=\"invoice\"", {false, false, false}},        // one term of that name
    {"Organization", {false, false, false}},               // starts with "or"
    {"Subject == \"invoice\"", {true, true, false}},       // does not reduce
    {"body contains \"attached\"", {true, false, false}},  // the effective body
    {"From contains \"ANN@\" and body contains \"zero\"", {false, false, true}},
    {"X-Missing = \"\"", {true, true, true}},
};

TEST(EmailFilter, TruthTableOverPythonMessages) {
    const std::string all = pythonMessage(kMessages);
    std::vector<std::string> messages;
    for (size_t start = 0;;) {
        const size_t end = all.find('\0', start);
        messages.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(messages.size(), 3u);
    std::vector<EmailRef> emails(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(load(emails[i], messages[i]));
    LogNull log;
    for (const Row& row : kRows) {
        for (int i = 0; i < 3; ++i) {
            _lvExpression expression(row.expression);
            EXPECT_EQ(expression.evaluate(*emails[i]->get_email2_careful(), log), row.expected[i])
                << "[" << row.expression << "] on message " << i;
        }
    }
}

TEST(EmailFilter, LiteralsAndParenthesesAreCompletedInTheText) {
    _lvExpression expression("(\"say \\\"hi\\\"\" = \"x\"");
    ExpressionTermSource none;
    LogNull log;
    EXPECT_FALSE(expression.evaluate(none, log));
    EXPECT_STREQ(expression.getText().getString(), "(\"say \\\"hi\\\"\" = \"x\")");

    // The literal's text keeps the escaped quotes; printed as its name.
    ExtPtrArray tokens;
    tokens.setOwnsObjects(true);
    tokens.appendObject(ExpressionToken::createNewObject(ExpressionToken::kLiteral, "say \"hi\""));
    tokens.appendObject(ExpressionToken::createNewObject(ExpressionToken::kEquals, nullptr));
    tokens.appendObject(ExpressionToken::createNewObject(ExpressionToken::kLiteral, "SAY \"HI\""));
    StringBuffer printed;
    static_cast<ExpressionToken*>(tokens.elementAt(0))->print(printed);
    EXPECT_STREQ(printed.getString(), "TOK_LITERAL: say \"hi\"\n");
    // Equal but for case: the comparison reduces to TRUE; the list is emptied.
    EXPECT_TRUE(expression.evaluateTokenArray(tokens, none, log));
    EXPECT_EQ(tokens.getSize(), 0);
    _lvExpression quoted("\"say \\\"hi\\\"\" = \"say \\\"HI\\\"\"");
    EXPECT_TRUE(quoted.evaluate(none, log));
}

}  // namespace
