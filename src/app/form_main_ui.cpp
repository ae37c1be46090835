// The main window's controls, placed as designed (pixels at the design size 1008 x 561).
#include "app/FormMain.h"
#include "app/BarraStato.h"
#include "browser/GrigliaFoto.h"
#include "ui/ActivityIndicator.h"
#include "ui/CampoStato.h"
#include "ui/ComboCompatta.h"
#include "ui/DataModuleMedia.h"
#include "ui/Fonts.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QListView>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace {

// Creates a label owned by `parent` at fixed design pixels; `bold` switches it to bold Tahoma 13,
// which the header uses for its counters.
QLabel* label(QWidget* parent, const QString& text, int x, int y, int w, int h, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    if (bold)
        l->setFont(zsv::Tahoma(13, true));
    return l;
}

// Creates an empty list at fixed design pixels; callers fill it and set its current entry.
QComboBox* combo(QWidget* parent, int x, int y, int w, int h) {
    auto* c = new QComboBox(parent);
    c->setGeometry(x, y, w, h);
    return c;
}

// Every flat button sits at the top of its row and is 26 pixels square, so callers step `x` by 26
// to place buttons side by side. NoFocus keeps the keyboard focus where it was when a button is
// clicked.
QToolButton* flatButton(QWidget* parent, QAction* action, int x) {
    auto* b = new QToolButton(parent);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setGeometry(x, 0, 26, 26);
    b->setIconSize(QSize(16, 16));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Refuses typing beyond a length.  Texts the program sets are kept whole (a code from a phone
// command or a calling program is never cut into another code).
class LimiteLunghezza : public QValidator {
public:
    LimiteLunghezza(int massimo, QObject* parent) : QValidator(parent), massimo_(massimo) {}
    // Any text longer than `massimo_` is Invalid, so Qt refuses the keystroke or paste that would
    // make it. With a limit of 10, the eleventh character is dropped, while anything up to 10
    // characters is Acceptable.
    State validate(QString& input, int&) const override {
        return input.size() > massimo_ ? Invalid : Acceptable;
    }

private:
    int massimo_;
};

// The hint is both the tooltip and the action's text. The icon is set only when the media module
// exists; otherwise the action has no icon.
QAction* azione(QObject* parent, const QString& hint, int image) {
    auto* a = new QAction(parent);
    a->setToolTip(hint);
    a->setText(hint);
    if (auto* media = TDataModuleMedia::Instance())
        a->setIcon(media->Icon(image));
    return a;
}

} // namespace

// The window's parts, built as the design places them.
namespace {

// Must run before the filter and header panels, because their buttons take these actions as
// default actions. Only Esci and Help are connected to the form here.
void creaAzioni(TFormMain& f) {
    f.ActionApriFoto = azione(&f, QStringLiteral("Mostra foto"), TDataModuleMedia::IcoMostraFoto);
    f.ActionEsci = azione(&f, QStringLiteral("Esci"), TDataModuleMedia::IcoEsci);
    f.ActionRefresh = azione(&f, QStringLiteral("Aggiorna griglia"), TDataModuleMedia::IcoAggiorna);
    f.ActionHelp = azione(&f, QStringLiteral("Help"), TDataModuleMedia::IcoHelp);
    f.ActionApriNote = azione(&f, QStringLiteral("Mostra note"), TDataModuleMedia::IcoNote);
    f.ActionMostraSessione =
        azione(&f, QStringLiteral("Mostra sessione"), TDataModuleMedia::IcoSessione);
    f.ActionRotate = azione(&f, QStringLiteral("Ruota la foto in senso orario di 90 gradi"),
                          TDataModuleMedia::IcoRuota);
    f.ActionDelete = azione(&f, QStringLiteral("Elimina foto"), TDataModuleMedia::IcoElimina);
    // Created with no text; ButtonSearch gets its own tooltip when the filter panel is built.
    f.ActionSearch = azione(&f, QString(), TDataModuleMedia::IcoCerca);
    QObject::connect(f.ActionEsci, &QAction::triggered, &f, &TFormMain::ActionEsciExecute);
    QObject::connect(f.ActionHelp, &QAction::triggered, &f, &TFormMain::ActionHelpExecute);
}

void creaPanelFiltro(TFormMain& f) {
    f.PanelFiltro = new QWidget;
    f.PanelFiltro->setFixedHeight(65);
    f.LabelFiltroCodice = label(f.PanelFiltro, QStringLiteral("Codice:"), 8, 8, 140, 16);
    f.EditFiltroCodice = new QLineEdit(f.PanelFiltro);
    f.EditFiltroCodice->setGeometry(8, 26, 140, 24);
    f.ButtonSearch = new QToolButton(f.PanelFiltro);
    f.ButtonSearch->setDefaultAction(f.ActionSearch);
    f.ButtonSearch->setToolTip(QStringLiteral("Cerca"));
    f.ButtonSearch->setGeometry(148, 25, 26, 26);
    f.ButtonSearch->setAutoRaise(true);
    f.LabelFiltroTitolo = label(f.PanelFiltro, QStringLiteral("Titolo:"), 192, 8, 280, 16);
    f.EditFiltroTitolo = new QLineEdit(f.PanelFiltro);
    f.EditFiltroTitolo->setGeometry(192, 26, 280, 24);
    f.LabelFiltroClassificazione =
        label(f.PanelFiltro, QStringLiteral("Classificazione:"), 514, 8, 140, 16);
    f.ComboClassificazione = combo(f.PanelFiltro, 514, 26, 140, 24);
}

void creaPanelHeader(TFormMain& f) {
    f.PanelHeader = new QWidget;
    f.PanelHeader->setFixedHeight(26);
    f.LabelContaFoto = label(f.PanelHeader, QStringLiteral("Foto:"), 8, 4, 30, 16);
    f.TextContaFoto = label(f.PanelHeader, QStringLiteral("0"), 46, 4, 60, 16, true);
    // The run of spaces leaves the gap where ComboPagina (x 192) sits between "Pagina" and "di".
    // AdattaListaPagine rebuilds this text when the list has to widen.
    f.LabelPagina = label(f.PanelHeader, QStringLiteral("Pagina              di"), 148, 4, 104, 16);
    f.ComboPagina = combo(f.PanelHeader, 192, 2, 45, 24);
    // A slim arrow leaves the number its room; a number that still does not fit widens the
    // list (AdattaListaPagine).
    zsv::RendiComboCompatta(f.ComboPagina, true);
    // Uniform item sizes let the drop-down view skip measuring each page number separately.
    if (auto* lista = qobject_cast<QListView*>(f.ComboPagina->view()))
        lista->setUniformItemSizes(true);
    f.ComboPagina->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.TextContaPagine = label(f.PanelHeader, QStringLiteral("0"), 260, 4, 60, 16, true);
    f.LabelFotoPerPagina = label(f.PanelHeader, QStringLiteral("Foto per pagina:"), 327, 4, 95, 16);
    f.ComboFotoPerPagina = combo(f.PanelHeader, 427, 2, 45, 24);
    f.ComboFotoPerPagina->addItems({QStringLiteral("24"), QStringLiteral("48"), QStringLiteral("72"),
                                  QStringLiteral("Pers.")});
    // No entry is chosen yet, so the list shows nothing until an entry is set.
    f.ComboFotoPerPagina->setCurrentIndex(-1);
    zsv::RendiComboCompatta(f.ComboFotoPerPagina);
    // Starts hidden at x 473, just past the end of ComboFotoPerPagina (427 + 45 = 472).
    f.EditFotoPaginaPers = new QLineEdit(QStringLiteral("1"), f.PanelHeader);
    f.EditFotoPaginaPers->setGeometry(473, 2, 35, 24);
    f.EditFotoPaginaPers->setVisible(false);
    f.ButtonMostraTutto = new QPushButton(QStringLiteral("Mostra tutto"), f.PanelHeader);
    // Inside the 26 pixels of the header, as tall as the lists beside it.
    f.ButtonMostraTutto->setGeometry(514, 2, 100, 24);

    // The width is twelve 26-pixel slots: six buttons, the four-arrow navigator (104 pixels) and
    // two more buttons. Only its size is set here; ApplicaDimensioniMinime reads this width.
    f.PanelPulsanti = new QWidget(f.PanelHeader);
    f.PanelPulsanti->resize(312, 26);
    f.ButtonFoto = flatButton(f.PanelPulsanti, f.ActionApriFoto, 0);
    f.ButtonNote = flatButton(f.PanelPulsanti, f.ActionApriNote, 26);
    f.ButtonRotate = flatButton(f.PanelPulsanti, f.ActionRotate, 52);
    f.ButtonRotate->setToolTip(QStringLiteral("Ruota la foto in senso orario di 90 gradi"));
    f.ButtonDelete = flatButton(f.PanelPulsanti, f.ActionDelete, 78);
    f.ButtonRefresh = flatButton(f.PanelPulsanti, f.ActionRefresh, 104);
    f.ButtonMostraSessione = flatButton(f.PanelPulsanti, f.ActionMostraSessione, 130);
    f.DBNavigator = new QWidget(f.PanelPulsanti);
    f.DBNavigator->setGeometry(156, 0, 104, 26);
    f.DBNavigator->setToolTip(QStringLiteral("Scrorri griglia"));
    // Each entry holds the address of the form's field, so the loop both creates the arrow button
    // and stores it. Spacing of i × 26 lays the four arrows across the 104-pixel navigator.
    const struct {
        QToolButton** button;
        Qt::ArrowType arrow;
        const char* hint;
    } nav[] = {{&f.NavPrima, Qt::UpArrow, "Prima foto"},
               {&f.NavPrecedente, Qt::LeftArrow, "Foto precedente"},
               {&f.NavSuccessiva, Qt::RightArrow, "Foto successiva"},
               {&f.NavUltima, Qt::DownArrow, "Ultima foto"}};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(f.DBNavigator);
        b->setArrowType(nav[i].arrow);
        b->setToolTip(QString::fromUtf8(nav[i].hint));
        b->setGeometry(i * 26, 0, 26, 26);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        *nav[i].button = b;
    }
    f.ButtonHelp = flatButton(f.PanelPulsanti, f.ActionHelp, 260);
    f.ButtonEsci = flatButton(f.PanelPulsanti, f.ActionEsci, 286);
    // The form receives the header's events through its event filter.
    f.PanelHeader->installEventFilter(&f);
}

// The grid and its caption share one vertical layout, and only one of them is meant to be visible
// at a time. The activity indicator is a child of the panel but is not in the layout, so its
// position is not managed by it.
void creaPanelGrid(TFormMain& f, TBrowserFoto& browser) {
    f.PanelGrid = new QFrame;
    f.PanelGrid->setFrameStyle(QFrame::Box | QFrame::Plain);
    f.PanelGrid->setLineWidth(1);
    f.PanelGrid->setFont(zsv::Tahoma(19));
    auto* layout = new QVBoxLayout(f.PanelGrid);
    layout->setContentsMargins(1, 1, 1, 1);
    f.Grid = new TGrigliaFoto(browser, f.PanelGrid);
    f.Grid->setFont(zsv::Tahoma(13));
    layout->addWidget(f.Grid);
    // The panel's caption shows while the grid is hidden ("Nessuna foto").
    f.PanelGridCaption = new QLabel(f.PanelGrid);
    f.PanelGridCaption->setAlignment(Qt::AlignCenter);
    f.PanelGridCaption->setFont(zsv::Tahoma(19));
    layout->addWidget(f.PanelGridCaption);
    f.PanelGridCaption->setVisible(false);
    // Starts hidden.
    f.ActivityIndicator = new TActivityIndicator(f.PanelGrid);
    f.ActivityIndicator->setVisible(false);
    f.PanelGrid->installEventFilter(&f);
}

// Fixed at 56 pixels and hidden. Ritorna and Annulla get icons only when the media module exists.
void creaPanelBottom(TFormMain& f) {
    f.PanelBottom = new QWidget;
    f.PanelBottom->setFixedHeight(56);
    auto* media = TDataModuleMedia::Instance();
    f.ButtonRitorna = new QPushButton(QStringLiteral("Ritorna"), f.PanelBottom);
    f.ButtonRitorna->setGeometry(340, 14, 75, 28);
    f.ButtonAnnulla = new QPushButton(QStringLiteral("Annulla"), f.PanelBottom);
    f.ButtonAnnulla->setGeometry(589, 14, 75, 28);
    if (media) {
        f.ButtonRitorna->setIcon(media->Icon(TDataModuleMedia::IcoConferma));
        f.ButtonAnnulla->setIcon(media->Icon(TDataModuleMedia::IcoAnnulla));
    }
    f.PanelBottom->setVisible(false);
}

// The two fields are sized from their design widths and their longest known texts, then handed to
// TBarraStato. The thumbnail field (StatusMiniature) comes from the bar object itself.
TBarraStato* creaStatusBar(TFormMain& f) {
    QStatusBar* bar = f.statusBar();
    bar->setFixedHeight(24);
    bar->setSizeGripEnabled(false);
    bar->setFont(zsv::Tahoma(13));
    // 150 and 500 pixels as designed, never narrower than their longest texts.
    auto* panel0 = new zsv::CampoStato(150, bar);
    panel0->ImpostaTestiNoti({QStringLiteral("Foto corrente: 9999"), TBarraStato::kArchivioNonRisponde});
    auto* panel1 = new zsv::CampoStato(500, bar);
    panel1->ImpostaTestiNoti({QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (00:00:00)"),
                              TBarraStato::kCanaleNonDisponibile});
    f.StatusPanel0 = panel0;
    f.StatusPanel1 = panel1;
    bar->addWidget(f.StatusPanel0);
    bar->addWidget(f.StatusPanel1);
    auto* barra = new TBarraStato(bar, f.StatusPanel0, f.StatusPanel1, &f);
    f.StatusMiniature = barra->Miniature();
    return barra;
}

} // namespace

