// Checks that cannot run on this machine (a program, a device or the demo tree is missing).
#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <QtTest>

namespace qztest {

// Set by .ci/run: there, every check must run.
inline bool inCi()
{
    return qEnvironmentVariableIntValue("QZ_CI") != 0;
}

}  // namespace qztest

// Ends the current check, saying why it cannot run: a skip, but a failure in CI, so that a
// green CI run has run every check. Use it in the test function itself (it returns from it).
#define QZ_CANNOT_RUN(why)                                                                       \
    do {                                                                                         \
        const QByteArray qzWhy_ = QByteArray(why);                                              \
        if (qztest::inCi())                                                                      \
            QFAIL(("cannot run in CI: " + qzWhy_).constData());                                  \
        QSKIP(("cannot run here: " + qzWhy_).constData());                                       \
    } while (0)

// QZ_CANNOT_RUN unless cond holds.
#define QZ_NEED(cond, why)        \
    do {                          \
        if (!(cond))              \
            QZ_CANNOT_RUN(why);   \
    } while (0)
