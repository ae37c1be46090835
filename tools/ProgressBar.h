#pragma once
// A one-line progress bar on standard error, redrawn in place with "\r".  When standard error
// is not a terminal only the final line is written, so logs stay readable.
#include <QString>

namespace zsctl {

class ProgressBar {
public:
    ProgressBar(QString label, int total);
    ~ProgressBar();
    void update(int done);
    void finish();

private:
    QString label_;
    int total_;
    bool terminal_;
    bool finished_ = false;
};

} // namespace zsctl
