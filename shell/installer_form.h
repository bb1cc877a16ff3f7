// What the installer window's form (installer_window.ui) cannot say, set on
// its controls just after setupUi.
#pragma once

namespace Ui {
class TForm1;
}

namespace tvm::shell {

void completeInstallerForm(Ui::TForm1& form);

}  // namespace tvm::shell
