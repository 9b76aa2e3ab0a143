// The cleaning and rewriting steps of one document: scripts, styles and
// imports, frames, images, sources, links, background images and event
// attributes. Each step scans the whole text once and builds a new one.
#include <algorithm>
#include <cstring>

#include "core/LogBase.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "html/Mhtml.h"
#include "html/MhtmlText.h"
#include "platform/lvFilePath.h"
#include "text/lvHtmlHelp.h"

using namespace mhtext;

namespace {

constexpr const char* kScriptMark = "<lumvek_script>";
constexpr const char* kStyleMark = "<lumvek_style>";

// Calls rewrite(tag) for each tag starting with tagStart (letters without
// case), which returns the text that replaces the tag; the text from the
// tag's '<' through its '>' is handed over.
template <typename Fn>
void forEachTag(std::string& text, const char* tagStart, Fn rewrite) {
    std::string out;
    size_t pos = 0;
    for (size_t at = ifind(text, tagStart); at != std::string::npos; at = ifind(text, tagStart, pos)) {
        const size_t end = tagEnd(text, at + 1);
        if (end == std::string::npos) break;
        out.append(text, pos, at - pos);
        out += rewrite(text.substr(at, end + 1 - at));
        pos = end + 1;
    }
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

// Each placeholder in turn replaced by the next stored block.
void putBack(std::string& text, const char* mark, const std::vector<std::string>& blocks) {
    size_t from = 0;
    for (const std::string& b : blocks) {
        const size_t at = text.find(mark, from);
        if (at == std::string::npos) return;
        text.replace(at, strlen(mark), b);
        from = at + b.size();
    }
}

// The UTF-8 byte-order mark removed.
void dropBom(std::string& s) {
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
}

}  // namespace

void Mhtml::normalizeTagCase(std::string& text) {
    static const char* const kPairs[][2] = {{"<BODY", "<body"},
                                            {"<FRAME", "<frame"},
                                            {"<TABLE", "<table"},
                                            {"<TD", "<td"},
                                            {"<IFRAME", "<iframe"},
                                            {"<NOSCRIPT", "<noscript"},
                                            {"<SCRIPT", "<script"},
                                            {"</IFRAME", "</iframe"},
                                            {"</NOSCRIPT", "</noscript"},
                                            {"</SCRIPT", "</script"},
                                            {"</TITLE", "</title"},
                                            {"<TITLE", "<title"},
                                            {"<INPUT", "<input"},
                                            {"<IMG", "<img"},
                                            {"<IMAGE", "<img"},
                                            {"<image", "<img"},
                                            {"<LINK", "<link"},
                                            {"BACKGROUND-IMAGE", "background-image"},
                                            {"<V:", "<v:"}};
    for (const auto& p : kPairs) replaceAll(text, p[0], p[1]);
}

void Mhtml::setScriptsDropped(const std::string& text) {
    m_scriptsDropped = m_noScripts || (!m_preferMhtScripts && text.find("<noscript>") != std::string::npos);
}

void Mhtml::prependDocType(std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (!istarts(text, "<!DOCTYPE", i))
        text.insert(0, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
}

bool Mhtml::isXml(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.compare(i, 6, "<?xml ") == 0 && text.find("<!DOCTYPE html") == std::string::npos;
}

void Mhtml::removeNoScriptTags(std::string& text) {
    for (const char* t : {"<NOSCRIPT>", "<noscript>", "</NOSCRIPT>", "</noscript>"}) replaceAll(text, t, "");
}

void Mhtml::removeIframes(std::string& text, LogBase& log) {
    std::string out;
    size_t pos = 0;
    for (size_t at = ifind(text, "<iframe"); at != std::string::npos; at = ifind(text, "<iframe", pos)) {
        const size_t end = ifind(text, "</iframe>", at);
        out.append(text, pos, at - pos);
        if (end == std::string::npos) {
            log.LogError("Unclosed IFRAME!");
            pos = at;
            break;
        }
        pos = end + 9;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

void Mhtml::removeComments(std::string& text) {
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", pos)) {
        const size_t end = text.find("-->", at + 4);
        if (end == std::string::npos) break;
        const bool keep = text.compare(at, 7, "<!--[if") == 0 || text.compare(at, 5, "<!-->") == 0 ||
                          text.compare(at, 8, "<!-- -->") == 0 || text.compare(at, 13, "<!--<![endif]") == 0;
        out.append(text, pos, (keep ? end + 3 : at) - pos);
        pos = end + 3;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

void Mhtml::removeAttr(const char* name, std::string& text) {
    const size_t n = strlen(name);
    std::string out;
    size_t pos = 0;
    for (size_t at = ifind(text, name); at != std::string::npos; at = ifind(text, name, pos)) {
        size_t i = at + n;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') {
            out.append(text, pos, at + n - pos);
            pos = at + n;
            continue;
        }
        ++i;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const size_t close = text.find(text[i], i + 1);
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            while (i < text.size() && !isBlank(text[i]) && text[i] != '>') ++i;
        }
        out.append(text, pos, at - pos);
        pos = i;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

void Mhtml::removeTagEvents(std::string& text) {
    static const char* const kFirst[] = {
        "onselectionchange", "onLoad",      "onMouseOut",   "onMouseOver",  "onSelectStart", "onSelect",
        "onMoveEnd",         "onMoveStart", "onMove",       "onChange",     "onClick",       "onDblClick",
        "onMouseDown",       "onMouseMove", "onMouseEnter", "onMouseLeave", "onResizeEnd",   "onResizeStart",
        "onResize",          "onAbort",     "onDrop",       "onfinish",     "onstop",        "onstart",
        "onscroll",          "onpaste",     "onhelp",       "onBlur",       "onDragDrop",    "onErrorUpdate",
        "onError",           "onFocusIn",   "onFocusOut",   "onFocus",      "onKeyDown",     "onKeyPress",
        "onKeyUp",           "onReset",     "onSubmit",     "onUnload"};
    static const char* const kBefore[] = {"onbeforeactivate",   "onbeforecopy",      "onbeforecut",
                                          "onbeforedeactivate", "onbeforeeditfocus", "onbeforepaste",
                                          "onbeforeprint",      "onbeforeunload",    "onbeforeupdate"};
    static const char* const kMiddle[] = {"onactivate",   "onafterprint",    "onafterupdate",    "onbounce",
                                          "oncellchange", "oncontextmenu",   "oncontrolselect",  "oncopy",
                                          "oncut",        "ondataavailable", "ondatasetchanged", "ondatasetcomplete",
                                          "ondeactivate"};
    static const char* const kDrag[] = {"ondragend",  "ondragenter", "ondragleave",
                                        "ondragover", "ondragstart", "ondrag"};
    static const char* const kLast[] = {"onfilterchange",     "onlayoutcomplete", "onlosecapture", "onpropertychange",
                                        "onreadystatechange", "onrowenter",       "onrowexit",     "onrowsdelete",
                                        "onrowsinserted",     "onmouseup",        "onmousewheel"};
    auto run = [&text](const char* const* names, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (icontains(text, names[i])) removeAttr(names[i], text);
    };
    run(kFirst, sizeof(kFirst) / sizeof(*kFirst));
    if (icontains(text, "onBefore")) run(kBefore, sizeof(kBefore) / sizeof(*kBefore));
    run(kMiddle, sizeof(kMiddle) / sizeof(*kMiddle));
    if (icontains(text, "ondrag")) run(kDrag, sizeof(kDrag) / sizeof(*kDrag));
    run(kLast, sizeof(kLast) / sizeof(*kLast));
}

void Mhtml::extractScripts(std::string& text, std::vector<std::string>& scripts, LogBase& log) {
    LogContextExitor ctx(log, "extractScripts");
    const bool keep = scriptsKept();
    std::string out;
    size_t pos = 0;
    for (size_t at = ifind(text, "<script"); at != std::string::npos; at = ifind(text, "<script", pos)) {
        out.append(text, pos, at - pos);
        const size_t end = ifind(text, "</script>", at);
        size_t next = at;
        if (keep) {
            if (end != std::string::npos) {
                scripts.push_back(text.substr(at, end + 9 - at));
                out += kScriptMark;
                next = end + 9;
            } else {
                const size_t gt = text.find('>', at);
                if (gt != std::string::npos) {
                    out.append(text, at, gt + 1 - at);
                    next = gt + 1;
                }
            }
        } else if (end != std::string::npos) {
            next = end + 9;
        } else {
            const size_t comment = text.find("-->", at);
            const size_t gt = text.find('>', at);
            if (comment != std::string::npos)
                next = comment + 3;
            else if (gt != std::string::npos)
                next = gt + 1;
        }
        if (next == at) {
            log.LogError("Unclosed SCRIPT tag!");
            pos = at;
            break;
        }
        pos = next;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

void Mhtml::restoreScripts(std::string& text, std::vector<std::string>& scripts) {
    if (scriptsKept()) putBack(text, kScriptMark, scripts);
    replaceAll(text, kScriptMark, "");
    scripts.clear();
}

void Mhtml::extractStyles(std::string& text, _clsTls& tls, bool topLevel, const std::string& localDir,
                          std::vector<std::string>& styles, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "extractStyles");
    if (topLevel) {
        m_styleBase = localDir.empty() ? context().base : std::string();
        if (!m_styleBase.empty() && m_styleBase.back() != '/') m_styleBase += '/';
    }
    std::string out;
    size_t pos = 0;
    for (size_t at = ifind(text, "<style"); at != std::string::npos; at = ifind(text, "<style", pos)) {
        out.append(text, pos, at - pos);
        const size_t end = ifind(text, "</style>", at);
        if (end == std::string::npos) {
            const size_t gt = text.find('>', at);
            if (gt == std::string::npos) {
                log.LogError("Unclosed STYLE tag!");
                pos = at;
                break;
            }
            out.append(text, at, gt + 1 - at);
            pos = gt + 1;
            continue;
        }
        std::string block = text.substr(at, end + 8 - at);
        handleStyleImports(0, block, tls, localDir, log, sp);
        updateStyleBgImages(block, localDir, log);
        styles.push_back(std::move(block));
        out += kStyleMark;
        pos = end + 8;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}

void Mhtml::restoreStyles(std::string& text, std::vector<std::string>& styles) {
    putBack(text, kStyleMark, styles);
    styles.clear();
}

namespace {

constexpr int kIso2022JpCodePage = 50220;

}  // namespace

std::string Mhtml::cleanHtmlTag(const std::string& tag, LogBase& log) {
    StringBuffer out;
    LogBase* debug = m_debugTagCleaning ? &log : nullptr;
    if (m_docCharset.getCodePage() != kIso2022JpCodePage) {
        _lvHtmlHelp::cleanHtmlTag(tag.c_str(), out, debug);
        return out.getString();
    }
    // Double-byte runs hold bytes such as '"' and '>': set aside, the
    // normaliser cannot take them for markup.
    StringBuffer in(tag.c_str());
    ExtPtrArraySb runs;
    in.iso2022Replace(runs);
    _lvHtmlHelp::cleanHtmlTag(in.getString(), out, debug);
    out.iso2022Restore(runs);
    return out.getString();
}

std::string Mhtml::attributeValue(const std::string& cleanTag, const char* name) {
    StringBuffer v;
    _lvHtmlHelp::getAttributeValue2(cleanTag.c_str(), name, v);
    return v.getString();
}

void Mhtml::updateAttributeValue(std::string& tag, const char* name, const std::string& value) {
    const std::string key = std::string(" ") + name + "=";
    const size_t at = ifind(tag, key.c_str());
    if (at == std::string::npos || at + key.size() >= tag.size()) return;
    const size_t open = at + key.size();
    const char quote = tag[open];
    if (quote != '"' && quote != '\'') return;
    const size_t close = tag.find(quote, open + 1);
    if (close == std::string::npos) return;
    // A value holding the quote character switches to the other quote.
    const char q = value.find(quote) == std::string::npos ? quote : (quote == '"' ? '\'' : '"');
    tag.replace(open, close + 1 - open, std::string(1, q) + value + q);
}

void Mhtml::makeAbsoluteUrls(const char* tagStart, const char* attr, std::string& text, LogBase& log) {
    forEachTag(text, tagStart, [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        const std::string v = attributeValue(tag, attr);
        if (v.empty() || istarts(v, "mailto:")) return raw;
        std::string ref = v;
        if (istarts(v, "javascript:")) {
            if (scriptsKept()) return raw;
            ref.clear();
        }
        if (ref == "#") ref.clear();
        updateAttributeValue(tag, attr, buildFullUrl(ref));
        return tag;
    });
}

void Mhtml::getFrameUrlsAndUpdate(const char* tagStart, std::string& text, LogBase& log) {
    LogContextExitor ctx(log, "getFrameUrlsAndUpdate");
    forEachTag(text, tagStart, [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        const std::string src = attributeValue(tag, "src");
        if (src.empty()) return m_mhtMode ? raw : std::string();
        if (src == "\\") return std::string();
        const std::string full = buildFullImageUrl(src);
        log.LogData("frameUrl", full.c_str());
        addUrlToUniqueList(full, log);
        updateAttributeValue(tag, "src", full);
        return tag;
    });
}

void Mhtml::getImageUrlsAndUpdate2(const char* tagStart, std::string& text, LogBase& log) {
    LogContextExitor ctx(log, "getImageUrlsAndUpdate2");
    removeComments(text);
    forEachTag(text, tagStart, [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        const std::string src = attributeValue(tag, "src");
        const bool vml = istarts(raw, "<v:");
        if (src.empty()) return (vml || m_mhtMode) ? raw : std::string();
        if (src == "\\") return std::string();
        if (istarts(src, "data:")) return raw;
        const std::string full = buildFullImageUrl(src);
        log.LogData("imageUrl", full.c_str());
        const bool embed = toBeEmbedded(full);
        log.LogDataLong("toBeEmbedded", embed ? 1 : 0);
        if (!embed) return raw;
        const std::string cid = addUrlToUniqueList(full, log);
        if (!cid.empty() && !m_imageMap.count("cid:" + cid)) m_imageMap["cid:" + cid] = full;
        updateAttributeValue(tag, "src", referenceFor(full, cid));
        return tag;
    });
}

void Mhtml::updateSrcRefs(const char* tagStart, std::string& text, LogBase& log) {
    LogContextExitor ctx(log, "updateSrcRefs");
    const bool script = istarts(tagStart, "<script");
    forEachTag(text, tagStart, [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        std::string src = attributeValue(tag, "src");
        if (src.empty()) return raw;
        if (src == "#") src.clear();
        const std::string full = buildFullImageUrl(src);
        log.LogData("srcUrl", full.c_str());
        if (script) {
            bool known = false;
            for (const char* e : {".js", ".cfm", ".htm", ".vbs", ".asp"}) known = known || icontains(full, e);
            if (!known) return raw;
        }
        const std::string cid = addUrlToUniqueList(full, log);
        updateAttributeValue(tag, "src", referenceFor(full, cid));
        return tag;
    });
}

void Mhtml::updateTagBackgroundImage2(const char* tagStart, std::string& text, LogBase& log) {
    forEachTag(text, tagStart, [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        const std::string bg = attributeValue(tag, "background");
        if (bg.empty()) return raw;
        const std::string full = buildFullImageUrl(bg);
        log.LogData("bgUrl", full.c_str());
        if (isHtmlUrl(full)) return raw;
        if (toBeEmbedded(full)) {
            const std::string cid = addUrlToUniqueList(full, log);
            updateAttributeValue(tag, "background", referenceFor(full, cid));
        } else {
            updateAttributeValue(tag, "background", full);
        }
        return tag;
    });
}

void Mhtml::updateStyleBgImages(std::string& style, const std::string& localDir, LogBase& log) {
    LogContextExitor ctx(log, "updateStyleBgImages_2");
    replaceAll(style, "BACKGROUND-IMAGE", "background-image");
    if (!m_mhtMode) return;
    // Each url( of the style text once, in order; a handled value is not
    // seen again because the scan goes on after its replacement.
    size_t pos = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        const size_t at = ifind(style, "url(", pos);
        if (at == std::string::npos) break;
        const size_t close = style.find(')', at + 4);
        if (close == std::string::npos) break;
        std::string value = style.substr(at + 4, close - at - 4);
        std::string v = trim(value);
        replaceAll(v, "\"", "");
        if (v.size() > 1 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
        // Only background images are handled here; imports are inlined
        // before this runs.
        const size_t propStart = style.rfind(';', at);
        const size_t braceStart = style.rfind('{', at);
        const size_t from = std::max(propStart == std::string::npos ? 0 : propStart + 1,
                                     braceStart == std::string::npos ? 0 : braceStart + 1);
        const std::string property = lower(style.substr(from, at - from));
        if (v.empty() || property.find("background") == std::string::npos || istarts(v, "data:")) {
            pos = close + 1;
            continue;
        }
        std::string full;
        if (!m_styleBase.empty()) {
            full = istarts(v, "cid:") ? v : combineUrl(m_styleBase, v);
        } else if (!localDir.empty()) {
            full = (isWebAddress(v) || istarts(v, "file:") || v[0] == '/') ? v : localDir + "/" + v;
        } else {
            full = starts(v, "/") ? buildFullUrl(v) : v;
        }
        if (log.m_verboseLogging) log.LogData("combinedBgUrl", full.c_str());
        std::string repl = full;
        if (toBeEmbedded(full) && !istarts(full, "cid:")) repl = referenceFor(full, addUrlToUniqueList(full, log));
        style.replace(at + 4, close - at - 4, repl);
        pos = at + 4 + repl.size() + 1;
    }
}

void Mhtml::handleStyleImports(int depth, std::string& style, _clsTls& tls, const std::string& localDir, LogBase& log,
                               SocketParams& sp) {
    LogContextExitor ctx(log, "handleStyleImports");
    if (depth > 5) return;
    for (int guard = 0; guard < 1000; ++guard) {
        const size_t at = style.find("@import");
        if (at == std::string::npos) return;
        size_t i = at + 7;
        while (i < style.size() && isBlank(style[i])) ++i;
        if (istarts(style, "url(", i)) i += 4;
        while (i < style.size() && isBlank(style[i])) ++i;
        std::string address;
        size_t after = i;
        if (i < style.size() && (style[i] == '"' || style[i] == '\'')) {
            const size_t close = style.find(style[i], i + 1);
            if (close == std::string::npos) return;
            address = style.substr(i + 1, close - i - 1);
            after = close + 1;
        } else {
            const size_t semi = style.find(';', i);
            if (semi == std::string::npos) return;
            address = trim(style.substr(i, semi - i));
            after = semi;
        }
        while (!address.empty() && address.back() == ')') address.pop_back();
        const size_t semi = style.find(';', after);
        if (semi == std::string::npos) return;
        std::string full;
        full = m_styleBase.empty() ? buildFullImageUrl(address) : combineUrl(m_styleBase, address);
        log.LogDataQP("StyleUrlQP", full.c_str());
        std::string replacement;
        if (isAdded(full)) {
            log.LogInfo("Style sheet already inlined; the import is removed.");
        } else if (m_importsInlined >= kMaxImports) {
            m_added.push_back(full);
            log.LogError("Too many imported style sheets; the import is removed.");
        } else {
            m_added.push_back(full);
            ++m_importsInlined;
            std::string content;
            if (getImage(full, tls, content, localDir, nullptr, log, sp)) {
                dropBom(content);
                if (content.find("@import") != std::string::npos) {
                    const std::string saved = m_styleBase;
                    if (isWebAddress(full)) m_styleBase = full;
                    handleStyleImports(depth + 1, content, tls, localDir, log, sp);
                    m_styleBase = saved;
                }
                replacement = content + "\n";
            }
        }
        style.replace(at, semi + 1 - at, replacement);
    }
}

bool Mhtml::downloadStyle(const std::string& url, _clsTls& tls, std::string& out, const std::string& localDir,
                          const StyleAttributes& attributes, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "downloadStyle");
    log.LogData("urlOrFilepath", url.c_str());
    std::string sheetDir;
    const std::string savedBase = m_styleBase;
    if (isWebAddress(url)) {
        m_styleBase = url;
    } else {
        const size_t slash = url.find_last_of("/\\");
        sheetDir = slash == std::string::npos ? std::string() : url.substr(0, slash);
        if (sheetDir == "." || sheetDir == "/" || sheetDir == "./" || sheetDir == "\\" || sheetDir == ".\\")
            sheetDir.clear();
        m_styleBase.clear();
    }
    std::string content, readDir;
    const bool ok = getImage(url, tls, content, localDir, &readDir, log, sp);
    if (ok) {
        dropBom(content);
        std::vector<std::string> inner;
        extractStyles(content, tls, false, localDir, inner, log, sp);
        replaceAll(content, kStyleMark, "");
        handleStyleImports(0, content, tls, readDir.empty() ? localDir : readDir, log, sp);
        updateStyleBgImages(content, readDir.empty() ? (sheetDir.empty() ? localDir : sheetDir) : readDir, log);
        for (const std::string& s : inner) out += s;
        out += "\n<style type=\"text/css\"";
        const std::pair<const char*, const std::string*> named[] = {
            {"media", &attributes.media}, {"scoped", &attributes.scoped}, {"title", &attributes.title}};
        for (const auto& a : named) {
            if (a.second->empty()) continue;
            std::string value = *a.second;
            replaceAll(value, "\"", "&quot;");
            out += std::string(" ") + a.first + "=\"" + value + "\"";
        }
        out += ">\n<!--\n" + content + "\n-->\n</style>\n";
    }
    m_styleBase = savedBase;
    return ok;
}

void Mhtml::updateLinkHrefs(std::string& text, _clsTls& tls, const std::string& localDir, LogBase& log,
                            SocketParams& sp) {
    LogContextExitor ctx(log, "updateLinkHrefs");
    forEachTag(text, "<link", [&](const std::string& raw) {
        std::string tag = cleanHtmlTag(raw, log);
        replaceAll(tag, "\"\\\"", "\"");
        replaceAll(tag, "\\\"\"", "\"");
        std::string kind = attributeValue(tag, "type");
        if (kind.empty()) kind = attributeValue(tag, "rel");
        const std::string href = attributeValue(tag, "href");
        if (lower(kind) == "text/css" || lower(kind) == "stylesheet") {
            if (href.empty()) {
                log.LogError("Cannot find href in link tag");
                log.LogData("link_tag", tag.c_str());
                return raw;
            }
            const std::string media = lower(trim(attributeValue(tag, "media")));
            if (!media.empty() && media.find("screen") == std::string::npos && media.find("all") == std::string::npos) {
                if (log.m_verboseLogging) log.LogInfo("Skipping this link tag..");
                return std::string();
            }
            std::string address = m_localDocument ? href : buildFullUrl(href);
            if (address.size() > 1 && address.front() == '\'' && address.back() == '\'')
                address = address.substr(1, address.size() - 2);
            if (!m_localDocument && !isWebAddress(address)) address = buildFullImageUrl(href);
            std::string element;
            if (isAdded(address)) return std::string();
            const StyleAttributes attributes{media, lower(trim(attributeValue(tag, "scoped"))),
                                             lower(trim(attributeValue(tag, "title")))};
            if (downloadStyle(address, tls, element, localDir, attributes, log, sp)) {
                m_added.push_back(address);
                return element;
            }
            log.LogError("Failed to download style sheet");
            log.LogData("style_sheet_url", address.c_str());
            return raw;
        }
        if (href.empty()) return raw;
        updateAttributeValue(tag, "href", buildFullUrl(href == "#" ? std::string() : href));
        return tag;
    });
}

void Mhtml::addExtraStyleSheets(std::string& text, _clsTls& tls, const std::string& localDir, LogBase& log,
                                SocketParams& sp) {
    LogContextExitor ctx(log, "addExtraStyleSheets");
    if (m_styleSheets.empty()) return;
    replaceFirst(text, "</HEAD>", "</head>");
    for (const std::string& sheet : m_styleSheets) {
        if (text.find("</head>") == std::string::npos) return;
        std::string element;
        if (downloadStyle(sheet, tls, element, localDir, StyleAttributes(), log, sp))
            replaceFirst(text, "</head>", element + "\n</head>");
    }
}

void Mhtml::updateMouseOvers(std::string& text, LogBase& log) {
    LogContextExitor ctx(log, "updateMouseOvers");
    forEachTag(text, "<a", [&](const std::string& raw) {
        if (!icontains(raw, "onmouseover")) return raw;
        std::string out;
        size_t pos = 0;
        for (size_t open = raw.find('\'', pos); open != std::string::npos; open = raw.find('\'', pos)) {
            const size_t close = raw.find('\'', open + 1);
            if (close == std::string::npos) break;
            out.append(raw, pos, open + 1 - pos);
            const std::string quoted = raw.substr(open + 1, close - open - 1);
            const std::string ext = lower(quoted.size() >= 4 ? quoted.substr(quoted.size() - 4) : quoted);
            if (quoted.size() > 5 && (ext == ".gif" || ext == ".jpg" || ext == ".bmp" || ext == ".png")) {
                const std::string full = buildFullImageUrl(quoted);
                log.LogData("mouseOverUrl", full.c_str());
                out += referenceFor(full, addUrlToUniqueList(full, log));
            } else {
                out += quoted;
            }
            out += '\'';
            pos = close + 1;
        }
        out.append(raw, pos, std::string::npos);
        return out;
    });
}

void Mhtml::processIncludes(std::string& text, const std::string& localDir, LogBase& log) {
    LogContextExitor ctx(log, "processIncludes");
    std::vector<std::string> open;
    expandIncludes(text, localDir, open, log);
}

void Mhtml::expandIncludes(std::string& text, const std::string& localDir, std::vector<std::string>& open,
                           LogBase& log) {
    if (!icontains(text, "<!--#include")) return;
    replaceAll(text, "<!--#INCLUDE", "<!--#include");
    std::string out;
    size_t pos = 0;
    for (size_t at = text.find("<!--#include"); at != std::string::npos; at = text.find("<!--#include", pos)) {
        out.append(text, pos, at - pos);
        const size_t end = text.find("-->", at);
        if (end == std::string::npos) {
            const size_t gt = text.find('>', at);
            const size_t stop = gt == std::string::npos ? text.size() : gt + 1;
            out.append(text, at, stop - at);
            pos = stop;
            continue;
        }
        const std::string directive = text.substr(at, end + 3 - at);
        pos = end + 3;
        log.LogData("ssinclude", directive.c_str());
        const std::string name = attributeValue(cleanHtmlTag(directive, log), "file");
        log.LogData("filename", name.c_str());
        XString dir, rel, joined;
        dir.appendUtf8(localDir.c_str());
        rel.appendUtf8(name.c_str());
        _lvFilePath::CombineDirAndFilepathSkipAbs(dir, rel, joined);
        const std::string path = joined.getUtf8();
        log.LogData("loadingIncludeFile", path.c_str());
        // A file that includes itself, directly or through others, or a
        // chain deeper than a page needs, is left out.
        if (open.size() >= kMaxIncludeDepth || std::find(open.begin(), open.end(), path) != open.end()) {
            log.LogError("Include files nest too deeply or include themselves; the directive is removed.");
            continue;
        }
        std::string body;
        if (name.empty() || !readLocalFile(path, body, log)) continue;
        open.push_back(path);
        expandIncludes(body, localDir, open, log);
        open.pop_back();
        out += body;
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
}
