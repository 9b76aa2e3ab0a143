// Text layout of signature appearances: placeholders, code page, sizes
// from built-in glyph widths, and the text layer's content.
#include "pdf/_lvPdfN2.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"

namespace {

// Advance widths of the codes 32 to 126, in units of the table's divisor
// per point of font size.
const unsigned char kArialWidths[95] = {15, 12, 13, 21, 21, 33, 25, 8,  13, 13, 15, 23, 11, 13, 11, 16, 21, 21, 21,
                                        21, 21, 21, 21, 21, 21, 21, 11, 11, 22, 21, 22, 21, 38, 25, 25, 26, 26, 25,
                                        23, 28, 26, 10, 18, 25, 20, 30, 26, 28, 25, 28, 26, 25, 22, 26, 25, 35, 24,
                                        24, 23, 11, 15, 11, 17, 21, 14, 20, 20, 18, 20, 20, 10, 20, 20, 8,  8,  18,
                                        8,  30, 20, 20, 20, 20, 12, 18, 10, 20, 18, 26, 18, 18, 18, 9,  10, 9,  21};
const unsigned char kMyriadProWidths[95] = {15, 7,  11, 15, 16, 24, 19, 6,  9,  9,  13, 18, 7,  10, 6,  11, 16, 16, 16,
                                            16, 16, 16, 16, 16, 16, 16, 7,  7,  18, 18, 18, 13, 23, 19, 17, 18, 21, 15,
                                            15, 20, 20, 8,  12, 17, 15, 25, 20, 21, 16, 21, 17, 15, 15, 20, 17, 26, 18,
                                            17, 17, 9,  11, 9,  18, 16, 10, 15, 17, 14, 17, 15, 9,  17, 17, 7,  8,  14,
                                            7,  26, 17, 17, 17, 17, 10, 12, 10, 17, 15, 22, 14, 14, 13, 9,  9,  9,  18};

// Certificate placeholders and the subject part each names.
struct CertPart {
    const char* placeholder;
    const char* part;
};
const CertPart kSubjectParts[] = {
    {"cert_cn", "CN"},     {"cert_org_id", lvoid::kOrganizationIdentifier},
    {"cert_email", "E"},   {"cert_organization", "O"},
    {"cert_ou", "OU"},     {"cert_state", "S"},
    {"cert_country", "C"}, {"cert_locality", "L"},
};

// The code page of the first script present, in order of preference.
struct ScriptCodePage {
    int group;
    uint32_t codePage;
};
const ScriptCodePage kScriptCodePages[] = {
    {UnicodeInfo::kTurkish, 1254},  {UnicodeInfo::kVietnamese, 1258}, {UnicodeInfo::kCentralEuropean, 1250},
    {UnicodeInfo::kCyrillic, 1251}, {UnicodeInfo::kGreek, 1253},      {UnicodeInfo::kHebrew, 1255},
    {UnicodeInfo::kArabic, 1256},   {UnicodeInfo::kBaltic, 1257},     {UnicodeInfo::kLatin, 1252},
};

void replaceIn(std::string& line, const char* placeholder, const std::string& value) {
    const size_t n = strlen(placeholder);
    for (size_t at = line.find(placeholder); at != std::string::npos; at = line.find(placeholder, at + value.size()))
        line.replace(at, n, value);
}

bool contains(const std::string& line, const char* placeholder) { return line.find(placeholder) != std::string::npos; }

std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string text(XString& xs) { return xs.getUtf8(); }

// One placeholder's value, made only when the line holds it.
void replaceDate(std::string& line, const char* placeholder, LumvekSysTime& t, bool gmtCopy,
                 void (*format)(LumvekSysTime&, StringBuffer&)) {
    if (!contains(line, placeholder)) return;
    LumvekSysTime copy;
    copy.copyFrom(t);
    if (gmtCopy) copy.toGmtSysTime();
    StringBuffer value;
    format(gmtCopy ? copy : t, value);
    replaceIn(line, placeholder, text(value));
}

void atomDate(LumvekSysTime& t, StringBuffer& out) { _lvDateParser::SysTimeToAtomDate(t, out, false); }
void rfc822Date(LumvekSysTime& t, StringBuffer& out) { _lvDateParser::generateDateRFC822(t, out); }
void propBuildDate(LumvekSysTime& t, StringBuffer& out) { _lvDateParser::generatePdfPropBuildDate(t, out); }

bool spacedCodePage(uint32_t codePage) {
    return codePage == 1250 || codePage == 1251 || codePage == 1253 || codePage == 1255 || codePage == 1256;
}

void appendNumber(StringBuffer& out, double value) { pdfAppendFixed(out, value, 2); }

// A PDF string's bytes with the delimiters and controls escaped.
void appendEscaped(StringBuffer& out, const unsigned char* p, unsigned n, bool spaceAfterHigh, bool vietnamese) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        switch (b) {
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '(':
            case ')':
            case '\\':
                out.appendChar('\\');
                out.appendChar(char(b));
                break;
            default: out.appendChar(char(b));
        }
        if (b < 0x80) continue;
        if (spaceAfterHigh) out.appendChar(' ');
        // Windows-1258 writes its tone marks after the letter: the pen moves
        // back so the mark sits over it.
        if (vietnamese && (b == 0xCC || b == 0xEC || b == 0xD2 || b == 0xF2 || b == 0xDE)) out.append(")250.0(");
    }
}

}  // namespace

