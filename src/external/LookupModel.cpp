/*
 * Holds the lookup rows for the grid. Reset replaces everything with a new search's first block,
 * and Aggiungi appends later blocks. fetchMore turns the view's request for more into a single
 * AltreRigheRichieste signal, and FChieste blocks repeats until the next Aggiungi or Reset.
 * SetSuperate greys every row and stops further fetches while a newer search replaces these rows.
 */
#include "external/LookupModel.h"

#include <QGuiApplication>
#include <QPalette>

void TLookupModel::Reset(const QStringList& colonne, const QList<QList<QVariant>>& righe,
                         bool altre) {
    beginResetModel();
    FColonne = colonne;
    FRighe = righe;
    FAltre = altre;
    FChieste = false;
    FSuperate = false;
    endResetModel();
}

void TLookupModel::Aggiungi(const QList<QList<QVariant>>& righe, bool altre) {
    FAltre = altre;
    // FChieste is cleared before the empty check, so a block with no rows still lets the view ask
    // again when altre is set.
    FChieste = false;
    if (righe.isEmpty())
        return;
    // Example: with 1000 rows shown and a block of 1000, rows 1000 to 1999 are announced.
    beginInsertRows(QModelIndex(), int(FRighe.size()), int(FRighe.size() + righe.size() - 1));
    FRighe += righe;
    endInsertRows();
}

void TLookupModel::SetSuperate(bool superate) {
    if (FSuperate == superate)
        return;
    FSuperate = superate;
    // With no rows there is no range to repaint, and index(-1, ...) would be invalid.
    if (!FRighe.isEmpty())
        emit dataChanged(index(0, 0), index(int(FRighe.size()) - 1, int(FColonne.size()) - 1),
                         {Qt::ForegroundRole});
}

int TLookupModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FRighe.size());
}

int TLookupModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColonne.size());
}

QVariant TLookupModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::ForegroundRole && FSuperate)
        return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    if (role != Qt::DisplayRole)
        return {};
    // value() gives an empty QVariant for a column past the end of a short row.
    return FRighe.at(index.row()).value(index.column());
}

QVariant TLookupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return FColonne.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TLookupModel::canFetchMore(const QModelIndex& parent) const {
    // Greyed rows belong to a search being replaced, so no block is asked for them.
    return !parent.isValid() && FAltre && !FChieste && !FSuperate;
}

void TLookupModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    FChieste = true;
    emit AltreRigheRichieste();
}

QString TLookupModel::Testo(int row, int column) const {
    if (row < 0 || row >= FRighe.size())
        return {};
    return FRighe.at(row).value(column).toString();
}
