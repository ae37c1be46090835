#include "browser/GrigliaFoto.h"

#include "browser/BrowserFoto.h"
#include "browser/PanelDelegate.h"
#include "browser/PanelGeometry.h"
#include "browser/PhotoGridModel.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

TGrigliaFoto::TGrigliaFoto(TBrowserFoto& browser, QWidget* parent)
    : QListView(parent), FBrowser(browser) {
    FDelegato = new TPanelDelegate(
        browser.Righe(), [b = &browser](int row) { return b->FotoDellaRiga(row); },
        *browser.Miniature(), this);
    setModel(browser.Modello());
    setSelectionModel(browser.Selezione());
    setItemDelegate(FDelegato);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    browser.ImpostaRigheVisibili([this] { return RigheVisibili(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { MenuPannello(pos); });
}

void TGrigliaFoto::ImpostaAzioni(const Azioni& azioni) {
    FAzioni = azioni;
    // Keys of the grid only: Delete in a filter box still edits its text.
    const auto tasto = [this](const QKeySequence& sequenza, QAction* azione) {
        auto* a = new QAction(azione->text(), this);
        a->setShortcut(sequenza);
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [this, azione] { Esegui(azione); });
    };
    tasto(QKeySequence::Delete, azioni.Elimina);
    tasto(QKeySequence(Qt::CTRL | Qt::Key_R), azioni.Ruota);
}

void TGrigliaFoto::Esegui(QAction* azione) {
    // The designed action itself, so a key or an entry runs exactly what the button runs.
    azione->trigger();
    // The grid is hidden while its page reloads, which moves the focus away: it comes back, or
    // the next Delete would edit a filter box instead.
    if (isVisible())
        setFocus();
}

void TGrigliaFoto::MenuPannello(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !FAzioni.Elimina)
        return;
    // The panel under the pointer becomes current first: the entries act on its photo.
    setCurrentIndex(index);
    if (FBrowser.Righe().CurrentRow() != index.row())
        FBrowser.Righe().MoveTo(index.row());
    QMenu menu(this);
    for (QAction* a : {FAzioni.ApriFoto, FAzioni.Ruota, FAzioni.ApriNote})
        menu.addAction(a);
    menu.addSeparator();
    menu.addAction(FAzioni.Elimina);
    // The chosen action has run when the menu returns.
    if (QAction* scelta = menu.exec(viewport()->mapToGlobal(pos)); scelta && isVisible())
        setFocus();
}

void TGrigliaFoto::AdattaPannelli() {
    const int altezza = height();
    const int righe = qMax(1, altezza / 120);
    FDelegato->SetAltezzaPannello(qMax(1, altezza / righe));
    doItemsLayout();
}

QList<int> TGrigliaFoto::RigheVisibili() const {
    QList<int> righe;
    if (!isVisible() || !model())
        return righe;
    const QRect schermo = viewport()->rect();
    const int n = model()->rowCount();
    for (int row = 0; row < n; ++row)
        if (schermo.intersects(visualRect(model()->index(row, 0))))
            righe << row;
    return righe;
}

void TGrigliaFoto::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        bool fatto = false;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit ApriFoto(); // as a double click on the panel
            fatto = true;
        } else if (key == Qt::Key_PageUp) {
            // Past the first or last panel of a page, Page Up / Page Down turn the page.
            fatto = FBrowser.PaginaPrecedente();
        } else if (key == Qt::Key_PageDown) {
            fatto = FBrowser.PaginaSuccessiva();
        }
        if (fatto) {
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void TGrigliaFoto::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    event->accept();
    if (!index.isValid())
        return;
    const QRect r = visualRect(index);
    const TPanelGeometry g = TPanelGeometry::Calcola(r.width(), r.height());
    if (g.Note.contains(pos - r.topLeft()))
        emit ApriNote();
    else
        emit ApriFoto();
}

void TGrigliaFoto::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    AdattaPannelli();
}