// The build order matters: the actions must exist before the panels that use them, and FBrowser
// must already exist because the grid is built around it. The grid panel is the only one with
// stretch 1, so it takes all extra height; the other panels have fixed heights of 65, 26 and 56.
void TFormMain::CreaControlli() {
    setWindowTitle(QStringLiteral("ZolScanViewer"));
    setFont(zsv::Tahoma(13));
    setBackgroundRole(QPalette::Button);
    creaAzioni(*this);
    creaPanelFiltro(*this);
    creaPanelHeader(*this);
    creaPanelGrid(*this, *FBrowser);
    creaPanelBottom(*this);
    FBarraStato = creaStatusBar(*this);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelFiltro);
    layout->addWidget(PanelHeader);
    layout->addWidget(PanelGrid, 1);
    layout->addWidget(PanelBottom);
    setCentralWidget(central);
    // The design size of 1008 × 561 is set before centring, so the window is centred at that size.
    resize(1008, 561);
    // The minimum depends on the frame: applied again, before the centring, once it is known.
    zsv::QuandoCorniceNota(this, [this] { ApplicaDimensioniMinime(); });
    zsv::CentraSulDesktop(this);
}


// With the assumed frame (8, 31, 8, 8), the height minimum is 600 − 39 = 561. The width minimum is
// the larger of 800 − 16 = 784 and the header's need: ButtonMostraTutto's right edge 613, plus 1,
// plus PanelPulsanti's 312, which gives 926. So the width minimum is 926.
void TFormMain::ApplicaDimensioniMinime() {
    // Until the window system tells the frame, a Windows frame is assumed.
    const QMargins cornice = zsv::Cornice(this).value_or(QMargins(8, 31, 8, 8));
    // The outer size never goes below 800 x 600, nor so narrow that the button row at the right
    // end of the header would cover "Mostra tutto".
    const int header = ButtonMostraTutto->geometry().right() + 1 + PanelPulsanti->width();
    setMinimumSize(std::max(800 - cornice.left() - cornice.right(), header),
                   600 - cornice.top() - cornice.bottom());
}

