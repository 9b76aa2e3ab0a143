// Helpers of the signature-text tests: canonicalize a string, run the
// canonicalizers of libxml2 (xmllint) and lxml on the same bytes.
#pragma once

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "xmldsig/XmlCanon.h"

namespace xmldsigtest {

struct CanonResult {
    bool ok;
    std::string out;
};

inline CanonResult canon(const std::string& doc, int mode, bool comments, const char* fragmentId = nullptr,
                         const char* prefixes = nullptr, lvtest::RecordingLog* logOut = nullptr) {
    XmlCanon c;
    c.m_mode = mode;
    c.m_withComments = comments;
    if (prefixes) c.setInclusivePrefixes(prefixes);
    StringBuffer in, out;
    in.appendN(doc.data(), (unsigned)doc.size());
    lvtest::RecordingLog local;
    lvtest::RecordingLog& log = logOut ? *logOut : local;
    const bool ok = c.xmlCanonicalize(in, fragmentId, 0, out, log);
    return {ok, std::string(out.getString(), out.getSize())};
}

// xmllint's canonical form of the file (comments kept), or "(failed)".
inline std::string xmllintCanon(const TempDir& dir, const std::string& file, const char* option) {
    ToolResult r = runTool("xmllint --nonet " + std::string(option) + " '" + dir.file(file) + "' 2>/dev/null");
    return r.status == 0 ? r.out : "(failed)";
}

// lxml's canonical form, hex-encoded so that any byte survives the pipe;
// id selects a subtree by its Id attribute.
inline std::string lxmlCanon(const TempDir& dir, const std::string& file, bool exclusive, bool comments,
                             const std::string& prefixes = "", const std::string& id = "") {
    std::string code =
        "import sys\n"
        "from lxml import etree\n"
        "p = etree.XMLParser(attribute_defaults=True, resolve_entities=True, no_network=True, load_dtd=False)\n"
        "t = etree.parse('" +
        dir.file(file) +
        "', p)\n"
        "node = t\n";
    if (!id.empty()) {
        code += "node = t.xpath('//*[@Id=\"" + id + "\" or @id=\"" + id + "\" or @ID=\"" + id + "\"]')[0]\n";
        // lxml canonicalizes a copy of the subtree; inclusive C14N 1.0 of a
        // document subset also gives its apex the ancestors' xml:*
        // attributes, the nearest of each name.
        if (!exclusive)
            code +=
                "for a in node.iterancestors():\n"
                "    for k, v in a.attrib.items():\n"
                "        if k.startswith('{http://www.w3.org/XML/1998/namespace}') and k not in node.attrib:\n"
                "            node.set(k, v)\n";
    }
    code += "pl = " + (prefixes.empty() ? std::string("None") : "'" + prefixes + "'.split()") + "\n";
    code += std::string("b = etree.tostring(node, method='c14n', exclusive=") + (exclusive ? "True" : "False") +
            ", with_comments=" + (comments ? "True" : "False") + ", inclusive_ns_prefixes=pl)\n" +
            "sys.stdout.write(b.hex())\n";
    const std::string hex = runPython(code);
    return hex.empty() ? "(failed)" : fromHex(hex);
}

}  // namespace xmldsigtest