void _lvPdfN2::doTextSubstitutions(LumvekSysTime& signingTime, Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "doTextSubstitutions");
    LogNull quiet(log);
    m_lines.clear();
    m_textContainsNonUsAscii = false;
    std::string all;
    for (const std::string& given : m_textLines) {
        std::string line = given;
        replaceDate(line, "current_timestamp_gmt", signingTime, true, atomDate);
        if (contains(line, "current_dt")) {
            // The later date forms see the time as converted here.
            signingTime.toLocalSysTime();
            StringBuffer value;
            _lvDateParser::generatePdfVisibleSigDate(signingTime, value);
            replaceIn(line, "current_dt", text(value));
        }
        replaceDate(line, "current_datetime", signingTime, false, propBuildDate);
        replaceDate(line, "current_dateTime", signingTime, false, propBuildDate);
        if (contains(line, "current_timestamp_local")) {
            LumvekSysTime copy;
            copy.copyFrom(signingTime);
            StringBuffer value;
            _lvDateParser::SysTimeToRfc3339(copy, true, false, value, true);
            replaceIn(line, "current_timestamp_local", text(value));
        }
        replaceDate(line, "current_rfc822_dt_local", signingTime, false, rfc822Date);
        replaceDate(line, "current_rfc822_dt_gmt", signingTime, true, rfc822Date);
        LumvekX509* x509 = cert.getX509();
        if (contains(line, "cert_san_rfc822name")) {
            XString value;
            if (x509) x509->getRfc822Name(value, quiet);
            replaceIn(line, "cert_san_rfc822name", text(value));
        }
        if (contains(line, "cert_dn")) {
            XString value;
            cert.getSubjectDN(value, quiet);
            replaceIn(line, "cert_dn", text(value));
        }
        for (const CertPart& part : kSubjectParts) {
            if (!contains(line, part.placeholder)) continue;
            XString value;
            cert.getSubjectPart(part.part, value, quiet);
            replaceIn(line, part.placeholder, text(value));
        }
        if (contains(line, "cert_serial_hex")) {
            XString value;
            cert.getSerialNumber(value, quiet);
            replaceIn(line, "cert_serial_hex", text(value));
        }
        if (contains(line, "cert_serial_dec")) {
            XString value;
            cert.getSerialDecimal(value, quiet);
            replaceIn(line, "cert_serial_dec", text(value));
        }
        if (contains(line, "cert_thumbprint")) {
            XString value;
            if (x509) x509->get_Sha1ThumbprintX(value, quiet);
            replaceIn(line, "cert_thumbprint", text(value));
        }
        if (contains(line, "cert_issuer_cn")) {
            XString value;
            cert.getIssuerPart("CN", value, quiet);
            replaceIn(line, "cert_issuer_cn", text(value));
        }
        for (unsigned char c : line)
            if (c >= 0x80) m_textContainsNonUsAscii = true;
        all += line;
        m_lines.push_back(line);
    }
    m_codePage = 0;
    if (!m_textContainsNonUsAscii) return;
    XString wide;
    wide.appendUtf8(all.c_str());
    DataBuffer utf16;
    wide.getUtf16_le(false, utf16);
    UnicodeInfo scripts;
    scripts.ExamineUnicode(utf16.getData2(), int(utf16.getSize() / 2), &log);
    for (const ScriptCodePage& choice : kScriptCodePages) {
        if (scripts.GetCount(choice.group) <= 0) continue;
        m_codePage = choice.codePage;
        break;
    }
    log.LogDataUint32("choosingPdfCodePage", m_codePage);
}

