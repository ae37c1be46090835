/*
 * Implements the status field's width rules. sizeHint asks for the widest of the designed width,
 * the longest known text and the current text. minimumSizeHint allows only the longest known text.
 * Painting elides whatever does not fit, and the tool-tip event shows the whole text only when
 * Tagliato finds it cut.
 */
#include "ui/CampoStato.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace zsv {

namespace {
constexpr int kMargine = 4; // each side of the text
} // namespace

CampoStato::CampoStato(int larghezzaProgetto, QWidget* parent)
    : QLabel(parent), FProgetto(larghezzaProgetto) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CampoStato::ImpostaTestiNoti(const QStringList& testi) {
    FTestiNoti = testi;
    // The least width depends on these texts, so the layout must be told to ask for the size hints
    // again.
    updateGeometry();
}

int CampoStato::LarghezzaPer(const QString& testo) const {
    return fontMetrics().horizontalAdvance(testo) + 2 * kMargine;
}

int CampoStato::LarghezzaMinima() const {
    int w = 0;
    // With no known texts the least width is 0.
    for (const QString& t : FTestiNoti)
        w = std::max(w, LarghezzaPer(t));
    return w;
}

bool CampoStato::Tagliato() const {
    return LarghezzaPer(text()) > width();
}

QSize CampoStato::sizeHint() const {
    // For example, with a designed width of 80, known texts at 95 and a current text at 120, the
    // hint is 120.
    return QSize(std::max({FProgetto, LarghezzaMinima(), LarghezzaPer(text())}),
                 QLabel::sizeHint().height());
}

QSize CampoStato::minimumSizeHint() const {
    // This is lower than sizeHint, so a crowded status line can shrink the field down to the known
    // texts, but no further.
    return QSize(LarghezzaMinima(), QLabel::minimumSizeHint().height());
}

bool CampoStato::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (Tagliato())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Returning true ends the event here even when no tip is shown, so QLabel's own tool tip
        // never appears.
        return true;
    }
    return QLabel::event(event);
}

void CampoStato::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // These margins match the 2 * kMargine counted in LarghezzaPer, so a text measured to fit is
    // not elided.
    const QRect area = contentsRect().adjusted(kMargine, 0, -kMargine, 0);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace zsv
