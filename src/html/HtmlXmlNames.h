// The names of a tree the HTML parser built, made namespace-well-formed XML:
// HTML carries prefixed names (Office's o:p, svg:rect, xlink:href) without
// declaring them, which XML readers refuse.
#pragma once

class TreeNode;

// Every prefix a name below root uses gets a declaration on root: the URI
// the document itself declares for it, else the usual one (Office, VML,
// SVG, XLink, MathML), else a URN that names the prefix. A name that is not
// a qualified name (a second colon, an empty part, a part that cannot start
// a name, the xmlns prefix on an element) has its colons turned into '_';
// a declaration XML forbids (of xml or xmlns, or of an empty URI) is dropped.
void declareHtmlPrefixes(TreeNode* root);
