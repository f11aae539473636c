// The animation wizard over a scene with one model of five parts and three cameras: the
// names and installers of what it creates, the model tree per kind, the camera list, Back and
// Next with the animation made on the way, Cancel with undo, closing, the scene-tree row of a
// new animation, the dialog's geometry and the kinds' moving previews.
#include "../timeline/timeline_fixture.h"

#include "PSelection.h"
#include "animation/PAnimationWizard.h"
#include "animation/PAnimationWizardPages.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"
#include "project/PSceneTreeWidgetItem.h"
#include "timeline/PTimeline.h"
#include "widgets/PTimeEdit.h"

#include "../common/screenshot.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

class TestAnimationWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void createsNamedAnimation_data();
    void createsNamedAnimation();
    void numbersCountTheAnimationsMade();
    void modelTreeFollowsTheKind();
    void modelsRowTargetsTheRoot();
    void backAndNextLeaveOneAnimation();
    void cancelDeletesWithUndoClosingKeeps();
    void freeCameraIsNoTarget();
    void addCameraSavesTheView();
    void playRangeCoversTheTypedDuration();
    void newAnimationGetsASceneTreeRow();
    void geometry();
    void previewSequence_data();
    void previewSequence();
    void previewPicturesShow();

private:
    // Type page → the page of the kind.
    void chooseType(int type);
    void chooseModel(PNode *node);
    void chooseCamera(const QString &name);
    PNode *camera(const QString &name) const;
    // Live animation children of the node.
    QList<PNode *> animationsOf(PNode *node) const;

    TimelineFixture f;
    std::unique_ptr<PAnimationWizard> wizard;
};

void TestAnimationWizard::initTestCase()
{
    QVERIFY(f.start());
}

void TestAnimationWizard::init()
{
    // Choosing a camera makes it the active one: the fixture's bars are those of Front's.
    for (PNode *c : f.model->cameraNodes)
        if (c->item && c->item->camera())
            c->item->camera()->flags &= ~ORV_CAMERA_ACTIVE;
    orv_camera_get(f.scene(), "Front")->flags |= ORV_CAMERA_ACTIVE;
    QVERIFY(f.reset());
    QSettings().clear();
    f.hub->undo->clear();
    wizard = std::make_unique<PAnimationWizard>(f.hub, nullptr);
    wizard->show();
}

void TestAnimationWizard::cleanup()
{
    wizard.reset();
}

void TestAnimationWizard::cleanupTestCase()
{
    f.stop();
}

void TestAnimationWizard::chooseType(int type)
{
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::TypePage));
    wizard->typePage()->buttons()->button(type)->click();
    QVERIFY(wizard->nextButton()->isEnabled());
    wizard->next();
}

void TestAnimationWizard::chooseModel(PNode *node)
{
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::ModelPage));
    QTreeWidgetItem *row = wizard->modelPage()->rowOf(node);
    QVERIFY(row);
    wizard->modelPage()->modelTree()->setCurrentItem(row);
    QVERIFY(wizard->nextButton()->isEnabled());
}

PNode *TestAnimationWizard::camera(const QString &name) const
{
    for (PNode *c : f.model->cameraNodes)
        if (c->name == name)
            return c;
    return nullptr;
}

void TestAnimationWizard::chooseCamera(const QString &name)
{
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::CameraPage));
    QList<QListWidgetItem *> rows = wizard->cameraPage()->cameraList()->findItems(name, Qt::MatchExactly);
    QCOMPARE(rows.size(), 1);
    wizard->cameraPage()->cameraList()->setCurrentItem(rows.first());
}

QList<PNode *> TestAnimationWizard::animationsOf(PNode *node) const
{
    QList<PNode *> live;
    for (PNode *child : node->children)
        if (child->kind == PNode::Animation && !child->del)
            live << child;
    return live;
}

