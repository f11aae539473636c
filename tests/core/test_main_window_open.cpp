// The main window after a saved scene is opened, under a window manager: every way a scene
// comes in (Open, Open recent, the command line, a drop) leaves a window that takes the
// user's mouse, sent through the X server as a user's hand would send it.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PMainToolBar.h"
#include "engine/orvRT_api.h"
#include "PRenderContext.h"
#include "PSelection.h"
#include "import/PImport_parm.h"
#include "library/PLibraryWindow.h"
#include "project/PModelProperties.h"
#include "project/PProjectWindow.h"
#include "project/PPropertiesTab.h"
#include "project/PScenePage.h"
#include "main_window.h"
#include "realtime/PCentralWidget.h"

#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
// Clicks through the X server, on a connection of its own: the server routes them to
// whatever window lies under the pointer, as it routes a user's.
class XClicker
{
public:
    XClicker() : display(XOpenDisplay(nullptr)) {}
    ~XClicker()
    {
        if (display)
            XCloseDisplay(display);
    }
    bool usable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display && XTestQueryExtension(display, &event, &error, &major, &minor);
    }
    void click(QPoint global)
    {
        XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XFlush(display);
    }
    // A key with modifiers held, pressed and released as a hand does.
    void press(const QList<KeySym> &keys)
    {
        for (KeySym key : keys)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, 0);
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, 0);
        XFlush(display);
    }
    // A request to resize a managed window, such as a window manager's own placing makes.
    void resize(QWidget *window, QSize size)
    {
        XResizeWindow(display, Window(window->winId()), unsigned(size.width()), unsigned(size.height()));
        XFlush(display);
    }

    int grabState()
    {
        const int r = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime);
        XUngrabPointer(display, CurrentTime);
        XFlush(display);
        return r;
    }
    Display *display;
};

// The median of each channel over a small patch: a few noisy pixels of a frame still being
// refined do not move it.
QColor medianAround(const QImage &image, QPoint centre)
{
    std::vector<int> channels[3];
    for (int y = centre.y() - 4; y <= centre.y() + 4; ++y)
        for (int x = centre.x() - 4; x <= centre.x() + 4; ++x)
            if (image.valid(x, y)) {
                const QRgb pixel = image.pixel(x, y);
                channels[0].push_back(qRed(pixel));
                channels[1].push_back(qGreen(pixel));
                channels[2].push_back(qBlue(pixel));
            }
    if (channels[0].empty())
        return {};
    int value[3];
    for (int c = 0; c < 3; ++c) {
        std::nth_element(channels[c].begin(), channels[c].begin() + channels[c].size() / 2, channels[c].end());
        value[c] = channels[c][channels[c].size() / 2];
    }
    return QColor(value[0], value[1], value[2]);
}

// Within a few levels of 8-bit display.
bool near(const QColor &a, const QColor &b)
{
    return a.isValid() && qAbs(a.red() - b.red()) <= 4 && qAbs(a.green() - b.green()) <= 4
           && qAbs(a.blue() - b.blue()) <= 4;
}

QString describeTopLevels()
{
    QStringList lines;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const QRect g = widget->geometry();
        lines << QStringLiteral("%1 '%2' %3x%4+%5+%6 visible=%7 modal=%8 native=%9")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(g.x())
                     .arg(g.y())
                     .arg(widget->isVisible())
                     .arg(widget->isModal())
                     .arg(widget->windowHandle() != nullptr);
    }
    lines << QStringLiteral("modal window: %1, popup: %2, grabber: %3")
                 .arg(QGuiApplication::modalWindow() ? QGuiApplication::modalWindow()->title() : QStringLiteral("-"))
                 .arg(QApplication::activePopupWidget() ? QStringLiteral("yes") : QStringLiteral("-"))
                 .arg(QWidget::mouseGrabber() ? QString::fromLatin1(QWidget::mouseGrabber()->metaObject()->className())
                                              : QStringLiteral("-"));
    return lines.join(QLatin1Char('\n'));
}
} // namespace

