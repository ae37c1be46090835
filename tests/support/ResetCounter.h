#pragma once
// Counts the refills of a page buffer (one per page load) while it is attached.
#include "platform/PageBuffer.h"

namespace testsupport {

class ResetCounter : public zsv::PageBufferObserver {
public:
    explicit ResetCounter(zsv::PageBuffer& buffer) : buffer_(buffer) { buffer_.AddObserver(this); }
    ~ResetCounter() override { buffer_.RemoveObserver(this); }
    ResetCounter(const ResetCounter&) = delete;
    ResetCounter& operator=(const ResetCounter&) = delete;

    void pageBufferReset() override { ++resets; }
    void currentRowChanged(int) override {}

    int resets = 0;

private:
    zsv::PageBuffer& buffer_;
};

} // namespace testsupport
