#include "mime/_lvContentType.h"

#include "core/ParamString.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "text/lvCharset.h"

std::atomic<bool> _lvContentType::m_noFormatFlowed{false};

_lvContentType::_lvContentType() : m_flowed(false) {}

void _lvContentType::clear() {
    m_mediaType.clear();
    m_name.clear();
    m_protocol.clear();
    m_micalg.clear();
    m_boundary.clear();
    m_smimeType.clear();
    m_typeParam.clear();
    m_reportType.clear();
    m_flowed = false;
    m_params.clearAllParams();
}

void _lvContentType::copyFrom(const _lvContentType& other) {
    if (&other == this) return;
    m_mediaType.setString(other.m_mediaType);
    m_name.setString(other.m_name);
    m_protocol.setString(other.m_protocol);
    m_micalg.setString(other.m_micalg);
    m_boundary.setString(other.m_boundary);
    m_smimeType.setString(other.m_smimeType);
    m_typeParam.setString(other.m_typeParam);
    m_reportType.setString(other.m_reportType);
    m_flowed = other.m_flowed;
    m_params.copyFrom(other.m_params);
}

namespace {

void setLower(StringBuffer& member, const StringBuffer& value) {
    member.setString(value);
    member.trim2();
    member.toLowerCase();
}

void appendParam(StringBuffer& out, const char* name, const StringBuffer& value, bool quote) {
    out.appendChar(' ');
    out.append(name);
    out.appendChar('=');
    if (quote)
        mimeAppendQuoted(out, value);
    else
        out.append(value);
    out.appendChar(';');
}

}  // namespace

void mimeAppendQuoted(StringBuffer& out, const StringBuffer& value) {
    out.appendChar('"');
    for (unsigned i = 0; i < value.getSize(); ++i) {
        const char c = static_cast<char>(value.charAt(i));
        if (c == '"' || c == '\\') out.appendChar('\\');
        out.appendChar(c);
    }
    out.appendChar('"');
}

void _lvContentType::loadFromMimeHeaderValue(const char* value, _lvCharset& charset, LogBase& log) {
    charset.clear();
    clear();
    if (!value) return;

    ParamString ps;
    ps.setString(value, true);
    const char* p = ps.getString();

    while (*p && *p != ';' && *p != ' ' && *p != '\t' && *p != '\r') {
        if (*p != '\n') m_mediaType.appendChar(*p);
        ++p;
    }
    m_mediaType.toLowerCase();
    while (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;

    StringBuffer rest;
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t') rest.appendChar(*p);

    StringBuffer accumulated;
    const char* q = rest.getString();
    while (*q) {
        const char* eq = strchr(q, '=');
        if (!eq) break;
        StringBuffer name;
        name.appendN(q, static_cast<unsigned>(eq - q));
        q = eq + 1;
        const char* semi = strchr(q, ';');
        StringBuffer val;
        val.appendN(q, semi ? static_cast<unsigned>(semi - q) : static_cast<unsigned>(strlen(q)));
        q = semi ? semi : q + strlen(q);
        while (*q == ';') ++q;
        ps.expand(val, false);
        name.trim2();
        // An RFC 2231 single extended value (boundary*=charset'lang'text)
        // stands for the plain parameter.
        if (name.lastChar() == '*' && name.countCharOccurances('*') == 1 && !name.equalsIgnoreCase("name*")) {
            name.shorten(1);
            StringBuffer decoded, named;
            ContentCoding::decodeStarEncoded(val, "utf-8", decoded, named, log);
            val.setString(decoded);
        }

        if (name.equalsIgnoreCase("protocol"))
            setLower(m_protocol, val);
        else if (name.equalsIgnoreCase("micalg"))
            setLower(m_micalg, val);
        else if (name.equalsIgnoreCase("smime-type"))
            setLower(m_smimeType, val);
        else if (name.equalsIgnoreCase("report-type"))
            setLower(m_reportType, val);
        else if (name.equalsIgnoreCase("type"))
            setLower(m_typeParam, val);
        else if (name.equalsIgnoreCase("boundary"))
            m_boundary.setString(val);
        else if (name.equalsIgnoreCase("charset"))
            charset.setByName(val.getString());
        else if (name.equalsIgnoreCase("name")) {
            m_name.setString(val);
            m_name.trim2();
        } else if (name.equalsIgnoreCase("name*0*")) {
            accumulated.setString(val);
        } else if (name.beginsWithIgnoreCase("name*")) {
            accumulated.append(val);
        } else if (name.beginsWithIgnoreCase("format") && val.beginsWithIgnoreCase("flowed")) {
            m_flowed = !m_noFormatFlowed.load();
        } else {
            m_params.addParam(name.getString(), val.getString(), true);
        }
    }

    if (accumulated.getSize()) {
        StringBuffer decoded, named;
        ContentCoding::decodeStarEncoded(accumulated, "utf-8", decoded, named, log);
        m_name.setString(decoded);
        m_name.trim2();
    }
}

void _lvContentType::buildMimeHeaderValue(StringBuffer& out, const _lvCharset& charset, bool usAsciiForText,
                                          bool charsetOnlyWhereUsed, LogBase&) {
    StringBuffer built;
    built.append(m_mediaType);

    _lvCharset used;
    used.copy(charset);
    if (m_mediaType.beginsWithIgnoreCase("text") && usAsciiForText && used.getCodePage() == 0 &&
        !m_mediaType.containsSubstringNoCase("rfc822-headers"))
        used.setByName("us-ascii");
    if (used.getCodePage() != 0) {
        const bool whereUsed = m_mediaType.beginsWith("text") || m_typeParam.beginsWith("text") ||
                               m_mediaType.containsSubstring("multipart/signed") || m_mediaType.beginsWith("message");
        if (!charsetOnlyWhereUsed || whereUsed) {
            built.append("; charset=");
            built.append(used.getName());
        }
    }
    built.appendChar(';');

    if (m_typeParam.getSize() && !m_mediaType.containsSubstring("multipart"))
        appendParam(built, "type", m_typeParam, true);
    if (m_reportType.getSize() && m_mediaType.equals("multipart/report"))
        appendParam(built, "report-type", m_reportType, true);
    if (m_boundary.getSize()) appendParam(built, "boundary", m_boundary, true);
    if (m_name.getSize()) appendParam(built, "name", m_name, true);
    if (m_protocol.getSize()) appendParam(built, "protocol", m_protocol, true);
    if (m_micalg.getSize()) appendParam(built, "micalg", m_micalg, false);
    if (m_smimeType.getSize()) appendParam(built, "smime-type", m_smimeType, false);

    if (m_flowed) {
        if (m_noFormatFlowed.load())
            m_flowed = false;
        else if (m_mediaType.equalsIgnoreCase("text/plain") && !built.containsSubstring("flowed"))
            built.append(" format=flowed;");
    }

    for (int i = 0; i < m_params.getNumParams(); ++i) {
        StringBuffer name, value;
        m_params.getParamByIndex(i, name, value);
        appendParam(built, name.getString(), value, true);
    }

    built.trim2();
    if (built.lastChar() == ';') built.shorten(1);
    built.trim2();
    out.append(built);
}
