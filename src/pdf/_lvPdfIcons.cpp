// The built-in icons of signature appearances and the operators of the
// image layer that draws an icon or the signature JPEG.
#include <cstdio>
#include <strings.h>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdfN2.h"

namespace {

// One row holds a name to look up, the size of the space its shape is drawn in and the operator
// text in pieces. pdfAppendIconOps joins the pieces in array order, so a colour has to stand
// before the paths it paints and the fill operator after them.
struct Icon {
    // findIcon ignores case and takes the first match, so of two rows whose names differ in case
    // alone the later one could not be reached.
    const char* name;
    // The drawing space's height (y down) and the aspect numbers.
    double height;
    // Their ratio times height gives the width of the drawing. For application-approved that is
    // 430 / 512 * 92.16 = 77.4, and its outline kPath2 runs from 7.74 to 69.66, which leaves 7.74
    // free on both sides.
    uint32_t width, propHeight;
    // Colours, closed subpaths and fills, in drawing order; icons that
    // share a shape share its subpath.
    const char* parts[10];
};

// Closed subpaths in the drawing spaces of the icons that use them.
const char kPath0[] =
    "86.524 44.145 m\n"
    "86.524 67.551 67.551 86.524 44.145 86.524 c\n"
    "20.739 86.524 1.766 67.551 1.766 44.145 c\n"
    "1.766 20.739 20.739 1.766 44.145 1.766 c\n"
    "67.551 1.766 86.524 20.739 86.524 44.145 c\n"
    "h\n";
// Runs the opposite way round to kPath0. Under the nonzero rule of f the two windings cancel, so
// the check mark is a gap in the disc; with its points reversed the mark would be painted too and
// vanish in the disc.
const char kPath1[] =
    "37.965 66.218 m\n"
    "72.398 30.019 l\n"
    "63.569 21.19 l\n"
    "37.965 48.56 l\n"
    "26.487 37.082 l\n"
    "17.658 45.911 l\n"
    "h\n";
const char kPath2[] =
    "7.74 2.765 m\n"
    "50.31 2.765 l\n"
    "69.66 25.805 l\n"
    "69.66 89.395 l\n"
    "7.74 89.395 l\n"
    "h\n";
// Turns the same way as kPath2 around it, so it becomes a hole under f* but not under f, which
// would paint the whole page solid.
const char kPath3[] =
    "13.158 9.216 m\n"
    "46.44 9.216 l\n"
    "46.44 30.413 l\n"
    "64.242 30.413 l\n"
    "64.242 82.944 l\n"
    "13.158 82.944 l\n"
    "h\n";
// Third outline in a nest with kPath2 and kPath3: three is odd, so f* paints the mark inside the
// empty page.
const char kPath4[] =
    "24.768 58.245 m\n"
    "29.412 52.716 l\n"
    "35.449 59.904 l\n"
    "48.917 42.762 l\n"
    "53.561 48.292 l\n"
    "35.449 70.963 l\n"
    "h\n";
const char kPath5[] =
    "38.7 50.504 m\n"
    "46.13 41.656 l\n"
    "51.703 48.292 l\n"
    "44.273 57.139 l\n"
    "51.703 65.987 l\n"
    "46.13 72.622 l\n"
    "38.7 63.775 l\n"
    "31.27 72.622 l\n"
    "25.697 65.987 l\n"
    "33.127 57.139 l\n"
    "25.697 48.292 l\n"
    "31.27 41.656 l\n"
    "h\n";
const char kPath6[] =
    "8.172 2.765 m\n"
    "53.118 2.765 l\n"
    "73.548 25.805 l\n"
    "73.548 89.395 l\n"
    "8.172 89.395 l\n"
    "h\n";
const char kPath7[] =
    "13.892 9.216 m\n"
    "49.032 9.216 l\n"
    "49.032 30.413 l\n"
    "67.828 30.413 l\n"
    "67.828 82.944 l\n"
    "13.892 82.944 l\n"
    "h\n";
// With f* the nesting depth decides what is painted in document-accepted. Inside kPath6 alone the
// depth is 1 and painted, kPath7 makes it 2 and empty, this circle 3 and painted, kPath9 4 and
// empty, and the mark kPath10 5 and painted.
const char kPath8[] =
    "67.01 64.512 m\n"
    "67.01 74.692 59.693 82.944 50.666 82.944 c\n"
    "41.64 82.944 34.322 74.692 34.322 64.512 c\n"
    "34.322 54.332 41.64 46.08 50.666 46.08 c\n"
    "59.693 46.08 67.01 54.332 67.01 64.512 c\n"
    "h\n";
const char kPath9[] =
    "63.742 64.512 m\n"
    "63.742 72.656 57.888 79.258 50.666 79.258 c\n"
    "43.445 79.258 37.591 72.656 37.591 64.512 c\n"
    "37.591 56.368 43.445 49.766 50.666 49.766 c\n"
    "57.888 49.766 63.742 56.368 63.742 64.512 c\n"
    "h\n";
const char kPath10[] =
    "43.312 65.065 m\n"
    "45.763 62.3 l\n"
    "48.95 65.894 l\n"
    "56.06 57.324 l\n"
    "58.512 60.088 l\n"
    "48.95 71.424 l\n"
    "h\n";
const char kPath11[] =
    "2.754 3.657 m\n"
    "89.03 3.657 l\n"
    "89.03 69.483 l\n"
    "2.754 69.483 l\n"
    "h\n";
const char kPath12[] =
    "7.343 8.777 m\n"
    "84.441 8.777 l\n"
    "84.441 64.363 l\n"
    "7.343 64.363 l\n"
    "h\n";
const char kPath13[] =
    "23.864 37.74 m\n"
    "31.206 31.889 l\n"
    "40.752 39.496 l\n"
    "62.046 21.357 l\n"
    "69.388 27.208 l\n"
    "40.752 51.198 l\n"
    "h\n";
const char kPath14[] =
    "14.264 43.053 m\n"
    "24.847 33.587 l\n"
    "38.605 45.893 l\n"
    "69.295 16.546 l\n"
    "79.878 26.013 l\n"
    "38.605 64.827 l\n"
    "h\n";
const char kPath15[] =
    "21.195 47.735 m\n"
    "29.489 39.441 l\n"
    "40.271 50.223 l\n"
    "64.322 24.513 l\n"
    "72.616 32.806 l\n"
    "40.271 66.811 l\n"
    "h\n";
const char kPath16[] =
    "90.309 46.076 m\n"
    "90.309 70.506 70.506 90.309 46.076 90.309 c\n"
    "21.646 90.309 1.843 70.506 1.843 46.076 c\n"
    "1.843 21.646 21.646 1.843 46.076 1.843 c\n"
    "70.506 1.843 90.309 21.646 90.309 46.076 c\n"
    "h\n";
// Runs against kPath16, so f leaves the middle open and paints a ring about 5.5 units thick
// (90.309 - 84.78).
const char kPath17[] =
    "84.78 46.076 m\n"
    "84.78 24.7 67.452 7.372 46.076 7.372 c\n"
    "24.7 7.372 7.372 24.7 7.372 46.076 c\n"
    "7.372 67.452 24.7 84.78 46.076 84.78 c\n"
    "67.452 84.78 84.78 67.452 84.78 46.076 c\n"
    "h\n";
const char kPath18[] =
    "90.316 46.08 m\n"
    "90.316 70.511 70.511 90.316 46.08 90.316 c\n"
    "21.648 90.316 1.843 70.511 1.843 46.08 c\n"
    "1.843 21.648 21.648 1.843 46.08 1.843 c\n"
    "70.511 1.843 90.316 21.648 90.316 46.08 c\n"
    "h\n";
// Wound against kPath18, which makes the cross a gap in the disc under f.
const char kPath19[] =
    "31.334 20.275 m\n"
    "20.275 31.334 l\n"
    "35.02 46.08 l\n"
    "20.275 60.825 l\n"
    "31.334 71.884 l\n"
    "46.08 57.139 l\n"
    "60.825 71.884 l\n"
    "71.884 60.825 l\n"
    "57.139 46.08 l\n"
    "71.884 31.334 l\n"
    "60.825 20.275 l\n"
    "46.08 35.02 l\n"
    "h\n";
const char kPath20[] =
    "2.754 4.231 m\n"
    "89.032 4.231 l\n"
    "89.032 80.384 l\n"
    "2.754 80.384 l\n"
    "h\n";
const char kPath21[] =
    "7.343 10.154 m\n"
    "84.443 10.154 l\n"
    "84.443 74.461 l\n"
    "7.343 74.461 l\n"
    "h\n";
const char kPath22[] =
    "45.893 29.108 m\n"
    "64.984 11.508 l\n"
    "79.303 24.708 l\n"
    "60.211 42.307 l\n"
    "79.303 59.907 l\n"
    "64.984 73.107 l\n"
    "45.893 55.507 l\n"
    "26.801 73.107 l\n"
    "12.483 59.907 l\n"
    "31.574 42.307 l\n"
    "12.483 24.708 l\n"
    "26.801 11.508 l\n"
    "h\n";
const char kPath23[] =
    "69.466 46.08 m\n"
    "69.466 69.494 54.564 88.474 36.18 88.474 c\n"
    "17.796 88.474 2.894 69.494 2.894 46.08 c\n"
    "2.894 22.666 17.796 3.686 36.18 3.686 c\n"
    "54.564 3.686 69.466 22.666 69.466 46.08 c\n"
    "h\n";
const char kPath24[] =
    "65.124 46.08 m\n"
    "65.124 25.72 52.166 9.216 36.18 9.216 c\n"
    "20.194 9.216 7.236 25.72 7.236 46.08 c\n"
    "7.236 66.44 20.194 82.944 36.18 82.944 c\n"
    "52.166 82.944 65.124 66.44 65.124 46.08 c\n"
    "h\n";
// Wound like kPath23 and against kPath24. Inside the cross the winding is 1 - 1 + 1 = 1, not zero,
// so f paints it in the open middle of the ring.
const char kPath25[] =
    "36.18 33.915 m\n"
    "48.915 17.695 l\n"
    "58.467 29.86 l\n"
    "45.732 46.08 l\n"
    "58.467 62.3 l\n"
    "48.915 74.465 l\n"
    "36.18 58.245 l\n"
    "23.445 74.465 l\n"
    "13.893 62.3 l\n"
    "26.628 46.08 l\n"
    "13.893 29.86 l\n"
    "23.445 17.695 l\n"
    "h\n";
const char kPath26[] =
    "18.814 47.555 m\n"
    "24.602 40.182 l\n"
    "32.128 49.766 l\n"
    "48.915 26.911 l\n"
    "54.704 34.284 l\n"
    "32.128 64.512 l\n"
    "h\n";
const char kPath27[] =
    "7.369 50.197 m\n"
    "18.423 16.193 27.635 16.193 35.005 44.529 c\n"
    "41.453 68.818 50.665 24.289 57.113 36.433 c\n"
    "64.482 48.578 73.694 40.481 84.748 32.385 c\n"
    "85.669 36.433 l\n"
    "73.694 45.339 64.482 55.055 56.192 42.91 c\n"
    "50.665 34.004 41.453 76.914 31.32 48.578 c\n"
    "25.793 28.337 18.423 28.337 11.054 53.435 c\n"
    "h\n";
const char kPath28[] =
    "5.527 66.389 m\n"
    "86.59 66.389 l\n"
    "86.59 69.628 l\n"
    "5.527 69.628 l\n"
    "h\n";
const char kPath29[] =
    "7.884 2.765 m\n"
    "51.246 2.765 l\n"
    "70.956 25.805 l\n"
    "70.956 89.395 l\n"
    "7.884 89.395 l\n"
    "h\n";
// Starts at the bottom left and runs against kPath29, whereas kPath7 runs the same way as kPath6.
// The icons built on this pair end in f, which needs the opposite direction to leave the page
// empty.
const char kPath30[] =
    "13.403 82.944 m\n"
    "65.437 82.944 l\n"
    "65.437 30.413 l\n"
    "47.304 30.413 l\n"
    "47.304 9.216 l\n"
    "13.403 9.216 l\n"
    "h\n";
const char kPath31[] =
    "25.229 58.245 m\n"
    "29.959 52.716 l\n"
    "36.109 59.904 l\n"
    "49.827 42.762 l\n"
    "54.557 48.292 l\n"
    "36.109 70.963 l\n"
    "h\n";
const char kPath32[] =
    "39.42 50.504 m\n"
    "46.989 41.656 l\n"
    "52.665 48.292 l\n"
    "45.096 57.139 l\n"
    "52.665 65.987 l\n"
    "46.989 72.622 l\n"
    "39.42 63.775 l\n"
    "31.851 72.622 l\n"
    "26.175 65.987 l\n"
    "33.744 57.139 l\n"
    "26.175 48.292 l\n"
    "31.851 41.656 l\n"
    "h\n";
// One bar of a cross, with kPath34 as the other. They are filled one after the other in
// red-x-grey-circle, so the square where they meet is just painted twice in the same colour.
const char kPath33[] =
    "23.038 28.567 m\n"
    "28.567 23.038 l\n"
    "69.114 63.585 l\n"
    "63.585 69.114 l\n"
    "h\n";
const char kPath34[] =
    "63.585 23.038 m\n"
    "69.114 28.567 l\n"
    "28.567 69.114 l\n"
    "23.038 63.585 l\n"
    "h\n";

// The choice of f or f* in a row depends on the directions of its paths, so neither can be changed
// alone. The m before a fill repeats the start of the subpath just closed and adds no area. Places
// left over in parts are null; the longest row, red-x-grey-circle, takes nine of the ten.
const Icon kIcons[] = {
    {"green-check-green-circle",
     88.29,
     492,
     492,
     {"0.00392157 0.65098 0.00392157 rg\n", kPath0, kPath1, "37.965 66.218 m\nf\n"}},
    {"application-approved", 92.16, 430, 512, {"0 0 0 rg\n", kPath2, kPath3, kPath4, "24.768 58.245 m\nf*\n"}},
    {"application-rejected", 92.16, 430, 512, {"0 0 0 rg\n", kPath2, kPath3, kPath5, "38.7 50.504 m\nf*\n"}},
    {"document-accepted",
     92.16,
     454,
     512,
     {"0 0 0 rg\n", kPath6, kPath7, kPath8, kPath9, kPath10, "43.312 65.065 m\nf*\n"}},
    {"approved",
     73.14,
     512,
     408,
     {"0.227451 0.686275 0.235294 rg\n", kPath11, kPath12, kPath13, "23.864 37.74 m\nf*\n"}},
    {"blue-check-mark", 82.32, 512, 458, {"0.203922 0.572549 0.964706 rg\n", kPath14, "14.264 43.053 m\nf*\n"}},
    {"green-check-mark", 82.32, 512, 458, {"0.00392157 0.65098 0.00392157 rg\n", kPath14, "14.264 43.053 m\nf*\n"}},
    {"green-check-grey-circle",
     92.1525,
     512,
     512,
     {"0.223529 0.709804 0.290196 rg\n", kPath15, "21.195 47.735 m\nf\n", "0.235294 0.235294 0.235294 rg\n", kPath16,
      kPath17, "84.78 46.076 m\nf\n"}},
    {"red-x-red-circle", 92.159, 512, 512, {"1 0.254902 0.254902 rg\n", kPath18, kPath19, "31.334 20.275 m\nf\n"}},
    {"rejected",
     84.615,
     512,
     472,
     {"0.937255 0.254902 0.211765 rg\n", kPath20, kPath21, kPath22, "45.893 29.108 m\nf*\n"}},
    {"result-failure", 92.16, 402, 512, {"0 0 0 rg\n", kPath23, kPath24, kPath25, "36.18 33.915 m\nf\n"}},
    {"result-pass", 92.16, 402, 512, {"0 0 0 rg\n", kPath23, kPath24, kPath26, "18.814 47.555 m\nf\n"}},
    {"signature", 80.9625, 512, 450, {"0 0 0 rg\n", kPath27, kPath28, "5.527 66.389 m\nf*\n"}},
    {"document-check", 92.16, 438, 512, {"0 0 0 rg\n", kPath29, kPath30, kPath31, "25.229 58.245 m\nf\n"}},
    {"document-x", 92.16, 438, 512, {"0 0 0 rg\n", kPath29, kPath30, kPath32, "39.42 50.504 m\nf\n"}},
    {"red-x-grey-circle",
     92.1525,
     512,
     512,
     {"1 0 0 rg\n", kPath33, "23.038 28.567 m\nf\n", kPath34, "63.585 23.038 m\nf\n", "0.235294 0.235294 0.235294 rg\n",
      kPath16, kPath17, "84.78 46.076 m\nf\n"}},
};

// The name must not be null, because strcasecmp reads it. The result points into the static table,
// so it stays valid and is not the caller's to free.
const Icon* findIcon(const char* name) {
    for (const Icon& icon : kIcons)
        if (strcasecmp(icon.name, name) == 0) return &icon;
    return nullptr;
}

}  // namespace