double _lvPdfN2::textLineWidth(int i, LogBase&) const {
    if (i < 0 || size_t(i) >= m_lines.size()) return 0;
    XString line;
    line.appendUtf8(m_lines[size_t(i)].c_str());
    const wchar_t* wide = line.getWideStr();
    std::wstring chars(wide ? wide : L"");
    // Accented letters are measured as their base letters.
    XString::replaceEuroAccented_static(&chars[0], false);
    const bool myriad = m_fontWidths == 1;
    const unsigned char* table = myriad ? kMyriadProWidths : kArialWidths;
    // The text layer writes a blank after every upper-half byte of these
    // code pages; the box must have room for them.
    const bool spaced = m_textContainsNonUsAscii && spacedCodePage(m_codePage);
    double sum = 0;
    for (wchar_t c : chars) {
        sum += (c >= 32 && c <= 126) ? table[c - 32] : (myriad ? 20 : 21);
        if (spaced && c >= 0x80) sum += table[0];
    }
    return m_fontSize * sum / (myriad ? 30 : 36);
}

double _lvPdfN2::calcLongestTextWidth(LogBase& log) const {
    double longest = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const double w = textLineWidth(int(i), log);
        if (w > longest) longest = w;
    }
    return longest;
}

double _lvPdfN2::imageRatio() {
    // A size that could not be read (0) must not divide.
    if (m_imageHeight < 10) m_imageHeight = 10;
    if (m_imageWidth < 10) m_imageWidth = 10;
    double r = double(m_imageWidth) / m_imageHeight;
    if (r < 0.1) r = 0.1;
    if (r > 5) r = 5;
    return r;
}

void _lvPdfN2::placeBesideImage(double b, double h) {
    m_imageDrawWidth = h * imageRatio();
    const double d = m_imageDrawWidth;
    if (m_imagePlacement == kPlaceCenter) {
        m_textX = 0;
        m_textWidth = b - 2;
        return;
    }
    m_bboxWidth = b + d;
    if (m_imagePlacement == kPlaceRight) {
        m_textX = 0;
        m_textWidth = (b + d) - d - 5;
    } else {
        m_textX = d + 5;
        m_textWidth = (b + d) - (d + 5) - 2;
    }
}

bool _lvPdfN2::bboxWidthCalc(double s, double h, LogBase& log) {
    LogContextExitor ctx(log, "bboxWidthCalc");
    const double saved = m_fontSize;
    m_fontSize = s < 1 ? 1 : s;
    double b = calcLongestTextWidth(log);
    if (m_hasImage) {
        if (b != 0) {
            m_bboxWidth = b;
        } else {
            // The box takes the image's proportions, and the image is drawn
            // at the height the box now has, so it is not clipped.
            m_bboxHeight = m_bboxWidth / imageRatio();
            b = m_bboxWidth;
            h = m_bboxHeight;
        }
        if (m_imagePlacement != kPlaceCenter) {
            b += 5;
            m_bboxWidth = b;
        }
        placeBesideImage(b, h);
    } else {
        if (b == 0) b = 72;
        m_bboxWidth = b;
        m_textX = 0;
        m_textWidth = b - 2;
    }
    m_fontSize = saved;
    return true;
}

