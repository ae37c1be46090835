#include "external/LookupModel.h"

#include "platform/FbStatement.h"

void TLookupModel::Reset(fb::Statement* statement) {
    beginResetModel();
    FStatement = statement;
    FRighe.clear();
    FColonne.clear();
    if (FStatement) {
        for (const fb::ColumnInfo& c : FStatement->columns())
            FColonne << c.name;
        if (FStatement->eof())
            FStatement = nullptr;
        else
            FRighe.append(FStatement->row());  // the first row is fetched by execute()
    }
    endResetModel();
    if (FStatement)
        fetchMore(QModelIndex());
}

int TLookupModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FRighe.size());
}

int TLookupModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColonne.size());
}

QVariant TLookupModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return FRighe.at(index.row()).value(index.column());
}

QVariant TLookupModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return FColonne.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TLookupModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && FStatement != nullptr;
}

void TLookupModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !FStatement)
        return;
    QList<QList<QVariant>> nuove;
    try {
        while (nuove.size() < 1000 && FStatement->next())
            nuove.append(FStatement->row());
    } catch (...) {
        // A fetch that fails ends the list: the statement is not read again.
        FStatement = nullptr;
        throw;
    }
    if (nuove.size() < 1000)
        FStatement = nullptr;  // all rows read
    if (nuove.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(FRighe.size()), int(FRighe.size() + nuove.size() - 1));
    FRighe += nuove;
    endInsertRows();
}

QString TLookupModel::Testo(int row, int column) const {
    if (row < 0 || row >= FRighe.size())
        return {};
    return FRighe.at(row).value(column).toString();
}
