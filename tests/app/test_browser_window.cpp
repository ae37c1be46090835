/*
 * Tests of the main window's photo browser on a local installation: paging and page sizes,
 * filters, the typing delay, the status line and buttons following the current row, broken photos
 * in the grid, and the thumbnail loader's order, dropped work, progress count and shutdown. Each
 * fixture first writes photo rows (and, for ThumbnailWindow, their files), then builds TFormMain,
 * calls CheckInit, shows it, and waits with attendiArchivio after every step that hands work to
 * the archive's thread. Registro plugs into the loader as its observer: it records which file each
 * job handles and can hold the first job, so a test can scroll or change page while the loader is
 * blocked. The tests drive the window through its public widgets and slots and read back counters,
 * combo texts and grabbed pixels.
 */
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/PanelDelegate.h"
#include "AttesaArchivio.h"
#include "browser/PanelGeometry.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/Thumbnail.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/ResetCounter.h"
#include "ui/ActivityIndicator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

#include <mutex>

using namespace testsupport;

namespace {

// Waits, on the event loop, until the window's loader has delivered every thumbnail of the page.
bool attendiMiniature(TThumbnailLoader& loader) {
    // The spy is made before the counters are read, so a progress signal sent between the check
    // and the wait is still counted. With no requests the loop is skipped and the result is true;
    // twenty seconds without progress gives false.
    QSignalSpy spy(&loader, &TThumbnailLoader::Avanzamento);
    while (loader.Completate() < loader.Richieste())
        if (!spy.wait(20000))
            return false;
    return true;
}

// Item A gets 25 photos with ids 1 to 25 and item B 48 with ids 101 to 148. The later tests rely
// on this: newest first at 24 a page, B's page 2 starts at id 124.
class BrowserWindow : public ::testing::Test {
protected:
    BrowserWindow() {
        inst.writeDefaultIni();
        inst.addPhotos(QStringLiteral("A"), 25, 1, false);
        inst.addPhotos(QStringLiteral("B"), 48, 101, false);
        // One Photo value is reused, so row 501 keeps the code, file name and title of row 500 and
        // differs only in id, status and classification.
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
        // The cancelled row is what makes the title filter below count 1 rather than 2, and keeps
        // "Annullate" out of the classification list.
        inst.addPhoto(p, false);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        // Waiting both before and after show lets the loads each step starts end before the next
        // step, so a test begins on a settled window.
        EXPECT_TRUE(attendiArchivio(form));
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
    }
    // The form is closed here, before the Installation member it uses is destroyed.
    ~BrowserWindow() override { form->close(); }
    // The helper waits for the load, so callers can read counters straight after it.
    void filtra(const QString& codice) {
        TFiltro f;
        f.CodiceItem = codice;
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        EXPECT_TRUE(attendiArchivio(form));
    }
    // The page list's entries as text, e.g. {"1", "2"} for 25 photos at 24 a page.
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

// No filter set at start: the count is 0 and the page list holds the single entry "0".
TEST_F(BrowserWindow, EmptyFilterListsNothingAndTheClassificationListStartsEmpty) {
    EXPECT_EQ(form->Browser()->Conta(), 0);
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

    // A filter that matches nothing shows the caption instead of an empty grid.
    filtra(QStringLiteral("NESSUNO"));
    EXPECT_EQ(form->PanelGridCaption->text(), QStringLiteral("Nessuna foto"));
    EXPECT_TRUE(form->PanelGridCaption->isVisible());
}

// 25 photos at 24 a page: page 1 holds ids 25 to 2, page 2 only id 1.
TEST_F(BrowserWindow, PagingTable) {
    filtra(QStringLiteral("A"));
    EXPECT_EQ(form->Browser()->Conta(), 25);
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
    EXPECT_EQ(form->Browser()->Righe().Value(0, QStringLiteral("ID")).toInt(), 25);  // newest first
    form->CaricaPagina(2);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 25);
    ASSERT_EQ(form->Browser()->Righe().RecordCount(), 1);
    EXPECT_EQ(form->Browser()->Righe().Value(0, QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));

    // A reload keeps showing the page whose rows are on screen.
    form->ActionRefreshExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 1);

