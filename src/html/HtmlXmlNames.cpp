#include "html/HtmlXmlNames.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"
#include "xml/TreeNode.h"
#include "xml/TreeNodeTraversal.h"

namespace {

const char kDeclPrefix[] = "xmlns:";
constexpr unsigned kDeclPrefixLen = sizeof(kDeclPrefix) - 1;

const char* knownUri(const std::string& prefix) {
    static const std::pair<const char*, const char*> kKnown[] = {
        {"o", "urn:schemas-microsoft-com:office:office"},
        {"w", "urn:schemas-microsoft-com:office:word"},
        {"x", "urn:schemas-microsoft-com:office:excel"},
        {"v", "urn:schemas-microsoft-com:vml"},
        {"st1", "urn:schemas-microsoft-com:office:smarttags"},
        {"m", "http://schemas.microsoft.com/office/2004/12/omml"},
        {"svg", "http://www.w3.org/2000/svg"},
        {"xlink", "http://www.w3.org/1999/xlink"},
        {"math", "http://www.w3.org/1998/Math/MathML"},
        {"mml", "http://www.w3.org/1998/Math/MathML"},
    };
    for (const auto& k : kKnown)
        if (prefix == k.first) return k.second;
    return nullptr;
}

// A byte that may start an XML name part (tags keep only ASCII letters,
// digits, "-._:!" and bytes from 0x80).
bool startsPart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || u >= 0x80;
}

// The name as a qualified name: unchanged when it is one, else with its
// colons turned into '_'. prefix receives the prefix of the result.
std::string qualified(const char* name, bool isElement, std::string& prefix) {
    std::string s(name);
    prefix.clear();
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return s;
    const bool ok = colon > 0 && colon + 1 < s.size() && s.find(':', colon + 1) == std::string::npos &&
                    startsPart(s[0]) && startsPart(s[colon + 1]) && !(isElement && s.compare(0, colon, "xmlns") == 0);
    if (!ok) {
        for (char& c : s)
            if (c == ':') c = '_';
        return s;
    }
    prefix = s.substr(0, colon);
    return s;
}

// Mends the names of one element; notes the prefixes used and the URIs
// declared.
void mendNode(TreeNode& node, std::vector<std::string>& used, std::map<std::string, std::string>& declared) {
    auto use = [&](const std::string& prefix) {
        if (prefix.empty() || prefix == "xml" || prefix == "xmlns") return;
        for (const std::string& u : used)
            if (u == prefix) return;
        used.push_back(prefix);
    };
    std::string prefix;
    const std::string tag = qualified(node.getTag(), true, prefix);
    if (tag != node.getTag()) node.setTnTag(tag.c_str());
    use(prefix);

    const int n = node.getNumAttributes();
    std::vector<std::pair<std::string, std::string>> attrs;
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        node.getAttributePair(i, name, value);
        if (name.beginsWith(kDeclPrefix)) {
            const std::string declaredPrefix(name.getString() + kDeclPrefixLen);
            const bool allowed = value.getSize() && declaredPrefix != "xml" && declaredPrefix != "xmlns" &&
                                 qualified(name.getString(), false, prefix) == name.getString();
            if (!allowed) {
                changed = true;
                continue;
            }
            declared.emplace(declaredPrefix, value.getString());
            attrs.emplace_back(name.getString(), value.getString());
            continue;
        }
        const std::string mended = qualified(name.getString(), false, prefix);
        changed = changed || mended != name.getString();
        use(prefix);
        attrs.emplace_back(mended, value.getString());
    }
    if (!changed) return;
    node.removeAllAttributes();
    for (const auto& a : attrs)
        node.addAttribute2(a.first.c_str(), static_cast<unsigned>(a.first.size()), a.second.c_str(),
                           static_cast<unsigned>(a.second.size()), true, false);
}

}  // namespace

void declareHtmlPrefixes(TreeNode* root) {
    if (!root) return;
    std::vector<std::string> used;
    std::map<std::string, std::string> declared;
    TreeNodeTraversal walk(root);
    for (TreeNode* node = walk.next(); node; node = walk.next()) mendNode(*node, used, declared);
    for (const std::string& prefix : used) {
        const std::string attr = kDeclPrefix + prefix;
        if (root->hasAttribute(attr.c_str())) continue;
        auto found = declared.find(prefix);
        const char* known = knownUri(prefix);
        const std::string uri = found != declared.end() ? found->second
                                : known                 ? std::string(known)
                                                        : "urn:x-undeclared-prefix:" + prefix;
        root->addAttribute2(attr.c_str(), static_cast<unsigned>(attr.size()), uri.c_str(),
                            static_cast<unsigned>(uri.size()), true, false);
    }
}
