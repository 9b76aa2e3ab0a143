// The HTML tree builder, the prefix declarations and the XML writer on
// arbitrary bytes, with the text-formatting tags both dropped and kept.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "html/HtmlXmlNames.h"
#include "html/lvHtmlParse.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    for (int pass = 0; pass < 2; ++pass) {
        _lvHtmlParse parser;
        if (pass) {
            parser.undropTextFormattingTags();
            parser.setNbspMode(1);
        }
        TreeNode* root = parser.parseHtml(text.c_str(), pass ? 1252 : 65001, log);
        if (!root) continue;
        declareHtmlPrefixes(root);
        StringBuffer xml;
        root->createXML(false, xml, 0, 0, false);
        delete root->getTreeInfo();
    }
    return 0;
}