    filtra(QStringLiteral("B"));  // a new filter starts from page 1
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));

    // Another page size restarts at page 1 and follows the size without a new count.
    form->CaricaPagina(2);
    EXPECT_TRUE(attendiArchivio(form));
    // activated is emitted only by the user's choice, not by setCurrentIndex, so the test emits it
    // itself to start the load.
    form->ComboFotoPerPagina->setCurrentIndex(1);  // 48
    emit form->ComboFotoPerPagina->activated(1);
    EXPECT_TRUE(attendiArchivio(form));
    // 48 photos at 48 a page fit on one page.
    EXPECT_EQ(pagine(), QStringList{"1"});
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 48);
    // "Pers." with letters counts as 24; below 1 as well.
    form->ComboFotoPerPagina->setCurrentIndex(3);
    emit form->ComboFotoPerPagina->activated(3);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_TRUE(form->EditFotoPaginaPers->isVisible());
    // Right after choosing "Pers." with an empty field the size reads 1; the texts that follow
    // show what is rejected.
    EXPECT_EQ(form->Browser()->FotoPerPagina(), 1);
    form->EditFotoPaginaPers->setText(QStringLiteral("abc"));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->FotoPerPagina(), 24);
    form->EditFotoPaginaPers->setText(QStringLiteral("0"));
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->FotoPerPagina(), 24);
    // 48 photos at 10 a page need 5 pages (4.8 rounded up), and page 1 holds 10 rows.
    form->EditFotoPaginaPers->setText(QStringLiteral("10"));
    EXPECT_TRUE(attendiArchivio(form));
    QTest::keyClick(form->EditFotoPaginaPers, Qt::Key_Return);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(pagine().size(), 5);
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 10);
}

// B's page 2 starts at id 124, since page 1 holds ids 148 to 125; the photo counter stays at B's
// total of 48.
TEST_F(BrowserWindow, ChoosingAPageKeepsCountersAndList) {
    filtra(QStringLiteral("B"));
    form->ComboPagina->setCurrentIndex(1);
    EXPECT_TRUE(attendiArchivio(form));
    emit form->ComboPagina->activated(1);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Righe().Value(0, QStringLiteral("ID")).toInt(), 124);
    EXPECT_EQ(form->TextContaFoto->text(), QStringLiteral("48"));
    EXPECT_EQ(pagine(), (QStringList{"1", "2"}));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
}

// ResetCounter counts resets of the page buffer, so the test can show that several keystrokes lead
// to exactly one load.
TEST_F(BrowserWindow, TypingReloadsOnceAfterThePauseWithTheIndicator) {
    ResetCounter counter(form->Browser()->Righe());
    form->EditFiltroCodice->setFocus();
    QTest::keyClicks(form->EditFiltroCodice, QStringLiteral("A"));
    EXPECT_TRUE(form->ActivityIndicator->isVisible());
    EXPECT_TRUE(form->ActivityIndicator->Animate());
    EXPECT_FALSE(form->Grid->isVisible());
    // Back to an empty field the indicator goes: an empty filter starts no load.
    QTest::keyClick(form->EditFiltroCodice, Qt::Key_Backspace);
    EXPECT_FALSE(form->ActivityIndicator->isVisible());  // the filter is empty again
    QTest::keyClicks(form->EditFiltroCodice, QStringLiteral("B"));
    EXPECT_EQ(counter.resets, 0);
    EXPECT_TRUE(form->Browser()->RitardoFiltroAttivo());
    // 700 ms is past the typing pause, so the single delayed load has run.
    QTest::qWait(700);
    EXPECT_EQ(counter.resets, 1);
    EXPECT_FALSE(form->ActivityIndicator->isVisible());
    EXPECT_TRUE(form->Grid->isVisible());
    EXPECT_EQ(form->Browser()->Conta(), 48);
    // Text set by the program is no keystroke.
    TFiltro f;
    f.CodiceItem = QStringLiteral("A");
    // ImpostaFiltro fills the field from code; the delay must not start, or a second load would
    // follow.
    form->ImpostaFiltro(f);
    EXPECT_FALSE(form->Browser()->RitardoFiltroAttivo());
}

