// main() of the window tests: an application object on the offscreen platform and the shared
// image list, as the program entry makes them.
#include "ui/DataModuleMedia.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Offscreen unless a run under a real window system asks for one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TDataModuleMedia media;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
