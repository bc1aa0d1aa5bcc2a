// Environment of every test executable: offscreen Qt, dummy audio, a temporary config folder.
#pragma once
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "Waits.h"

namespace qztest {

// Sets the variables a headless test needs unless the caller set them already.
// XDG_CONFIG_HOME always points to a fresh temporary folder owned by the returned object.
class HeadlessEnv {
public:
    HeadlessEnv()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QT_FONT_DPI", "96", 0);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", config_.path().toLocal8Bit().constData(), 0);
    }
    QString configPath() const { return config_.path(); }

private:
    QTemporaryDir config_;
};

}  // namespace qztest

// Like QTEST_MAIN, with the headless environment set before the application exists and the
// watchdog that ends a run stuck in a wait.
#define QZ_TEST_MAIN_BODY(TestObject)            \
    qztest::HeadlessEnv env;                     \
    QApplication app(argc, argv);                \
    app.setAttribute(Qt::AA_Use96Dpi, true);     \
    qztest::Watchdog watchdog;                   \
    TestObject tc;                               \
    QTEST_SET_MAIN_SOURCE_PATH                   \
    return QTest::qExec(&tc, argc, argv);

#define QZ_TEST_MAIN(TestObject)                 \
    int main(int argc, char** argv)              \
    {                                            \
        QZ_TEST_MAIN_BODY(TestObject)            \
    }

// A test program that, started with childVar set in its environment, is instead a child that
// its tests start: child(argc, argv) runs and its result ends the process.
#define QZ_TEST_MAIN_OR_CHILD(TestObject, childVar, child) \
    int main(int argc, char** argv)                        \
    {                                                      \
        if (qEnvironmentVariableIsSet(childVar))           \
            return child(argc, argv);                      \
        QZ_TEST_MAIN_BODY(TestObject)                      \
    }