void TestAnimationWizard::createsNamedAnimation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("target");   // a part, a model or a camera
    QTest::addColumn<int>("counted");      // the installer's count before
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("installer");
    QTest::newRow("first turntable") << int(WizardTurntable) << "Stage" << 0 << "turntable 1" << QByteArray("turntable");
    QTest::newRow("turntable after two") << int(WizardTurntable) << "Stage" << 2 << "turntable 3"
                                         << QByteArray("turntable");
    QTest::newRow("translation") << int(WizardTranslation) << "Door" << 0 << "translation 1"
                                 << QByteArray("translation");
    QTest::newRow("rotation") << int(WizardRotation) << "Lid" << 4 << "rotation 5" << QByteArray("rotation");
    QTest::newRow("orbit") << int(WizardOrbit) << "Back" << 0 << "orbit 1" << QByteArray("orbit");
    QTest::newRow("zoom is a dolly") << int(WizardZoom) << "Back" << 0 << "zoom 1" << QByteArray("dolly");
    // Inclinations have no count of their own and take the orbits'.
    QTest::newRow("inclination") << int(WizardInclination) << "Back" << 1 << "inclination 2"
                                 << QByteArray("inclination");
    QTest::newRow("camera translation after two model ones")
        << int(WizardCameraTranslation) << "Back" << 2 << "translation 3" << QByteArray("translation");
}

void TestAnimationWizard::createsNamedAnimation()
{
    QFETCH(int, type);
    QFETCH(QString, target);
    QFETCH(int, counted);
    QFETCH(QString, name);
    QFETCH(QByteArray, installer);
    PSceneModel *m = f.model;
    m->turntableCount = m->rotationCount = m->translationCount = m->orbitCount = m->dollyCount = 0;
    int *counter = installer == "turntable"     ? &m->turntableCount
                   : installer == "rotation"    ? &m->rotationCount
                   : installer == "translation" ? &m->translationCount
                   : installer == "dolly"       ? &m->dollyCount
                                                : &m->orbitCount;
    *counter = counted;

    chooseType(type);
    PNode *owner = type <= WizardRotation ? (target == "Stage" ? f.root()->children.front() : f.node(qPrintable(target)))
                                          : camera(target);
    QVERIFY(owner);
    if (type <= WizardRotation)
        chooseModel(owner);
    else
        chooseCamera(target);
    const int undoBefore = f.hub->undo->size();
    wizard->next();
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::PropertiesPage));
    QCOMPARE(wizard->nextButton()->text(), QStringLiteral("Finish"));
    QCOMPARE(wizard->titleLabel()->text(), QStringLiteral("Animation Properties"));
    PNode_animation *made = wizard->state().created;
    QVERIFY(made);
    QCOMPARE(made->name, name);
    QCOMPARE(QByteArray(made->animationInstallerName()), installer);
    QCOMPARE(made->parent, owner);
    QVERIFY(f.hub->undo->size() > undoBefore);
    // It reaches the timeline as the scene model hands it on.
    QVERIFY(f.timeline->itemOf(made));
    QSignalSpy finished(wizard.get(), &QDialog::finished);
    wizard->next();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QVERIFY(!made->del);
}

void TestAnimationWizard::numbersCountTheAnimationsMade()
{
    f.model->turntableCount = 0;
    QStringList names;
    for (int run = 0; run < 3; ++run) {
        wizard = std::make_unique<PAnimationWizard>(f.hub, nullptr);
        wizard->show();
        chooseType(WizardTurntable);
        chooseModel(f.root()->children.front());
        wizard->next();
        QVERIFY(wizard->state().created);
        names << wizard->state().created->name;
        wizard->next();
    }
    QCOMPARE(names, (QStringList{"turntable 1", "turntable 2", "turntable 3"}));
}