TEST_F(BrowserWindow, FiltersByTitleAndClassification) {
    TFiltro f;
    // The mixed case and the apostrophe check that matching ignores case and that the quote does
    // not break the statement; row 501 has the same title but is cancelled, hence the count of 1.
    f.Titolo = QStringLiteral("dall'ALTO");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 1);  // case-insensitive, apostrophe doubled
    f = {};
    f.Classificazione = QStringLiteral("Esterni");
    form->ImpostaFiltro(f);
    EXPECT_EQ(form->ComboClassificazione->currentText(), QStringLiteral("Esterni"));
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 1);
    // Adding a code extension that no row has narrows the count to 0.
    f.EstensioneCodice = QStringLiteral("Z");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 0);
}

// The status line numbers rows from 1 within the page: the last of 24 rows is "Foto corrente: 24"
// at grid row 23.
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
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 3"));
    // The grid fits its panels to its height: at least 120 pixels each.
    form->resize(1008, 561);
    QTest::qWait(20);
    // A panel's height is the grid's height split into whole rows of at least 120 pixels: a grid
    // 500 pixels high would give 4 rows of 125.
    const int rowHeight = form->Grid->visualRect(form->Grid->model()->index(0, 0)).height();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_GE(rowHeight, 120);
    EXPECT_EQ(rowHeight, form->Grid->height() / qMax(1, form->Grid->height() / 120));

    // With no current row the status line is empty and the row buttons are off.
    filtra(QStringLiteral("NESSUNO"));
    EXPECT_EQ(form->StatusPanel0->text(), QString());
    EXPECT_FALSE(form->ButtonFoto->isEnabled());
    EXPECT_FALSE(form->ButtonDelete->isEnabled());
    EXPECT_FALSE(form->ButtonRefresh->isEnabled());
}

TEST_F(BrowserWindow, ADatabaseErrorDuringALoadLeavesTheGridUsable) {
    RecordingDialogs dialogs;
    filtra(QStringLiteral("A"));
    // Dropping the title column makes the title filter's statement fail on the archive's side.
    inst.archive().exec(QStringLiteral("ALTER TABLE ZOLITEMPHOTO DROP TITOLO"));
    TFiltro f;
    f.Titolo = QStringLiteral("x");
    form->ImpostaFiltro(f);
    // The failure comes back from the archive's thread and is shown; the grid stays usable.
    form->AggiornaGriglia();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    // After the failure the browser must no longer be loading and the row buffer no longer in a
    // batch; otherwise the next filter would not show its rows.
    EXPECT_FALSE(form->Browser()->Caricamento());
    EXPECT_FALSE(form->Browser()->Righe().InBatch());
    filtra(QStringLiteral("B"));
    EXPECT_EQ(form->Browser()->Conta(), 48);
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
}

