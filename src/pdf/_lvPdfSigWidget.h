// The state one visible or invisible signature field carries while its
// widget and appearance are built: the widget and the page objects that
// join the update with it, the page as displayed, and where the box goes.
#pragma once

#include "core/StringBuffer.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"

// The page as displayed: its crop box turned by its /Rotate. Placement
// works in display coordinates (origin at the displayed lower-left corner
// moved to the crop box's origin, so an unrotated page keeps user space),
// and each box is turned back into user space with the matrix that keeps
// the appearance upright.
struct _lvPdfPageFrame {
    double llx = 0, lly = 0, urx = 612, ury = 792;
    int rotation = 0;
    bool sideways() const { return rotation == 90 || rotation == 270; }
    double originX() const { return sideways() ? lly : llx; }
    double originY() const { return sideways() ? llx : lly; }
    double width() const { return sideways() ? ury - lly : urx - llx; }
    double height() const { return sideways() ? urx - llx : ury - lly; }

    // The user-space rectangle of a displayed box (left x, bottom y, size
    // w by h in display coordinates).
    void toUser(double x, double y, double w, double h, double out[4]) const;
    // The displayed box (left, bottom, width, height) of a user rectangle.
    void toDisplay(const double r[4], double out[4]) const;
    void pointToDisplay(double& x, double& y) const;
    // The FRM content: both layers drawn upright in a form of user-space
    // size uw by uh.
    void frmContent(double uw, double uh, StringBuffer& out) const;
};

struct _lvPdfSigWidget {
    bool invisible = false;
    // Filling an unsigned field of the document instead of adding one.
    bool filling = false;
    // An earlier signature's widget on the page, whose /DA is reused.
    _lvPdfObjHolder existingSig;
    // The widget: new, or the copy of the field being filled.
    _lvPdfObjHolder widget;
    // A new field's page copy and its /Annots array (unless direct).
    _lvPdfObjHolder pageCopy, annots;
    bool pagePending = false;
    // The page the appearance goes on: the given one, or fieldPage.
    _lvPdfPage* page = nullptr;
    _lvPdfPage fieldPage;
    _lvPdfPageFrame frame;
    // The /DA the widget was given, empty without one.
    StringBuffer daText;

    _lvPdfIndirectObj3* widgetObj() const { return static_cast<_lvPdfIndirectObj3*>(widget.get()); }
};

// Where the appearance goes, the option texts resolved to numbers or
// keywords in display coordinates.
struct _lvPdfSigPlacement {
    double marginX = 0, marginY = 0;
    StringBuffer x, y, width, height;
    // The box is the filled field's own.
    bool fieldRect = false;
};
