/*
 * Draws a 40-character bar on standard error. update redraws in place only when standard error is
 * a terminal. finish writes the completed line with a newline, and does so only once. The
 * destructor ends an unfinished terminal line.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace zsctl {

namespace {
constexpr int kWidth = 40;

void draw(const QString& label, int done, int total, bool newline) {
    // done is scaled to 40 characters, so 3 of 8 gives 15. A total of zero shows a full bar.
    const int filled = total > 0 ? done * kWidth / total : kWidth;
    const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'.');
    std::fprintf(stderr, "\r%s [%s] %d/%d%s", qPrintable(label), qPrintable(bar), done, total,
                 newline ? "\n" : "");
    std::fflush(stderr);
}
} // namespace

ProgressBar::ProgressBar(QString label, int total)
    : label_(std::move(label)), total_(total), terminal_(isatty(STDERR_FILENO) != 0) {
    update(0);
}

ProgressBar::~ProgressBar() {
    // A failure in the middle still ends the line.
    if (terminal_ && !finished_)
        std::fputc('\n', stderr);
}

void ProgressBar::update(int done) {
    if (terminal_)
        draw(label_, done, total_, false);
}

void ProgressBar::finish() {
    if (finished_)
        return;
    finished_ = true;
    draw(label_, total_, total_, true);
}

} // namespace zsctl
