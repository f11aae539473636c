// The Camera page over scenes loaded as the program loads them: the camera list with its
// unsaved entry, switching and stepping through saved cameras, adding and renaming, the
// standard views, the lens rows, the edit mode with the Done control, the look-at pick and
// the slider ranges that follow a camera change.
#include "../scene_camera/scene_fixture.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "project/PCameraPage.h"
#include "realtime/PMoveControl.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {
QByteArray camera(const char *name, const char *position, const char *direction = "0 0 -1")
{
    return QByteArray("camera \"") + name + "\" {\n  \"position\" vec " + position + "\n  \"direction\" vec " +
           direction + "\n  \"up\" vec 0 1 0\n  \"fov\" float 40\n}\n";
}

bool near(const orvVector &a, const orvVector &b, double tolerance)
{
    return (a - b).length() <= tolerance;
}

QByteArray describe(const orvVector &v)
{
    return QByteArray::number(v.x) + " " + QByteArray::number(v.y) + " " + QByteArray::number(v.z);
}

QStringList entries(const PComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}
} // namespace

class TestCameraPage : public QObject
{
    Q_OBJECT

    SceneFixture fixture;
    std::unique_ptr<PCameraPage> page;
    QStringList boxes;

    PContext *hub() const { return fixture.hub; }
    PCameraContext *cameraContext() const { return fixture.hub->cameraContext; }
    PSceneModel *model() const { return fixture.hub->sceneModel; }

    // A fresh engine on the unit cube with these cameras, the scene tree rebuilt as the main
    // window rebuilds it after a load.
    bool loadCameras(const QByteArray &cameras)
    {
        const QString file = fixture.write(QStringLiteral("cameras.bip"), cubeScene(cameras));
        return loadFile(file);
    }
    bool loadFile(const QString &file)
    {
        fixture.rc->shutdownApi();
        if (!fixture.rc->initGeneralApi() || !fixture.load(file) || fixture.rc->loadStatus != 0)
            return false;
        model()->rebuild();
        emit fixture.hub->sceneUpdated();
        hub()->undo->clear();
        return true;
    }

    PNode *cameraNode(const QString &name) const
    {
        for (PNode *n : model()->cameraNodes)
            if (n->name == name && !n->del)
                return n;
        return nullptr;
    }

    void choose(const QString &entry)
    {
        const int index = page->cameraList()->findText(entry);
        QVERIFY2(index >= 0, qPrintable(entry));
        page->cameraList()->setCurrentIndex(index);
        emit page->cameraList()->activated(index);
        QCOMPARE(model()->activeCameraNode()->name, entry);
    }

    void typeName(const QString &text)
    {
        page->nameField()->setText(text);
        emit page->nameField()->editingFinished();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixture.prepare());
        QVERIFY(fixture.start());
        page = std::make_unique<PCameraPage>(fixture.hub);
        page->resize(360, 900);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()) || page->isVisible());
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            boxes << r.title + QStringLiteral(": ") + r.text;
            return PModalDialogs::Answer{};
        });
    }
    void cleanupTestCase()
    {
        page.reset();
        PModalDialogs::setScript({});
        fixture.stop();
    }
    void init() { boxes.clear(); }

    void onlyTheFreeCamera();
    void unsavedEntryOnlyForSavedCameras();
    void switchingLoadsTheSavedView();
    void nextCameraSkipsUnsavedAndFreeCamera();
    void addCameraSkipsNamesTheEngineHas();
    void renaming_data();
    void renaming();
    void standardViewStaysShownUntilTheNextChange();
    void orthographicHidesTheLensRows();
    void doneDuringAPickKeepsTheEditMode();
    void doneOfAnotherPromptLeavesTheLock();
    void lookAtPickMovesTheLookAtPoint();
    void sliderRangesFollowOnlyAnotherCamera();
};

