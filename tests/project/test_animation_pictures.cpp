// The pivot selection dialog over the real-time view on a real OpenGL context, with the
// engine rendering the start-up scene: while the dialog is open the view outlines the chosen
// helper in orange. Leaves a picture of the screen.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeScene.h"

#include "../common/screenshot.h"
#include "../core/running_api.h"

#include <QScreen>
#include <QSignalSpy>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {
constexpr int viewWidth = 480;
constexpr int viewHeight = 360;

// The limits on green and blue are fractions of red, so a darker shade of the outline still
// counts. For (255, 128, 0) green must lie between 63 and 191 and blue below 63, so it passes.
// White fails on green, and pure red fails because its green is 0.
bool isOrange(QRgb c)
{
    return qRed(c) > 160 && qGreen(c) > qRed(c) / 4 && qGreen(c) < qRed(c) * 3 / 4 && qBlue(c) < qRed(c) / 4;
}

// Each match adds 1, since a true bool converts to 1. A null image has height 0 and so counts 0.
int orangePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += isOrange(image.pixel(x, y));
    return n;
}
} // namespace

class TestAnimationPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pivotDialogOverView();

private:
    QImage grabView();
    RunningApi running;
    PContext *hub = nullptr;
    std::unique_ptr<PCentralWidget> view;
    std::unique_ptr<PAnimationProperties> editor;
};

void TestAnimationPictures::initTestCase()
{
    QVERIFY(running.start());
    hub = running.hub;
    hub->renderContext->resolutionReady = true;
    hub->keepAspectRatio = false;
    hub->configuration->show_welcome_window = false;
    hub->configuration->enable_color_management = false;
    // wait() reports only a signal that arrives after it is called, so the test relies on
    // activateWindow coming from the event loop and not from inside loadScene.
    QSignalSpy loaded(hub->renderContext, &PRenderContext::activateWindow);
    hub->renderContext->loadScene(QStringLiteral("startup.bip"));
    QVERIFY(loaded.wait(60000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(hub->renderContext->loadStatus, 0);
    hub->sceneModel->rebuild();

    hub->configuration->enable_gpu = true;
    view = std::make_unique<PCentralWidget>(hub);
    view->resize(viewWidth, viewHeight);
    view->move(0, 0);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The first frame may be held as floats or as bytes, and either one shows that the engine's
    // picture has reached the view.
    QTRY_VERIFY_WITH_TIMEOUT(view->scene()->image()->heldFloatFrame() || view->scene()->image()->heldByteFrame(),
                             60000 * PRISMEL_TEST_TIME_SCALE);
}

void TestAnimationPictures::cleanupTestCase()
{
    // Both widgets were built on the hub of the running API, so they go before the member that
    // holds it is destroyed.
    editor.reset();
    view.reset();
}

QImage TestAnimationPictures::grabView()
{
    view->scene()->update();
    QTest::qWait(300); // only the picture waits for the swap to reach the screen
    // grabWindow reads the pixels of the screen, so a window lying over the view would be in the
    // picture too. The test keeps the editor and the dialog clear of the view while it counts.
    return view->screen()->grabWindow(view->winId()).toImage();
}

void TestAnimationPictures::pivotDialogOverView()
{
    PNode *root = hub->sceneModel->topNodes.front();
    PNode *sphere = root->findByName(QStringLiteral("Sphere"));
    PNode *box = root->findByName(QStringLiteral("Rounded box"));
    QVERIFY(sphere && box);
    PNode *animation = sphere->createAnimation("rotation", "Spin", false, true);
    QVERIFY(animation);

    hub->selection->clear(false);
    hub->sceneSelection = false;
    // With nothing selected the scene itself must hold no orange, or the later counts could not be
    // put down to the outline.
    QCOMPARE(orangePixels(grabView()), 0);

    editor = std::make_unique<PAnimationProperties>(hub);
    editor->setAnimationNode(animation, nullptr);
    editor->resize(300, 520);
    // Starts at x = 490, ten pixels right of the view, so that it covers none of the pixels
    // grabView() reads.
    editor->move(viewWidth + 10, 0);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QToolButton *pick = nullptr;
    for (QToolButton *b : editor->findChildren<QToolButton *>())
        if (b->text() == QLatin1String("Pick"))
            pick = b;
    QVERIFY(pick);
    pick->click();
    PElementSelectionDialog *dialog = editor->selectionDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QList<QTreeWidgetItem *> items = dialog->tree()->findItems(QStringLiteral("Rounded box"),
                                                                     Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY(!items.isEmpty());
    // Making the row current also selects it, and the dialog passes that on to the hub's
    // selection, as the next check shows.
    dialog->tree()->setCurrentItem(items.first());
    QCOMPARE(hub->selection->selected(), QList<PNode *>{box});
    QVERIFY(hub->elementPicking);
    // The box's outline: orange in the view while the dialog picks.
    QTRY_VERIFY_WITH_TIMEOUT(orangePixels(grabView()) > 50, 30000 * PRISMEL_TEST_TIME_SCALE);

    // Moved over the view, to x = 280, only after the orange pixels have been counted.
    dialog->move(viewWidth - 200, 60);
    QTest::qWait(300); // the window manager-less move reaches the screen; only the picture needs it
    // Window 0 means the whole screen, which puts the view, the editor and the dialog in one
    // picture.
    const QImage screen = view->screen()->grabWindow(0).toImage();
    QVERIFY(!screen.isNull());
    QVERIFY(QDir().mkpath(screenshotFolder()));
    QVERIFY(screen.save(QDir(screenshotFolder()).filePath(QStringLiteral("pivot_dialog_over_view.png")), "PNG"));

    // Cancel ends the pick, and the outline goes with it.
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!hub->elementPicking);
    hub->selection->clear(false);
    // Tried again until it holds, because the outline leaves the screen only with a later frame.
    QTRY_COMPARE_WITH_TIMEOUT(orangePixels(grabView()), 0, 30000 * PRISMEL_TEST_TIME_SCALE);
}

QTEST_MAIN(TestAnimationPictures)
#include "test_animation_pictures.moc"
