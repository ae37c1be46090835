/*
 * Presents the page buffer's rows to the grid view, staying registered as the buffer's observer
 * for the model's whole lifetime. It resets when the buffer does, passes cursor moves on as a
 * signal, and gives the view only each row's CODICEITEM value.
 */
#include "browser/PhotoGridModel.h"

TPhotoGridModel::TPhotoGridModel(zsv::PageBuffer& buffer, QObject* parent)
    : QAbstractListModel(parent), FBuffer(buffer) {
    FBuffer.AddObserver(this);
}

TPhotoGridModel::~TPhotoGridModel() {
    FBuffer.RemoveObserver(this);
}

int TPhotoGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return FBuffer.RecordCount();
}

QVariant TPhotoGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FBuffer.RecordCount())
        return {};
    return FBuffer.Value(index.row(), QStringLiteral("CODICEITEM"));
}

void TPhotoGridModel::pageBufferReset() {
    beginResetModel();
    endResetModel();
}

void TPhotoGridModel::currentRowChanged(int row) {
    emit CurrentRowChanged(row);
}

void TPhotoGridModel::AggiornaRiga(int row) {
    // Rows outside the buffer's current count emit nothing.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row));
}
