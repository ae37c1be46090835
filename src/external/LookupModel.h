#pragma once
// The rows of the lookup query, fetched from the open statement 1000 at a time as the grid
// scrolls.  The statement and its transaction belong to the lookup window.
#include <QAbstractTableModel>
#include <QList>
#include <QVariant>

namespace fb {
class Statement;
}

class TLookupModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Starts over on a statement that has just been executed (on its first row); none clears.
    void Reset(fb::Statement* statement);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QString Testo(int row, int column) const;

private:
    fb::Statement* FStatement = nullptr;
    QStringList FColonne;
    QList<QList<QVariant>> FRighe;
};
