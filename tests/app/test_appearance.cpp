// What a user sees of the program's texts: visible bold, Italian standard buttons and dates,
// a page-size list that shows its entries whole.
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/PagineModel.h"
#include "app/BarraStato.h"
#include "AttesaArchivio.h"
#include "browser/PanelDelegate.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "ui/CampoStato.h"
#include "ui/Fonts.h"
#include "ui/Lingua.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Mean length of the horizontal runs of ink in a rendered line of text: the stroke width.
double larghezzaTratto(const QFont& font) {
    QImage img(700, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(img.rect(), Qt::AlignCenter,
                   QStringLiteral("Codice item IIll 0123 Classificazione"));
    }
    long inchiostro = 0;
    long tratti = 0;
    for (int y = 0; y < img.height(); ++y) {
        bool dentro = false;
        for (int x = 0; x < img.width(); ++x) {
            const bool scuro = qGray(img.pixel(x, y)) < 128;
            if (scuro) {
                ++inchiostro;
                if (!dentro)
                    ++tratti;
            }
            dentro = scuro;
        }
    }
    return tratti ? double(inchiostro) / double(tratti) : 0.0;
}

// Where the list's style puts one of its parts (the text, the arrow).
QRect parteLista(QComboBox* c, QStyle::SubControl parte) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.currentText = c->currentText();
    opt.subControls = QStyle::SC_All;
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, parte, c);
}

} // namespace

TEST(Appearance, BoldStrokesAreClearlyWiderThanRegularOnes) {
    zsv::RegistraFontTahoma();
    for (int px : {13, 19}) {
        const double normale = larghezzaTratto(zsv::Tahoma(px));
        const double grassetto = larghezzaTratto(zsv::Tahoma(px, true));
        EXPECT_GT(normale, 0.5) << px;
        EXPECT_GE(grassetto, 1.3 * normale) << px << " px: " << grassetto << " vs " << normale;
    }
}

TEST(Appearance, StandardButtonsSpeakItalian) {
    ASSERT_TRUE(zsv::InstallaTraduzioniQt());
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annulla"));
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
}

TEST(Appearance, DatesAreItalianWhenTheSystemHasNoLocale) {
    const QDate data(2024, 1, 2);
    EXPECT_EQ(zsv::LocaleInterfaccia(QLocale::c()).language(), QLocale::Italian);
    EXPECT_EQ(zsv::LocaleInterfaccia(QLocale::c()).toString(data, QLocale::ShortFormat),
              QStringLiteral("02/01/24"));
    EXPECT_EQ(zsv::LocaleInterfaccia(QLocale(QLocale::German, QLocale::Germany)).language(),
              QLocale::German);
    // The panel's date follows that choice.
    const QDateTime quando(data, QTime(10, 5, 6));
    if (QLocale::system().language() == QLocale::C)
        EXPECT_EQ(TPanelDelegate::TestoDataOra(quando), QStringLiteral("02/01/24 10:05:06"));
    else
        EXPECT_EQ(TPanelDelegate::TestoDataOra(quando).left(8),
                  QLocale::system().toString(data, QLocale::ShortFormat).left(8));
}

TEST(Appearance, PageSizeListShowsItsEntriesWhole) {
    zsv::RegistraFontTahoma();  // as at start: the list is measured in the designed font
    RecordingDialogs dialogs;
    Installation inst;
    inst.writeDefaultIni();
    TFormMain form(QStringList{});
    form.CheckInit();
    EXPECT_TRUE(attendiArchivio(form));
    form.show();
    EXPECT_TRUE(attendiArchivio(form));
    QComboBox* c = form.ComboFotoPerPagina;
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(c->size(), QSize(45, 24));
    for (int i = 0; i < c->count(); ++i) {
        c->setCurrentIndex(i);
        const QRect campo = parteLista(c, QStyle::SC_ComboBoxEditField);
        EXPECT_GE(campo.width(), c->fontMetrics().horizontalAdvance(c->currentText()))
            << c->currentText().toStdString();
        const QRect freccia = parteLista(c, QStyle::SC_ComboBoxArrow);
        EXPECT_FALSE(campo.intersects(freccia));
        EXPECT_LE(freccia.right(), c->rect().right());
    }
    form.close();
}

