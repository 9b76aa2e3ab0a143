// One page being worked on: the page object, copies of its resource and
// font dictionaries, and the per-page caches of the visible signature and
// text extraction. Boxes, resources and rotation follow the page tree's
// inheritance (ISO 32000-1 section 7.7.3.4).
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/lvParamSet.h"

class LogBase;
class _lvPdf;
class _lvPdfDict;
class _lvPdfIndirectObj;

class _lvPdfPage : public LumvekObject {
public:
    _lvPdfPage();
    ~_lvPdfPage() override;
    _lvPdfPage(const _lvPdfPage&) = delete;
    _lvPdfPage& operator=(const _lvPdfPage&) = delete;

    // Holds obj (one reference taken) and copies its resources; a null
    // object leaves an empty record.
    bool takePage(_lvPdf& pdf, _lvPdfIndirectObj* obj, LogBase& log);
    void clear();
    // The visible region: /CropBox intersected with /MediaBox, both looked
    // up through the page's ancestors; 0 0 612 792 when neither is given.
    bool getCropBox(_lvPdf& pdf, double& x1, double& y1, double& x2, double& y2, LogBase& log);
    bool getMediaBox(_lvPdf& pdf, double& x1, double& y1, double& x2, double& y2, LogBase& log);
    // /Rotate through the ancestors, as 0, 90, 180 or 270.
    int getRotation(_lvPdf& pdf, LogBase& log);
    // The font of the page's resources with that name, one reference for
    // the caller; cached by name.
    _lvPdfIndirectObj* getNamedFont(_lvPdf& pdf, const char* name, LogBase& log);
    // The CMap of the page's font with that name, read once per document
    // and borrowed from the engine's cache; null when there is no such font.
    class _lvPdfCmap* loadCMap(_lvPdf& pdf, const char* fontName, LogBase& log);
    // Logs the resources, the font dictionary with each font's entries, and
    // the fonts looked up so far: what a font lookup had to choose from.
    void logPageFonts(_lvPdf& pdf, LogBase& log);
    // Placement next to the page's signature widgets: the lowest one's
    // left edge and bottom, or the rightmost one's right edge and top.
    bool findUnderSigLocation(_lvPdf& pdf, double& x, double& y, LogBase& log);
    bool findAfterSigLocation(_lvPdf& pdf, double& x, double& y, LogBase& log);
    // The first signature widget of /Annots, one reference for the caller.
    _lvPdfIndirectObj* findExistingSigAnnotation(_lvPdf& pdf, LogBase& log);

    _lvPdfIndirectObj* m_pageObj;
    _lvPdfDict* m_resources;
    _lvPdfDict* m_fonts;
    ExtPtrArray m_namedFonts;
    _lvParamSet m_fontCmapKeys;

private:
    // The first of the page and its /Parent chain whose dictionary has key;
    // one reference for the caller, or null.
    _lvPdfIndirectObj* inheritedHolder(_lvPdf& pdf, const char* key, LogBase& log);
    bool inheritedBox(_lvPdf& pdf, const char* key, double box[4], LogBase& log);
    bool extremeSigCorner(_lvPdf& pdf, bool lowest, double& x, double& y, LogBase& log);
};
