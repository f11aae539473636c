// What the main window computes on its own and its small windows, without a render API:
// fitting a resolution to the desktop, a backplate's size, screenshot names, the update
// check's schedule and arguments, the splash's minimum time on screen and its bar, the
// loading dialog and the about box.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLoadingProgressDialog.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "about_dialog.h"
#include "main_window.h"
#include "splash_window.h"

#include "user_folders.h"

#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Checks the calculations and small windows of the main window against fixed numbers, pixels and
// scripted answers. Qt Test runs the private slots in declaration order and feeds a test its rows
// from the slot of the same name ending in _data. The tests share one PContext, whose
// configuration keeps what an earlier test wrote, so a test that depends on a setting has to set
// it first. Clocks, the updater's start and modal dialogs are replaced through static hooks, which
// outlast the test function that installs them.
class TestMainWindowParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fitResolution_data();
    void fitResolution();
    void backplateResolution_data();
    void backplateResolution();
    void screenshotPath_data();
    void screenshotPath();
    void updateCheckArguments_data();
    void updateCheckArguments();
    void updateCheckSchedule();
    void splashStaysAboutASecond_data();
    void splashStaysAboutASecond();
    void splashBar();
    void loadingDialog();
    void aboutBox();

private:
    // Lives as long as the test object, so the folder is removed only after cleanupTestCase() has
    // deleted the context that was made with it in place.
    QTemporaryDir home;
    // Made in initTestCase() and owned by this class, which deletes it in cleanupTestCase().
    PContext *hub = nullptr;
};

void TestMainWindowParts::initTestCase()
{
    // The folders must be isolated before the context exists, so that its construction already
    // runs with them in place.
    isolateUserFolders(home);
    hub = PContext::instance();
}

void TestMainWindowParts::cleanupTestCase()
{
    // The hooks are static and may hold lambdas over a test's local variables. They are emptied
    // here even when a failed check left a test early, and before the context goes.
    PModalDialogs::setScript({});
    PSplashWindow::setClock({});
    PMainWindow::setClock({});
    PMainWindow::setUpdaterStarter({});
    delete hub;
}

void TestMainWindowParts::fitResolution_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("usable");
    // Height divided by width: 450 / 800 = 0.5625. The side that was not cut is worked out again
    // from it.
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QSize>("fitted");
    QTest::addColumn<bool>("changed");
    // Frame and bars take 10 pixels across and 60 down in every row.
    QTest::newRow("fits") << QSize(800, 450) << QSize(1600, 1200) << 0.5625 << QSize(800, 450) << false;
    // The room left is 1600 - 10 = 1590 across, so the width is cut to that and the height
    // follows: 1590 / 3 = 530, well under the 1140 allowed.
    QTest::newRow("too wide") << QSize(3000, 1000) << QSize(1600, 1200) << 1.0 / 3.0 << QSize(1590, 530) << true;
    // Here the height is the limit: 1200 - 60 = 1140, and the width comes from dividing by the
    // aspect, 1140 / 2.5 = 456.
    QTest::newRow("too tall") << QSize(800, 2000) << QSize(1600, 1200) << 2.5 << QSize(456, 1140) << true;
    // 1591 * 0.5 = 795.5 has to give 796; cutting off the fraction would give 795.
    QTest::newRow("half rounds up") << QSize(2000, 1000) << QSize(1601, 1200) << 0.5 << QSize(1591, 796) << true;
    // Both limits apply in turn. The width is cut to 1590, which makes the height 1590 too; that
    // exceeds 900 - 60 = 840, so the height is cut and the width is derived again.
    QTest::newRow("wide, then still too tall") << QSize(4000, 4000) << QSize(1600, 900) << 1.0 << QSize(840, 840)
                                               << true;
    // The room left is negative, 5 - 10 and 5 - 60, yet the result must stay at least one pixel
    // each way.
    QTest::newRow("desktop smaller than the frame") << QSize(800, 450) << QSize(5, 5) << 0.5625 << QSize(1, 1)
                                                    << true;
}

void TestMainWindowParts::fitResolution()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, usable);
    QFETCH(double, aspect);
    QFETCH(QSize, fitted);
    QFETCH(bool, changed);
    int w = asked.width(), h = asked.height();
    // w and h go in as the size asked for and come back as the fitted one; the return value tells
    // whether they were altered.
    QCOMPARE(PMainWindow::fitResolution(w, h, usable.width(), usable.height(), 10, 60, aspect), changed);
    QCOMPARE(QSize(w, h), fitted);
}

