// The text forms of the string-keyed map, both written in the map's
// iteration order.
#pragma once

class LogBase;
class XString;
class _lvHashMap;

// key=value pairs joined by '&', both percent-encoded per RFC 3986; a key
// without a non-empty value is written alone.
bool hashMapToQueryString(const _lvHashMap& map, XString& out, LogBase& log);
// <hashtable> of <e><k>key</k><v>value</v></e> lines, the five XML specials
// escaped and every other byte kept.
bool hashMapToXmlSb(const _lvHashMap& map, XString& out, LogBase& log);