void TestCameraPage::onlyTheFreeCamera()
{
    QVERIFY(loadCameras(camera("active", "0 0 5")));
    QCOMPARE(entries(page->cameraList()), QStringList{"Free Camera"});
    QCOMPARE(page->nameField()->text(), QStringLiteral("Free Camera"));
    QVERIFY(!page->nameField()->isEnabled());
    QVERIFY(!page->editButton()->isEnabled());
    QVERIFY(!page->removeAction()->isVisible());
    page->nextCamera();
    QCOMPARE(page->cameraList()->currentText(), QStringLiteral("Free Camera"));
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("Free Camera"));
    // Removing the free camera is refused.
    page->removeAction()->trigger();
    QVERIFY(cameraNode("Free Camera"));
    QCOMPARE(hub()->undo->size(), 0);
}

void TestCameraPage::unsavedEntryOnlyForSavedCameras()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("Side", "6 0 0", "-1 0 0")));
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", "Side"}));
    cameraContext()->setAzimuth(20.0f);
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", "Side"}));
    QVERIFY(!page->nameField()->isReadOnly());

    choose("Side");
    QVERIFY(page->nameField()->isEnabled());
    QVERIFY(page->removeAction()->isVisible());
    cameraContext()->setAzimuth(30.0f);
    QCOMPARE(entries(page->cameraList()), (QStringList{"Side (unsaved)", "Free Camera", "Side"}));
    QCOMPARE(page->cameraList()->currentIndex(), 0);
    QVERIFY(page->nameField()->isReadOnly());
    // In edit mode the camera's changes are its own: no unsaved entry.
    page->editButton()->click();
    QVERIFY(model()->cameraEditing());
    cameraContext()->setAzimuth(40.0f);
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", "Side"}));
    page->editButton()->click();
    QVERIFY(!model()->cameraEditing());
}

void TestCameraPage::switchingLoadsTheSavedView()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("Side", "6 0 0", "-1 0 0")));
    choose("Side");
    QVERIFY2(near(cameraContext()->position(), orvVector{6.0, 0.0, 0.0}, 1e-4), describe(cameraContext()->position()));
    QVERIFY(near(cameraContext()->direction(), orvVector{-1.0, 0.0, 0.0}, 1e-5));
    QCOMPARE(page->positionField(0)->value(), 6.0);
    QVERIFY(!cameraContext()->modified);
    // A change made now starts from the saved view, not from the one before the switch.
    cameraContext()->setDistance(4.0f, true);
    QVERIFY2(near(cameraContext()->direction(), orvVector{-1.0, 0.0, 0.0}, 1e-5), describe(cameraContext()->direction()));
}

void TestCameraPage::nextCameraSkipsUnsavedAndFreeCamera()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("A", "0 0 7") + camera("B", "0 0 9")));
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", "A", "B"}));
    page->nextCamera();
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("A"));
    page->nextCamera();
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("B"));
    // Past the end: wraps, and skips the free camera.
    page->nextCamera();
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("A"));
    // From the unsaved entry of A the step continues after A.
    cameraContext()->setAzimuth(15.0f);
    QCOMPARE(page->cameraList()->currentText(), QStringLiteral("A (unsaved)"));
    page->nextCamera();
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("B"));
    QCOMPARE(page->cameraList()->currentText(), QStringLiteral("B"));
    // From the unsaved entry of B: wraps past the unsaved entry and the free camera.
    cameraContext()->setAzimuth(15.0f);
    QCOMPARE(entries(page->cameraList()).first(), QStringLiteral("B (unsaved)"));
    page->nextCamera();
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("A"));
}

void TestCameraPage::addCameraSkipsNamesTheEngineHas()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("Camera 3", "0 0 7")));
    QCOMPARE(model()->cameraNodes.size(), std::size_t(2));
    QAction *add = page->cameraMenu()->actions().value(0);
    QCOMPARE(add->text(), QStringLiteral("Add Camera"));
    add->trigger();
    QVERIFY(boxes.isEmpty());
    QCOMPARE(model()->activeCameraNode()->name, QStringLiteral("Camera 4"));
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", "Camera 3", "Camera 4"}));
    QCOMPARE(page->cameraList()->currentText(), QStringLiteral("Camera 4"));
}

void TestCameraPage::renaming_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("name");
    QTest::newRow("its own name") << "A" << QString() << "A";
    QTest::newRow("a new name") << "Hall view" << QString() << "Hall view";
    QTest::newRow("another camera's") << "B" << "Camera Exists: Camera B already exists." << "A";
    QTest::newRow("the engine's last view") << "last_active" << "Camera Exists: Camera last_active already exists."
                                            << "A";
    QTest::newRow("blanks") << "   " << "Camera Name: Camera names cannot be empty." << "A";
}

