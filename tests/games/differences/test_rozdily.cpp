// Spot the differences: the difference rectangles and markers of the six pictures, hits, misses and
// repeats with their remarks, the counter and the clock, the solved picture and the next choice.
#include "games/differences/rozdily.h"

#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"
#include "support/ScreenMouse.h"
#include "games/MissingSound.h"
#include "aviwriter/AviWriter.h"
#include "artwork/Artwork.h"
#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/MediaPlayer.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <memory>

using platform::TMediaPlayer;

namespace {

// A quiet mono 16-bit wave of the given length.
QByteArray waveOfMs(int ms)
{
    const int rate = 22050;
    QByteArray pcm(rate * ms / 1000 * 2, 0);
    for (int i = 0; i < pcm.size() / 2; ++i)
        qToLittleEndian(qint16((i % 40) * 30), pcm.data() + 2 * i);
    return qztest::waveBytes(rate, 1, 16, pcm);
}

struct Diff {
    int mdx, mdy, left, top, right, bottom;
};

// Marker offset and rectangle of difference i of picture p: kDiffs[8 * (p - 1) + i - 1].
const Diff kDiffs[48] = {
    {3, 70, 4, 68, 46, 109},  // 1.1
    {76, 50, 82, 50, 117, 99},  // 1.2
    {119, 66, 122, 74, 152, 104},  // 1.3
    {129, 113, 131, 112, 168, 145},  // 1.4
    {36, 147, 36, 135, 80, 194},  // 1.5
    {122, 249, 122, 242, 158, 303},  // 1.6
    {181, 247, 181, 251, 215, 284},  // 1.7
    {158, 300, 168, 311, 189, 340},  // 1.8
    {91, 52, 95, 64, 124, 91},  // 2.1
    {216, 65, 210, 47, 267, 130},  // 2.2
    {44, 93, 59, 104, 81, 124},  // 2.3
    {176, 114, 180, 124, 210, 148},  // 2.4
    {100, 175, 108, 184, 141, 214},  // 2.5
    {210, 214, 210, 214, 249, 260},  // 2.6
    {115, 255, 125, 260, 152, 287},  // 2.7
    {5, 315, 8, 321, 43, 353},  // 2.8
    {165, 43, 150, 63, 211, 89},  // 3.1
    {55, 79, 58, 89, 97, 116},  // 3.2
    {141, 101, 150, 116, 175, 133},  // 3.3
    {164, 165, 175, 167, 204, 207},  // 3.4
    {31, 196, 39, 207, 76, 241},  // 3.5
    {83, 193, 89, 197, 133, 227},  // 3.6
    {213, 191, 211, 197, 248, 227},  // 3.7
    {3, 279, 4, 266, 39, 317},  // 3.8
    {156, 55, 150, 63, 201, 106},  // 4.1
    {9, 127, 3, 137, 61, 170},  // 4.2
    {78, 117, 88, 120, 113, 152},  // 4.3
    {140, 161, 135, 170, 177, 205},  // 4.4
    {40, 183, 34, 185, 87, 224},  // 4.5
    {51, 244, 61, 245, 87, 288},  // 4.6
    {201, 245, 177, 245, 258, 311},  // 4.7
    {148, 323, 150, 324, 186, 359},  // 4.8
    {179, 30, 179, 27, 210, 104},  // 5.1
    {130, 71, 134, 92, 179, 116},  // 5.2
    {117, 133, 134, 116, 179, 150},  // 5.3
    {15, 185, 7, 177, 70, 240},  // 5.4
    {109, 174, 113, 177, 153, 217},  // 5.5
    {181, 207, 179, 217, 224, 257},  // 5.6
    {82, 310, 89, 320, 113, 344},  // 5.7
    {173, 309, 179, 320, 210, 344},  // 5.8
    {124, 30, 103, 31, 178, 77},  // 6.1
    {24, 115, 32, 122, 61, 161},  // 6.2
    {120, 114, 126, 122, 155, 149},  // 6.3
    {74, 200, 81, 205, 116, 241},  // 6.4
    {1, 247, 4, 258, 32, 287},  // 6.5
    {200, 241, 197, 258, 249, 287},  // 6.6
    {101, 301, 103, 299, 143, 338},  // 6.7
    {205, 292, 209, 287, 249, 338},  // 6.8
};

const Diff& diffOf(int p, int i)
{
    return kDiffs[8 * (p - 1) + i - 1];
}

}  // namespace

