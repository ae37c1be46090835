#include "app/FormMain.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/ResetCounter.h"
#include "ui/ActivityIndicator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class BrowserWindow : public ::testing::Test {
protected:
    BrowserWindow() {
        inst.writeDefaultIni();
        inst.addPhotos(QStringLiteral("A"), 25, 1, false);
        inst.addPhotos(QStringLiteral("B"), 48, 101, false);
        Photo p;
        p.id = 500;
        p.codice = QStringLiteral("C");
        p.nomeFile = QStringLiteral("c.jpg");
        p.classificazione = QStringLiteral("Esterni");
        p.titolo = QStringLiteral("Vista dall'alto");
        inst.addPhoto(p, false);
        p.id = 501;
        p.status = QStringLiteral("ANNULLATO");
        p.classificazione = QStringLiteral("Annullate");
        inst.addPhoto(p, false);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
    }
    ~BrowserWindow() override { form->close(); }
    void filtra(const QString& codice) {
        TFiltro f;
        f.CodiceItem = codice;
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
    }
    QStringList pagine() const {
        QStringList l;
        for (int i = 0; i < form->ComboPagina->count(); ++i)
            l << form->ComboPagina->itemText(i);
        return l;
    }
    Installation inst;
    std::unique_ptr<TFormMain> form;
};

} // namespace

TEST_F(BrowserWindow, EmptyFilterListsNothingAndTheClassificationListStartsEmpty) {
    EXPECT_EQ(form->ContaFoto(), 0);
    EXPECT_EQ(pagine(), QStringList{"0"});
    EXPECT_EQ(form->TextContaPagine->text(), QStringLiteral("0"));
    EXPECT_FALSE(form->Grid->isVisible());
    EXPECT_EQ(form->PanelGridCaption->text(), QString());
    EXPECT_FALSE(form->ButtonFoto->isEnabled());
    EXPECT_FALSE(form->ButtonRefresh->isEnabled());
    EXPECT_EQ(form->StatusPanel0->text(), QString());
    QStringList classi;
    for (int i = 0; i < form->ComboClassificazione->count(); ++i)
        classi << form->ComboClassificazione->itemText(i);
    // Rows without classification give the one empty item; only active rows count.
    EXPECT_EQ(classi, (QStringList{"", "Esterni"}));

    filtra(QStringLiteral("NESSUNO"));
    EXPECT_EQ(form->PanelGridCaption->text(), QStringLiteral("Nessuna foto"));
    EXPECT_TRUE(form->PanelGridCaption->isVisible());
}

TEST_F(BrowserWindow, PagingTable) {
    filtra(QStringLiteral("A"));
    EXPECT_EQ(form->ContaFoto(), 25);
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->PageBuffer().RecordCount(), 24);
    EXPECT_EQ(form->PageBuffer().Value(0, QStringLiteral("ID")).toInt(), 25);  // newest first
    form->SetPagina(2);
    int conta = 0;
    form->CaricaPagina(conta);
    EXPECT_EQ(conta, 25);
    ASSERT_EQ(form->PageBuffer().RecordCount(), 1);
    EXPECT_EQ(form->PageBuffer().Value(0, QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));

    // A reload keeps showing the page whose rows are on screen.
    form->ActionRefreshExecute();
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
    EXPECT_EQ(form->PageBuffer().RecordCount(), 1);

    filtra(QStringLiteral("B"));  // a new filter starts from page 1
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));

    // Another page size restarts at page 1 and follows the size without a new count.
    form->SetPagina(2);
    form->ComboFotoPerPagina->setCurrentIndex(1);  // 48
    emit form->ComboFotoPerPagina->activated(1);
    EXPECT_EQ(pagine(), QStringList{"1"});
    EXPECT_EQ(form->PageBuffer().RecordCount(), 48);
    // "Pers." with letters counts as 24; below 1 as well.
    form->ComboFotoPerPagina->setCurrentIndex(3);
    emit form->ComboFotoPerPagina->activated(3);
    EXPECT_TRUE(form->EditFotoPaginaPers->isVisible());
    EXPECT_EQ(form->GetFotoPerPagina(), 1);
    form->EditFotoPaginaPers->setText(QStringLiteral("abc"));
    EXPECT_EQ(form->GetFotoPerPagina(), 24);
    form->EditFotoPaginaPers->setText(QStringLiteral("0"));
    EXPECT_EQ(form->GetFotoPerPagina(), 24);
    form->EditFotoPaginaPers->setText(QStringLiteral("10"));
    QTest::keyClick(form->EditFotoPaginaPers, Qt::Key_Return);
    EXPECT_EQ(pagine().size(), 5);
    EXPECT_EQ(form->PageBuffer().RecordCount(), 10);
}