void TestAnimationWizard::modelTreeFollowsTheKind()
{
    auto rowNames = [this] {
        QStringList names;
        for (QTreeWidgetItemIterator it(wizard->modelPage()->modelTree()); *it; ++it)
            names << (*it)->text(0);
        return names;
    };
    chooseType(WizardTurntable);
    QCOMPARE(wizard->titleLabel()->text(), QStringLiteral("Select Model to Animate"));
    QVERIFY(!wizard->nextButton()->isEnabled());
    QVERIFY(wizard->backButton()->isVisible());
    // A turntable turns models; the hidden vr helper node has no row either.
    QCOMPARE(rowNames(), (QStringList{"Models", "Stage"}));
    QVERIFY(wizard->modelPage()->modelTree()->topLevelItem(0)->isExpanded());
    QVERIFY(f.hub->selectionDisplayRequested);

    // Back to the type page and on as a translation: the parts are listed now.
    wizard->back();
    QVERIFY(!f.hub->selectionDisplayRequested);
    chooseType(WizardTranslation);
    const QStringList withParts = rowNames();
    QVERIFY2(withParts.mid(0, 2) == (QStringList{"Models", "Stage"}), qPrintable(withParts.join(",")));
    for (const char *part : {"Door", "Lid", "Left", "Right"})
        QVERIFY2(withParts.contains(QLatin1String(part)), part);
    QTreeWidgetItem *door = wizard->modelPage()->rowOf(f.node("Door"));
    QVERIFY(door && door->parent() && door->parent()->text(0) == QLatin1String("Stage"));

    // Choosing a row selects its node alone, without the selection's signals.
    QSignalSpy selected(f.hub->selection, &PSelection::nodeSelected);
    chooseModel(f.node("Lid"));
    QCOMPARE(f.hub->selection->selected(), QList<PNode *>{f.node("Lid")});
    QCOMPARE(selected.count(), 0);
    QCOMPARE(wizard->state().target, f.node("Lid"));
}

void TestAnimationWizard::modelsRowTargetsTheRoot()
{
    chooseType(WizardRotation);
    QTreeWidget *tree = wizard->modelPage()->modelTree();
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Models"));
    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(wizard->state().target, f.root());
    QVERIFY(wizard->nextButton()->isEnabled());
}

void TestAnimationWizard::backAndNextLeaveOneAnimation()
{
    PNode *door = f.node("Door"), *lid = f.node("Lid");
    const int doorBefore = animationsOf(door).size(), lidBefore = animationsOf(lid).size();
    chooseType(WizardTranslation);
    chooseModel(door);
    wizard->next();
    PNode_animation *first = wizard->state().created;
    QVERIFY(first);
    QCOMPARE(animationsOf(door).size(), doorBefore + 1);

    wizard->back();
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::ModelPage));
    // Back keeps the animation and the target.
    QCOMPARE(wizard->state().created, first);
    QCOMPARE(wizard->state().target, door);
    wizard->back();
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::TypePage));
    QVERIFY(!wizard->backButton()->isVisible());
    wizard->next();
    chooseModel(lid);
    wizard->next();
    QCOMPARE(animationsOf(door).size(), doorBefore);
    QCOMPARE(animationsOf(lid).size(), lidBefore + 1);
    QVERIFY(first->del);
    QCOMPARE(wizard->state().created->parent, lid);
}

void TestAnimationWizard::cancelDeletesWithUndoClosingKeeps()
{
    PNode *stage = f.root()->children.front();
    const int before = animationsOf(stage).size();
    chooseType(WizardTurntable);
    chooseModel(stage);
    wizard->next();
    PNode_animation *made = wizard->state().created;
    QVERIFY(made && !made->del);
    QSignalSpy finished(wizard.get(), &QDialog::finished);
    wizard->cancel();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(made->del);
    QVERIFY(!f.timeline->itemOf(made));
    QCOMPARE(animationsOf(stage).size(), before);
    // The deletion is one more step of the undo history.
    f.hub->undo->undo();
    QVERIFY(!made->del);
    QCOMPARE(animationsOf(stage).size(), before + 1);

    // Closing the window finishes with 0 and keeps what was made.
    wizard = std::make_unique<PAnimationWizard>(f.hub, nullptr);
    wizard->show();
    chooseType(WizardTurntable);
    chooseModel(stage);
    wizard->next();
    PNode_animation *kept = wizard->state().created;
    QSignalSpy closed(wizard.get(), &QDialog::finished);
    wizard->close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), 0);
    QVERIFY(kept && !kept->del);
}

