// What only a window system shows: captions as the title bar reads them, the outer size and the
// centring once the window manager has framed a window.  The caption test needs X11
// (QT_QPA_PLATFORM=xcb); scripts/test-window-manager runs these under Xvfb with openbox.
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "AttesaArchivio.h"
#include "app/ZsvApplication.h"
#include "browser/FormNote.h"
#include "external/FormRicerca.h"
#include "session/FormSessione.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "ui/WindowPlacement.h"
#include "viewer/FormFoto.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace testsupport;

namespace {

bool suX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Waits, serving events, until the condition holds.
bool attendi(const std::function<bool()>& condizione, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!condizione()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The caption of a window as the window system holds it (_NET_WM_NAME).
QString captionOnX(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                          QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("<xprop>");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype first = out.indexOf(u'"');
    const qsizetype last = out.lastIndexOf(u'"');
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : out;
}

// Within a pixel of the middle of the desktop's available area.
bool centrata(const QWidget* w) {
    const QPoint centro = w->screen()->availableGeometry().center();
    const QPoint attuale = w->frameGeometry().center();
    return std::abs(attuale.x() - centro.x()) <= 1 && std::abs(attuale.y() - centro.y()) <= 1;
}

// Shown, framed by the window manager when there is one, and placed.
void mostra(QWidget* w) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    if (suX11()) {
        ASSERT_TRUE(attendi([w] { return zsv::Cornice(w).has_value(); })) << "no frame";
    }
}

} // namespace

TEST(WindowManager, CaptionsAreExactlyTheDesignedTexts) {
    if (!suX11())
        GTEST_SKIP() << "captions are read back from X11";
    ZsvApplication::ImpostaNome();
    TFormNote note;
    TFormFoto foto;
    TFormSessione sessione;
    sessione.DrawQrCode(QStringLiteral("QKSSESSVIEWER0000000042"));
    QInputDialog password;
    password.setWindowTitle(QStringLiteral("Eliminazione"));
    const std::pair<QWidget*, QString> cases[] = {
        {&note, QStringLiteral("Note")},
        {&foto, QStringLiteral("Foto")},
        {&sessione, QStringLiteral("QKSSESSVIEWER0000000042")},
        {&password, QStringLiteral("Eliminazione")}};
    for (const auto& [window, caption] : cases) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(attendi([&, w = window, c = caption] { return captionOnX(w) == c; }))
            << captionOnX(window).toStdString();
        window->hide();
    }
}

namespace {
class WindowManagerMain : public ::testing::Test {
protected:
    WindowManagerMain() {
        inst.writeDefaultIni({QStringLiteral("CERCAVIEWER_CODICESITUAZIONE=1"),
                              QStringLiteral("CERCAVIEWER_CONTROLLOCODICE=DEMO")});
        inst.archive().exec(QStringLiteral(
            "CREATE TABLE ARTICOLI (CODICE VARCHAR(20), DESCRIZIONE VARCHAR(60));"
            "INSERT INTO ARTICOLI VALUES ('C1', 'Articolo');"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, "
            "CAMPORITORNO) VALUES (1, 'DEMO', 'ARTICOLI', 'DESCRIZIONE', 'CODICE')"));
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
    }
    ~WindowManagerMain() override { form->close(); }
    RecordingDialogs dialogs;
    Installation inst;
    std::unique_ptr<TFormMain> form;
};
} // namespace

TEST_F(WindowManagerMain, MainWindowCentredAndNeverSmallerThanDesignedOrItsHeaderNeeds) {
    mostra(form.get());
    // (The offscreen platform's small screen keeps a window wider than itself from its left edge.)
    if (form->frameGeometry().width() <= form->screen()->availableGeometry().width()) {
        EXPECT_TRUE(attendi([&] { return centrata(form.get()); }))
            << "frame " << form->frameGeometry().x() << "," << form->frameGeometry().y();
    }
    form->resize(100, 100);
    QTest::qWait(200);
    const QMargins cornice = zsv::Cornice(form.get()).value_or(QMargins(8, 31, 8, 8));
    EXPECT_GE(form->width() + cornice.left() + cornice.right(), 800);
    EXPECT_GE(form->height() + cornice.top() + cornice.bottom(), 600);
    if (suX11()) {
        EXPECT_GE(form->frameGeometry().width(), 800);
        EXPECT_GE(form->frameGeometry().height(), 600);
    }
    // The button row at the right end of the header leaves "Mostra tutto" free.
    EXPECT_FALSE(form->PanelPulsanti->geometry().intersects(form->ButtonMostraTutto->geometry()))
        << form->PanelPulsanti->x() << " " << form->width();
    EXPECT_TRUE(form->PanelPulsanti->geometry().right() < form->PanelHeader->width());
}

TEST_F(WindowManagerMain, PairingAndLookupWindowsCentred) {
    mostra(form.get());
    TFormSessione sessione(form.get());
    mostra(&sessione);
    EXPECT_TRUE(attendi([&] { return centrata(&sessione); }))
        << sessione.frameGeometry().x() << "," << sessione.frameGeometry().y();
    sessione.close();

    TFormRicerca ricerca(form.get());
    ricerca.SetDatiRicerca(form->Avvio().DatiRicerca());
    ricerca.SetArchivio(form->Browser()->Worker());
    mostra(&ricerca);
    EXPECT_TRUE(attendi([&] { return centrata(&ricerca); }))
        << ricerca.frameGeometry().x() << "," << ricerca.frameGeometry().y();
    ricerca.close();
}