class TestMainWindowOpen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void mouseAfterOpen_data();
    void mouseAfterOpen();
    void untouchedSceneQuitsWithoutQuestion_data();
    void untouchedSceneQuitsWithoutQuestion();
    void restartKeepsWindowAndDocks();
    void backplateDropKeepsMaximisedWindow();

private:
    QProcess manager;
};

void TestMainWindowOpen::initTestCase()
{
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(manager.waitForStarted(30000), "openbox did not start (scripts/install-deps installs it)");
    QVERIFY(windowManagerRunning());
    QVERIFY2(XClicker().usable(), "the X server has no XTest extension");
}

void TestMainWindowOpen::cleanupTestCase()
{
    if (manager.state() != QProcess::NotRunning) {
        manager.terminate();
        manager.waitForFinished(30000);
    }
}

void TestMainWindowOpen::mouseAfterOpen_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("open") << QStringLiteral("open");
    QTest::newRow("open recent") << QStringLiteral("recent");
    QTest::newRow("command line") << QStringLiteral("command line");
    QTest::newRow("drop") << QStringLiteral("drop");
}

void TestMainWindowOpen::mouseAfterOpen()
{
    QFETCH(QString, way);
    MainWindowRun run;
    QVERIFY(run.prepare());
    // A saved scene of the user's, elsewhere than the program's start-up scene.
    QTemporaryDir scenes;
    const QString scene = scenes.filePath("saved.bip");
    QVERIFY(QFile::copy(run.startupScene(), scene));

    PCommandLineOptions options;
    options.showSplash = false;
    if (way == QLatin1String("command line")) {
        options.file = scene;
        options.noFile = false;
    }
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = run.hub();

    if (way == QLatin1String("open")) {
        run.answer = [&](const PModalDialogs::Request &request) {
            PModalDialogs::Answer reply;
            reply.text = scene;
            reply.accepted = request.kind == PModalDialogs::OpenFile;
            return reply;
        };
        window->openFile();
    } else if (way == QLatin1String("recent")) {
        window->addRecentFile(scene);
        QAction *recent = window->recentFileActions().value(0);
        QVERIFY(recent && recent->isVisible());
        recent->trigger();
    } else if (way == QLatin1String("drop")) {
        // The import dialog of a dropped scene file, answered with "open as scene".
        PMainWindow::setImportSteps({[](PImport_parm &parameters) {
                                         parameters.open_as_scene = true;
                                         return true;
                                     },
                                     {}});
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(scene)});
        PCentralWidget *view = window->centralView();
        const QPointF middle(view->width() / 2.0, view->height() / 2.0);
        QDropEvent drop(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        window->drop(&drop, view);
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(hub->fileName).fileName() == QLatin1String("saved.bip"),
                             60000 * PRISMEL_TEST_TIME_SCALE);
    QTRY_VERIFY_WITH_TIMEOUT(window->firstFrameInitialized && !hub->loading, 60000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A window shown by this very load (the command line) is still being framed and put at its
    // corner: a hand does not click a window before it stands still, nor does this test.
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    QTRY_COMPARE(window->frameGeometry().topLeft(), hub->configuration->mainwindow_position);
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));

    XClicker clicker;
    // The File menu opens on a click on its title.
    QMenuBar *bar = window->menuBar();
    QMenu *fileMenu = window->fileMenuIfMade();
    QVERIFY(fileMenu);
    clicker.click(bar->mapToGlobal(bar->actionGeometry(fileMenu->menuAction()).center()));
    QVERIFY2(QTest::qWaitFor([&] { return fileMenu->isVisible(); }, 10000 * PRISMEL_TEST_TIME_SCALE),
             qPrintable(QStringLiteral("the File menu did not open on a click\n") + describeTopLevels()));
    fileMenu->close();
    QTRY_VERIFY(!fileMenu->isVisible());

    // The toolbar's buttons open the docks: the project first, whose Scene page lets a click
    // on the model select a part of it.
    auto *toolBar = qobject_cast<PMainToolBar *>(window->toolBar());
    QVERIFY(toolBar);
    const auto clickButton = [&](QAction *action) {
        QWidget *button = toolBar->widgetForAction(action);
        QVERIFY(button);
        clicker.click(button->mapToGlobal(button->rect().center()));
    };
    clickButton(toolBar->projectButton());
    QTRY_VERIFY_WITH_TIMEOUT(window->projectDock()->isVisible() && hub->sceneSelection,
                             10000 * PRISMEL_TEST_TIME_SCALE);
    // A start with a file still shows the welcome box over the view; the user closes it.
    hub->inputContext->trigger(PInput::CloseWelcomeScreen);
    PCentralWidget *view = window->centralView();
    // Below the middle: the welcome box of a start with a file stands over the middle.
    QVERIFY(!hub->selection->hasSelection());
    const QPoint model = view->mapToGlobal(QPoint(view->width() / 2, view->height() * 3 / 4));
    QVERIFY2(QApplication::widgetAt(model) && view->isAncestorOf(QApplication::widgetAt(model)),
             qPrintable(QStringLiteral("something stands over the model\n") + describeTopLevels()));
    clicker.click(model);
    QTRY_VERIFY_WITH_TIMEOUT(hub->selection->hasSelection(), 10000 * PRISMEL_TEST_TIME_SCALE);

    clickButton(toolBar->libraryButton());
    QTRY_VERIFY_WITH_TIMEOUT(window->libraryDock()->isVisible(), 10000 * PRISMEL_TEST_TIME_SCALE);

    QString name = QStringLiteral("main_window_opened_by_") + way;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    QVERIFY(!saveScreenshot(window, name).isEmpty());
    PMainWindow::setImportSteps({});
}

