#include "ui/fonts_colours.h"

#include <initializer_list>

#include <QPalette>
#include <QWidget>

namespace tvm::ui {

QFont uiFontPixels(int pixels, bool bold) {
    QFont f;
    // Arial-metric faces first: they keep the original layout's text widths.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                   QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    // Drawn as Windows draws its dialog text: whole-pixel glyphs and
    // advances, no kerning, no ligatures. Each glyph is then rasterised once
    // instead of once per fraction of a pixel, and the text, all of it in
    // Windows-1252, is measured without a shaping engine. Together these were
    // a third of the work of the first window's first paint.
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont uiFont(int points, bool bold) { return uiFontPixels((points * 96 + 36) / 72, bold); }

namespace {

// The colour of a widget's roles, whatever its state.
void setRoles(QWidget* w, std::initializer_list<QPalette::ColorRole> roles, const QColor& c) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : roles) p.setColor(group, role, c);
    w->setPalette(p);
}

}  // namespace

void setTextColor(QWidget* w, const QColor& c) {
    setRoles(w, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}, c);
}

void setBackground(QWidget* w, const QColor& c) {
    setRoles(w, {QPalette::Window, QPalette::Base, QPalette::Button}, c);
    w->setAutoFillBackground(true);
}

}  // namespace tvm::ui
