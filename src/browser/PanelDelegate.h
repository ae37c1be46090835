#pragma once
// Paints one photo panel of the grid: thumbnail at the left (made first when missing), date,
// item code, title and classification beside it, notes further right.  Main thread only.
#include <QStyledItemDelegate>

#include <functional>

namespace zsv {
class PageBuffer;
}

class TPanelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // photoPath gives the full path of a row's photo file.
    TPanelDelegate(const zsv::PageBuffer& buffer, std::function<QString(int row)> photoPath,
                   QObject* parent = nullptr);

    void SetAltezzaPannello(int height) { FAltezza = height; }
    int AltezzaPannello() const { return FAltezza; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text shown for a date and time: short date, then the time unless it is midnight.
    static QString TestoDataOra(const QVariant& value);

private:
    const zsv::PageBuffer& FBuffer;
    std::function<QString(int)> FPhotoPath;
    int FAltezza = 128;
};