TEST(BrowserPaint, BrokenPhotosShowWhyTheirThumbnailIsMissingAndTheGridStaysUsable) {
    Installation inst;
    inst.writeDefaultIni();
    // Three files whose bytes cannot yield a thumbnail, each written under a jpg name.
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
    // Cut to 300 bytes, the real photo keeps a valid start but loses its image data.
    QFile::resize(inst.photoPath(QStringLiteral("troncata.jpg")), 300);
    Photo p;
    p.id = id++;
    p.codice = QStringLiteral("X");
    p.nomeFile = QStringLiteral("troncata.jpg");
    inst.addPhoto(p, false);
    p.id = id++;
    p.nomeFile = QStringLiteral("assente.jpg");
    // This row points at a folder that is never created; the test later checks that the loader did
    // not create it.
    p.percorso = inst.dir() + QStringLiteral("/nessuna");
    inst.addPhoto(p, false);

    TFormMain form({});
    form.CheckInit();
    EXPECT_TRUE(attendiArchivio(form));
    // 900 pixels high so that the broken rows are on screen for the pixel checks.
    form.resize(1008, 900);
    form.show();
    EXPECT_TRUE(attendiArchivio(form));
    TFiltro f;
    f.CodiceItem = QStringLiteral("X");
    form.ImpostaFiltro(f);
    form.ApplicaFiltro();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form.Browser()->Conta(), 5);
    // All five thumbnail jobs must have ended, as failures, before the grid is grabbed.
    ASSERT_TRUE(attendiMiniature(*form.Browser()->Miniature()));
    const QImage shot = form.Grid->grab().toImage();
    EXPECT_TRUE(attendiArchivio(form));
    const QRect first = form.Grid->visualRect(form.Grid->model()->index(0, 0));
    EXPECT_TRUE(attendiArchivio(form));
    // Each panel shows the placeholder of a thumbnail that could not be made (not the white of
    // a row without a photo, nor the grey of one being made), and says why over it.
    auto* delegate = qobject_cast<TPanelDelegate*>(form.Grid->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (int row = 0; row < 5; ++row) {
        const QRect r = form.Grid->visualRect(form.Grid->model()->index(row, 0));
        // Rows scrolled out of the viewport are not in the grab, so they are skipped rather than
        // failed.
        if (!form.Grid->viewport()->rect().contains(r))
            continue;
        EXPECT_EQ(shot.pixelColor(r.left() + 30, r.top() + 30), QColor(0xF6, 0xEC, 0xEC)) << row;
        QStyleOptionViewItem option;
        option.rect = r;
        // The point 94 pixels from the panel's left, at half its height, is asked for its tooltip;
        // a failed thumbnail must explain itself there.
        EXPECT_FALSE(delegate->Suggerimento(r.topLeft() + QPoint(94, r.height() / 2), option,
                                            form.Grid->model()->index(row, 0))
                         .isEmpty())
            << row;
    }
    EXPECT_EQ(first.topLeft(), QPoint(0, 0));
    // A failed photo leaves no file in the thumbnail folder.
    EXPECT_FALSE(QDir(inst.scanDir() + QStringLiteral("/miniature")).entryList(QDir::Files).size() > 0);
    EXPECT_FALSE(QDir(inst.dir() + QStringLiteral("/nessuna")).exists());
    // The grid still moves after the failures: the last of five rows is current.
    form.NavUltima->click();
    EXPECT_EQ(form.StatusPanel0->text(), QStringLiteral("Foto corrente: 5"));
    form.close();
}

namespace {

// Records the photos the window's loader works on, in order; the first job can be held.
class Registro {
public:
    // With trattieniPrimo the first job blocks its worker until rilascia is called.
    explicit Registro(bool trattieniPrimo) : trattieni_(trattieniPrimo) {}
    // Releasing on destruction keeps a worker from staying blocked on via_ forever.
    ~Registro() { rilascia(); }
    // The returned function runs on the loader's worker threads and captures this, so the Registro
    // must outlive those workers.
    std::function<void(const QString&)> funzione() {
        return [this](const QString& foto) {
            bool attendi = false;
            {
                std::lock_guard lock(m_);
                ordine_ << QFileInfo(foto).fileName();
                // Only the first recorded job blocks; the lock is released before blocking so that
                // ordine and rilascia still work meanwhile.
                attendi = trattieni_ && ordine_.size() == 1;
            }
            if (attendi) {
                // partito_ tells the test thread that the first job has started; via_ then holds
                // that worker until rilascia.
                partito_.release();
                via_.acquire();
            }
        };
    }
    // Blocks the test thread until the first job is held.
    void attendiPrimo() { partito_.acquire(); }
    void rilascia() {
        std::lock_guard lock(m_);
        // trattieni_ is cleared under the lock so that via_ is released at most once, however
        // often rilascia is called.
        if (trattieni_) {
            trattieni_ = false;
            via_.release();
        }
    }
    QStringList ordine() const {
        std::lock_guard lock(m_);
        return ordine_;
    }

private:
    mutable std::mutex m_;
    QStringList ordine_;
    bool trattieni_;
    QSemaphore via_;
    QSemaphore partito_;
};

// 30 photos of item T with their files: page 1 holds T_30 .. T_7, page 2 T_6 .. T_1.
class ThumbnailWindow : public ::testing::Test {
protected:
    // Each photo gets a real file, so thumbnails can be made; 700 pixels of height show only part
    // of a 24-row page.
    ThumbnailWindow() {
        inst.writeDefaultIni();
        inst.addPhotos(QStringLiteral("T"), 30, 1, true);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
        form->resize(1008, 700);
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
    }
    ~ThumbnailWindow() override {
        // The held job is let go first, so closing does not wait on a blocked worker.
        registro.rilascia();
        form->close();
        form.reset();
    }
    void filtra() {
        TFiltro f;
        f.CodiceItem = QStringLiteral("T");
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        EXPECT_TRUE(attendiArchivio(form));
    }
    QString nome(int row) const {
        return form->Browser()->Righe().Value(row, QStringLiteral("NOMEFILE")).toString();
    }
    // One worker that reports its jobs to the register, the first one held.
    void osserva() {
        // A single worker makes the recorded order the loader's own order of work.
        form->Browser()->Miniature()->ImpostaThread(1);
        form->Browser()->Miniature()->ImpostaOsservatore(registro.funzione());
    }
    // A row counts as visible if any part of its panel lies within the viewport.
    QSet<QString> righeVisibili() const {
        QSet<QString> v;
        for (int row = 0; row < form->Browser()->Righe().RecordCount(); ++row)
            if (form->Grid->viewport()->rect().intersects(
                    form->Grid->visualRect(form->Grid->model()->index(row, 0))))
                v << nome(row);
        return v;
    }
    Installation inst;
    Registro registro{true};  // outlives the window, whose workers call it
    std::unique_ptr<TFormMain> form;
};

} // namespace