void TestMainWindowParts::backplateResolution_data()
{
    QTest::addColumn<QSize>("current");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QSize>("asked");
    // The current width is kept and the height follows the picture: 800 * 900 / 1600 = 450.
    QTest::newRow("16:9 at 800") << QSize(800, 600) << QSize(1600, 900) << true << QSize(800, 450);
    // The answer is "no change", but the size is still compared, so w and h must be filled in even
    // when false is returned.
    QTest::newRow("already that aspect") << QSize(800, 450) << QSize(1600, 900) << false << QSize(800, 450);
    // The height is rounded up first, 1000 / 3 to 334, and the width is then taken from it, 334 *
    // 3 = 1002, so the result has the picture's exact aspect and may be wider than the current
    // size.
    QTest::newRow("rounded up both ways") << QSize(1000, 500) << QSize(3, 1) << true << QSize(1002, 334);
    QTest::newRow("empty picture") << QSize(800, 600) << QSize(0, 0) << false << QSize(0, 0);
}

void TestMainWindowParts::backplateResolution()
{
    QFETCH(QSize, current);
    QFETCH(QSize, image);
    QFETCH(bool, changes);
    QFETCH(QSize, asked);
    int w = 0, h = 0;
    QCOMPARE(PMainWindow::backplateResolution(current.width(), current.height(), image.width(), image.height(), w, h),
             changes);
    // For the empty picture only the return value counts; what is left in w and h is not looked
    // at.
    if (!asked.isEmpty())
        QCOMPARE(QSize(w, h), asked);
}

void TestMainWindowParts::screenshotPath_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("default jpeg") << "" << false << false << "/shots/car.7.jpg" << QByteArray("JPG");
    QTest::newRow("default png") << "" << true << false << "/shots/car.7.png" << QByteArray("PNG");
    // A known suffix on the chosen name decides the format, in either case of letters, and
    // overrules the png flag; the name itself is left as it was typed.
    QTest::newRow("chosen jpg kept") << "/x/a.JPG" << true << false << "/x/a.JPG" << QByteArray("JPG");
    QTest::newRow("chosen png kept") << "/x/a.png" << false << false << "/x/a.png" << QByteArray("PNG");
    QTest::newRow("chosen without suffix") << "/x/shot" << false << false << "/x/shot.7.jpg" << QByteArray("JPG");
    // An unknown suffix is treated as part of the name: it stays, and the number and the suffix of
    // the flagged format are added behind it.
    QTest::newRow("chosen other suffix") << "/x/shot.tif" << true << false << "/x/shot.tif.7.png"
                                         << QByteArray("PNG");
    // Stereo overrules both the flag and the chosen suffix: .png is replaced by .jps, and the data
    // is written as JPG.
    QTest::newRow("stereo png") << "/x/shot.png" << true << true << "/x/shot.jps" << QByteArray("JPG");
    QTest::newRow("stereo default") << "" << false << true << "/shots/car.7.jps" << QByteArray("JPG");
}

void TestMainWindowParts::screenshotPath()
{
    QFETCH(QString, chosen);
    QFETCH(bool, png);
    QFETCH(bool, stereo);
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QByteArray used;
    // The default name already carries its number. The separate 7 is what a chosen name without a
    // known suffix receives, as in shot.7.jpg.
    QCOMPARE(PMainWindow::screenshotPath(QStringLiteral("car.7"), QStringLiteral("/shots"), chosen, 7, png, stereo,
                                         used),
             path);
    QCOMPARE(used, format);
}

void TestMainWindowParts::updateCheckArguments_data()
{
    QTest::addColumn<int>("proxyType");
    QTest::addColumn<bool>("authenticate");
    QTest::addColumn<QString>("kind");
    QTest::newRow("no proxy") << 0 << false << "2";
    QTest::newRow("automatic") << 1 << false << "0";
    QTest::newRow("http, with a password") << 2 << true << "3";
    QTest::newRow("socks") << 3 << false << "1";
    // An unset type gives the same argument as the automatic one.
    QTest::newRow("not set") << -1 << false << "0";
}