void TestMainWindowOpen::untouchedSceneQuitsWithoutQuestion_data()
{
    QTest::addColumn<bool>("resizedFirst");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("resizedLast");
    QTest::newRow("as started") << false << false << false;
    QTest::newRow("resized by the manager") << true << false << false;
    QTest::newRow("a part selected, the dock moved") << false << true << false;
    QTest::newRow("resized, then a part selected") << true << true << false;
    QTest::newRow("a part selected, then resized") << false << true << true;
}

// What the program does by itself at start (its first frames, the manager's late answers to its
// sizing, the docks restored), a selection and a moved dock change nothing the scene keeps:
// Ctrl+Q on such a scene asks nothing.
void TestMainWindowOpen::untouchedSceneQuitsWithoutQuestion()
{
    QFETCH(bool, resizedFirst);
    QFETCH(bool, selected);
    QFETCH(bool, resizedLast);
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = run.hub();
    QTRY_VERIFY_WITH_TIMEOUT(window->firstFrameInitialized && !hub->loading, 60000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    orvRT_api *api = hub->renderContext->generalApi;
    QVERIFY(api);
    // A few more turns of the view fetching its frames after what was done last.
    const auto framesDrawn = [&] {
        QSignalSpy frames(hub->renderContext, &PRenderContext::check_for_new_frame);
        return QTest::qWaitFor([&] { return frames.count() > 2; }, 30000 * PRISMEL_TEST_TIME_SCALE);
    };
    QVERIFY(framesDrawn());

    XClicker hand;
    // As the manager's late answer to the window's first sizing comes: from outside the program.
    const auto resizeFromOutside = [&] {
        const QSize first = window->size();
        const QSize view = window->centralView()->size();
        hand.resize(window, first - QSize(120, 80));
        return QTest::qWaitFor([&] { return window->centralView()->size() != view; }, 30000 * PRISMEL_TEST_TIME_SCALE)
               && framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE) && framesDrawn();
    };
    if (resizedFirst)
        QVERIFY(resizeFromOutside());
    if (selected) {
        auto *toolBar = qobject_cast<PMainToolBar *>(window->toolBar());
        QVERIFY(toolBar);
        QWidget *button = toolBar->widgetForAction(toolBar->projectButton());
        QVERIFY(button);
        hand.click(button->mapToGlobal(button->rect().center()));
        QTRY_VERIFY_WITH_TIMEOUT(window->projectDock()->isVisible() && hub->sceneSelection,
                                 10000 * PRISMEL_TEST_TIME_SCALE);
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
        PCentralWidget *view = window->centralView();
        const QPoint model = view->mapToGlobal(QPoint(view->width() / 2, view->height() * 3 / 4));
        hand.click(model);
        QTRY_VERIFY_WITH_TIMEOUT(hub->selection->hasSelection(), 10000 * PRISMEL_TEST_TIME_SCALE);
        const QPoint dock = window->projectDock()->pos();
        window->projectDock()->move(dock + QPoint(40, 30));
        QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY(framesDrawn());
    }
    if (resizedLast)
        QVERIFY(resizeFromOutside());

    run.asked.clear();
    run.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = request.text.contains(QLatin1String("Save changes")) ? QMessageBox::Discard : QMessageBox::Yes;
        reply.accepted = true;
        return reply;
    };
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    hand.press({XK_Control_L, XK_q});
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY2(!run.asked.join(QLatin1Char('\n')).contains(QLatin1String("Save changes")),
             qPrintable(run.asked.join(QLatin1Char('\n'))));
    run.window.reset();
}

