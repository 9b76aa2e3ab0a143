// The layout of one visible signature's appearance: the text lines with
// their placeholders filled in, the code page they are written in, the
// box and font sizes estimated from built-in glyph widths, and the content
// of the image layer (n0) and the text layer (n2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Certificate;
class LogBase;
class LumvekSysTime;
class StringBuffer;

class _lvPdfN2 {
public:
    enum Placement { kPlaceDefault = 0, kPlaceLeft = 1, kPlaceRight = 2, kPlaceCenter = 3 };

    // Fills m_lines, m_textContainsNonUsAscii and m_codePage from
    // m_textLines; signingTime is local time and may be converted in place.
    void doTextSubstitutions(LumvekSysTime& signingTime, Certificate& cert, LogBase& log);
    // Width of line i at m_fontSize; 0 for no such line.
    double textLineWidth(int i, LogBase& log) const;
    double calcLongestTextWidth(LogBase& log) const;
    // Font size, leading and the box; given sizes are limits the text is
    // fitted into.
    bool doN2Calcs(LogBase& log);
    // W for font size s and layer height h; the font size is restored.
    bool bboxWidthCalc(double s, double h, LogBase& log);
    bool generateN0Ops(StringBuffer& out, LogBase& log) const;
    bool generateN2Ops(StringBuffer& out, LogBase& log) const;
    bool generateImageOps(StringBuffer& out, LogBase& log) const;

    // Sets the icon fields when name is a built-in icon (any case).
    bool selectIcon(const char* name);

    bool m_widthAuto = true;
    bool m_heightAuto = true;
    double m_fontSize = 12.0;
    // 1 selects the narrower width table.
    int m_fontWidths = 0;
    bool m_hasImage = false;
    std::string m_iconName;
    double m_iconHeight = 0;
    int m_imagePlacement = kPlaceDefault;
    int m_imageOpacity = 100;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    std::vector<std::string> m_textLines;
    std::vector<std::string> m_lines;
    bool m_textContainsNonUsAscii = false;
    uint32_t m_codePage = 0;
    double m_bboxWidth = 0;
    double m_bboxHeight = 0;
    double m_leading = 0;
    double m_imageDrawWidth = 0;
    double m_textX = 0;
    double m_textWidth = 0;

private:
    // The image's aspect ratio within [0.1, 5]; sizes below 10 (a size
    // that could not be read is 0) are raised to 10 first.
    double imageRatio();
    // The image width and text area beside an image drawn at height h,
    // for text width b (the gap to the image included).
    void placeBesideImage(double b, double h);
};

// Appends the built-in icon's colours, outline and fills; false for an
// unknown name (any case).
bool pdfAppendIconOps(const char* name, StringBuffer& out);
// The value written with that many decimals; no "-" on a zero.
void pdfAppendFixed(StringBuffer& out, double value, int decimals);