TEST_F(ThumbnailWindow, EveryRowGetsItsThumbnailRowsOnScreenFirstAndTheNextPageLast) {
    osserva();
    QSignalSpy pronte(form->Browser()->Miniature(), &TThumbnailLoader::MiniaturaPronta);
    filtra();
    ASSERT_EQ(form->Browser()->Righe().RecordCount(), 24);
    // From here the single worker is blocked, so every other job waits in the queue while the test
    // changes what is visible.
    registro.attendiPrimo();
    // The page as it first shows (events only: the held job keeps every thumbnail back).
    QCoreApplication::processEvents();
    form->Grid->viewport()->repaint();
    EXPECT_TRUE(attendiArchivio(form));
    const QSet<QString> primeVisibili = righeVisibili();
    // Between 2 and 11 rows on screen leaves room on the page for a scroll that shows other rows
    // only.
    ASSERT_GE(primeVisibili.size(), 2);
    ASSERT_LT(primeVisibili.size(), 12);
    // The user scrolls to the end of the page while the first job runs: those rows go first.
    form->Grid->scrollToBottom();
    EXPECT_TRUE(attendiArchivio(form));
    QCoreApplication::processEvents();
    form->Grid->viewport()->repaint();
    EXPECT_TRUE(attendiArchivio(form));
    const QSet<QString> poiVisibili = righeVisibili();
    ASSERT_FALSE(poiVisibili.intersects(primeVisibili));
    registro.rilascia();
    // 30 ready signals: the 24 rows of the page and the 6 of page 2.
    while (pronte.size() < 30)
        ASSERT_TRUE(pronte.wait(20000)) << pronte.size();

    const QStringList ordine = registro.ordine();
    ASSERT_EQ(ordine.size(), 30);
    EXPECT_EQ(QSet<QString>(ordine.begin(), ordine.end()).size(), 30); // each photo once
    // The held job was taken from the rows first on screen.
    EXPECT_TRUE(primeVisibili.contains(ordine.first()));
    QSet<QString> pagina;
    for (int row = 0; row < 24; ++row)
        pagina << nome(row);
    const auto posizione = [&](const QString& n) { return ordine.indexOf(n); };
    int ultimaVisibile = 0;
    for (const QString& n : primeVisibili + poiVisibili)
        ultimaVisibile = qMax(ultimaVisibile, posizione(n));
    int ultimaPagina = 0;
    for (const QString& n : pagina) {
        ultimaPagina = qMax(ultimaPagina, posizione(n));
        if (!primeVisibili.contains(n) && !poiVisibili.contains(n)) {
            // Page rows never on screen must come after every row that was on screen.
            EXPECT_GT(posizione(n), ultimaVisibile) << n.toStdString();
        }
    }
    for (const QString& n : ordine) {
        if (!pagina.contains(n)) {
            // Page 2's photos are made only after every photo of page 1.
            EXPECT_GT(posizione(n), ultimaPagina) << n.toStdString(); // the next page
        }
    }
    // Every panel of the page is drawn from its thumbnail.
    const QImage shot = form->Grid->viewport()->grab().toImage();
    EXPECT_TRUE(attendiArchivio(form));
    const QRect r = form->Grid->visualRect(form->Grid->model()->index(23, 0));
    EXPECT_TRUE(attendiArchivio(form));
    const QRect box =
        TPanelGeometry::Calcola(r.width(), r.height()).Miniatura.translated(r.topLeft());
    const QRect miniatura = TPanelGeometry::AdattaMiniatura(QSize(64, 48), box);
    // The test photos are quadrant images; the expected colours show the panel is drawn from the
    // photo's thumbnail, not a placeholder.
    EXPECT_EQ(colourAt(shot.copy(miniatura), 0.25, 0.25), 'R');
    EXPECT_EQ(colourAt(shot.copy(miniatura), 0.25, 0.75), 'B');
    EXPECT_TRUE(
        QFile::exists(zsv::imaging::GetFileMiniatura(inst.photoPath(QStringLiteral("T_1.jpg")))));
}