// Appends the drawing in the icon's own space, y down and unscaled. The caller sets the matrix
// first and brackets the call with q and Q, as generateImageOps does, since the rg operators
// change the fill colour for whatever follows. An unknown name leaves out untouched.
bool pdfAppendIconOps(const char* name, StringBuffer& out) {
    const Icon* icon = findIcon(name);
    if (!icon) return false;
    for (const char* part : icon->parts)
        if (part) out.append(part);
    return true;
}

void pdfAppendFixed(StringBuffer& out, double value, int decimals) {
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    // A value that rounds to zero is written without a sign.
    const char* p = text;
    // -0.004 with two decimals prints as "-0.00": after the sign there are just zeros and the
    // point, so the sign is skipped. In "-0.05" the 5 stops strspn early and the sign stays.
    if (text[0] == '-' && strspn(text + 1, "0.") == strlen(text + 1)) ++p;
    out.append(p);
}

// Copies the row's numbers into the fields that also describe a JPEG, so later code can treat both
// alike. An unknown name changes nothing, and m_hasImage is left as it was: generateImageOps draws
// nothing until that is set.
bool _lvPdfN2::selectIcon(const char* name) {
    const Icon* icon = findIcon(name);
    if (!icon) return false;
    m_iconName = name;
    m_iconHeight = icon->height;
    m_imageWidth = icon->width;
    m_imageHeight = icon->propHeight;
    return true;
}

