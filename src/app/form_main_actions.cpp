// What the user does with the current photo: show it, show the page, notes, rotate, delete.
#include "app/FormMain.h"
#include "platform/ArchiveWorker.h"
#include "browser/FormNote.h"
#include "browser/PhotoFiles.h"
#include "browser/PhotoGridModel.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"
#include "ui/Dialogs.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

using zsv::BoxKind;
using zsv::Dialogs;

namespace {
const QString kNonRilevata = QStringLiteral("Immagine non rilevata nel record selezionato");
const QString kCorrenteCambiata =
    QStringLiteral("La foto corrente è cambiata durante la richiesta della password: nessuna foto eliminata");
// The worker's lane of deletions: each one runs and answers.
constexpr int kLaneEliminazione = 4;
const QString kNonPiuPresente =
    QStringLiteral("La foto scelta non è più presente nell'archivio: nessuna foto eliminata");

// While the viewer is open, the id of the row whose photo it came from; none afterwards.
class RigaViewer {
public:
    RigaViewer(QVariant& campo, const QVariant& id) : campo_(campo) { campo_ = id; }
    ~RigaViewer() { campo_ = QVariant(); }
    RigaViewer(const RigaViewer&) = delete;
    RigaViewer& operator=(const RigaViewer&) = delete;

private:
    QVariant& campo_;
};

bool esiste(const QString& file) {
    return !file.isEmpty() && QFileInfo(file).isFile();
}

// The photos of the rows beside the current one: the viewer decodes them ahead.
QStringList fotoVicine(TFormMain& form) {
    const zsv::PageBuffer& righe = form.PageBuffer();
    QStringList vicine;
    for (const int riga : {righe.CurrentRow() - 1, righe.CurrentRow() + 1}) {
        if (righe.CurrentRow() < 0 || riga < 0 || riga >= righe.RecordCount())
            continue;
        const QString foto = form.GetFileFoto(righe.Value(riga, QStringLiteral("PERCORSOFOTO")).toString(),
                                              righe.Value(riga, QStringLiteral("NOMEFILE")).toString());
        if (esiste(foto))
            vicine.append(foto);
    }
    return vicine;
}
} // namespace

void TFormMain::SottoscriviCambioFoto() {
    FIdCambioFoto = TMessageManager::DefaultManager().SubscribeToMessage<TChangeFotoMessage>(
        std::function<void(QObject*, const TChangeFotoMessage&)>(
            [this](QObject* sender, const TChangeFotoMessage& m) { ChangeFotoMessageHandler(sender, m); }));
}

void TFormMain::RevocaCambioFoto() {
    if (FIdCambioFoto)
        TMessageManager::DefaultManager().Unsubscribe<TChangeFotoMessage>(FIdCambioFoto);
    FIdCambioFoto = 0;
}

void TFormMain::ActionApriFotoExecute() {
    if (!RigaVisibile())
        return;
    const QString foto = FotoCorrente();
    if (!esiste(foto))
        return;
    TFormFoto viewer(this);
    viewer.SetQKSUser(FQKSUser);
    viewer.SetQKSTabX(FQKSTabX);
    viewer.LoadImmagine(foto);
    viewer.ImpostaPosizione({FDMemTable.CurrentRow() + 1, FDMemTable.RecordCount()});
    viewer.PreparaVicine(fotoVicine(*this));
    const RigaViewer riga(FIdRigaViewer, FDMemTable.Value(QStringLiteral("ID")));
    viewer.ShowModal();
}

