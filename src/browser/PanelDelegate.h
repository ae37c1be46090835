#pragma once
// Paints one photo panel of the grid: thumbnail at the left, date, item code, title and
// classification beside it, notes further right.  The thumbnail comes from the loader's cache:
// painting never touches the disk, and a thumbnail not ready yet is a light placeholder with a
// small busy mark.  Main thread only.
#include <QStyledItemDelegate>

#include <functional>

namespace zsv {
class PageBuffer;
}
class TThumbnailLoader;

class TPanelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // photoPath gives the full path of a row's photo file; the loader outlives the delegate.
    TPanelDelegate(const zsv::PageBuffer& buffer, std::function<QString(int row)> photoPath,
                   TThumbnailLoader& loader, QObject* parent = nullptr);

    void SetAltezzaPannello(int height) { FAltezza = height; }
    int AltezzaPannello() const { return FAltezza; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text shown for a date and time: short date, then the time unless it is midnight.
    static QString TestoDataOra(const QVariant& value);
    // The placeholder of a thumbnail being made, drawn in the thumbnail box.
    static void DisegnaAttesa(QPainter* painter, const QRect& box);

private:
    const zsv::PageBuffer& FBuffer;
    std::function<QString(int)> FPhotoPath;
    TThumbnailLoader& FLoader;
    int FAltezza = 128;
};