void TestAnimationWizard::freeCameraIsNoTarget()
{
    chooseType(WizardOrbit);
    QCOMPARE(wizard->titleLabel()->text(), QStringLiteral("Select Camera to Animate"));
    QListWidget *list = wizard->cameraPage()->cameraList();
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    QVERIFY2(names.contains("Free Camera") && names.contains("Front") && names.contains("Back"),
             qPrintable(names.join(',')));
    chooseCamera("Free Camera");
    QVERIFY(!wizard->nextButton()->isEnabled());
    QVERIFY(!wizard->state().target);
    chooseCamera("Back");
    QVERIFY(wizard->nextButton()->isEnabled());
    QCOMPARE(wizard->state().target, camera("Back"));
    // The chosen camera becomes the active one.
    QCOMPARE(f.model->activeCameraNode(), camera("Back"));
    chooseCamera("Free Camera");
    QVERIFY(!wizard->nextButton()->isEnabled());
}

void TestAnimationWizard::addCameraSavesTheView()
{
    chooseType(WizardZoom);
    QListWidget *list = wizard->cameraPage()->cameraList();
    const int rows = list->count();
    const QString name = QStringLiteral("Camera %1").arg(f.model->cameraNodes.size() + 1);
    wizard->cameraPage()->addCameraButton()->click();
    QCOMPARE(list->count(), rows + 1);
    QCOMPARE(list->currentItem()->text(), name);
    QVERIFY(camera(name));
    QCOMPARE(wizard->state().target, camera(name));
    QVERIFY(wizard->nextButton()->isEnabled());

    // A camera that has the next name already is not overwritten with the view.
    const QString taken = QStringLiteral("Camera %1").arg(f.model->cameraNodes.size() + 1);
    PNode *front = camera("Front");
    const QString frontName = front->name;
    front->name = taken;
    wizard->cameraPage()->addCameraButton()->click();
    QCOMPARE(list->count(), rows + 1);
    QCOMPARE(wizard->state().target, camera(name));
    front->name = frontName;
}

// The timeline tree sets the play end to the root's end when the new bar appears, at the
// bar's default length; the duration typed afterwards must not leave playback and the
// preview on a part of the animation.
void TestAnimationWizard::playRangeCoversTheTypedDuration()
{
    chooseType(WizardOrbit);
    chooseCamera(QStringLiteral("Back"));
    wizard->next();
    QCOMPARE(wizard->currentPage(), int(PAnimationWizard::PropertiesPage));
    PNode_animation *made = wizard->state().created;
    QVERIFY(made);
    f.timeline->setPlayEnd(f.timeline->endTime());
    const float pinned = f.timeline->effectivePlayEnd();
    auto *duration = wizard->propertiesPage()->editor()->findChild<PTimeEdit *>(QStringLiteral("duration"));
    QVERIFY(duration);
    const float wanted = made->animationStart() + pinned + 3.0f;
    duration->setSeconds(wanted - made->animationStart(), true);
    QVERIFY(f.timeline->itemOf(made)->end() > pinned);
    wizard->next();
    QCOMPARE(wizard->result(), 1);
    QVERIFY2(f.timeline->effectivePlayEnd() >= f.timeline->itemOf(made)->end() - 1e-4f,
             qPrintable(QString::number(f.timeline->effectivePlayEnd())));
    QCOMPARE(f.timeline->playStart, 0.0f);
}

void TestAnimationWizard::newAnimationGetsASceneTreeRow()
{
    QTreeWidget sceneTree;
    auto *models = new PSceneTreeWidgetItem(&sceneTree, "Models", QIcon(), f.root());
    PNode *lid = f.node("Lid");
    auto *lidRow = new PSceneTreeWidgetItem(models, lid);
    lidRow->setSelected(true);
    chooseType(WizardRotation);
    chooseModel(lid);
    wizard->next();
    PNode_animation *made = wizard->state().created;
    QVERIFY(made);
    QVERIFY(lidRow->childCount() >= 1);
    QCOMPARE(static_cast<PSceneTreeWidgetItem *>(lidRow->child(0))->node(), static_cast<PNode *>(made));
    QCOMPARE(static_cast<PNode *>(made)->treeItem, static_cast<PSceneTreeWidgetItem *>(lidRow->child(0)));
    QVERIFY(lidRow->child(0)->isSelected());
    QVERIFY(!lidRow->isSelected());
    QVERIFY(lidRow->isExpanded());
    wizard->next();
    made->treeItem = nullptr;
    lid->treeItem = nullptr;
    f.root()->treeItem = nullptr;
}