void TestMainWindowOpen::restartKeepsWindowAndDocks()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint stored = area.topLeft() + QPoint(300, 200);
    PContext *hub = run.hub();
    hub->configuration->configuration_found = true;
    hub->configuration->mainwindow_position = stored;
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    QTRY_COMPARE(window->frameGeometry().topLeft(), stored);

    // Both docks open, floating where they first float, at quit.
    window->toggleLibrary();
    window->toggleProject();
    QTRY_VERIFY(window->libraryDock()->isVisible() && window->projectDock()->isVisible());
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    const QRect library = window->libraryDock()->geometry();
    const QRect project = window->projectDock()->geometry();
    // "Quit" to the quit question; a start-up scene counted changed is discarded.
    run.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = request.text.contains(QLatin1String("Save changes")) ? QMessageBox::Discard : QMessageBox::Yes;
        reply.accepted = true;
        return reply;
    };
    QVERIFY(window->close());
    run.window.reset();

    // The next start, as a user starts the program (no file): the window's frame where it was,
    // the docks open where they were.
    PCommandLineOptions again;
    again.showSplash = false;
    for (int start = 0; start < 2; ++start) {
        window = run.start(again);
        QVERIFY(run.waitUntilShown());
        QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
        QTRY_COMPARE(window->frameGeometry().topLeft(), stored);
        QCOMPARE(PContext::existingInstance()->configuration->mainwindow_position, stored);
        QTRY_VERIFY(window->libraryDock()->isVisible() && window->projectDock()->isVisible());
        QVERIFY(window->libraryDock()->isFloating() && window->projectDock()->isFloating());
        QTRY_COMPARE(window->libraryDock()->size(), library.size());
        QTRY_COMPARE(window->projectDock()->size(), project.size());
        // The Scene page, open since the start, names the scene as the title does.
        QTRY_VERIFY(window->firstFrameInitialized);
        QLineEdit *name = window->projectDock()->scenePage()->propertiesTab()->modelProperties()->nameEdit();
        QVERIFY2(window->windowTitle().endsWith(QStringLiteral(" - untitled.bip")), qPrintable(window->windowTitle()));
        QTRY_COMPARE(name->text(), QStringLiteral("untitled.bip"));
        // Where they were, within the few pixels of a frame the window manager may add.
        QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
        const auto closeTo = [](QPoint a, QPoint b) { return qAbs(a.x() - b.x()) <= 4 && qAbs(a.y() - b.y()) <= 4; };
        QVERIFY2(closeTo(window->libraryDock()->pos(), library.topLeft()),
                 qPrintable(QStringLiteral("library at %1,%2, was at %3,%4")
                                .arg(window->libraryDock()->x())
                                .arg(window->libraryDock()->y())
                                .arg(library.x())
                                .arg(library.y())));
        QVERIFY2(closeTo(window->projectDock()->pos(), project.topLeft()),
                 qPrintable(QStringLiteral("project at %1,%2, was at %3,%4")
                                .arg(window->projectDock()->x())
                                .arg(window->projectDock()->y())
                                .arg(project.x())
                                .arg(project.y())));
        QVERIFY(window->close());
        run.window.reset();
    }
}

