#pragma once
// The rows of the lookup statement as they arrive, a block at a time.  When the grid scrolls to
// the end of them it asks for the next block (AltreRigheRichieste) while the statement has more.
// Rows that are being replaced by a newer search are drawn greyed.
#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

class TLookupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Starts over with the first rows of a search; `altre`: the statement has more.
    void Reset(const QStringList& colonne, const QList<QList<QVariant>>& righe, bool altre);
    void Aggiungi(const QList<QList<QVariant>>& righe, bool altre);
    void SetSuperate(bool superate);
    bool Superate() const { return FSuperate; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QString Testo(int row, int column) const;

signals:
    void AltreRigheRichieste();

private:
    QStringList FColonne;
    QList<QList<QVariant>> FRighe;
    bool FAltre = false;
    bool FChieste = false; // the next block is on its way
    bool FSuperate = false;
};
