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
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* widget) const override {
        if (cc == CC_ComboBox && (sc == SC_ComboBoxArrow || sc == SC_ComboBoxEditField)) {
            const QRect r = opt->rect;
            constexpr int freccia = 13;
            constexpr int bordo = 2;
            if (sc == SC_ComboBoxArrow)
                return QRect(r.right() - freccia - bordo + 2, r.top(), freccia + bordo - 1,
                             r.height());
            return QRect(r.left() + bordo, r.top() + bordo, r.width() - freccia - 2 * bordo,
                         r.height() - 2 * bordo);
        }
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }
};

} // namespace

void RendiComboCompatta(QComboBox* combo) {
    auto* stile = new StileComboCompatta(QStyleFactory::create(QApplication::style()->name()));
    stile->setParent(combo);
    combo->setStyle(stile);
}

} // namespace zsv
