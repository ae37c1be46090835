#pragma once
// The page list's items, computed: "1" to the number of pages, or one "0" when there is no
// page.  Holding none of them, it costs the same at 50,000 pages as at 4.  Main thread only.
#include <QAbstractListModel>

class TPagineModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TPagineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Pagine() const { return FPagine; }
    void SetPagine(int pagine);
    // The row that shows this page (page 0 is the row of "0").
    static int RigaDi(int pagina) { return qMax(0, pagina - 1); }

private:
    int FPagine = 0;
};