bool _lvPdfN2::doN2Calcs(LogBase& log) {
    LogContextExitor ctx(log, "doN2Calcs");
    const double n = double(m_lines.size());
    if (m_widthAuto && m_heightAuto) {
        LogContextExitor autoCtx(log, "autoWidthHeight");
        if (m_fontSize < 1) m_fontSize = 1;
        m_bboxWidth = calcLongestTextWidth(log);
        m_leading = 1.2 * m_fontSize;
        m_bboxHeight = n * m_leading + 0.25 * m_fontSize;
        if (m_hasImage) {
            double e = m_bboxWidth;
            if (m_imagePlacement != kPlaceCenter) m_bboxWidth = e = e + 5;
            placeBesideImage(e, m_bboxHeight);
        } else {
            m_textX = 0;
            m_textWidth = m_bboxWidth - 2;
        }
        return true;
    }

    const double givenWidth = m_bboxWidth, givenHeight = m_bboxHeight;
    const double c0 = givenHeight / (1.2 * n + 0.25);
    bboxWidthCalc(c0, givenHeight, log);
    if (givenWidth >= m_bboxWidth) {
        m_fontSize = c0;
        m_leading = 1.2 * c0;
        return true;
    }
    const double f = c0 / 20, o = c0 / 100;
    double c = c0, g = c0;
    bool fitted = false;
    for (int pass = 1; pass <= 20 && !fitted; ++pass) {
        const double l = c - f;
        bboxWidthCalc(l, n * 1.2 * l + 0.25 * l, log);
        if (givenWidth >= m_bboxWidth) {
            for (int tryNum = 1; tryNum <= 10; ++tryNum) {
                const double t = g - o;
                bboxWidthCalc(t, n * 1.2 * t + 0.25 * t, log);
                if (givenWidth >= m_bboxWidth) {
                    m_fontSize = t;
                    m_leading = 1.2 * t;
                    m_bboxHeight = n * m_leading + 0.25 * m_fontSize;
                    return true;
                }
                if (tryNum < 10) g = t;
            }
            m_fontSize = g;
            fitted = true;
        } else if (pass == 20) {
            m_fontSize = c;
        } else {
            g = c;
            c = l;
        }
    }
    // The font floor of 1 point can leave text wider than the given box:
    // the box keeps the given width and the text is clipped to it.
    if (m_fontSize < 1) m_fontSize = 1;
    bboxWidthCalc(m_fontSize, n * 1.2 * m_fontSize + 0.25 * m_fontSize, log);
    if (m_bboxWidth > givenWidth) {
        m_bboxWidth = givenWidth;
        const double room = givenWidth - m_textX - 2;
        if (m_textWidth > room) m_textWidth = room > 0 ? room : 0;
    }
    m_leading = 1.2 * m_fontSize;
    m_bboxHeight = n * m_leading + 0.25 * m_fontSize;
    return true;
}

bool _lvPdfN2::generateN0Ops(StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "generateN0Ops");
    if (m_hasImage) return generateImageOps(out, log);
    out.append("% DSBlank\n");
    return true;
}

bool _lvPdfN2::generateN2Ops(StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "generateN2Ops");
    if (m_lines.empty()) return true;
    const double w = m_bboxWidth, h = m_bboxHeight;
    out.append("q ");
    if (m_hasImage) {
        appendNumber(out, m_textX);
        out.append(" 0 ");
        appendNumber(out, m_textWidth);
    } else {
        out.append("0 0 ");
        appendNumber(out, w);
    }
    out.appendChar(' ');
    appendNumber(out, h);
    out.append(" re W n BT\n/T1_0 ");
    appendNumber(out, m_fontSize);
    out.append(" Tf\n0 g\n");
    const uint32_t codePage = m_codePage ? m_codePage : 1252;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i == 0) {
            if (m_hasImage)
                appendNumber(out, m_textX);
            else
                out.appendChar('0');
            out.appendChar(' ');
            appendNumber(out, h - m_leading);
        } else {
            out.append("0 ");
            appendNumber(out, -m_leading);
        }
        out.append(" Td\n");
        const std::string& line = m_lines[i];
        if (!m_textContainsNonUsAscii) {
            out.appendChar('(');
            appendEscaped(out, reinterpret_cast<const unsigned char*>(line.data()), unsigned(line.size()), false,
                          false);
            out.append(") Tj\n");
            continue;
        }
        DataBuffer bytes;
        EncodingConvert convert;
        LogNull quiet(log);
        convert.EncConvert(65001, int(codePage), reinterpret_cast<const unsigned char*>(line.data()),
                           unsigned(line.size()), bytes, quiet);
        const bool vietnamese = codePage == 1258;
        const bool spaced = spacedCodePage(codePage);
        out.append(vietnamese ? "[(" : "(");
        appendEscaped(out, bytes.getData2(), bytes.getSize(), spaced, vietnamese);
        out.append(vietnamese ? ")] TJ\n" : ") Tj\n");
    }
    out.append("ET\nQ\n");
    if (log.m_verboseLogging) log.LogDataSb("n2_ops", out);
    return true;
}
