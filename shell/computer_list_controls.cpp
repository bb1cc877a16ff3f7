/*
 * Copies the computer choice between the two controls and a plain value. Both controls are filled
 * from the same names in the same order, so the server's row number is also its index in the
 * names.
 */
#include "shell/computer_list_controls.h"

#include <QComboBox>
#include <QListWidget>

#include "ui/cp1252.h"

namespace tvm::shell {

network::ComputerSelection readComputerList(const QListWidget& computers, const QComboBox& server) {
    network::ComputerSelection lists;
    for (int i = 0; i < computers.count(); ++i) {
        lists.names.push_back(ui::cp(computers.item(i)->text()));
        lists.ticked.push_back(computers.item(i)->checkState() == Qt::Checked);
    }
    // Qt gives -1 here when no server is chosen.
    lists.server = server.currentIndex();
    return lists;
}

void showComputerList(QListWidget& computers, QComboBox& server, const network::ComputerSelection& lists) {
    computers.clear();
    server.clear();
    for (size_t i = 0; i < lists.names.size(); ++i) {
        // The ticks may be fewer than the names: with three names and one tick set, the second and
        // third are added unticked.
        addComputer(computers, ui::qs(lists.names[i]), i < lists.ticked.size() && lists.ticked[i]);
        server.addItem(ui::qs(lists.names[i]));
    }
    // A drop-down list selects its first item by itself; the choice is the server's only.
    server.setCurrentIndex(lists.server);
}

void addComputer(QListWidget& computers, const QString& name, bool ticked) {
    auto* item = new QListWidgetItem(name, &computers);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace tvm::shell
