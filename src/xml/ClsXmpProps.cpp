// The XMP component's property operations on any document of the XMP
// shape: descriptions found by their "xmlns:" attribute, simple values as
// child elements or attributes, arrays, structures and dates.
#include <cstring>
#include <memory>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXmp.h"
#include "xml/ClsXml.h"

namespace {

// Reads and edits properties in an XMP document by walking from its root to the description that
// declares the property's prefix, then to the child element or attribute of the full name. Public
// methods take the component's lock, log their arguments and lean on the shared helpers for
// finding or adding descriptions and for simple values. Node handles are held in XmlRef, which
// releases them on every exit path; a handle meant for the caller is released from it or never put
// in it. The document itself holds all the property data, so each call searches afresh.
struct Release {
    void operator()(ClsXml* xml) const {
        if (xml) xml->deleteSelf();
    }
};
using XmlRef = std::unique_ptr<ClsXml, Release>;

// The namespace prefix of a property name: the text before its first ':'.
void prefixOf(const char* name, StringBuffer& out) {
    // "dc:title" gives "dc". A name without a colon is its own prefix, so "title" leads to a
    // search for "xmlns:title".
    const char* colon = strchr(name, ':');
    out.clear();
    if (colon)
        out.appendN(name, static_cast<unsigned>(colon - name));
    else
        out.append(name);
}

bool hasAttr(ClsXml& xml, const char* name) {
    // Only the presence of the attribute matters here. The helper serves both namespace
    // declarations and properties stored as attributes.
    StringBuffer ignored;
    return xml.getAttrValue(name, ignored);
}

// A description whose own attributes still carry properties stays when its
// last child goes.
bool holdsAttributeProperties(ClsXml& descrip) {
    // rdf:about and the "xmlns:" declarations are not properties. A description with rdf:about,
    // xmlns:xmp and xmp:Rating returns true because of the last one; with only the first two it
    // returns false.
    const int n = descrip.get_NumAttributes();
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        name.clear();
        descrip.getAttributeName(i, name);
        if (!name.equals("rdf:about") && strncmp(name.getString(), "xmlns:", 6) != 0) return true;
    }
    return false;
}

// The child holding a structure's fields: its single inner rdf:Description
// when it has one.
ClsXml* structBody(ClsXml& structure) {
    // The inner description counts only when it is the sole child; an empty structure, or one
    // whose fields sit directly below it, is its own body.
    if (structure.get_NumChildren() == 1 && strcmp(structure.getChildTagPtr(0), "rdf:Description") == 0)
        return structure.getChild(0);
    // Callers hold the structure and the body in separate XmlRefs and release both, so this has to
    // be a handle of its own and not the address of the argument.
    return structure.GetSelf();
}

}  // namespace

// ---- Descriptions ----------------------------------------------------------------------

ClsXml* ClsXmp::findDescrip(ClsXml& xml, const char* prefix, LogBase& log) {
    LogContextExitor ctx(log, "findDescrip");
    log.LogData("namespace", prefix);
    // The search starts at the root wherever the caller's handle stands. This handle is the
    // cursor: the FirstChild2 and NextSibling2 calls move it from node to node.
    XmlRef node(xml.GetRoot());
    if (!node) return nullptr;
    StringBuffer attr("xmlns:");
    attr.append(prefix);
    if (log.m_verboseLogging) {
        log.LogDataSb("checkingForAttribute", attr);
        StringBuffer tag;
        node->get_Tag(tag);
        log.LogDataSb("rootTag", tag);
    }
    // The first step goes from the root to rdf:RDF and the second to its first child. Both go by
    // position and no tag is compared, so the messages name the expected element, not one that was
    // checked.
    if (!node->FirstChild2()) {
        log.LogError("Did not find rdf:RDF");
        return nullptr;
    }
    if (!node->FirstChild2()) {
        log.LogError("Did not find rdf:Description");
        return nullptr;
    }
    do {
        if (log.m_verboseLogging) {
            StringBuffer tag;
            node->get_Tag(tag);
            log.LogDataSb("checkingNode", tag);
        }
        // The first description that declares the prefix wins. The match is on the attribute's
        // name and not its URI, so xap and xmp are looked up separately although they share a
        // namespace.
        if (hasAttr(*node, attr.getString())) return node.release();
    } while (node->NextSibling2());
    // Also logged on the ordinary way through findOrAddDescrip, just before a description is
    // added, so this entry alone does not mean that the operation failed.
    log.LogError("Failed to find matching attribute");
    return nullptr;
}

