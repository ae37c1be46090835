#pragma once
// JPEG files that lie about what decoding them costs, for the decode-budget tests and benchmarks.
#include <QByteArray>

namespace testsupport {

// A small progressive JPEG whose frame claims `w` x `h`, padded so that its byte count passes for
// that size at one bit per 8 x 8 block.
QByteArray forgedProgressive(int w, int h);

// The JPEG with its first scan (header and data) repeated until it has `scans` scans more.
QByteArray withRepeatedScan(QByteArray jpeg, int scans);

} // namespace testsupport
