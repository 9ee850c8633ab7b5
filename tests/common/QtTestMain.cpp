// GoogleTest main for test programs that need a Qt application object: the
// window tests drive real widgets with QTest on the offscreen platform, the
// net tests run the Qt event loop for hand-overs and socket notifiers.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
