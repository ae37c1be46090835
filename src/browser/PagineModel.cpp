#include "browser/PagineModel.h"

TPagineModel::TPagineModel(QObject* parent) : QAbstractListModel(parent) {}

int TPagineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : qMax(1, FPagine);
}

QVariant TPagineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return QString::number(FPagine == 0 ? 0 : index.row() + 1);
}

void TPagineModel::SetPagine(int pagine) {
    pagine = qMax(0, pagine);
    if (pagine == FPagine)
        return;
    const int prima = rowCount();
    const int dopo = qMax(1, pagine);
    // Rows added or taken at the end: the row of the page on screen keeps its index, so the
    // list's choice does not jump.
    if (dopo > prima) {
        beginInsertRows({}, prima, dopo - 1);
        FPagine = pagine;
        endInsertRows();
    } else if (dopo < prima) {
        beginRemoveRows({}, dopo, prima - 1);
        FPagine = pagine;
        endRemoveRows();
    } else {
        FPagine = pagine;
    }
    // "0" becomes "1" or back.
    emit dataChanged(index(0), index(0));
}
