// ComputerList: the list of computers (names and ticks, `CheckListBox1`) and
// the server's drop-down list (`ComboBox1`) as the network and deployment
// logic sees them, and back.
#pragma once

#include <QString>

#include "network/computer_list.h"

class QComboBox;
class QListWidget;

namespace tvm::shell {

network::ComputerSelection readComputerList(const QListWidget& computers, const QComboBox& server);
void showComputerList(QListWidget& computers, QComboBox& server, const network::ComputerSelection& lists);
// One computer more in the list, ticked or not.
void addComputer(QListWidget& computers, const QString& name, bool ticked);

}  // namespace tvm::shell