void TestMainWindowParts::updateCheckArguments()
{
    QFETCH(int, proxyType);
    QFETCH(bool, authenticate);
    QFETCH(QString, kind);
    PConfigurationContext *config = hub->configuration;
    config->proxy_type = proxyType;
    config->proxy_host = QStringLiteral("proxy.example");
    config->proxy_port = 3128;
    config->enable_proxy_authentication = authenticate;
    config->proxy_username = QStringLiteral("ann");
    config->proxy_password = QStringLiteral("s3cret");
    config->program_folder = home.path();
    config->enable_auto_update = false;

    QString program;
    QStringList arguments;
    QByteArray input;
    int starts = 0;
    PMainWindow::setUpdaterStarter([&](const QString &p, const QStringList &a, const QByteArray &i) {
        ++starts;
        program = p;
        arguments = a;
        input = i;
        return true;
    });
    // Asked for by the user: it runs even with automatic updates off.
    PMainWindow::checkForUpdates(hub, true, false);
    QCOMPARE(starts, 1);
    QCOMPARE(program, QDir(home.path()).filePath("orv_upd"));
    QCOMPARE(arguments.size(), 7);
    QVERIFY(!arguments[0].isEmpty());
    QCOMPARE(arguments[1], QStringLiteral("0"));
    QCOMPARE(arguments[2], kind);
    QCOMPARE(arguments[3], QStringLiteral("proxy.example"));
    QCOMPARE(arguments[4], QStringLiteral("3128"));
    QCOMPARE(arguments[5], authenticate ? QStringLiteral("ann") : QString());
    // Command lines can be read in a system's process list, so the password must not be in any
    // argument. It is handed over apart from them, as one line of input, and only when
    // authentication is on.
    for (const QString &argument : arguments)
        QVERIFY(!argument.contains(QLatin1String("s3cret")));
    QCOMPARE(input, authenticate ? QByteArray("s3cret\n") : QByteArray());
}

void TestMainWindowParts::updateCheckSchedule()
{
    PConfigurationContext *config = hub->configuration;
    int starts = 0;
    QStringList arguments;
    PMainWindow::setUpdaterStarter([&](const QString &, const QStringList &a, const QByteArray &) {
        ++starts;
        arguments = a;
        return true;
    });
    // 2026-01-01 00:00:05 UTC: 227 928 whole hours after 2000-01-01.
    const qint64 now = 1767225605;
    QCOMPARE(PMainWindow::currentUpdateHour(now), 227928);
    PMainWindow::setClock([now] { return now; });

    config->enable_auto_update = true;
    // One hour before the faked present, so the check is due.
    config->next_update_check = 227927;
    PMainWindow::checkForUpdates(hub, false, true);
    QCOMPARE(starts, 1);
    // The scheduled check passes 1 where the one asked for by the user passed 0.
    QCOMPARE(arguments.value(1), QStringLiteral("1"));
    // Six days on plus the low four bits of the second (5).
    QCOMPARE(config->next_update_check, 227928 + 144 + 5);

    // Not due yet, or switched off: nothing starts and the schedule stays.
    PMainWindow::checkForUpdates(hub, false, true);
    QCOMPARE(starts, 1);
    // Zero is long overdue, so only the switch can hold the check back now. The value must also
    // still be zero afterwards: a check that is switched off does not move the schedule.
    config->next_update_check = 0;
    config->enable_auto_update = false;
    PMainWindow::checkForUpdates(hub, false, true);
    QCOMPARE(starts, 1);
    QCOMPARE(config->next_update_check, 0);
}

void TestMainWindowParts::splashStaysAboutASecond_data()
{
    QTest::addColumn<qint64>("loadedAfter");
    QTest::addColumn<bool>("closesAtOnce");
    QTest::newRow("quick load") << qint64(300) << false;
    QTest::newRow("slow load") << qint64(2000) << true;
}

void TestMainWindowParts::splashStaysAboutASecond()
{
    QFETCH(qint64, loadedAfter);
    QFETCH(bool, closesAtOnce);
    qint64 now = 0;
    PSplashWindow::setClock([&now] { return now; });
    QPixmap picture(630, 370);
    picture.fill(Qt::black);
    // The splash deletes itself once it has really closed; the QPointer turns null then, which is
    // how the test sees it.
    QPointer<PSplashWindow> splash = new PSplashWindow(hub, &picture);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->labelText(), QStringLiteral("Initializing..."));

    now = loadedAfter;
    splash->close();
    if (closesAtOnce) {
        QVERIFY(!splash->isVisible());
        // The window is hidden at once, but its deletion needs a turn of the event loop, hence the
        // wait.
        QTRY_VERIFY(splash.isNull());
        return;
    }
    // At 300 ms the close is put off. Running the pending events shows that it was not merely
    // queued.
    QCoreApplication::processEvents();
    QVERIFY(splash && splash->isVisible());
    // The second close comes from the splash's own timer, 1050 ms after it appeared; by
    // then the second has passed.
    now = 1050;
    QTRY_VERIFY_WITH_TIMEOUT(splash.isNull(), 10000);
    PSplashWindow::setClock({});
}