void TestCameraPage::renaming()
{
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, name);
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("A", "0 0 7") + camera("B", "0 0 9")));
    choose("A");
    PNode *a = model()->activeCameraNode();
    typeName(typed);
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(a->name, name);
    QCOMPARE(QString::fromUtf8(a->item->camera()->name), name);
    // The list is rebuilt in every case and shows the camera's name.
    QCOMPARE(entries(page->cameraList()), (QStringList{"Free Camera", name, "B"}));
}

void TestCameraPage::standardViewStaysShownUntilTheNextChange()
{
    QVERIFY(loadCameras(camera("active", "0 0 5")));
    const int top = page->orientationList()->findText(QStringLiteral("Top"));
    QCOMPARE(top, 5);
    page->orientationList()->setCurrentIndex(top);
    emit page->orientationList()->activated(top);
    // From above the unit cube, 1.5 diagonals from its centre, up along -z.
    QVERIFY2(near(cameraContext()->position(), orvVector{0.0, 1.5 * std::sqrt(3.0), 0.0}, 1e-4),
             describe(cameraContext()->position()));
    QVERIFY(near(cameraContext()->direction(), orvVector{0.0, -1.0, 0.0}, 1e-5));
    QVERIFY(near(cameraContext()->up(), orvVector{0.0, 0.0, -1.0}, 1e-5));
    QCOMPARE(page->upField(2)->value(), -1.0);
    QCOMPARE(page->orientationList()->currentText(), QStringLiteral("Top"));
    cameraContext()->setAzimuth(10.0f);
    QCOMPARE(page->orientationList()->currentText(), QStringLiteral("-"));
}

void TestCameraPage::orthographicHidesTheLensRows()
{
    QVERIFY(loadCameras(camera("active", "0 0 5")));
    const QList<QWidget *> lens{page->perspectiveControl(), page->focalLengthControl(), page->fovControl()};
    for (QWidget *w : lens)
        QVERIFY(!w->isHidden());
    page->orthographicButton()->click();
    QVERIFY(cameraContext()->isOrthographic());
    for (QWidget *w : lens)
        QVERIFY(w->isHidden());
    cameraContext()->setFocalLength(50.0f);
    page->perspectiveButton()->click();
    QVERIFY(!cameraContext()->isOrthographic());
    for (QWidget *w : lens)
        QVERIFY(!w->isHidden());
    // 50 mm on the 35 mm frame: 2 atan(18 / 50) = 39.60 degrees.
    QCOMPARE(page->focalLengthControl()->edit()->text().toDouble(), 50.0);
    QVERIFY(std::fabs(page->fovControl()->edit()->text().toDouble() - 39.598) < 0.01);
}

void TestCameraPage::doneDuringAPickKeepsTheEditMode()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("A", "0 0 7")));
    choose("A");
    PDoneControl done(fixture.hub);
    page->editButton()->click();
    QVERIFY(model()->cameraEditing());
    QVERIFY(!page->lockButton()->isEnabled());
    QCOMPARE(done.titleLabel->text(), QStringLiteral("Editing A camera"));

    page->lookAtButton()->click();
    QCOMPARE(hub()->realtimeContext->clickMode(), RealtimeClickLookAt);
    QCOMPARE(done.titleLabel->text(), QStringLiteral("Click to select the camera \"look at\" point"));
    done.doneClicked();
    QVERIFY(model()->cameraEditing());
    QVERIFY(!page->lookAtButton()->isChecked());
    QCOMPARE(hub()->realtimeContext->clickMode(), RealtimeClickNone);
    QVERIFY(!done.isHidden());
    QCOMPARE(done.titleLabel->text(), QStringLiteral("Editing A camera"));

    done.doneClicked();
    QVERIFY(!model()->cameraEditing());
    QVERIFY(page->lockButton()->isEnabled());
    QVERIFY(!page->editButton()->isChecked());
    QVERIFY(done.isHidden());
}

