// The grid's keys and the panel's context menu: the designed photo actions, reached from the
// keyboard and the pointer as well as from the button row.
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"

#include <QAction>
#include <QListView>
#include <QMenu>

void TFormMain::CollegaTastiGriglia() {
    // Keys of the grid only: Delete in a filter box still edits its text.
    const auto tasto = [this](const QKeySequence& sequenza, QAction* azione) {
        auto* a = new QAction(azione->text(), Grid);
        a->setShortcut(sequenza);
        a->setShortcutContext(Qt::WidgetShortcut);
        Grid->addAction(a);
        connect(a, &QAction::triggered, this, [this, azione] { EseguiDallaGriglia(azione); });
    };
    tasto(QKeySequence::Delete, ActionDelete);
    tasto(QKeySequence(Qt::CTRL | Qt::Key_R), ActionRotate);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        try {
            MenuPannello(pos);
        } catch (const std::exception& e) {
            MostraErrore(e);
        }
    });
}

void TFormMain::EseguiDallaGriglia(QAction* azione) {
    // The designed action itself, so a key or an entry runs exactly what the button runs.
    azione->trigger();
    // The grid is hidden while its page reloads, which moves the focus away: it comes back, or
    // the next Delete would edit a filter box instead.
    if (Grid->isVisible())
        Grid->setFocus();
}

void TFormMain::MenuPannello(const QPoint& pos) {
    const QModelIndex index = Grid->indexAt(pos);
    if (!index.isValid())
        return;
    // The panel under the pointer becomes current first: the entries act on its photo.
    Grid->setCurrentIndex(index);
    if (FBrowser->Righe().CurrentRow() != index.row())
        FBrowser->Righe().MoveTo(index.row());
    QMenu menu(this);
    for (QAction* a : {ActionApriFoto, ActionRotate, ActionApriNote})
        menu.addAction(a);
    menu.addSeparator();
    menu.addAction(ActionDelete);
    // The chosen action has run when the menu returns.
    if (QAction* scelta = menu.exec(Grid->viewport()->mapToGlobal(pos));
        scelta && Grid->isVisible())
        Grid->setFocus();
}
