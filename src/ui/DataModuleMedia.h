#pragma once
// The image list shared by every window: 13 pictures of 16 x 16 with fixed roles by index.
// The program entry creates the one data module before the main window; it lives for the run.
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

class TDataModuleMedia : public QObject {
    Q_OBJECT
public:
    enum Indice {
        IcoMostraFoto = 0,
        IcoEsci = 1,
        IcoAggiorna = 2,
        IcoHelp = 3,
        IcoConferma = 4,
        IcoAnnulla = 5,
        IcoNote = 6,
        IcoSessione = 7,
        IcoIngrandisci = 8,
        IcoRiduci = 9,
        IcoElimina = 10,
        IcoRuota = 11,
        IcoCerca = 12,
        NumeroIcone = 13
    };

    explicit TDataModuleMedia(QObject* owner = nullptr);
    ~TDataModuleMedia() override;

    // The data module of this run; none before the program entry made it.
    static TDataModuleMedia* Instance();

    const QList<QPixmap>& ImageList() const { return FImageList; }
    QIcon Icon(int AIndex) const;
    // Copies picture AIndex into ATo (a window's icon).
    void GetIco(int AIndex, QIcon& ATo) const;

private:
    QList<QPixmap> FImageList;
};