TEST_F(BrowserWindow, ChoosingAPageKeepsCountersAndList) {
    filtra(QStringLiteral("B"));
    form->ComboPagina->setCurrentIndex(1);
    emit form->ComboPagina->activated(1);
    EXPECT_EQ(form->PageBuffer().Value(0, QStringLiteral("ID")).toInt(), 124);
    EXPECT_EQ(form->TextContaFoto->text(), QStringLiteral("48"));
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
}

TEST_F(BrowserWindow, TypingReloadsOnceAfterThePauseWithTheIndicator) {
    ResetCounter counter(form->PageBuffer());
    form->EditFiltroCodice->setFocus();
    QTest::keyClicks(form->EditFiltroCodice, QStringLiteral("A"));
    EXPECT_TRUE(form->ActivityIndicator->isVisible());
    EXPECT_TRUE(form->ActivityIndicator->Animate());
    EXPECT_FALSE(form->Grid->isVisible());
    QTest::keyClick(form->EditFiltroCodice, Qt::Key_Backspace);
    EXPECT_FALSE(form->ActivityIndicator->isVisible());  // the filter is empty again
    QTest::keyClicks(form->EditFiltroCodice, QStringLiteral("B"));
    EXPECT_EQ(counter.resets, 0);
    EXPECT_TRUE(form->Timer()->isActive());
    QTest::qWait(700);
    EXPECT_EQ(counter.resets, 1);
    EXPECT_FALSE(form->ActivityIndicator->isVisible());
    EXPECT_TRUE(form->Grid->isVisible());
    EXPECT_EQ(form->ContaFoto(), 48);
    // Text set by the program is no keystroke.
    TFiltro f;
    f.CodiceItem = QStringLiteral("A");
    form->ImpostaFiltro(f);
    EXPECT_FALSE(form->Timer()->isActive());
}

TEST_F(BrowserWindow, FiltersByTitleAndClassification) {
    TFiltro f;
    f.Titolo = QStringLiteral("dall'ALTO");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_EQ(form->ContaFoto(), 1);  // case-insensitive, apostrophe doubled
    f = {};
    f.Classificazione = QStringLiteral("Esterni");
    form->ImpostaFiltro(f);
    EXPECT_EQ(form->ComboClassificazione->currentText(), QStringLiteral("Esterni"));
    form->ApplicaFiltro();
    EXPECT_EQ(form->ContaFoto(), 1);
    f.EstensioneCodice = QStringLiteral("Z");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_EQ(form->ContaFoto(), 0);
}