void TestMainWindowParts::splashBar()
{
    QCOMPARE(PSplashWindow::fillWidth(174, 1.0f), 169);
    QCOMPARE(PSplashWindow::fillWidth(174, 0.0f), 0);
    // The three widths agree with 174 * value - 5, held at zero: 174 - 5 = 169 for a full bar and
    // 87 - 5 = 82 for half of one.
    QCOMPARE(PSplashWindow::fillWidth(174, 0.5f), 82);
    // Centred in the frame the window will have: (10 + 816) / 2 - 315, (20 + 519) / 2 - 185.
    QCOMPARE(PSplashWindow::placement(QPoint(10, 20), QSize(800, 450), QSize(630, 370)), QPoint(98, 84));

    // The built-in pictures are there and have the size the coordinates are made for.
    PSplashWindow splash(hub);
    QCOMPARE(splash.size(), QSize(630, 370));
    splash.setValue(1.0f);
    splash.setLabelText(QStringLiteral("Loading textures"));
    const QImage drawn = splash.grab().toImage();
    // The bar's fill is drawn inside the groove at its start and at its far end.
    const QColor fillStart = drawn.pixelColor(50, 288);
    // Counted from 48, this is the 169th column, the last one of a full fill of 169 pixels.
    const QColor fillEnd = drawn.pixelColor(48 + 168, 288);
    PSplashWindow empty(hub, nullptr);
    empty.setValue(0.0f);
    const QImage bare = empty.grab().toImage();
    QVERIFY(fillStart != bare.pixelColor(50, 288) || fillEnd != bare.pixelColor(48 + 168, 288));
    // Hidden, not closed: a close ends in the splash deleting itself, which an object on the stack
    // must not do.
    splash.hide();
    empty.hide();
}

void TestMainWindowParts::loadingDialog()
{
    QWidget parent;
    PLoadingProgressDialog dialog(hub, &parent);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Prismel 4"));
    QCOMPARE(dialog.labelText(), QStringLiteral("Initializing"));
    dialog.setValue(0.999f);
    // The percentage is cut, not rounded: 99.9 shows as 99, so 100 appears only at the very end.
    QCOMPARE(dialog.QProgressDialog::value(), 99);
    dialog.setValue(1.0f);
    // A QProgressDialog by default resets itself on reaching its maximum; this one has to keep
    // showing 100 and still accept the 0.5 that follows.
    QCOMPARE(dialog.QProgressDialog::value(), 100);
    dialog.setValue(0.5f);

    // Esc does not end it; the first frame does, as accepted.
    int result = -1;
    // Queued before exec(), which blocks: the steps run inside the dialog's own event loop, and
    // the signal emitted among them is what lets exec() return.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(dialog.isVisible());
        // Without a render API the poll changes nothing.
        dialog.update_timer();
        QCOMPARE(dialog.QProgressDialog::value(), 50);
        emit hub->renderContext->firstFrameRendered();
        // The end of loading reports after the first frame, while the dialog still runs: a
        // value then must not bring it back, modal, over the window.
        dialog.setValue(1.0f);
        dialog.setLabelText(QStringLiteral("Done"));
        QVERIFY(!dialog.isVisible());
    });
    result = dialog.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(QGuiApplication::modalWindow(), nullptr);
    // Once finished, the dialog stays hidden even when it is shown explicitly.
    dialog.show();
    QVERIFY(!dialog.isVisible());
}

void TestMainWindowParts::aboutBox()
{
    QWidget parent;
    parent.setGeometry(100, 100, 1000, 800);
    PAboutDialog about(&parent, hub);
    QCOMPARE(about.size(), QSize(630, 370));
    QCOMPARE(about.pos(), PAboutDialog::centredOver(parent.geometry(), about.size()));
    // Half of the spare room on each side: 100 + (1000 - 630) / 2 = 285 and 100 + (800 - 370) / 2
    // = 315.
    QCOMPARE(PAboutDialog::centredOver(QRect(100, 100, 1000, 800), QSize(630, 370)), QPoint(285, 315));
    QCOMPARE(about.versionText(), QStringLiteral("Version 4.3.18"));
    QCOMPARE(about.disclaimersButton()->pos(), QPoint(46, 235));

    // "Disclaimers" opens the notices over the about box.
    QStringList shown;
    // The script is called while the click below is being handled, so the title is copied out and
    // the dialog's pointer is not kept.
    PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
        // The dialog lives only while it runs: looked at here.
        if (request.kind == PModalDialogs::Dialog && qobject_cast<PDisclaimerDialog *>(request.dialog) &&
            request.dialog->parentWidget() == &about)
            shown << request.dialog->windowTitle();
        return PModalDialogs::Answer{};
    });
    about.show();
    QTest::mouseClick(about.disclaimersButton(), Qt::LeftButton);
    QCOMPARE(shown, QStringList{"Prismel Disclaimers"});
    QVERIFY(about.isVisible());

    // Anywhere else on the picture closes it.
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(400, 100));
    QVERIFY(!about.isVisible());
    // The script refers to this function's local variables, so it is removed before they go out of
    // scope.
    PModalDialogs::setScript({});
}

QTEST_MAIN(TestMainWindowParts)
#include "test_main_window_parts.moc"
