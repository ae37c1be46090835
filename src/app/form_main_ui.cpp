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
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace {

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w, int h, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    if (bold)
        l->setFont(zsv::Tahoma(13, true));
    return l;
}

QComboBox* combo(QWidget* parent, int x, int y, int w, int h) {
    auto* c = new QComboBox(parent);
    c->setGeometry(x, y, w, h);
    return c;
}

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
    State validate(QString& input, int&) const override {
        return input.size() > massimo_ ? Invalid : Acceptable;
    }

private:
    int massimo_;
};

QAction* azione(QObject* parent, const QString& hint, int image) {
    auto* a = new QAction(parent);
    a->setToolTip(hint);
    a->setText(hint);
    if (auto* media = TDataModuleMedia::Instance())
        a->setIcon(media->Icon(image));
    return a;
}

} // namespace

void TFormMain::CreaAzioni() {
    ActionApriFoto = azione(this, QStringLiteral("Mostra foto"), TDataModuleMedia::IcoMostraFoto);
    ActionEsci = azione(this, QStringLiteral("Esci"), TDataModuleMedia::IcoEsci);
    ActionRefresh = azione(this, QStringLiteral("Aggiorna griglia"), TDataModuleMedia::IcoAggiorna);
    ActionHelp = azione(this, QStringLiteral("Help"), TDataModuleMedia::IcoHelp);
    ActionApriNote = azione(this, QStringLiteral("Mostra note"), TDataModuleMedia::IcoNote);
    ActionMostraSessione =
        azione(this, QStringLiteral("Mostra sessione"), TDataModuleMedia::IcoSessione);
    ActionRotate = azione(this, QStringLiteral("Ruota la foto in senso orario di 90 gradi"),
                          TDataModuleMedia::IcoRuota);
    ActionDelete = azione(this, QStringLiteral("Elimina foto"), TDataModuleMedia::IcoElimina);
    ActionSearch = azione(this, QString(), TDataModuleMedia::IcoCerca);
    connect(ActionEsci, &QAction::triggered, this, &TFormMain::ActionEsciExecute);
    connect(ActionHelp, &QAction::triggered, this, &TFormMain::ActionHelpExecute);
}

void TFormMain::CreaPanelFiltro() {
    PanelFiltro = new QWidget;
    PanelFiltro->setFixedHeight(65);
    LabelFiltroCodice = label(PanelFiltro, QStringLiteral("Codice:"), 8, 8, 140, 16);
    EditFiltroCodice = new QLineEdit(PanelFiltro);
    EditFiltroCodice->setGeometry(8, 26, 140, 24);
    ButtonSearch = new QToolButton(PanelFiltro);
    ButtonSearch->setDefaultAction(ActionSearch);
    ButtonSearch->setToolTip(QStringLiteral("Cerca"));
    ButtonSearch->setGeometry(148, 25, 26, 26);
    ButtonSearch->setAutoRaise(true);
    LabelFiltroTitolo = label(PanelFiltro, QStringLiteral("Titolo:"), 192, 8, 280, 16);
    EditFiltroTitolo = new QLineEdit(PanelFiltro);
    EditFiltroTitolo->setGeometry(192, 26, 280, 24);
    LabelFiltroClassificazione =
        label(PanelFiltro, QStringLiteral("Classificazione:"), 514, 8, 140, 16);
    ComboClassificazione = combo(PanelFiltro, 514, 26, 140, 24);
}