// A Done control that ended neither a pick nor the edit mode (another page's prompt) must not
// give the camera a lock state from an edit that never ran.
void TestCameraPage::doneOfAnotherPromptLeavesTheLock()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("A", "0 0 7")));
    choose("A");
    page->lockButton()->click();
    QVERIFY(cameraContext()->isLocked());
    PDoneControl done(fixture.hub);
    hub()->inputContext->trigger(PInput::ShowDone, QStringLiteral("Another prompt"));
    done.doneClicked();
    QVERIFY(cameraContext()->isLocked());
    QVERIFY(!model()->cameraEditing());
    QCOMPARE(page->lockButton()->toolTip(), QStringLiteral("Unlock"));
    QVERIFY(!page->positionGroup()->isEnabled());
    page->lockButton()->click();
    QVERIFY(!cameraContext()->isLocked());
    QVERIFY(page->positionGroup()->isEnabled());
}

void TestCameraPage::lookAtPickMovesTheLookAtPoint()
{
    QVERIFY(loadFile(QStringLiteral("untitled.bip")));
    orvRT_api *api = fixture.rc->generalApi;
    int width = 0, height = 0;
    api->get_resolution(&width, &height);
    QVERIFY(width > 0 && height > 0);
    api->sync();
    // A pixel low in the middle of the view, whose ray meets the ground plane y = 0 in front
    // of the product.
    const int x = width / 2, y = height - 2;
    double origin[3], ray[3];
    QVERIFY(api->get_primary_ray(x, y, origin, ray));
    QVERIFY(ray[1] < 0.0);
    const double t = -origin[1] / ray[1];
    const orvVector ground{origin[0] + t * ray[0], 0.0, origin[2] + t * ray[2]};
    const orvVector directionBefore = cameraContext()->direction();
    const float distanceBefore = cameraContext()->distance();

    page->lookAtButton()->click();
    PRealtimeImageClickData click;
    click.x = x;
    click.y = y;
    click.buttons = Qt::LeftButton;
    QVERIFY(!near(cameraContext()->target(), ground, 0.1));
    emit hub()->realtimeContext->imageClicked(RealtimeClickLookAt, click);
    // On the ground, within a pixel's footprint of where the pixel's ray meets it.
    QVERIFY2(std::fabs(cameraContext()->target().y) < 1e-4 && near(cameraContext()->target(), ground, 0.01),
             describe(cameraContext()->target()) + " vs " + describe(ground));
    // The view direction and the distance to the look-at point stay.
    QVERIFY(near(cameraContext()->direction(), directionBefore, 1e-4));
    QVERIFY(std::fabs(cameraContext()->distance() - distanceBefore) < 1e-3f);
    // The mode stays on until Done or the button ends it.
    QCOMPARE(hub()->realtimeContext->clickMode(), RealtimeClickLookAt);
    page->lookAtButton()->click();
    QCOMPARE(hub()->realtimeContext->clickMode(), RealtimeClickNone);
}

void TestCameraPage::sliderRangesFollowOnlyAnotherCamera()
{
    QVERIFY(loadCameras(camera("active", "0 0 5") + camera("Far", "0 0 300")));
    PDoubleSlider *distance = page->distanceControl()->slider();
    QCOMPARE(distance->rightValue(), 100.0);
    // The free camera is the list's first entry: its refresh keeps the range.
    cameraContext()->setDistance(250.0f, true);
    QVERIFY(std::fabs(page->distanceControl()->edit()->text().toDouble() - 250.0) < 0.01);
    QCOMPARE(distance->rightValue(), 100.0);
    // Another camera further down: the range grows to about twice its distance.
    choose("Far");
    QVERIFY(std::fabs(cameraContext()->distance() - 300.0f) < 0.01f);
    QCOMPARE(distance->rightValue(), 600.0);
    // Its unsaved entry is put first: the range stays.
    cameraContext()->setDistance(40.0f, true);
    QCOMPARE(page->cameraList()->currentText(), QStringLiteral("Far (unsaved)"));
    QCOMPARE(distance->rightValue(), 600.0);
}

QTEST_MAIN(TestCameraPage)
#include "test_camera_page.moc"