TEST_F(ThumbnailWindow, APageChangeDropsTheOldPagesPendingWork) {
    osserva();
    filtra();
    registro.attendiPrimo();
    // Page 2 is chosen while T_30's job is held.
    form->ComboPagina->setCurrentIndex(1);
    EXPECT_TRUE(attendiArchivio(form));
    emit form->ComboPagina->activated(1);
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form->Browser()->Righe().RecordCount(), 6);
    // After the change only page 2's six photos are requested.
    EXPECT_EQ(form->Browser()->Miniature()->Richieste(), 6);
    registro.rilascia();
    ASSERT_TRUE(attendiMiniature(*form->Browser()->Miniature()));
    const QStringList ordine = registro.ordine();
    // Seven jobs: the held T_30, which was already running, and T_1 to T_6; page 1's queued jobs
    // were dropped.
    ASSERT_EQ(ordine.size(), 7);
    EXPECT_EQ(ordine.first(), QStringLiteral("T_30.jpg")); // the job that was running
    for (int id = 1; id <= 6; ++id)
        EXPECT_TRUE(ordine.contains(QStringLiteral("T_%1.jpg").arg(id))) << id;
    // T_30 is left out: its job was running and may have finished.
    for (int id = 7; id <= 29; ++id)
        EXPECT_FALSE(QFile::exists(
            zsv::imaging::GetFileMiniatura(inst.photoPath(QStringLiteral("T_%1.jpg").arg(id)))))
            << id;
}

TEST_F(ThumbnailWindow, TheStatusLineCountsTheThumbnailsBeingMade) {
    osserva();
    filtra();
    registro.attendiPrimo();
    // With the first job held none of the 24 are done.
    EXPECT_EQ(form->StatusMiniature->text(), QStringLiteral("Miniature: 0/24"));
    // Shown once the work has lasted a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->StatusMiniature->isVisible(); }, 5000));
    // The thumbnail count has its own field and does not overwrite the current photo.
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 1")); // unchanged
    registro.rilascia();
    ASSERT_TRUE(attendiMiniature(*form->Browser()->Miniature()));
    EXPECT_FALSE(form->StatusMiniature->isVisible());
}

TEST_F(ThumbnailWindow, EnterOpensThePhotoAndPageKeysTurnThePageAtItsEnds) {
    filtra();
    form->Grid->setFocus();
    EXPECT_TRUE(attendiArchivio(form));
    QString aperta;
    // Enter opens the photo window modally and keyClick returns only once it closes, so the timer,
    // run inside that modal loop, notes which window opened and closes it.
    QTimer::singleShot(50, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            aperta = QString::fromLatin1(w->metaObject()->className());
            w->close();
        }
    });
    QTest::keyClick(form->Grid, Qt::Key_Return);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(aperta, QStringLiteral("TFormFoto"));

    form->NavUltima->click();
    // PageDown on the last row of page 1 loads page 2 and puts the first row, T_6, current.
    QTest::keyClick(form->Grid, Qt::Key_PageDown);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
    EXPECT_EQ(nome(form->Browser()->Righe().CurrentRow()), QStringLiteral("T_6.jpg"));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 1"));
    QTest::keyClick(form->Grid, Qt::Key_PageDown); // no page after the last
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("2"));
    form->NavPrima->click();
    // PageUp on the first row of page 2 goes back to page 1 with its last row current.
    QTest::keyClick(form->Grid, Qt::Key_PageUp);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 24"));
    // In the middle of a page the keys move within it.
    form->Browser()->Righe().MoveTo(10);
    // From row 10, PageUp stays on page 1 and moves up within it.
    QTest::keyClick(form->Grid, Qt::Key_PageUp);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));
    EXPECT_LT(form->Browser()->Righe().CurrentRow(), 10);
}