ClsXml* ClsXmp::addDescrip(ClsXml& xml, const char* prefix, LogBase& log) {
    LogContextExitor ctx(log, "addDescrip");
    log.LogData("namespace", prefix);
    XmlRef rdf(xml.GetRoot());
    if (!rdf || !rdf->FirstChild2()) {
        log.LogError("Failed to find 1st child (1a)");
        return nullptr;
    }
    XmlRef descrip(rdf->newChild("rdf:Description", "", &log));
    if (!descrip) return nullptr;
    StringBuffer attr("xmlns:"), uri;
    attr.append(prefix);
    // The URI is looked up once, when the description is made. A caller's own prefix therefore has
    // to be mapped with AddNsMapping before the first property that uses it is written; a later
    // mapping does not alter this declaration.
    namespaceUri(prefix, uri);
    descrip->addAttribute("rdf:about", "", false);
    descrip->addAttribute(attr.getString(), uri.getString(), false);
    return descrip.release();
}

ClsXml* ClsXmp::findOrAddDescrip(ClsXml& xml, const char* prefix, LogBase& log) {
    // Null comes back only when no description was found and none could be added, for instance
    // when the root has no child to hold it.
    ClsXml* found = findDescrip(xml, prefix, log);
    return found ? found : addDescrip(xml, prefix, log);
}

// ---- Simple properties -----------------------------------------------------------------

bool ClsXmp::setSimple(ClsXml& xml, const char* name, const char* value, LogBase& log) {
    StringBuffer prefix;
    prefixOf(name, prefix);
    XmlRef descrip(findOrAddDescrip(xml, prefix.getString(), log));
    if (!descrip) return false;
    // A property already held as an attribute is updated in place; adding a child element as well
    // would store it twice.
    if (hasAttr(*descrip, name)) return descrip->updateAttribute(name, value, log);
    XmlRef prop(descrip->getChildWithTagUtf8(name));
    // With neither an attribute nor an element of that name, this call is what brings the property
    // into the document.
    if (!prop) return descrip->updateChildContent(name, value);
    // Adding to an array appends an item.
    for (const char* container : {"rdf:Bag", "rdf:Alt", "rdf:Seq"}) {
        // If dc:subject holds an rdf:Bag of two items, a simple add makes a third and leaves the
        // first two alone. The item goes into the first container found, in the order Bag, Alt,
        // Seq.
        XmlRef array(prop->getChildWithTagUtf8(container));
        if (array) {
            XmlRef item(array->newChild("rdf:li", value, &log));
            return item != nullptr;
        }
    }
    // No array below the element, so its existing text is replaced.
    return prop->put_ContentUtf8(value);
}

bool ClsXmp::getSimple(ClsXml& xml, const char* name, StringBuffer& out, LogBase& log) {
    StringBuffer prefix;
    prefixOf(name, prefix);
    XmlRef descrip(findDescrip(xml, prefix.getString(), log));
    if (!descrip) return false;
    // Presence is tested apart from the content, so a missing element leads on to the attribute
    // form.
    if (descrip->hasChildWithTag(name)) return descrip->getChildContentUtf8(name, out, false);
    if (descrip->getAttrValue(name, out)) return true;
    log.LogError("No prop name or attribute exists.");
    return false;
}

