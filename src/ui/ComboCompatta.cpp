/*
 * Narrows a combo box's arrow button through a proxy style that replaces only the combo's arrow
 * and edit-field rectangles. For long lists it also turns off the menu-like popup. The style is
 * installed per combo and is owned by it.
 */
#include "ui/ComboCompatta.h"

#include <QApplication>
#include <QComboBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace zsv {

namespace {

class StileComboCompatta : public QProxyStyle {
public:
    StileComboCompatta(QStyle* base, bool elencoLungo)
        : QProxyStyle(base), FElencoLungo(elencoLungo) {}

    // The hint is consulted whenever the popup opens, so the choice made at construction applies
    // to every opening.
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // A menu-like popup is as wide as its widest item, which it measures over every item:
        // 200 ms at 50,000 pages.  The drop-down list measures only the rows it shows.
        if (hint == SH_ComboBox_Popup && FElencoLungo)
            return 0;
        return QProxyStyle::styleHint(hint, opt, widget, ret);
    }

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* widget) const override {
        // Only these two sub-controls are redrawn. The frame and everything else keep the base
        // style's geometry.
        if (cc == CC_ComboBox && (sc == SC_ComboBoxArrow || sc == SC_ComboBoxEditField)) {
            const QRect r = opt->rect;
            constexpr int freccia = 13;
            constexpr int bordo = 2;
            // For a 45-pixel combo with its left edge at 0, right() is 44, so the arrow covers x
            // 31 to 44, 14 pixels wide.
            if (sc == SC_ComboBoxArrow)
                return QRect(r.right() - freccia - bordo + 2, r.top(), freccia + bordo - 1,
                             r.height());
            // In the same 45-pixel combo the text field starts at x 2 and is 45 - 13 - 4 = 28
            // pixels wide.
            return QRect(r.left() + bordo, r.top() + bordo, r.width() - freccia - 2 * bordo,
                         r.height() - 2 * bordo);
        }
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }

private:
    bool FElencoLungo;
};

} // namespace

void RendiComboCompatta(QComboBox* combo, bool elencoLungo) {
    // A fresh style of the same name is made for the proxy to wrap. The proxy takes ownership of
    // the style it wraps, so the application's own style is never handed over.
    auto* stile = new StileComboCompatta(QStyleFactory::create(QApplication::style()->name()),
                                         elencoLungo);
    // setStyle does not take ownership, so parenting the proxy to the combo makes it die with the
    // combo.
    stile->setParent(combo);
    combo->setStyle(stile);
}

} // namespace zsv