void TestAnimationWizard::geometry()
{
    // Without a saved geometry: 350 x 550 and not resizable.
    QCOMPARE(wizard->size(), QSize(350, 550));
    QCOMPARE(wizard->minimumSize(), QSize(350, 550));
    QCOMPARE(wizard->maximumSize(), QSize(350, 550));
    QVERIFY(wizard->windowFlags().testFlag(Qt::Tool));
    for (QPushButton *b : {wizard->nextButton(), wizard->backButton(), wizard->cancelButton()})
        QVERIFY(!b->isDefault() && !b->autoDefault());
    wizard.reset();
    QVERIFY(!QSettings().value("PAnimationWizard.geometry").toByteArray().isEmpty());

    QWidget other;
    other.setGeometry(120, 90, 420, 610);
    QSettings().setValue("PAnimationWizard.geometry", other.saveGeometry());
    wizard = std::make_unique<PAnimationWizard>(f.hub, nullptr);
    QCOMPARE(wizard->size(), QSize(420, 610));
}

void TestAnimationWizard::previewSequence_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("shown"); // the pictures of the next five ticks
    QTest::newRow("turntable loops") << int(WizardTurntable) << 18 << true << QList<int>{18, 19, 0, 1, 2};
    QTest::newRow("orbit loops") << int(WizardOrbit) << 19 << true << QList<int>{19, 0, 1, 2, 3};
    QTest::newRow("translation swings at the end") << int(WizardTranslation) << 18 << true
                                                   << QList<int>{18, 19, 19, 18, 17};
    QTest::newRow("zoom swings at the start") << int(WizardZoom) << 1 << false << QList<int>{1, 0, 0, 1, 2};
    QTest::newRow("inclination going back") << int(WizardInclination) << 10 << false << QList<int>{10, 9, 8, 7, 6};
}

void TestAnimationWizard::previewSequence()
{
    QFETCH(int, type);
    QFETCH(int, index);
    QFETCH(bool, forward);
    QFETCH(QList<int>, shown);
    PAnimationTypeWidget *page = wizard->typePage();
    page->buttons()->button(type)->click();
    QCOMPARE(page->previewCount(), 20);
    QCOMPARE(page->previewTimer().interval(), 100);
    QVERIFY(page->previewTimer().isActive());
    PAnimationTypeWidget::setPreviewPosition(index, forward);
    QList<int> seen;
    for (int i = 0; i < shown.size(); ++i) {
        seen << PAnimationTypeWidget::previewIndex();
        page->animationPreview();
    }
    QCOMPARE(seen, shown);
}

void TestAnimationWizard::previewPicturesShow()
{
    // Every kind has its twenty pictures compiled in.
    for (int type = WizardTurntable; type <= WizardCameraTranslation; ++type)
        for (int i = 0; i < 20; ++i) {
            const QImage picture(PAnimationTypeWidget::previewPath(type, i));
            QVERIFY2(!picture.isNull() && picture.size() == QSize(128, 128),
                     qPrintable(PAnimationTypeWidget::previewPath(type, i)));
        }
    QCOMPARE(PAnimationTypeWidget::previewPath(WizardCameraTranslation, 7),
             QStringLiteral(":/ui/wizard/cam_translate/cam_translate_00007.png"));
    PAnimationTypeWidget *page = wizard->typePage();
    page->buttons()->button(WizardRotation)->click();
    PAnimationTypeWidget::setPreviewPosition(5, true);
    page->animationPreview();
    QCOMPARE(page->previewLabel()->pixmap().toImage(),
             QImage(PAnimationTypeWidget::previewPath(WizardRotation, 5)).convertToFormat(
                 page->previewLabel()->pixmap().toImage().format()));
    QVERIFY(!saveScreenshot(wizard.get(), "animation_wizard_type").isEmpty());
    // The position is one for the program: a new wizard goes on from it.
    wizard = std::make_unique<PAnimationWizard>(f.hub, nullptr);
    QCOMPARE(PAnimationTypeWidget::previewIndex(), 6);
}

QTEST_MAIN(TestAnimationWizard)
#include "test_animation_wizard.moc"