TEST_F(BrowserWindow, StatusLineAndButtonsFollowTheCurrentRow) {
    filtra(QStringLiteral("A"));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 1"));
    EXPECT_TRUE(form->ButtonFoto->isEnabled());
    EXPECT_TRUE(form->ButtonRefresh->isEnabled());
    form->NavUltima->click();
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 24"));
    EXPECT_EQ(form->Grid->currentIndex().row(), 23);
    form->NavPrecedente->click();
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 23"));
    // A click in the grid moves the current row.
    form->Grid->setCurrentIndex(form->Grid->model()->index(2, 0));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 3"));
    // The grid fits its panels to its height: at least 120 pixels each.
    form->resize(1008, 561);
    QTest::qWait(20);
    const int rowHeight = form->Grid->visualRect(form->Grid->model()->index(0, 0)).height();
    EXPECT_GE(rowHeight, 120);
    EXPECT_EQ(rowHeight, form->Grid->height() / qMax(1, form->Grid->height() / 120));

    filtra(QStringLiteral("NESSUNO"));
    EXPECT_EQ(form->StatusPanel0->text(), QString());
    EXPECT_FALSE(form->ButtonFoto->isEnabled());
    EXPECT_FALSE(form->ButtonDelete->isEnabled());
    EXPECT_FALSE(form->ButtonRefresh->isEnabled());
}

TEST_F(BrowserWindow, ADatabaseErrorDuringALoadLeavesTheGridUsable) {
    RecordingDialogs dialogs;
    filtra(QStringLiteral("A"));
    inst.archive().exec(QStringLiteral("ALTER TABLE ZOLITEMPHOTO DROP TITOLO"));
    TFiltro f;
    f.Titolo = QStringLiteral("x");
    form->ImpostaFiltro(f);
    EXPECT_THROW(form->AggiornaGriglia(), std::exception);
    EXPECT_FALSE(form->PageBuffer().InBatch());
    filtra(QStringLiteral("B"));
    EXPECT_EQ(form->ContaFoto(), 48);
    EXPECT_EQ(form->PageBuffer().RecordCount(), 24);
}

TEST(BrowserPaint, BrokenPhotosLeaveTheThumbnailAreaWhiteAndTheGridUsable) {
    Installation inst;
    inst.writeDefaultIni();
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"corrotta.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'x')},
        {"testo.jpg", QByteArray("non sono una foto")},
        {"enorme.jpg", QByteArray::fromHex("FFD8FFC0000B08FFFFFFFF01011100FFD9")},
    };
    int id = 1;
    for (const auto& f : files) {
        Photo p;
        p.id = id++;
        p.codice = QStringLiteral("X");
        p.nomeFile = QString::fromLatin1(f.name);
        inst.addPhoto(p, false);
        QFile out(inst.photoPath(p.nomeFile));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    // A truncated real photo, and a row whose folder does not exist.
    writeQuadrantJpeg(inst.photoPath(QStringLiteral("troncata.jpg")), QSize(400, 300));
    QFile::resize(inst.photoPath(QStringLiteral("troncata.jpg")), 300);
    Photo p;
    p.id = id++;
    p.codice = QStringLiteral("X");
    p.nomeFile = QStringLiteral("troncata.jpg");
    inst.addPhoto(p, false);
    p.id = id++;
    p.nomeFile = QStringLiteral("assente.jpg");
    p.percorso = inst.dir() + QStringLiteral("/nessuna");
    inst.addPhoto(p, false);

    TFormMain form({});
    form.CheckInit();
    form.resize(1008, 900);
    form.show();
    TFiltro f;
    f.CodiceItem = QStringLiteral("X");
    form.ImpostaFiltro(f);
    form.ApplicaFiltro();
    ASSERT_EQ(form.ContaFoto(), 5);
    const QImage shot = form.Grid->grab().toImage();
    const QRect first = form.Grid->visualRect(form.Grid->model()->index(0, 0));
    // The middle of the thumbnail area stays white.
    EXPECT_EQ(shot.pixelColor(first.left() + 94, first.top() + first.height() / 2), QColor(Qt::white));
    EXPECT_FALSE(QDir(inst.scanDir() + QStringLiteral("/miniature")).entryList(QDir::Files).size() > 0);
    EXPECT_FALSE(QDir(inst.dir() + QStringLiteral("/nessuna")).exists());
    form.NavUltima->click();
    EXPECT_EQ(form.StatusPanel0->text(), QStringLiteral("Foto corrente: 5"));
    form.close();
}
