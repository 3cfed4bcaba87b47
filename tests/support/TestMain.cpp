// The one gtest main of every suite. Suites that drive widgets are built with KX_TEST_WIDGETS and
// get a QApplication; the others a QCoreApplication (event loop, socket notifiers, timers).
#include <gtest/gtest.h>

#ifdef KX_TEST_WIDGETS
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Test discovery runs the binary without the suite's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TTestApplication app(argc, argv);
    TTestApplication::setApplicationName(QStringLiteral("KestrixCargodex"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