void TFormMain::CreaPanelHeader() {
    PanelHeader = new QWidget;
    PanelHeader->setFixedHeight(26);
    LabelContaFoto = label(PanelHeader, QStringLiteral("Foto:"), 8, 4, 30, 16);
    TextContaFoto = label(PanelHeader, QStringLiteral("0"), 46, 4, 60, 16, true);
    LabelPagina = label(PanelHeader, QStringLiteral("Pagina              di"), 148, 4, 104, 16);
    ComboPagina = combo(PanelHeader, 192, 2, 45, 24);
    // A slim arrow leaves the number its room; a number that still does not fit widens the
    // list (AdattaListaPagine).
    zsv::RendiComboCompatta(ComboPagina, true);
    if (auto* lista = qobject_cast<QListView*>(ComboPagina->view()))
        lista->setUniformItemSizes(true);
    ComboPagina->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    TextContaPagine = label(PanelHeader, QStringLiteral("0"), 260, 4, 60, 16, true);
    LabelFotoPerPagina = label(PanelHeader, QStringLiteral("Foto per pagina:"), 327, 4, 95, 16);
    ComboFotoPerPagina = combo(PanelHeader, 427, 2, 45, 24);
    ComboFotoPerPagina->addItems({QStringLiteral("24"), QStringLiteral("48"), QStringLiteral("72"),
                                  QStringLiteral("Pers.")});
    ComboFotoPerPagina->setCurrentIndex(-1);
    zsv::RendiComboCompatta(ComboFotoPerPagina);
    EditFotoPaginaPers = new QLineEdit(QStringLiteral("1"), PanelHeader);
    EditFotoPaginaPers->setGeometry(473, 2, 35, 24);
    EditFotoPaginaPers->setVisible(false);
    ButtonMostraTutto = new QPushButton(QStringLiteral("Mostra tutto"), PanelHeader);
    // Inside the 26 pixels of the header, as tall as the lists beside it.
    ButtonMostraTutto->setGeometry(514, 2, 100, 24);

    PanelPulsanti = new QWidget(PanelHeader);
    PanelPulsanti->resize(312, 26);
    ButtonFoto = flatButton(PanelPulsanti, ActionApriFoto, 0);
    ButtonNote = flatButton(PanelPulsanti, ActionApriNote, 26);
    ButtonRotate = flatButton(PanelPulsanti, ActionRotate, 52);
    ButtonRotate->setToolTip(QStringLiteral("Ruota la foto in senso orario di 90 gradi"));
    ButtonDelete = flatButton(PanelPulsanti, ActionDelete, 78);
    ButtonRefresh = flatButton(PanelPulsanti, ActionRefresh, 104);
    ButtonMostraSessione = flatButton(PanelPulsanti, ActionMostraSessione, 130);
    DBNavigator = new QWidget(PanelPulsanti);
    DBNavigator->setGeometry(156, 0, 104, 26);
    DBNavigator->setToolTip(QStringLiteral("Scrorri griglia"));
    const struct {
        QToolButton** button;
        Qt::ArrowType arrow;
        const char* hint;
    } nav[] = {{&NavPrima, Qt::UpArrow, "Prima foto"},
               {&NavPrecedente, Qt::LeftArrow, "Foto precedente"},
               {&NavSuccessiva, Qt::RightArrow, "Foto successiva"},
               {&NavUltima, Qt::DownArrow, "Ultima foto"}};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(DBNavigator);
        b->setArrowType(nav[i].arrow);
        b->setToolTip(QString::fromUtf8(nav[i].hint));
        b->setGeometry(i * 26, 0, 26, 26);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        *nav[i].button = b;
    }
    ButtonHelp = flatButton(PanelPulsanti, ActionHelp, 260);
    ButtonEsci = flatButton(PanelPulsanti, ActionEsci, 286);
    PanelHeader->installEventFilter(this);
}

void TFormMain::CreaPanelGrid() {
    PanelGrid = new QFrame;
    PanelGrid->setFrameStyle(QFrame::Box | QFrame::Plain);
    PanelGrid->setLineWidth(1);
    PanelGrid->setFont(zsv::Tahoma(19));
    auto* layout = new QVBoxLayout(PanelGrid);
    layout->setContentsMargins(1, 1, 1, 1);
    Grid = new TGrigliaFoto(*FBrowser, PanelGrid);
    Grid->setFont(zsv::Tahoma(13));
    layout->addWidget(Grid);
    // The panel's caption shows while the grid is hidden ("Nessuna foto").
    PanelGridCaption = new QLabel(PanelGrid);
    PanelGridCaption->setAlignment(Qt::AlignCenter);
    PanelGridCaption->setFont(zsv::Tahoma(19));
    layout->addWidget(PanelGridCaption);
    PanelGridCaption->setVisible(false);
    ActivityIndicator = new TActivityIndicator(PanelGrid);
    ActivityIndicator->setVisible(false);
    PanelGrid->installEventFilter(this);
}

void TFormMain::CreaPanelBottom() {
    PanelBottom = new QWidget;
    PanelBottom->setFixedHeight(56);
    auto* media = TDataModuleMedia::Instance();
    ButtonRitorna = new QPushButton(QStringLiteral("Ritorna"), PanelBottom);
    ButtonRitorna->setGeometry(340, 14, 75, 28);
    ButtonAnnulla = new QPushButton(QStringLiteral("Annulla"), PanelBottom);
    ButtonAnnulla->setGeometry(589, 14, 75, 28);
    if (media) {
        ButtonRitorna->setIcon(media->Icon(TDataModuleMedia::IcoConferma));
        ButtonAnnulla->setIcon(media->Icon(TDataModuleMedia::IcoAnnulla));
    }
    PanelBottom->setVisible(false);
}