// The page list shows each page number whole, in the box and in its drop-down list, from 4
// pages to tens of thousands (a long list drops down as a plain list).
TEST(Appearance, PageListShowsItsNumbersWhole) {
    zsv::RegistraFontTahoma();
    RecordingDialogs dialogs;
    Installation inst;
    inst.writeDefaultIni();
    TFormMain form(QStringList{});
    form.CheckInit();
    form.show();
    EXPECT_TRUE(attendiArchivio(form));
    QComboBox* c = form.ComboPagina;
    for (const int pagine : {4, 9999, 48485}) {
        form.Browser()->ModelloPagine()->SetPagine(pagine);
        c->setCurrentIndex(pagine - 1);
        const QString numero = QString::number(pagine);
        const QRect campo = parteLista(c, QStyle::SC_ComboBoxEditField);
        EXPECT_GE(campo.width(), c->fontMetrics().horizontalAdvance(numero)) << pagine;
        c->showPopup();
        QAbstractItemView* lista = c->view();
        const QRect voce = lista->visualRect(c->model()->index(pagine - 1, 0));
        EXPECT_GE(voce.width(), lista->fontMetrics().horizontalAdvance(numero) + 8) << pagine;
        c->hidePopup();
    }
    form.close();
}

// The header's controls stay inside its 26 pixels, and the status line's fields show their
// longest texts whole in the designed font at the window's design size.
TEST(Appearance, HeaderControlsFitTheHeaderAndStatusFieldsTheirTexts) {
    zsv::RegistraFontTahoma();
    RecordingDialogs dialogs;
    Installation inst;
    inst.writeDefaultIni();
    TFormMain form(QStringList{});
    form.CheckInit();
    EXPECT_TRUE(attendiArchivio(form));
    form.show();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form.PanelHeader->height(), 26);
    for (QWidget* w : form.PanelHeader->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const QRect r(w->mapTo(form.PanelHeader, QPoint(0, 0)), w->size());
        EXPECT_GE(r.top(), 0) << w->metaObject()->className();
        EXPECT_LE(r.bottom(), form.PanelHeader->height() - 1)
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    EXPECT_EQ(form.ButtonMostraTutto->geometry(), QRect(514, 2, 100, 24));

    const QFontMetrics fm(zsv::Tahoma(13));
    const struct {
        QLabel* campo;
        QString testo;
    } casi[] = {
        {form.StatusPanel0, QStringLiteral("Foto corrente: 72")},
        {form.StatusPanel0, TBarraStato::kArchivioNonRisponde},
        {form.StatusPanel1, QStringLiteral("Ultimo comando ricevuto: Setta item su viewer (23:59:59)")},
        {form.StatusPanel1, TBarraStato::kCanaleNonDisponibile},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(c.campo->font().pixelSize(), 13);
        c.campo->setText(c.testo);
        QCoreApplication::processEvents(); // the status line lays its fields out again
        EXPECT_GE(c.campo->contentsRect().width(), fm.horizontalAdvance(c.testo))
            << c.testo.toStdString();
        auto* campo = qobject_cast<zsv::CampoStato*>(c.campo);
        ASSERT_NE(campo, nullptr);
        EXPECT_FALSE(campo->Tagliato()) << c.testo.toStdString();
        EXPECT_LE(c.campo->geometry().right(), form.statusBar()->width()) << c.testo.toStdString();
    }
    // At least as wide as designed.
    form.StatusPanel0->setText(QStringLiteral("Foto corrente: 1"));
    form.StatusPanel1->clear();
    QCoreApplication::processEvents();
    EXPECT_GE(form.StatusPanel0->width(), 150);
    EXPECT_GE(form.StatusPanel1->width(), 500);
    form.close();
}
