// Random numbers: range, Randomize, and the scripted source of tests.
#include "platform/Random.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QSet>

using namespace platform;

class TestRandom : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setRandomSource({}); }

    void rangeOfTheDefaultSource()
    {
        Randomize();
        for (int n : {1, 2, 6, 100}) {
            QSet<int> seen;
            for (int i = 0; i < 2000; ++i) {
                const int v = Random(n);
                QVERIFY2(v >= 0 && v < n, qPrintable(QString("Random(%1) gave %2").arg(n).arg(v)));
                seen.insert(v);
            }
            if (n <= 6)
                QCOMPARE(seen.size(), n);  // every value comes up
        }
        QCOMPARE(Random(0), 0);
        QCOMPARE(Random(-5), 0);
    }

    void scriptedSourceReplacesIt()
    {
        QList<int> asked;
        setRandomSource(qztest::scriptedRandom({3, 1, 4}, &asked));
        Randomize();  // does not disturb a scripted source
        QCOMPARE(Random(6), 3);
        QCOMPARE(Random(6), 1);
        QCOMPARE(Random(6), 4);
        QCOMPARE(Random(2), 1);  // starts again, taken modulo n
        QCOMPARE(asked, (QList<int>{6, 6, 6, 2}));
        QCOMPARE(Random(0), 0);  // n <= 0 never reaches the source
        QCOMPARE(asked.size(), 4);

        setRandomSource([](int n) { return n + 2; });  // out of contract: kept in range
        QCOMPARE(Random(5), 2);
        setRandomSource({});
        QVERIFY(Random(5) < 5);
    }
};

QZ_TEST_MAIN(TestRandom)
#include "test_random.moc"