namespace {
// Records the override cursor at each reset of the page buffer, i.e. while a page's rows are being
// replaced.
class CursoreAlCaricamento : public zsv::PageBufferObserver {
public:
    void pageBufferReset() override {
        const QCursor* c = QApplication::overrideCursor();
        forme << (c ? c->shape() : Qt::ArrowCursor);
    }
    void currentRowChanged(int) override {}
    QList<Qt::CursorShape> forme;
};
} // namespace

// A page load no longer holds the window: the activity indicator runs instead of a wait cursor
// (typing stays possible).  Turning a photo does not hold it either: the busy pointer shows.
TEST_F(ThumbnailWindow, TheIndicatorRunsWhileAPageLoadsAndAWaitCursorWhileAPhotoTurns) {
    CursoreAlCaricamento osservatore;
    form->Browser()->Righe().AddObserver(&osservatore);
    TFiltro f;
    f.CodiceItem = QStringLiteral("T");
    form->ImpostaFiltro(f);
    form->ApplicaFiltro();
    EXPECT_TRUE(form->ActivityIndicator->Animate());
    EXPECT_TRUE(attendiArchivio(form));
    form->Browser()->Righe().RemoveObserver(&osservatore);
    // One reset, seen with no override cursor set: the load does not set a wait cursor.
    EXPECT_EQ(osservatore.forme, QList<Qt::CursorShape>{Qt::ArrowCursor});
    EXPECT_FALSE(form->ActivityIndicator->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    RecordingDialogs dialogs;
    // The rotation runs in the background; the busy cursor is set as soon as it starts and is gone
    // once the archive work ends.
    form->ActionRotate->trigger();
    // The turn runs behind the window: the busy pointer while it does, the window usable.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST(ThumbnailClose, ClosingTheWindowWhileWorkersRunNeitherHangsNorCrashes) {
    Installation inst;
    inst.writeDefaultIni();
    for (int i = 1; i <= 12; ++i) {
        Photo p;
        p.id = i;
        p.codice = QStringLiteral("G");
        p.nomeFile = QStringLiteral("g%1.jpg").arg(i);
        // Large photos make each thumbnail take a while, so workers are still running when the
        // window closes.
        inst.addPhoto(p, true, QSize(2400, 1800));
    }
    for (int giro = 0; giro < 2; ++giro) {
        auto form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
        TFiltro f;
        f.CodiceItem = QStringLiteral("G");
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        EXPECT_TRUE(attendiArchivio(form));
        ASSERT_EQ(form->Browser()->Righe().RecordCount(), 12);
        // The second round waits for one thumbnail first, so results are travelling back while the
        // window closes; the first round closes straight after the load.
        if (giro == 1) {
            // Some results on their way back while the window closes.
            QSignalSpy spy(form->Browser()->Miniature(), &TThumbnailLoader::MiniaturaPronta);
            spy.wait(20000);
        }
        form->close();
        form.reset();
        // Events queued by the closed window are processed here, so a delivery to the destroyed
        // form would show up as a crash within the test.
        QCoreApplication::processEvents();
    }
    // Hidden files are listed too: any file left in the thumbnail folder must carry the .tbn name
    // and load as a complete JPEG, so no job left a partial file behind.
    for (const QString& r : QDir(inst.scanDir() + QStringLiteral("/miniature"))
                                .entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_TRUE(r.endsWith(QStringLiteral(".tbn"))) << r.toStdString();
        EXPECT_FALSE(QImage(inst.scanDir() + QStringLiteral("/miniature/") + r, "jpeg").isNull())
            << r.toStdString();
    }
}
