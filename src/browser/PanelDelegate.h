#pragma once
// Paints one photo panel of the grid: thumbnail at the left, date, item code, title and
// classification beside it, notes further right.  The thumbnail comes from the loader's cache:
// painting never touches the disk, and a thumbnail not ready yet is a light placeholder with a
// small busy mark; one that could not be made is a placeholder of its own, with the reason as
// the tool tip of the thumbnail area; a damaged photo's thumbnail carries a small "!" badge with
// the damage as the tool tip.  Texts longer than their rows end in "..." on a whole line, and the
// panel's tool tip shows them whole.  On a surface of more than one device pixel a pixel, the
// picture is the loader's one for that scale (drawn pixel for pixel), the thumbnail until it
// comes.  Main thread only.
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
    // The placeholder of a thumbnail that could not be made.
    static void DisegnaFallita(QPainter* painter, const QRect& box);
    // The mark of a damaged photo, drawn over the corner of its thumbnail's area.
    static void DisegnaDanno(QPainter* painter, const QRect& area);
    // The tool tip at a point of a panel (panel coordinates as the view gives them): over the
    // thumbnail area, the reason its thumbnail could not be made or what is wrong with a damaged
    // photo; elsewhere on the panel its whole title, classification and note (TestiInteri).
    QString Suggerimento(const QPoint& pos, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row's title, classification and note, whole, as rich text; empty when all are.
    QString TestiInteri(int row) const;

private:
    const zsv::PageBuffer& FBuffer;
    std::function<QString(int)> FPhotoPath;
    TThumbnailLoader& FLoader;
    int FAltezza = 128;
};