void TFormMain::CreaStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setFixedHeight(24);
    bar->setSizeGripEnabled(false);
    bar->setFont(zsv::Tahoma(13));
    // 150 and 500 pixels as designed, never narrower than their longest texts.
    auto* panel0 = new zsv::CampoStato(150, bar);
    panel0->ImpostaTestiNoti({QStringLiteral("Foto corrente: 9999"), TBarraStato::kArchivioNonRisponde});
    auto* panel1 = new zsv::CampoStato(500, bar);
    panel1->ImpostaTestiNoti({QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (00:00:00)"),
                              TBarraStato::kCanaleNonDisponibile});
    StatusPanel0 = panel0;
    StatusPanel1 = panel1;
    bar->addWidget(StatusPanel0);
    bar->addWidget(StatusPanel1);
    FBarraStato = new TBarraStato(bar, StatusPanel0, StatusPanel1, this);
    StatusMiniature = FBarraStato->Miniature();
}

void TFormMain::CreaControlli() {
    setWindowTitle(QStringLiteral("ZolScanViewer"));
    setFont(zsv::Tahoma(13));
    setBackgroundRole(QPalette::Button);
    CreaAzioni();
    CreaPanelFiltro();
    CreaPanelHeader();
    CreaPanelGrid();
    CreaPanelBottom();
    CreaStatusBar();
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelFiltro);
    layout->addWidget(PanelHeader);
    layout->addWidget(PanelGrid, 1);
    layout->addWidget(PanelBottom);
    setCentralWidget(central);
    ApplicaDimensioniIniziali();
}

void TFormMain::ApplicaDimensioniIniziali() {
    resize(1008, 561);
    // The minimum depends on the frame: applied again, before the centring, once it is known.
    zsv::QuandoCorniceNota(this, [this] { ApplicaDimensioniMinime(); });
    zsv::CentraSulDesktop(this);
}

void TFormMain::ApplicaDimensioniMinime() {
    // Until the window system tells the frame, a Windows frame is assumed.
    const QMargins cornice = zsv::Cornice(this).value_or(QMargins(8, 31, 8, 8));
    // The outer size never goes below 800 x 600, nor so narrow that the button row at the right
    // end of the header would cover "Mostra tutto".
    const int header = ButtonMostraTutto->geometry().right() + 1 + PanelPulsanti->width();
    setMinimumSize(std::max(800 - cornice.left() - cornice.right(), header),
                   600 - cornice.top() - cornice.bottom());
}

void TFormMain::LimitaFiltri(int codice, int titolo) {
    // The columns' lengths as this archive declares them (0: not limited).
    for (const auto& [box, lunghezza] : {std::pair{EditFiltroCodice, codice}, std::pair{EditFiltroTitolo, titolo}})
        if (lunghezza > 0)
            box->setValidator(new LimiteLunghezza(lunghezza, box));
}

void TFormMain::AdattaListaPagine(int pagine) {
    // At the design size nothing moves; a page number wider than the list widens it, and the
    // "di" of the label and the number of pages move right by as much.
    constexpr int kLarghezza = 45, kFreccia = 13 + 4 + 6;
    const QFontMetrics fm(ComboPagina->font());
    const int larghezza = std::max(kLarghezza, fm.horizontalAdvance(QString::number(pagine)) + kFreccia);
    const int spostamento = larghezza - kLarghezza;
    if (ComboPagina->width() == larghezza)
        return;
    ComboPagina->setGeometry(192, 2, larghezza, 24);
    const int spazio = std::max(1, QFontMetrics(LabelPagina->font()).horizontalAdvance(u' '));
    const int spazi = 14 + (spostamento + spazio - 1) / spazio;
    LabelPagina->setText(QStringLiteral("Pagina") + QString(spazi, u' ') + QStringLiteral("di"));
    LabelPagina->setGeometry(148, 4, 104 + spazi * spazio - 14 * spazio, 16);
    TextContaPagine->setGeometry(260 + spostamento, 4, std::max(30, 60 - spostamento), 16);
}
