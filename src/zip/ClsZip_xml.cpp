// The entry list as an XML tree of "dir" and "file" elements: directories in
// the order first met, before the files, which sort by name.
#include <cstring>
#include <string>
#include <vector>

#include "core/LumvekCritSec.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

// Splits at '/' outside double quotes; empty parts count.
std::vector<std::string> splitName(const std::string& name) {
    // Starting with one empty part means the result is never empty, which parts.back() and the
    // caller's size() - 1 rely on. Quotes are kept: a/"b/c"/d gives a, "b/c" and d.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : name) {
        if (c == '"') quoted = !quoted;
        if (c == '/' && !quoted)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool hasName(const TreeNode& node, const std::string& name) {
    StringBuffer v;
    return node.getAttributeValue("name", v) && name == v.getString();
}

TreeNode* dirChild(TreeNode& parent, const std::string& part) {
    const int n = parent.getNumChildren();
    int insertAt = n;
    for (int i = 0; i < n; ++i) {
        TreeNode* c = parent.getChild(i);
        if (!c) continue;
        // Works because "dir" sorts before "file": the first child with a greater tag ends the
        // directories, and a new one goes in right there, behind its older siblings.
        const int order = strcmp(c->getTag(), "dir");
        if (order == 0 && hasName(*c, part)) return c;
        if (order > 0) {
            insertAt = i;
            break;
        }
    }
    TreeNode* d = TreeNode::createNode2i(&parent, insertAt, "dir", nullptr);
    if (d) d->addAttribute2("name", 4, part.data(), unsigned(part.size()), false, false);
    return d;
}

// Inserts before the first file whose name is greater in byte order, skipping directories. With
// the children dir, a, c, a new b goes to index 2. A name that is already there is added again
// after its equal.
void addFile(TreeNode& parent, const std::string& name) {
    const int n = parent.getNumChildren();
    int insertAt = n;
    StringBuffer content;
    for (int i = 0; i < n; ++i) {
        TreeNode* c = parent.getChild(i);
        if (!c || strcmp(c->getTag(), "file") != 0) continue;
        content.clear();
        // The decoded content is compared, so characters escaped in the XML sort by their real
        // value.
        c->copyDecodeContent(content);
        if (strcmp(content.getString(), name.c_str()) > 0) {
            insertAt = i;
            break;
        }
    }
    TreeNode::createNode2i(&parent, insertAt, "file", name.c_str());
}

}  // namespace

bool ClsZip::GetDirectoryAsXML(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDirectoryAsXML");
    out.clear();
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return true;
    TreeNode* root = xml->currentNode();
    root->setTnTag("zip_contents");
    const int n = m_zipSystem->numZipEntries();
    StringBuffer sb;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e) continue;
        sb.clear();
        e->_get_FileNameUtf8(sb);
        sb.replaceCharUtf8('\\', '/');
        std::string name(sb.getString());
        // Without this, "docs/" would split into "docs" and an empty part, and the directory would
        // get a nameless child.
        if (!name.empty() && name.back() == '/') name.pop_back();
        const std::vector<std::string> parts = splitName(name);
        const bool isDir = e->_get_IsDirectory();
        // For a file the last part is its own name: "a/b/c.txt" makes the directories a and b and
        // the file c.txt. For a directory all parts are directories.
        const size_t numDirs = isDir ? parts.size() : parts.size() - 1;
        TreeNode* at = root;
        for (size_t p = 0; p < numDirs && at; ++p) at = dirChild(*at, parts[p]);
        if (at && !isDir) addFile(*at, parts.back());
    }
    root->ensureDocVersion();
    root->setDocEncoding("utf-8");
    xml->GetXml(out);
    xml->deleteSelf();
    return true;
}
