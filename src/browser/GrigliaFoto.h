#pragma once
// The grid of photo panels: a view of the browser's page, whose current row is the browser's
// one selection.  It lays its panels out to its height, tells the browser which rows it shows
// (their thumbnails come first), opens a row's photo or notes on Enter and double click, turns
// the page with Page Up / Page Down past its ends, and reaches the photo actions from its keys
// and the panel's menu: the designed actions themselves, so that a key runs exactly what the
// button runs, under the same enabled state.  Main thread only.
#include <QListView>

class QAction;
class TBrowserFoto;
class TPanelDelegate;

class TGrigliaFoto : public QListView {
    Q_OBJECT
public:
    explicit TGrigliaFoto(TBrowserFoto& browser, QWidget* parent = nullptr);

    struct Azioni {
        QAction* ApriFoto = nullptr;
        QAction* ApriNote = nullptr;
        QAction* Ruota = nullptr;
        QAction* Elimina = nullptr;
    };
    // The actions of the panel's menu; Delete and Ctrl+R of the grid run the last two.
    void ImpostaAzioni(const Azioni& azioni);

    // The panels' height from the grid's: as many whole rows of about 120 pixels as fit.
    void AdattaPannelli();
    // The rows whose panels are on screen.
    QList<int> RigheVisibili() const;
    TPanelDelegate* Delegato() const { return FDelegato; }

signals:
    // Enter, or a double click outside the notes (ApriFoto) or on them (ApriNote).
    void ApriFoto();
    void ApriNote();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MenuPannello(const QPoint& pos);
    void Esegui(QAction* azione);

    TBrowserFoto& FBrowser;
    TPanelDelegate* FDelegato = nullptr;
    Azioni FAzioni;
};