// Writes the operators for a clip box, a matrix and then either the icon's paths or the JPEG.
// Having no image counts as success and appends nothing.
bool _lvPdfN2::generateImageOps(StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "generateImageOps");
    if (!m_hasImage) return true;
    const double w = m_bboxWidth, h = m_bboxHeight, d = m_imageDrawWidth;
    double ox = 0;
    // Offsets apply only when the box is wider than the image area; otherwise it starts at the
    // left edge. With w = 200 and d = 80, right placement gives 120 and centred placement 60.
    if (m_imagePlacement == kPlaceRight && w > d) ox = w - d;
    if (m_imagePlacement == kPlaceCenter && w > d) ox = (w - d) * 0.5;
    out.append("q\n");
    pdfAppendFixed(out, ox, 2);
    out.append(" 0 ");
    pdfAppendFixed(out, d, 2);
    out.appendChar(' ');
    pdfAppendFixed(out, h, 2);
    // W* n turns the rectangle (ox, 0, d, h) into the clip without painting it, so an image scaled
    // wider than d is cut off. The second q keeps the matrix and opacity apart from this clip.
    out.append(" re\nW* n\nq\n");
    // The image keeps a margin of 1 above and below; a box too small for
    // that gets the image at half its height rather than mirrored.
    const double drawHeight = h > 4 ? h - 2 : h * 0.5;
    const Icon* icon = m_iconName.empty() ? nullptr : findIcon(m_iconName.c_str());
    if (icon) {
        // The icon's space has y down: flip it so its top lands at h - 2.
        const double s = drawHeight / icon->height;
        // The matrix s 0 0 -s ox drawHeight maps y to drawHeight - s * y. With h = 50 and an icon
        // height of 92.16, drawHeight is 48 and s is written as 0.52, so y = 0 lands at 48 and the
        // lower edge near 0.
        pdfAppendFixed(out, s, 2);
        out.append(" 0 0 -");
        pdfAppendFixed(out, s, 2);
        out.appendChar(' ');
        pdfAppendFixed(out, ox, 2);
        out.appendChar(' ');
        pdfAppendFixed(out, drawHeight, 2);
        out.append(" cm\n");
    } else {
        // An image XObject fills the unit square, so the matrix carries its full size. A 400 by
        // 200 JPEG at drawHeight 48 gets sx = 96. The cast prevents integer division, and a height
        // of zero gives a width of zero instead of dividing by it.
        const double sx = m_imageHeight ? double(m_imageWidth) / m_imageHeight * drawHeight : 0;
        pdfAppendFixed(out, sx, 2);
        out.append(" 0 0 ");
        pdfAppendFixed(out, drawHeight, 2);
        out.appendChar(' ');
        pdfAppendFixed(out, ox, 2);
        out.append(" 0 cm\n");
        StringBuffer scale;
        pdfAppendFixed(scale, sx, 2);
        log.LogDataSb("scale_x", scale);
    }
    // The graphics state has to be set before the drawing, as it affects just what is painted
    // after it. GS0 and Im0 must be names in the resources of the stream that receives these
    // operators.
    if (m_imageOpacity < 100) out.append("/GS0 gs\n");
    if (icon)
        pdfAppendIconOps(icon->name, out);
    else
        out.append("/Im0 Do\n");
    // Closes both q levels, so matrix, opacity, colour and clip end with this layer.
    out.append("Q\nQ\n");
    return true;
}
