// The tree builder: the repair rules on small documents (one table, each
// case inside an open html and body unless it is a whole document), the
// mends that keep text and close open elements, the settings, and the
// bounds on nesting and attributes.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace lvhtmltest;

namespace {

struct TreeCase {
    const char* html;
    bool whole;  // the document as it stands, not inside html and body
    const char* expected;
};

std::string body(const std::string& shape) { return "html(body(" + shape + "))"; }

TEST(HtmlParse, RepairRules) {
    const TreeCase cases[] = {
        {"", true, "''"},
        {"plain &amp; text", true, "'plain & text'"},
        // Text before the first tag and after a '<' that opens no tag stays.
        {"abc<p>x</p>", true, "'abc' p('x')"},
        {"a < b", true, "'a < b'"},
        {"<p>x</p>a < b", true, "p('x') 'a < b'"},
        // With a '>' later on, the span is a tag.
        {"a < q>c", false, "'a ' q('c')"},
        {"<b>bold</b> text", false, "'bold text'"},
        {"<p>a<p>b", false, "p('a') p('b')"},
        {"</p>x", false, "'x'"},
        {"<p>a<p>b", true, "p('a' p('b'))"},
        {"<ul><li>a<li>b</ul>", false, "ul(li('a') li('b'))"},
        {"<ul><li>a<ul><li>b</ul>c</ul>", false, "ul(li('a' ul(li('b')))) 'c'"},
        {"<table><td>x</table>y", false, "table(tr(td('x'))) 'y'"},
        {"<table><tr><td>a<td>b<tr><td>c</table>", false, "table(tr(td('a') td('b')) tr(td('c')))"},
        // An end tag closes the open elements above its own.
        {"<table><tbody><tr><td>x</td></tr></table>y", false, "table(tbody(tr(td('x')))) 'y'"},
        {"<div><span>x</div>y</div>", false, "div(span('x')) 'y'"},
        // ... but not past a cell, a caption or a table it lies outside of.
        {"<div><table><tr><td><span>a</div>b</td></tr></table>c</div>d", false,
         "div(table(tr(td(span('ab')))) 'c') 'd'"},
        {"<p>x<table><caption>c</p>d</caption></table>", false, "p('x' table(caption('cd')))"},
        {"<ul><li><table><tr><td>a</ul>b</table>c</ul>", false, "ul(li(table(tr(td('ab'))) 'c'))"},
        {"<select><option>1<option>2</select>z", false, "select(option('1') option('2')) 'z'"},
        {"<dl><dt>t<dd>d<dt>u</dl>", false, "dl(dt('t') dd('d') dt('u'))"},
        {"<P CLASS=a>x", false, "p[class=a]('x')"},
        {"<3d>", false, "A3d"},
        {"<input disabled>", false, "input[disabled=]"},
        {"<a href=\"x\" HREF='y'>l</a>", false, "a[href=y]('l')"},
        // A dropped break stays a line break in the text.
        {"<br/>x", false, "'\nx'"},
        {"word1<br>word2</br>word3", false, "'word1\nword2word3'"},
        {"<img src=a.png alt='A &amp; B'/>", false, "img[src=a.png alt=A & B]"},
        {"<!doctype html><p>x", true, "doctype{html} p('x')"},
        {"<p><!-- a note --></p>", false, "p(comment{a note})"},
        {"<script>if (a < b) f();</script>t", false, "script(\"if (a < b) f();\") 't'"},
        {"<script><!-- x --></script>", false, "script{<!-- x -->}"},
        {"<style>p{}</style>", false, "style(\"p{}\")"},
        {"<pre>a &amp;  b\n c</pre>", false, "pre(\"a &amp;  b\n c\")"},
        {"<form><input name=q></form>after", false, "form(input[name=q]) 'after'"},
        {"<custom-tag>x</custom-tag>", false, "custom-tag('x')"},
        {"<p>in <em>early spring</em>, when", false, "p('in early spring, when')"},
    };
    for (const TreeCase& c : cases) {
        const std::string html = c.whole ? c.html : std::string("<html><body>") + c.html + "</body></html>";
        const std::string expected = c.whole ? c.expected : body(c.expected);
        EXPECT_EQ(parsedShape(html), expected) << c.html;
    }
}

TEST(HtmlParse, Settings) {
    _lvHtmlParse parser;
    parser.undropTagType("b");
    EXPECT_EQ(parsedShape(parser, "<html><body><b>bold</b> text</body></html>"), body("b('bold') ' text'"));
    parser.dropTagType("comment");
    EXPECT_EQ(parsedShape(parser, "<html><body><!-- x -->y</body></html>"), body("'y'"));
    parser.undropTagType("comment");
    EXPECT_EQ(parsedShape(parser, "<html><body><!-- x -->y</body></html>"), body("comment{x} 'y'"));
    parser.setDropCustomTags(true);
    EXPECT_EQ(parsedShape(parser, "<html><body><zz>y</zz></body></html>"), body("'y'"));
    // "header" classifies as head, so it switches head's flag.
    parser.dropTagType("header");
    EXPECT_EQ(parsedShape(parser, "<html><head><title>t</title></head></html>"), "html(title('t'))");

    const struct {
        int mode;
        const char* expected;
    } nbsp[] = {{0, "'x y'"}, {1, "'x\xC2\xA0y'"}, {2, "'xy'"}, {3, "'x&nbsp;y'"}};
    for (const auto& n : nbsp) {
        _lvHtmlParse p;
        p.setNbspMode(n.mode);
        EXPECT_EQ(parsedShape(p, "<html><body>x&nbsp;y</body></html>"), body(n.expected)) << n.mode;
    }
}

int depthOf(const TreeNode* n) {
    int depth = 0;
    for (const TreeNode* c = n; c; c = c->getFirstChild()) ++depth;
    return depth;
}

TEST(HtmlParse, NestingAndAttributeBounds) {
    std::string deep = "<html><body>";
    for (int i = 0; i < 600; ++i) deep += "<div>";
    deep += "x";
    _lvHtmlParse parser;
    lvtest::RecordingLog log;
    TreeNode* root = parser.parseHtml(deep.c_str(), 65001, log);
    ASSERT_NE(root, nullptr);
    EXPECT_LE(depthOf(root), 505);
    EXPECT_GE(depthOf(root), 490);
    delete root->getTreeInfo();

    // Past the attribute limit the element keeps what was read.
    std::string many = "<html><body><p";
    for (int i = 0; i < 120; ++i) many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    many += ">text</p></body></html>";
    root = parser.parseHtml(many.c_str(), 65001, log);
    ASSERT_NE(root, nullptr);
    const TreeNode* p = root->getChild(0)->getChild(0)->getChild(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->tagEquals("p"));
    EXPECT_GE(p->getNumAttributes(), 100);
    EXPECT_EQ(shape(p->getChild(0)), "'text'");
    delete root->getTreeInfo();
}

TEST(HtmlParse, CharsetOfTheText) {
    // windows-1252 bytes: e-acute and the euro sign.
    _lvHtmlParse parser;
    lvtest::RecordingLog log;
    TreeNode* root = parser.parseHtml("<p>caf\xE9 \x80</p>", 1252, log);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(shape(root->getChild(0)), "p('caf\xC3\xA9 \xE2\x82\xAC')");
    delete root->getTreeInfo();
}

}  // namespace