bool ClsXmp::AddSimpleStr(ClsXml& xml, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSimpleStr");
    m_log.LogDataX("propName", name);
    m_log.LogDataX("propVal", value);
    const bool ok = setSimple(xml, name.getUtf8(), value.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::AddSimpleInt(ClsXml& xml, XString& name, int value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSimpleInt");
    m_log.LogDataX("propName", name);
    m_log.LogDataLong("propVal", value);
    StringBuffer text;
    // Numbers are stored as decimal text and share the path of strings, so adding to an array
    // property appends here too.
    text.append(value);
    const bool ok = setSimple(xml, name.getUtf8(), text.getString(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::AddSimpleDate(ClsXml& xml, XString& name, SYSTEMTIME& date) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSimpleDate");
    m_log.LogDataX("propName", name);
    XString text;
    DateToString(date, text);
    m_log.LogDataX("dateTime", text);
    const bool ok = setSimple(xml, name.getUtf8(), text.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::GetSimpleStr(ClsXml& xml, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSimpleStr");
    m_log.LogDataX("propName", name);
    // Emptied before the lookup, so a failed call leaves no value from an earlier one.
    out.clear();
    StringBuffer value;
    const bool ok = getSimple(xml, name.getUtf8(), value, m_log);
    if (ok) out.setFromSbUtf8(value);
    logSuccessFailure(ok);
    return ok;
}

int ClsXmp::GetSimpleInt(ClsXml& xml, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSimpleInt");
    m_log.LogDataX("propName", name);
    StringBuffer value;
    if (!getSimple(xml, name.getUtf8(), value, m_log)) {
        logSuccessFailure(false);
        // A stored -1 returns the same number; only the log tells the two apart.
        return -1;
    }
    value.trim2();
    logSuccessFailure(true);
    // atoi reads the leading digits and ignores the rest: "12 px" gives 12, and text without a
    // leading number gives 0 while the call is still logged as a success.
    return atoi(value.getString());
}

bool ClsXmp::GetSimpleDate(ClsXml& xml, XString& name, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSimpleDate");
    m_log.LogDataX("propName", name);
    StringBuffer text;
    bool ok = getSimple(xml, name.getUtf8(), text, m_log);
    if (ok) {
        text.trim2();
        m_log.LogDataSb("dateTimeStr", text);
        // Two things can fail, the lookup and the parse, and in both cases out keeps its old
        // contents.
        ok = parseDate(text, out);
        if (!ok) m_log.LogError("The property is not an XMP date.");
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Arrays ----------------------------------------------------------------------------

bool ClsXmp::AddArray(ClsXml& xml, XString& arrayType, XString& name, ClsStringArray& values) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddArray");
    m_log.LogDataX("arrayType", arrayType);
    m_log.LogDataX("propName", name);
    StringBuffer type(arrayType.getUtf8()), prefix;
    // Lower-casing comes before the prefix test, so "RDF:Bag" turns into "rdf:bag" and then "bag".
    type.toLowerCase();
    if (strncmp(type.getString(), "rdf:", 4) == 0) {
        // A copy is needed because the tail lies inside the buffer that setString overwrites.
        StringBuffer rest(type.getString() + 4);
        type.setString(rest);
    }
    // Any other text, the empty string included, selects rdf:Alt, so a misspelt type is not
    // reported.
    const char* container = type.equals("bag") ? "rdf:Bag" : type.equals("seq") ? "rdf:Seq" : "rdf:Alt";
    prefixOf(name.getUtf8(), prefix);
    m_log.LogDataSb("namespace", prefix);
    XmlRef descrip(findDescrip(xml, prefix.getString(), m_log));
    if (!descrip) {
        m_log.LogInfo("Did not find rdf:Description. Adding one..");
        descrip.reset(addDescrip(xml, prefix.getString(), m_log));
    }
    bool ok = descrip != nullptr;
    if (ok) {
        // The whole array is replaced; items go in as content, escaped, so
        // that no item can add markup of its own.
        descrip->removeChild(name.getUtf8());
        // The element, its container and the items are built in that order, each needing the one
        // before. The former value has already been removed, so a failure from here on does not
        // bring it back.
        XmlRef prop(descrip->newChild(name.getUtf8(), "", &m_log));
        XmlRef array(prop ? prop->newChild(container, "", &m_log) : nullptr);
        ok = array != nullptr;
        // An empty list skips the loop and still succeeds, leaving the property with an empty
        // container.
        const int n = values.get_Count();
        for (int i = 0; ok && i < n; ++i) {
            const char* item = values.getStringUtf8(i);
            // A null string becomes an empty rdf:li, which keeps the later items at their
            // positions.
            XmlRef li(array->newChild("rdf:li", item ? item : "", &m_log));
            ok = li != nullptr;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsXmp::GetArray(ClsXml& xml, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetArray");
    m_log.LogDataX("propName", name);
    StringBuffer prefix;
    prefixOf(name.getUtf8(), prefix);
    XmlRef descrip(findOrAddDescrip(xml, prefix.getString(), m_log));
    XmlRef prop(descrip ? descrip->getChildWithTagUtf8(name.getUtf8()) : nullptr);
    if (!prop) {
        m_log.LogError("Array not found.");
        logSuccessFailure(false);
        return nullptr;
    }
    // The first child is taken as the container whatever its tag, so bags, sequences and
    // alternatives read alike. A property with plain text and no child element ends in the error
    // below.
    XmlRef array(prop->getChild(0));
    if (!array) {
        m_log.LogError("Array not found (2).");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (out) {
        // A container without items gives an empty list, which callers can tell from the null of a
        // missing array.
        const int n = array->get_NumChildren();
        for (int i = 0; i < n; ++i) {
            StringBuffer item;
            array->getChildContentByIndex(i, item);
            out->appendUtf8(item.getString());
        }
    }
    logSuccessFailure(out != nullptr);
    return out;
}

// ---- Structures ------------------------------------------------------------------------

bool ClsXmp::declareFieldNamespace(ClsXml& structure, const char* structPrefix, const char* fieldName) {
    // A field of another schema (stRef: in an xmpMM: structure) needs its
    // namespace declared for the packet to be namespace-well-formed.
    StringBuffer prefix, uri, attr("xmlns:");
    prefixOf(fieldName, prefix);
    // A field without a colon has no prefix to declare, and one with the structure's own prefix is
    // covered by the description, which was found or made by that declaration.
    if (!strchr(fieldName, ':') || prefix.equals(structPrefix)) return true;
    attr.append(prefix);
    // Keeps a second field of the same schema from adding the declaration twice.
    if (hasAttr(structure, attr.getString())) return true;
    namespaceUri(prefix.getString(), uri);
    // For stRef:instanceID in an xmpMM: structure this adds xmlns:stRef with the built-in URI. A
    // prefix with no known URI is passed over and does not fail the call.
    return uri.getSize() == 0 || structure.addAttribute(attr.getString(), uri.getString(), false);
}

bool ClsXmp::AddStructProp(ClsXml& xml, XString& structName, XString& fieldName, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStructProp");
    m_log.LogDataX("structName", structName);
    m_log.LogDataX("propName", fieldName);
    m_log.LogDataX("propVal", value);
    StringBuffer prefix;
    prefixOf(structName.getUtf8(), prefix);
    XmlRef descrip(findOrAddDescrip(xml, prefix.getString(), m_log));
    bool ok = descrip != nullptr;
    if (ok) {
        XmlRef structure(descrip->getChildWithTagUtf8(structName.getUtf8()));
        if (structure) {
            // An existing structure keeps its form: the field goes where its other fields are,
            // whatever m_structInnerDescrip says now.
            XmlRef body(structBody(*structure));
            // The namespace is declared on the outer element, before the field is written. An
            // inner description inherits it, so one declaration serves either form.
            ok = body && declareFieldNamespace(*structure, prefix.getString(), fieldName.getUtf8()) &&
                 body->updateChildContent(fieldName.getUtf8(), value.getUtf8());
        } else {
            structure.reset(descrip->newChild(structName.getUtf8(), "", &m_log));
            ok = structure && declareFieldNamespace(*structure, prefix.getString(), fieldName.getUtf8());
            if (ok && m_structInnerDescrip) {
                XmlRef inner(structure->newChild("rdf:Description", "", &m_log));
                ok = inner && inner->updateChildContent(fieldName.getUtf8(), value.getUtf8());
            } else if (ok) {
                // In RDF/XML this attribute lets the fields stand directly below the property
                // element, taking the place of the inner rdf:Description.
                structure->addAttribute("rdf:parseType", "Resource", false);
                ok = structure->updateChildContent(fieldName.getUtf8(), value.getUtf8());
            }
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::GetStructValue(ClsXml& xml, XString& structName, XString& fieldName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStructValue");
    m_log.LogDataX("structName", structName);
    m_log.LogDataX("propName", fieldName);
    out.clear();
    // The field's own prefix names the description.
    StringBuffer prefix, value;
    prefixOf(fieldName.getUtf8(), prefix);
    bool ok = false;
    XmlRef descrip(findDescrip(xml, prefix.getString(), m_log));
    if (!descrip) {
        m_log.LogError("Failed to find Descrip");
    } else {
        XmlRef structure(descrip->getChildWithTagUtf8(structName.getUtf8()));
        if (!structure) {
            m_log.LogError("Struct does not exist.");
        } else {
            XmlRef body(structBody(*structure));
            // The presence test makes a missing field a failure instead of an empty value.
            ok = body && body->hasChildWithTag(fieldName.getUtf8()) &&
                 body->getChildContentUtf8(fieldName.getUtf8(), value, false);
            if (!ok) m_log.LogError("Failed to get child content");
        }
    }
    if (ok) out.setFromSbUtf8(value);
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsXmp::GetStructPropNames(ClsXml& xml, XString& structName) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStructPropNames");
    m_log.LogDataX("structName", structName);
    StringBuffer prefix;
    prefixOf(structName.getUtf8(), prefix);
    XmlRef descrip(findDescrip(xml, prefix.getString(), m_log));
    XmlRef structure(descrip ? descrip->getChildWithTagUtf8(structName.getUtf8()) : nullptr);
    // Logged only when the description was found, since findDescrip has already logged its own
    // failure.
    if (descrip && !structure) m_log.LogError("struct does not exist.");
    XmlRef body(structure ? structBody(*structure) : nullptr);
    ClsStringArray* out = body ? ClsStringArray::createNewCls() : nullptr;
    if (out) {
        const int n = body->get_NumChildren();
        // The names are full tags with their prefixes, in document order, and a repeated field is
        // listed as often as it occurs.
        for (int i = 0; i < n; ++i) out->appendUtf8(body->getChildTagPtr(i));
    }
    logSuccessFailure(out != nullptr);
    return out;
}

bool ClsXmp::RemoveStructProp(ClsXml& xml, XString& structName, XString& fieldName) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveStructProp");
    m_log.LogDataX("structName", structName);
    m_log.LogDataX("propName", fieldName);
    StringBuffer prefix;
    prefixOf(structName.getUtf8(), prefix);
    XmlRef descrip(findDescrip(xml, prefix.getString(), m_log));
    XmlRef structure(descrip ? descrip->getChildWithTagUtf8(structName.getUtf8()) : nullptr);
    if (descrip && !structure) m_log.LogError("struct not found.");
    XmlRef body(structure ? structBody(*structure) : nullptr);
    // Every field of that tag goes; the bound keeps a tag that the
    // removal does not match from looping.
    for (int n = body ? body->get_NumChildren() : 0; n > 0 && body->hasChildWithTag(fieldName.getUtf8()); --n)
        body->removeChild(fieldName.getUtf8());
    // Success means that the structure was found. A field that was not there still gives true, and
    // a structure that loses its last field stays in the document.
    logSuccessFailure(body != nullptr);
    return body != nullptr;
}

// ---- Whole properties ------------------------------------------------------------------

ClsXml* ClsXmp::GetProperty(ClsXml& xml, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetProperty");
    m_log.LogDataX("propName", name);
    StringBuffer prefix;
    prefixOf(name.getUtf8(), prefix);
    XmlRef descrip(findDescrip(xml, prefix.getString(), m_log));
    // Kept as a plain pointer because the handle goes to the caller, who has to release it. Only
    // child elements are searched, so a property held as an attribute gives null.
    ClsXml* prop = descrip ? descrip->getChildWithTagUtf8(name.getUtf8()) : nullptr;
    if (descrip && !prop) m_log.LogError("Failed to find XML child with prop name.");
    logSuccessFailure(prop != nullptr);
    return prop;
}

bool ClsXmp::removeProperty(ClsXml& xml, XString& name, const char* member) {
    CritSecExitor cs(this);
    // The member text names the public method in the log, since three of them share this body.
    LogContextExitor ctx(*this, member);
    m_log.LogDataX("propName", name);
    StringBuffer prefix;
    prefixOf(name.getUtf8(), prefix);
    XmlRef descrip(findOrAddDescrip(xml, prefix.getString(), m_log));
    if (!descrip) return false;
    XmlRef prop(descrip->getChildWithTagUtf8(name.getUtf8()));
    if (prop) {
        // The property leaves the tree before the children are counted; otherwise the count could
        // not reach 0 when it was the last one.
        prop->RemoveFromTree();
        // A description holding only dc:title goes together with it, but one that also has an
        // xmp:Rating attribute stays.
        if (descrip->get_NumChildren() == 0 && !holdsAttributeProperties(*descrip)) descrip->RemoveFromTree();
    } else if (hasAttr(*descrip, name.getUtf8())) {
        descrip->removeAttribute(name.getUtf8());
    }
    // A property that is not there also gives true, so removing it twice is no error.
    return true;
}

// The three removers differ only in the name they log. The kind of property is not checked, so
// this one takes out an array or a structure of that name as well.
bool ClsXmp::RemoveSimple(ClsXml& xml, XString& name) { return removeProperty(xml, name, "RemoveSimple"); }

bool ClsXmp::RemoveArray(ClsXml& xml, XString& name) { return removeProperty(xml, name, "RemoveArray"); }

bool ClsXmp::RemoveStruct(ClsXml& xml, XString& name) { return removeProperty(xml, name, "RemoveStruct"); }