class TestRozdily : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_;

    void writeFile(const QString& rel, const QByteArray& bytes) { QVERIFY(qztest::writeFile(root_ + "/" + rel, bytes)); }
    void writePicture(const QString& name, QSize size, QRgb colour)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        writeFile("obrazky/" + name + ".bmp", qztest::bmpBytes(img, 24));
    }
    // The remark sounds are left out of the fixture on purpose: the sound routine then names
    // each file it was asked to play in its "not found" message.
    QString remark(const QString& file) const { return "Nenalezen zvuk: " + root_ + "/zvuky/" + file; }

    // A shown form without its intro, picture p chosen.
    std::unique_ptr<Tform_rozdily> formWith(int p)
    {
        auto f = std::make_unique<Tform_rozdily>();
        f->starter->setEnabled(false);
        f->Show();
        if (p)
            f->btn_obraz1Click(f->choiceButton(p));
        return f;
    }
    static void press(QWidget* w, int x, int y) { QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, y)); }

private slots:
    void initTestCase()
    {
        qzInitArtwork();
        QVERIFY(dir_.isValid());
        root_ = dir_.path() + "/_kelvo";
        QVERIFY(qztest::makeTree(root_, {"animace/", "zvuky/", "obrazky/"}));
        for (int p = 1; p <= 6; ++p) {
            writePicture(QString("roz_%1_a").arg(p), QSize(280, 400), qRgb(200, 200, 10 * p));
            writePicture(QString("roz_%1_b1").arg(p), QSize(280, 400), qRgb(180, 10 * p, 180));
            writePicture(QString("roz_%1_b2").arg(p), QSize(280, 400), qRgb(10 * p, 60, 60));
            for (int i = 1; i <= 8; ++i)
                writePicture(QString("roz_%1_%2").arg(p).arg(i), QSize(6, 6), qRgb(255, 0, 20 * i));
        }
        aviwriter::Clip guide;
        guide.format = aviwriter::VideoFormat::Rgb24;
        for (int i = 0; i < 3; ++i) {
            QImage frame(QSize(20, 34), QImage::Format_RGB32);
            frame.fill(qRgb(30 * i, 80, 160));
            guide.frames << frame;
        }
        QVERIFY(aviwriter::write(root_ + "/animace/mir_mluv.avi", guide));
        writeFile("zvuky/kv_rzby0.wav", waveOfMs(150));
        writeFile("zvuky/kv_Ruvo2.wav", waveOfMs(400));
        DataPath = root_;
        QVERIFY(platform::audio::open());
        SoundAvailable = true;
        MusicEnabled = false;
        EffectsEnabled = true;
    }

    void table()
    {
        const auto& t = rozdily::DifferenceTable;
        QCOMPARE(t[0], 3);
        QCOMPARE(t[1], 70);
        QCOMPARE(t[95], 292);               // picture 6, marker 8, dy
        QCOMPARE(t[96], 4);                 // picture 1, rectangle 1, left
        QCOMPARE(t[96 + 16 + 1], 109);      // picture 1, rectangle 1, bottom
        QCOMPARE(t[287], 338);              // picture 6, rectangle 8, bottom
    }

    // Each picture: the marker positions, and for each rectangle its corner (on the border: no
    // find), a point just inside the opposite corner (a find, counted down with its remark) and a
    // point just inside the first corner (found again). The eighth find plays the closing speech
    // and shows the solved picture and the time; the next choice is possible.
    void picture_data()
    {
        QTest::addColumn<int>("p");
        for (int p = 1; p <= 6; ++p)
            QTest::addRow("picture %d", p) << p;
    }
    void picture()
    {
        QFETCH(int, p);
        qztest::ScopedDialogRecorder rec;
        auto f = formWith(p);
        QCOMPARE(rec->messageTexts(), QStringList{remark("kv_rzby8.wav")});
        QCOMPARE(f->Remaining, 8);
        QCOMPARE(f->lbl_pocitadlo->text(), QString("8"));
        QCOMPARE(f->choiceButton(p)->numGlyphs(), 1);
        QCOMPARE(f->choiceButton(p % 6 + 1)->numGlyphs(), 5);
        QCOMPARE(platform::widgetCursor(f->cil), 7);
        QVERIFY(f->zkouseni_mirta->isHidden());
        QCOMPARE(f->vzor->picture().pixel(0, 0), qRgb(200, 200, 10 * p));
        for (int i = 1; i <= 8; ++i) {
            const Diff& d = diffOf(p, i);
            QCOMPARE(f->dilek[i]->pos(), f->cil->pos() + QPoint(d.mdx, d.mdy));
            QVERIFY(f->dilek[i]->isHidden());
        }

        for (int i = 1; i <= 8; ++i) {
            const Diff& d = diffOf(p, i);
            QWidget* pic = i % 2 ? static_cast<QWidget*>(f->vzor) : f->cil;
            rec->clear();
            press(pic, d.left, d.top);
            QVERIFY2(!f->Found[i] && f->Remaining == 9 - i, qPrintable(QString("border of %1").arg(i)));
            rec->clear();
            press(f->vzor, d.right - 1, d.bottom - 1);
            QVERIFY2(f->Found[i], qPrintable(QString("difference %1").arg(i)));
            QCOMPARE(f->Remaining, 8 - i);
            QCOMPARE(f->lbl_pocitadlo->text(), QString::number(8 - i));
            if (i < 8) {
                QVERIFY(f->dilek[i]->isVisible());
                QCOMPARE(rec->messageTexts(), QStringList{remark(QString("kv_rzby%1.wav").arg(8 - i))});
                rec->clear();
                press(f->vzor, d.left + 1, d.top + 1);
                QCOMPARE(rec->messageTexts(), QStringList{remark("kv_rne3.wav")});
                QCOMPARE(f->Remaining, 8 - i);
                QVERIFY(!f->HitBusy);
            }
        }

        // Solved: closing speech (no count-down remark for 0), then the effect and the end state.
        QCOMPARE(f->lbl_pocitadlo->text(), QString("0"));
        QCOMPARE(rec->messageTexts(), QStringList{remark("kv_brav.wav")});
        QCOMPARE(f->WavPlayer->FileName(), root_ + "\\zvuky\\kv_rzby0.wav");
        QVERIFY(!f->HitBusy);
        QVERIFY(f->lbl_cas2->isVisible());
        for (QWidget* w : std::initializer_list<QWidget*>{f->vzor, f->pocitadlo, f->lbl_pocitadlo, f->img_budik,
                                                          f->lbl_budik, f->stit})
            QVERIFY2(w->isHidden(), qPrintable(w->objectName()));
        for (int i = 1; i <= 8; ++i)
            QVERIFY(f->dilek[i]->isHidden());
        QVERIFY(f->zkouseni_mirta->isVisible());
        QCOMPARE(f->stit->height(), 479);
        QCOMPARE(f->cil->picture().pixel(0, 0), qRgb(10 * p, 60, 60));
        QCOMPARE(platform::widgetCursor(f->cil), int(platform::crArrow));
        QVERIFY(f->uvodni_blikajici_ikony->enabled());
        QVERIFY(!f->pocitac_casu->enabled());
        for (int tag = 1; tag <= 6; ++tag)
            QVERIFY(f->choiceButton(tag)->isVisible());

        // Clicks on the solved picture do nothing; the next choice loads a picture afresh.
        rec->clear();
        press(f->cil, diffOf(p, 1).left + 1, diffOf(p, 1).top + 1);
        QVERIFY(rec->calls.isEmpty());
        const int next = p % 6 + 1;
        f->btn_obraz1Click(f->choiceButton(next));
        QCOMPARE(f->PictureNumber, next);
        QCOMPARE(f->Remaining, 8);
        QVERIFY(f->vzor->isVisible() && f->lbl_cas2->isHidden());
        QCOMPARE(f->lbl_budik->text(), QString("00:00"));
    }

    // Misses alternate their two remarks over the whole opening; a click outside every
    // rectangle's horizontal range is silent; a point on a shared border is a miss.
    void misses()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = formWith(1);
        rec->clear();
        press(f->vzor, 4, 80);  // left border of difference 1, in no other horizontal range
        press(f->cil, 270, 5);
        QVERIFY(rec->calls.isEmpty());
        QCOMPARE(f->MissCount, 0);
        press(f->cil, 10, 80);
        QVERIFY(f->Found[1]);
        rec->clear();
        press(f->vzor, 100, 300);  // within difference 2's range, below it
        press(f->cil, 100, 300);
        press(f->vzor, 100, 300);
        QCOMPARE(rec->messageTexts(),
                 (QStringList{remark("kv_rne1.wav"), remark("kv_rne2.wav"), remark("kv_rne1.wav")}));

        f->btn_obraz1Click(f->btn_obraz5);
        rec->clear();
        press(f->vzor, 150, 116);  // the border shared by differences 2 and 3
        QCOMPARE(rec->messageTexts(), QStringList{remark("kv_rne2.wav")});
        QCOMPARE(f->Remaining, 8);
    }

    // The marker takes the click on a found difference; counter and clock speak; the clock starts
    // with the first click, counts while differences remain and restarts with a new choice.
    void markersCounterAndClock()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = formWith(0);
        for (int k = 0; k < 3; ++k)
            f->pocitac_casuTimer();
        QCOMPARE(f->Seconds, 0);
        press(f->vzor, 100, 100);  // before any choice: nothing
        QVERIFY(rec->calls.isEmpty() && !f->HitBusy);

        f->btn_obraz1Click(f->btn_obraz2);
        QVERIFY(!f->pocitac_casu->enabled());
        const Diff& d = diffOf(2, 6);
        press(f->cil, d.left + 2, d.top + 2);
        QVERIFY(f->Found[6]);
        QVERIFY(f->pocitac_casu->enabled());
        rec->clear();
        QTest::mouseClick(f->dilek[6], Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseClick(f->lbl_pocitadlo, Qt::LeftButton);
        QTest::mouseClick(f->pocitadlo, Qt::LeftButton);
        QTest::mouseClick(f->img_budik, Qt::LeftButton);
        QTest::mouseClick(f->lbl_budik, Qt::LeftButton);
        QCOMPARE(rec->messageTexts(), (QStringList{remark("kv_rne3.wav"), remark("kv_s4.wav"), remark("kv_s4.wav"),
                                                   remark("kv_s3.wav"), remark("kv_s3.wav")}));
        QCOMPARE(f->Remaining, 7);

        f->pocitac_casu->setEnabled(false);
        for (int k = 0; k < 61; ++k)
            f->pocitac_casuTimer();
        QCOMPARE(f->lbl_budik->text(), QString("01:01"));
        QCOMPARE(f->lbl_cas2->text(), QString("01:01"));

        // A new choice in the middle of a picture starts it again.
        f->btn_obraz1Click(f->btn_obraz2);
        QCOMPARE(f->Remaining, 8);
        QVERIFY(!f->Found[6] && f->dilek[6]->isHidden());
        QCOMPARE(f->Seconds, 0);
        QCOMPARE(f->lbl_budik->text(), QString("00:00"));
        QVERIFY(!f->pocitac_casu->enabled());
        // A choice is ignored while a click is answered.
        f->HitBusy = true;
        f->btn_obraz1Click(f->btn_obraz4);
        QCOMPARE(f->PictureNumber, 2);
    }

    // F12 paints the difference areas: green on the right picture, yellow on the left one.
    void showAreas()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = formWith(0);
        QTest::keyClick(f.get(), Qt::Key_F12);  // nothing loaded: nothing to paint
        QVERIFY(f->cil->picture().isNull());
        f->btn_obraz1Click(f->btn_obraz3);
        QTest::keyClick(f.get(), Qt::Key_F12);
        for (int i = 1; i <= 8; ++i) {
            const Diff& d = diffOf(3, i);
            const QPoint c((d.left + d.right) / 2, (d.top + d.bottom) / 2);
            QCOMPARE(QColor(f->cil->picture().pixel(c)), QColor(0, 128, 0));
            QCOMPARE(QColor(f->vzor->picture().pixel(c)), QColor(255, 255, 0));
        }
        QCOMPARE(f->cil->picture().pixel(2, 2), qRgb(180, 30, 180));
    }

    // With any one of its sounds missing a picture is solved by mouse: the intro, the guide, a rest
    // on a choice button, the choice, the counter and the clock, two misses, eight finds with one
    // found again, a rest on the end button and the end. Every box is answered by a click on its
    // OK button, one at a time.
    void playedByMouseWithASoundMissing_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("boxes");
        const QString speech = QStringLiteral("Nelze prehrat zvuk s uvodnim proslovem.");
        QTest::newRow("intro") << "kv_Ruvod.wav" << QStringList{speech};
        QTest::newRow("instruction") << "kv_Ruvo2.wav" << QStringList{speech};
        QTest::newRow("choice hint") << "kv_iko24.WAV" << QStringList{remark("kv_iko24.WAV")};
        QTest::newRow("eight left") << "kv_rzby8.wav" << QStringList{remark("kv_rzby8.wav")};
        QTest::newRow("five left") << "kv_rzby5.wav" << QStringList{remark("kv_rzby5.wav")};
        QTest::newRow("counter") << "kv_s4.wav" << QStringList{remark("kv_s4.wav")};
        QTest::newRow("clock") << "kv_s3.wav" << QStringList{remark("kv_s3.wav")};
        QTest::newRow("miss 1") << "kv_rne1.wav" << QStringList{remark("kv_rne1.wav")};
        QTest::newRow("miss 2") << "kv_rne2.wav" << QStringList{remark("kv_rne2.wav")};
        QTest::newRow("found again") << "kv_rne3.wav" << QStringList{remark("kv_rne3.wav")};
        QTest::newRow("closing speech") << "kv_rzby0.wav" << QStringList{speech};
        QTest::newRow("praise") << "kv_brav.wav" << QStringList{remark("kv_brav.wav")};
        QTest::newRow("end hint") << "kv_kon.WAV" << QStringList{remark("kv_kon.WAV")};
        QTest::newRow("music") << "rozdily.mid"
                               << QStringList{"Nenalez soubor s hudbou:" + root_ + "/hudba/rozdily.mid"};
    }
    void playedByMouseWithASoundMissing()
    {
        QFETCH(QString, missing);
        QFETCH(QStringList, boxes);
        QStringList names{"kv_Ruvod.wav", "kv_iko24.WAV", "kv_s3.wav", "kv_s4.wav", "kv_rne1.wav", "kv_rne2.wav",
                          "kv_rne3.wav", "kv_brav.wav", "kv_kon.WAV"};
        for (int n = 1; n <= 8; ++n)
            names << QString("kv_rzby%1.wav").arg(n);
        gamestest::ShortSounds waves(root_ + "/zvuky", names, missing);
        gamestest::SoundSwitches switches(missing);

        qztest::ScopedDialogRecorder rec;
        qztest::ScreenMouse mouse;
        gamestest::BoxClicker clicker(*rec, mouse);
        auto f = std::make_unique<Tform_rozdily>();
        f->LastHoverIndex = 0;
        f->Show();
        QZ_TRY_VERIFY(f->btn_obraz1->isVisible() && !f->stit->isVisible());
        const auto click = [&](QWidget* w) { mouse.click(qztest::ScreenMouse::centre(w)); };
        const auto notSpeaking = [&] { return f->WavPlayer->Mode() != TMediaPlayer::mpPlaying; };

        click(f->zkouseni_mirta);
        QZ_TRY_VERIFY(notSpeaking());
        QVERIFY(gamestest::restOn(mouse, f->btn_obraz1, [&] { return f->LastHoverIndex == 1; }));
        click(f->btn_obraz1);
        QCOMPARE(f->PictureNumber, 1);
        click(f->pocitadlo);
        click(f->img_budik);
        const auto on = [&](QWidget* picture, int x, int y) { mouse.click(picture->mapToGlobal(QPoint(x, y))); };
        on(f->cil, 10, 20);  // below difference 1: a miss
        on(f->vzor, 10, 20);
        QCOMPARE(f->MissCount, 2);
        for (int i = 1; i <= 8; ++i) {
            const QPoint c = (f->DiffTopLeft[i] + f->DiffBottomRight[i]) / 2;
            on(f->cil, c.x(), c.y());
            if (i == 1)
                on(f->vzor, c.x(), c.y());  // found again
            QCOMPARE(f->Remaining, 8 - i);
        }
        QZ_TRY_VERIFY(!f->HitBusy && f->btn_obraz1->isVisible() && f->lbl_cas2->isVisible());
        QVERIFY(gamestest::restOn(mouse, f->BTN_Konec, [&] { return f->LastHoverIndex == 8; }));
        click(f->BTN_Konec);
        QZ_TRY_VERIFY(!f->isVisible());
        QCOMPARE(rec->messageTexts(), boxes);
        QVERIFY(clicker.most <= 1);
    }

    // A click on the guide replays the instruction, not while speech plays.
    void guideReplay()
    {
        qztest::ScopedDialogRecorder rec;
        auto f = formWith(0);
        f->zkouseni_mirtaClick();
        QCOMPARE(f->WavPlayer->FileName(), root_ + "\\zvuky\\kv_Ruvo2.wav");
        QCOMPARE(f->WavPlayer->Mode(), TMediaPlayer::mpPlaying);
        f->WavPlayer->setFileName("other");
        f->zkouseni_mirtaClick();
        QCOMPARE(f->WavPlayer->FileName(), QString("other"));
        QVERIFY(rec->calls.isEmpty());
    }
};

QZ_TEST_MAIN(TestRozdily)
#include "test_rozdily.moc"