void TFormMain::ButtonMostraTuttoClick() {
    if (!HaRiga())
        return;
    QStringList files;
    FGridModel->SetAttached(false);
    try {
        for (bool riga = FDMemTable.First(); riga; riga = FDMemTable.Next()) {
            const QString foto = FotoCorrente();
            if (esiste(foto))
                files.append(foto);
        }
    } catch (...) {
        FDMemTable.First();
        FGridModel->SetAttached(true);
        throw;
    }
    FDMemTable.First();
    FGridModel->SetAttached(true);
    // No photo file on the page: there is nothing to show.
    if (files.isEmpty())
        return;
    TFormFoto viewer(this);
    viewer.SetQKSUser(FQKSUser);
    viewer.SetQKSTabX(FQKSTabX);
    viewer.LoadImmagini(&files);
    const RigaViewer riga(FIdRigaViewer, FDMemTable.Value(QStringLiteral("ID")));
    viewer.ShowModal();
}

void TFormMain::ChangeFotoMessageHandler(QObject* sender, const TChangeFotoMessage& message) {
    // A phone command may have reloaded the page while the viewer was open: move from the row
    // the viewer came from, not from whatever row the reload made current.  When that row has
    // left the page there is nothing to move from.
    if (!FIdRigaViewer.isNull() && HaRiga() &&
        FDMemTable.Value(QStringLiteral("ID")) != FIdRigaViewer &&
        !FDMemTable.Locate(QStringLiteral("ID"), FIdRigaViewer))
        return;
    if (message.Value() == TChangeFotoMessage::Precedente) {
        if (FDMemTable.CurrentRow() > 0)
            FDMemTable.Prior();
    } else if (message.Value() == TChangeFotoMessage::Successiva) {
        if (FDMemTable.CurrentRow() < FDMemTable.RecordCount() - 1)
            FDMemTable.Next();
    }
    if (!HaRiga())
        return;
    if (!FIdRigaViewer.isNull())
        FIdRigaViewer = FDMemTable.Value(QStringLiteral("ID"));
    const QString foto = FotoCorrente();
    if (!esiste(foto))
        return;
    if (auto* viewer = qobject_cast<TFormFoto*>(sender)) {
        viewer->LoadImmagine(foto);
        viewer->ImpostaPosizione({FDMemTable.CurrentRow() + 1, FDMemTable.RecordCount()});
        viewer->PreparaVicine(fotoVicine(*this));
    }
}

void TFormMain::ActionApriNoteExecute() {
    if (!RigaVisibile())
        return;
    const QString note = FDMemTable.Value(QStringLiteral("NOTE")).toString();
    if (note.isEmpty())
        return;
    TFormNote form(this);
    form.SetNote(note);
    form.exec();
}

void TFormMain::ButtonRotateClick() {
    if (!RigaVisibile())
        return;
    const QString foto = FotoCorrente();
    if (!esiste(foto)) {
        Dialogs::Instance().Message(this, BoxKind::Warning, kNonRilevata);
        return;
    }
    // Taken before the work, which is the only moment the row is known to be the chosen one.
    const QVariant id = FDMemTable.Value(QStringLiteral("ID"));
    try {
        const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
        // A thumbnail left older than its photo by an interrupted turn is made again first, so
        // that turning it below keeps the pair in line.
        if (QFileInfo::exists(miniatura))
            zsv::imaging::CreaMiniatura(foto);
        zsv::imaging::RuotaJpeg(foto);
        if (QFileInfo::exists(miniatura)) {
            zsv::imaging::RuotaJpeg(miniatura);
        } else {
            try {
                zsv::imaging::CreaMiniatura(foto);
            } catch (...) {
                // Made again at the next paint.
            }
        }
    } catch (const std::exception& e) {
        Dialogs::Instance().Message(this, BoxKind::Warning,
                                    QStringLiteral("Operazione fallita\r\n") + zsv::messageOf(e));
        return;
    }
    FMiniature->Dimentica(foto);
    AggiornaGriglia({zsv::PageCursor::Mode::Id, id});
}