void TestMainWindowOpen::backplateDropKeepsMaximisedWindow()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    QVERIFY(hub->configuration->adjust_aspect_ratio_to_backplate);
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    const QSize maximised = window->frameGeometry().size();

    QTemporaryDir files;
    // Two colours, top and bottom, so that a plate drawn upside down shows too.
    const QColor top(230, 120, 30), bottom(30, 160, 150);
    QImage picture(1600, 900, QImage::Format_RGB888);
    picture.fill(top);
    QPainter(&picture).fillRect(0, 450, 1600, 450, bottom);
    const QString plate = files.filePath("plate.png");
    QVERIFY(picture.save(plate));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(plate)});
    PCentralWidget *view = window->centralView();
    // The top left corner of the start-up view is background.
    QDropEvent drop(QPointF(8, 8), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window->drop(&drop, view);

    // The view is drawn through OpenGL inside a graphics view, which a widget grab does not
    // show: what shows is looked at by hand from the picture below. The window's state is
    // checked here once the backplate's render has had its frames.
    QTRY_VERIFY_WITH_TIMEOUT(hub->renderContext->generalApi && !hub->renderContext->generalApi->is_busy(),
                             30000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(framedByWindowManager(60000 * PRISMEL_TEST_TIME_SCALE));
    QVERIFY(window->isMaximized());
    QCOMPARE(window->frameGeometry().size(), maximised);
    QVERIFY(!saveScreenshot(window, QStringLiteral("main_window_backplate_maximised")).isEmpty());

    // The view shows the plate behind the model at once: its corners have the picture's own
    // colours, its middle the model. The frame is read back from the view's own framebuffer.
    QImage shown;
    const auto grab = [&] {
        QByteArray png;
        if (!view->grabFrame(png, QSize(-1, -1), "PNG"))
            return false;
        shown = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
        return !shown.isNull();
    };
    const auto showsPlate = [&] {
        if (!grab())
            return false;
        const int w = shown.width(), h = shown.height();
        return near(medianAround(shown, QPoint(w / 20, h / 20)), top)
               && near(medianAround(shown, QPoint(w - w / 20, h / 20)), top)
               && near(medianAround(shown, QPoint(w / 20, h - h / 20)), bottom)
               && near(medianAround(shown, QPoint(w - w / 20, h - h / 20)), bottom);
    };
    QVERIFY2(QTest::qWaitFor(showsPlate, 30000 * PRISMEL_TEST_TIME_SCALE),
             qPrintable(QStringLiteral("the view's corners show %1 and %2, not the plate")
                            .arg(medianAround(shown, QPoint(shown.width() / 20, shown.height() / 20)).name(),
                                 medianAround(shown, QPoint(shown.width() / 20, shown.height() * 19 / 20)).name())));
    const QColor middle = medianAround(shown, QPoint(shown.width() / 2, shown.height() / 2));
    QVERIFY2(!near(middle, top) && !near(middle, bottom), qPrintable(middle.name()));
}

QTEST_MAIN(TestMainWindowOpen)
#include "test_main_window_open.moc"
