// Helpers of the HTML tests: a compact text form of a parsed tree, the
// library's XML of a document, and the real tools the tests compare with.
#pragma once

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "html/lvHtmlParse.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "TestPaths.h"

namespace lvhtmltest {

// An element is its tag, its attributes as [name=value ...] and its children
// between parentheses; a text element is its text in single quotes, a CDATA
// one in double quotes.
inline std::string shape(const TreeNode* n) {
    if (n->tagEquals("text")) {
        StringBuffer c;
        n->copyDecodeContent(c);
        const char q = n->getCdata() ? '"' : '\'';
        return q + std::string(c.getString()) + q;
    }
    std::string s = n->getTag();
    if (n->getNumAttributes()) {
        s += "[";
        for (int i = 0; i < n->getNumAttributes(); ++i) {
            StringBuffer name, value;
            n->getAttributePair(i, name, value);
            s += std::string(i ? " " : "") + name.getString() + "=" + value.getString();
        }
        s += "]";
    }
    if (n->hasContent()) {
        StringBuffer c;
        n->copyDecodeContent(c);
        s += "{" + std::string(c.getString()) + "}";
    }
    if (n->getNumChildren()) {
        s += "(";
        for (int i = 0; i < n->getNumChildren(); ++i) s += (i ? " " : "") + shape(n->getChild(i));
        s += ")";
    }
    return s;
}

// The children of the root in the compact form, or "(null)".
inline std::string parsedShape(_lvHtmlParse& parser, const std::string& html) {
    lvtest::RecordingLog log;
    TreeNode* root = parser.parseHtml(html.c_str(), 65001, log);
    if (!root) return "(null)";
    std::string s;
    for (int i = 0; i < root->getNumChildren(); ++i) s += (i ? " " : "") + shape(root->getChild(i));
    delete root->getTreeInfo();
    return s;
}

inline std::string parsedShape(const std::string& html) {
    _lvHtmlParse parser;
    return parsedShape(parser, html);
}

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string dataDir() { return std::string(LV_TEST_DATA_DIR) + "/html"; }

}  // namespace lvhtmltest
