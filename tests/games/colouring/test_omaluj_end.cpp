// The colouring form open when the program is told to end (SIGTERM, as dovra ends a part): it
// closes as when the child leaves it, and the colouring is stored as at that end.
#include "artwork/Artwork.h"
#include "games/colouring/Omaluj.h"
#include "games/colouring/OmalujFills.h"
#include "games/colouring/Pastel.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/TestEnv.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {

// Child mode (QZ_OMALUJ_END set to the data folder): the colouring form shown modally over a main
// form, as the games menu shows it; four fills, the last over the first; "ready" while the fills
// may still be on their way to the store.
int runChild(int argc, char** argv)
{
    static const platform::ProgramInfo info {"omaluj", "The colouring form alone.", nullptr};
    platform::TApplication app(argc, argv, info);
    qzInitArtwork();
    DataPath = qEnvironmentVariable("QZ_OMALUJ_END");
    MusicEnabled = EffectsEnabled = SoundAvailable = false;
    platform::TForm menu;
    platform::TForm::setMainForm(&menu);
    menu.Show();
    QTimer::singleShot(0, [] {
        TFORM_Kresl f;
        QTimer::singleShot(0, &f, [&f] {
            const struct {
                int x, y, crayon;
            } fills[] = {{100, 100, 6}, {400, 120, 15}, {5, 400, 22}, {90, 80, 15}};
            for (const auto& c : fills) {
                f.pastelky1->SetForegroundIndex(c.crayon);
                f.BMP_plochaMouseDown(Qt::LeftButton, {}, c.x, c.y);
            }
            std::printf("ready\n");
            std::fflush(stdout);
        });
        f.ShowModal();
    });
    return app.Run();
}

}  // namespace

class TestOmalujEnd : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void signalStoresTheColouringAsTheEndButtonDoes()
    {
        QString error;
        QVERIFY2(qztest::writeDemoData(dir_.path(), {QStringLiteral("_kelvo/kurzory/")}, &error), qPrintable(error));
        const QString data = dir_.path() + "/_kelvo";
        QVERIFY(QDir().mkpath(data + "/SERIE1"));
        QImage outline(640, 424, QImage::Format_RGB32);  // a frame, a circle and an ellipse
        outline.fill(Qt::white);
        {
            QPainter p(&outline);
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(0, 0, 639, 423);
            p.drawEllipse(QPoint(100, 100), 60, 60);
            p.drawEllipse(QPoint(400, 120), 120, 50);
        }
        QVERIFY(outline.save(data + "/SERIE1/om_o1_01.BMP", "BMP"));
        QVERIFY(outline.save(data + "/SERIE1/om_b1_01.BMP", "BMP"));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_OMALUJ_END", data);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(qztest::waitFor([&] { return p.canReadLine() || (p.waitForReadyRead(100) && p.canReadLine()); }, 20000,
                                [] { return QString("the colouring child's fills"); }));
        QCOMPARE(p.readLine(), QByteArray("ready\n"));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // Stored as the end does: the fill painted over is gone, the others are there in order.
        QCOMPARE(omaluj::LoadFills(1, 1), (QStringList{"400,120,2298592", "5,400,15848365", "90,80,2298592"}));
    }
};

QZ_TEST_MAIN_OR_CHILD(TestOmalujEnd, "QZ_OMALUJ_END", runChild)
#include "test_omaluj_end.moc"
