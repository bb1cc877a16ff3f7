// The windows' fonts and Windows colours.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace tvm::ui {

// The installer's fonts at the pixel sizes of "MS Sans Serif" on a 96 dpi
// screen, taken from a sans family that Linux has.
QFont uiFont(int points, bool bold = false);
QFont uiFontPixels(int pixels, bool bold = false);

// Windows colours the windows use.
inline const QColor kBtnFace(192, 192, 192);
inline const QColor kInfoBk(255, 255, 225);
inline const QColor kLime(0, 255, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kYellow(255, 255, 0);
inline const QColor kRed(255, 0, 0);
// The light and dark edges of a 3D face; also the two strokes of a caption
// that is off.
inline const QColor kBtnHighlight(255, 255, 255);
inline const QColor kBtnShadow(128, 128, 128);

void setTextColor(QWidget* w, const QColor& c);
void setBackground(QWidget* w, const QColor& c);

}  // namespace tvm::ui
