// The program's logo: a 45 x 43 true-colour picture drawn in code.
#pragma once

#include <QImage>

namespace tvm::ui {

inline constexpr int kLogoWidth = 45;
inline constexpr int kLogoHeight = 43;

QImage TavelmoLogo();

}  // namespace tvm::ui
