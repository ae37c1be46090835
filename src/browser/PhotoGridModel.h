#pragma once
// The list model of the photo grid: one item per row of the page buffer.  It follows the buffer
// as an observer and reports moves of the buffer's cursor.  Main thread only.
#include "platform/PageBuffer.h"

#include <QAbstractListModel>

class TPhotoGridModel : public QAbstractListModel, public zsv::PageBufferObserver {
    Q_OBJECT
public:
    explicit TPhotoGridModel(zsv::PageBuffer& buffer, QObject* parent = nullptr);
    ~TPhotoGridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    zsv::PageBuffer& Buffer() const { return FBuffer; }

    // The row's panel wants a repaint (its thumbnail is ready).
    void AggiornaRiga(int row);

    void pageBufferReset() override;
    void currentRowChanged(int row) override;

signals:
    void CurrentRowChanged(int row);

private:
    zsv::PageBuffer& FBuffer;
};