void TFormMain::ActionDeleteExecute() {
    if (!RigaVisibile())
        return;
    if (FDMemTable.Value(QStringLiteral("NOMEFILE")).toString().isEmpty()) {
        Dialogs::Instance().Message(this, BoxKind::Warning, kNonRilevata);
        return;
    }
    // The row chosen when Delete was pressed: a phone command served while the password box is
    // open may reload the page and make another row current.
    const QVariant id = FDMemTable.Value(QStringLiteral("ID"));
    const QString foto = FotoCorrente();
    if (!ChiediPasswordEliminazione())
        return;
    // The prompt spoke of the current photo: when that is another one now (or is being
    // replaced), the password was given for a photo no longer on screen.
    if (!RigaVisibile() || FDMemTable.Value(QStringLiteral("ID")) != id) {
        StatusPanel0->setText(kCorrenteCambiata);
        return;
    }
    EliminaRecord(id, foto);
}

void TFormMain::EliminaRecord(const QVariant& id, const QString& foto) {
    // The row stays current and its actions off until the archive has answered.
    for (QToolButton* b : {ButtonFoto, ButtonNote, ButtonRotate, ButtonDelete})
        b->setEnabled(false);
    const qint64 chiave = id.toLongLong();
    Worker()->Submit(
        kLaneEliminazione, zsv::ArchiveWorker::Kind::Keep,
        [this, id, foto, chiave](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            // A row held by another program fails at once instead of waiting.
            fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
            tr.start();
            bool presente = false;
            {
                fb::Statement conta(db, tr);
                conta.prepare(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE ID=") +
                              QString::number(chiave));
                conta.execute();
                presente = conta.asInteger(0) > 0;
            }
            if (presente) {
                fb::Statement st(db, tr);
                st.prepare(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=") + QString::number(chiave));
                st.execute();
                tr.commit();
            }
            // Runs on the window thread, where `this` lives.
            return [this, id, foto, presente] { FotoEliminata(id, foto, presente); };
        },
        [this](const QString& messaggio) {
            FDMemTableAfterScroll(FDMemTable.CurrentRow());
            Dialogs::Instance().Message(this, BoxKind::Error,
                                        QStringLiteral("Fallita eliminazione record\r\n") + messaggio);
        });
}

void TFormMain::FotoEliminata(const QVariant& id, const QString& foto, bool presente) {
    if (!presente) {
        FDMemTableAfterScroll(FDMemTable.CurrentRow());
        Dialogs::Instance().Message(this, BoxKind::Warning, kNonPiuPresente);
        return;
    }
    if (esiste(foto)) {
        try {
            SpostaFotoEliminata(foto);
        } catch (const std::exception& e) {
            Dialogs::Instance().Message(this, BoxKind::Warning,
                                        QStringLiteral("Fallita eliminazione immagine su disco\r\n") +
                                            zsv::messageOf(e));
        }
    }
    const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
    if (!foto.isEmpty() && QFileInfo::exists(miniatura))
        QFile::remove(miniatura);
    FMiniature->Dimentica(foto);

    // The row after the deleted one becomes current once the page is read again.
    QVariant prossimo;
    {
        zsv::PageBuffer::Batch batch(FDMemTable);
        if (FDMemTable.Locate(QStringLiteral("ID"), id))
            FDMemTable.DeleteCurrent();
        if (HaRiga())
            prossimo = FDMemTable.Value(QStringLiteral("ID"));
    }
    AggiornaGriglia({zsv::PageCursor::Mode::Id, prossimo});
}

bool TFormMain::ChiediPasswordEliminazione() {
    for (;;) {
        const auto password = Dialogs::Instance().Password(
            this, QStringLiteral("Eliminazione"),
            QStringLiteral("Eliminare la foto corrente?\r\n\r\nInserire password:"));
        if (!password)
            return false;
        if (password->isEmpty()) {
            Dialogs::Instance().Message(this, BoxKind::Warning,
                                        QStringLiteral("Password obbligatoria"));
            continue;
        }
        if (*password != FPasswordEliminazione) {
            Dialogs::Instance().Message(this, BoxKind::Warning, QStringLiteral("Password errata"));
            continue;
        }
        return true;
    }
}

void TFormMain::ActionRefreshExecute() {
    AggiornaGriglia();
}