// Each validator is a child of its field, so the field owns it. A length of 0 or less leaves that
// field's validator as it was.
void TFormMain::LimitaFiltri(int codice, int titolo) {
    // The columns' lengths as this archive declares them (0: not limited).
    for (const auto& [box, lunghezza] : {std::pair{EditFiltroCodice, codice}, std::pair{EditFiltroTitolo, titolo}})
        if (lunghezza > 0)
            box->setValidator(new LimiteLunghezza(lunghezza, box));
}

// Example: if the page count measures 30 pixels, then 30 + 23 = 53, so the list widens by 8. With
// a 4-pixel space, the label gets 14 + ceil(8/4) = 16 spaces and becomes 104 + 8 = 112 pixels
// wide. The page total then moves to x 268 with a width of 52.
void TFormMain::AdattaListaPagine(int pagine) {
    // At the design size nothing moves; a page number wider than the list widens it, and the
    // "di" of the label and the number of pages move right by as much.
    constexpr int kLarghezza = 45, kFreccia = 13 + 4 + 6, kMargineVoce = 16;
    const QFontMetrics fm(ComboPagina->font());
    const int larghezza = std::max(kLarghezza, fm.horizontalAdvance(QString::number(pagine)) + kFreccia);
    const int spostamento = larghezza - kLarghezza;
    // The drop-down list is no narrower than its widest number beside its scroll bar.
    QAbstractItemView* lista = ComboPagina->view();
    // The drop-down's minimum width is updated even when the closed list keeps its width, because
    // the early return below comes only after this step.
    lista->setMinimumWidth(QFontMetrics(lista->font()).horizontalAdvance(QString::number(pagine)) +
                           lista->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lista) +
                           kMargineVoce);
    if (ComboPagina->width() == larghezza)
        return;
    ComboPagina->setGeometry(192, 2, larghezza, 24);
    // The floor of 1 keeps the division below from dividing by zero if the font gives a space no
    // width.
    const int spazio = std::max(1, QFontMetrics(LabelPagina->font()).horizontalAdvance(u' '));
    // Rounding up guarantees the added spaces cover at least the pixels the list widened by, so
    // "di" is never hidden under the list.
    const int spazi = 14 + (spostamento + spazio - 1) / spazio;
    LabelPagina->setText(QStringLiteral("Pagina") + QString(spazi, u' ') + QStringLiteral("di"));
    LabelPagina->setGeometry(148, 4, 104 + spazi * spazio - 14 * spazio, 16);
    // The page total shrinks by as much as it moves right, so it stays within its design space,
    // but it is never narrower than 30 pixels.
    TextContaPagine->setGeometry(260 + spostamento, 4, std::max(30, 60 - spostamento), 16);
}
