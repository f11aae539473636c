// The animation editor over the start-up scene with animations added through the scene
// model: the controls each installer's parameters get, edits reaching the engine, linked
// copies and undo, timing, and the pivot selection dialog with its tree, its buttons, the
// Done control and picks in the view.
#include "animation_fixture.h"

#include "../common/screenshot.h"

#include "PInputContext.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_param_tree.h"
#include "project/PAnimationProperties.h"
#include "project/PElementSelectionDialog.h"
#include "realtime/PRealtimeContext.h"
#include "timeline/PTimelineContext.h"
#include "widgets/PDialWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PEaseChooser.h"
#include "widgets/PTimeEdit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Compares the whole text and returns the first match, or null. Several tests click the result
// without checking it, so the label they ask for has to be on the page.
QRadioButton *radio(QWidget *w, const QString &text)
{
    for (QRadioButton *b : w->findChildren<QRadioButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QToolButton *toolButton(QWidget *w, const QString &text)
{
    for (QToolButton *b : w->findChildren<QToolButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The titles come in the order of the child lists, so comparing them with a fixed list also checks
// the order in which the editor builds its groups.
QStringList groupTitles(QWidget *w)
{
    QStringList titles;
    for (QGroupBox *g : w->findChildren<QGroupBox *>())
        titles << g->title();
    return titles;
}

// Names of the plain rows, in the order they stand.
QStringList plainRows(QWidget *w)
{
    QStringList names;
    // Only controls with an object name count, and the name is the engine's key. The check box on
    // the page of a rotation has none, which is why that page is expected to have no plain rows.
    for (QWidget *c : w->findChildren<QWidget *>())
        if ((qobject_cast<QSpinBox *>(c) || qobject_cast<QDoubleSpinBox *>(c) || qobject_cast<QCheckBox *>(c)) &&
            !c->objectName().isEmpty())
            names << c->objectName();
    return names;
}

// Looks for the label's text and not for its visibility, so it also works on an editor that was
// never shown.
bool showsEmptyPage(QWidget *w)
{
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text() == QLatin1String("Select an animation node to edit"))
            return true;
    return false;
}

QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &name)
{
    // Searches the first column at every depth. When several rows share the name the first one
    // found is returned, and null when there is none.
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Picks the row as a click does: the one selected row.
void choose(QTreeWidget *tree, const QString &name)
{
    // A missing name changes nothing here, so it shows up in the checks the caller makes
    // afterwards.
    if (QTreeWidgetItem *item = treeItem(tree, name))
        tree->setCurrentItem(item);
}

// Records the action bus's deliveries that the editor is expected to send.
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    // Counts over the whole run unless it is cleared, which init() does before each test.
    int durationChanged = 0;
public slots:
    // initTestCase() connects this by the text "onDuration", so it has to stay a slot and the two
    // names have to change together. The compiler does not notice a mismatch.
    void onDuration(PInput::Action) { ++durationChanged; }
};

} // namespace

// One scene and one hub serve the whole run, while the editor is made afresh for each test. Tests
// therefore add the animations they need and compare undo sizes with a count taken at their own
// start instead of with fixed numbers.
class TestAnimationProperties : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this before every test function and again before every data row, so each row of
    // a table also gets a new tree and a new editor.
    void init();
    void cleanup();

    // Qt Test pairs this table with the test by the _data suffix, so the two have to be renamed
    // together.
    void controlsPerInstaller_data();
    void controlsPerInstaller();
    void unknownTypeWarnsAndBuildsTheRest();
    void largeIntegerShowsAndSurvives();
    void runsOfOneKindUndoAsOne();
    void startAndDurationUndo();
    void endAtStartIsRefused();
    void turntableDirection();
    void linkedCopiesFollow();
    void linkedCopyWithOtherEntries_data();
    void linkedCopyWithOtherEntries();
    void timelineMovesShowInEdits();
    void deletedAnimationEmptiesEditor();
    void rebuiltTreeEmptiesEditor();
    void pivotTreeRules();
    void pivotDialogButtons();
    void pivotPickInView();
    void pivotDialogEndsWithEditor();
    void pictures();

private:
    PNode *animate(const char *owner, const char *installer);
    PNode *animateCamera(const char *installer);
    // Opens the pivot dialog through the editor's "Pick" button.
    PElementSelectionDialog *openPivotDialog();

    // Declared before the editor and the recorder, so it is destroyed after them. Both of them
    // work with its hub.
    AnimationFixture f;
    std::unique_ptr<PAnimationProperties> editor;
    BusRecorder bus;
};

void TestAnimationProperties::initTestCase()
{
    QVERIFY(f.start());
    // The tests find their nodes by these names, so a scene without one of them stops the run here
    // instead of in the middle of a test.
    QVERIFY(f.node("Sphere") && f.node("Rounded box") && f.node("Product"));
    QVERIFY(f.camera());
    f.hub->inputContext->connectAction(PInput::DurationChanged, &bus, "onDuration");
}

void TestAnimationProperties::cleanupTestCase()
{
    // The editor is built on the fixture's hub and has to be gone before the fixture stops.
    editor.reset();
    f.stop();
}

void TestAnimationProperties::init()
{
    // Nodes found before the rebuild are gone after it, so no node pointer may be kept from one
    // test to the next. Each test looks its nodes up by name again.
    f.model->rebuild();
    f.hub->undo->clear();
    f.hub->selection->clear(false);
    // A test that ended with a pivot dialog open may have left the click mode or the picking flag
    // set, and the tests of the dialog check both.
    f.hub->realtimeContext->clearClickMode();
    f.hub->elementPicking = false;
    bus.durationChanged = 0;
    // Made last, so that the editor starts on the new tree with an empty undo list, no selection
    // and no pick under way.
    editor = std::make_unique<PAnimationProperties>(f.hub);
}

void TestAnimationProperties::cleanup()
{
    editor.reset();
    f.dispatch();
}

// The installer's name also becomes the name of the animation. The tests rely on this when they
// expect the name field to read "rotation". The result is null when the scene has no such owner.
PNode *TestAnimationProperties::animate(const char *owner, const char *installer)
{
    PNode *target = f.node(owner);
    return target ? target->createAnimation(installer, installer, false, true) : nullptr;
}

PNode *TestAnimationProperties::animateCamera(const char *installer)
{
    PNode *camera = f.camera();
    return camera ? camera->createAnimation(installer, installer, false, true) : nullptr;
}

void TestAnimationProperties::controlsPerInstaller_data()
{
    // The values of each row below follow the order of these columns, while the test fetches them
    // by name.
    QTest::addColumn<QString>("owner"); // "camera" for the active camera
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("radios");
    QTest::addColumn<QStringList>("plain");
    QTest::addColumn<int>("sliders");
    // Whether -45 typed into the dial reaches the engine as it is. Rows without a "Rotation" group
    // have no dial, so the value is not used for them.
    QTest::addColumn<bool>("negativeAngles");
    // What the plain rows are labelled: words a designer reads, not the engine's keys.
    QTest::addColumn<QStringList>("labels");

    // The two lists are joined in the rotation row, which expects seven radio buttons in this
    // order: X, Y, Z, Original local, Global, Origin, Center.
    const QStringList axis{"X", "Y", "Z"}, world{"Original local", "Global"};
    QTest::newRow("translation") << "Sphere" << "translation" << QStringList{"Translation", "Time Settings"}
                                 << world << QStringList{} << 3 << false << QStringList{};
    QTest::newRow("rotation") << "Sphere" << "rotation"
                              << QStringList{"Rotation", "Pivot point", "Time Settings"}
                              << axis + world + QStringList{"Origin", "Center"} << QStringList{} << 0 << true
                              << QStringList{};
    // On a camera the axis is a spin box with a key instead of three radio buttons, and there is
    // no pivot group.
    QTest::newRow("rotation of a camera") << "camera" << "rotation" << QStringList{"Rotation", "Time Settings"}
                                          << world << QStringList{"axis"} << 0 << true << QStringList{"Axis"};
    // The one row with a dial that refuses negative angles. Here the sign comes from the two
    // direction buttons, which turntableDirection() follows in detail.
    QTest::newRow("turntable") << "Product" << "turntable" << QStringList{"Rotation", "Time Settings"}
                               << QStringList{"Model", "Environment", "Clockwise", "Counter Clockwise"}
                               << QStringList{"begin_angle", "end_angle", "hframes", "vframes"} << 0 << false
                               << QStringList{"Start angle", "End angle", "Horizontal frames", "Vertical frames"};
    QTest::newRow("inclination") << "camera" << "inclination" << QStringList{"Rotation", "Time Settings"}
                                 << QStringList{} << QStringList{} << 0 << true << QStringList{};
    QTest::newRow("orbit") << "camera" << "orbit" << QStringList{"Rotation", "Time Settings"} << QStringList{}
                           << QStringList{"axis"} << 0 << true << QStringList{"Axis"};
    // A dolly has no "Rotation" group, so the test also expects the dial to be absent.
    QTest::newRow("dolly") << "camera" << "dolly" << QStringList{"Time Settings"} << QStringList{} << QStringList{}
                           << 1 << false << QStringList{};
}

void TestAnimationProperties::controlsPerInstaller()
{
    QFETCH(QString, owner);
    QFETCH(QString, installer);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, radios);
    QFETCH(QStringList, plain);
    QFETCH(int, sliders);
    QFETCH(bool, negativeAngles);
    QFETCH(QStringList, labels);
    const QByteArray name = installer.toUtf8();
    PNode *animation = owner == QLatin1String("camera") ? animateCamera(name) : animate(owner.toUtf8(), name);
    QVERIFY(animation);
    // No parameter list is handed over, so the editor has to get the parameters from the animation
    // itself. unknownTypeWarnsAndBuildsTheRest() takes the other way and passes a list.
    editor->setAnimationNode(animation, nullptr);
    QCOMPARE(editor->animationNode(), animation);
    QVERIFY(!showsEmptyPage(editor.get()));

    QCOMPARE(groupTitles(editor.get()), groups);
    QStringList radioTexts;
    for (QRadioButton *b : editor->findChildren<QRadioButton *>())
        radioTexts << b->text();
    QCOMPARE(radioTexts, radios);
    QCOMPARE(plainRows(editor.get()), plain);
    QStringList labelTexts;
    for (QLabel *l : editor->findChildren<QLabel *>())
        labelTexts << l->text();
    for (const QString &label : labels)
        QVERIFY2(labelTexts.contains(label), qPrintable(labelTexts.join(QLatin1String(", "))));
    // The reverse of the check above: an engine key such as "hframes" must not show as a label.
    for (const QString &key : plain)
        QVERIFY2(!labelTexts.contains(key), qPrintable(key));
    // An axis row names the axis.
    if (QSpinBox *axisRow = editor->findChild<QSpinBox *>(QStringLiteral("axis"))) {
        // The value is an offset from the letter X: 0 shows X, 1 shows Y and 2 shows Z.
        QCOMPARE(axisRow->text(), QString(QLatin1Char(char('X' + axisRow->value()))));
        // With the old letter selected, the typed one replaces it. A small z is typed on purpose:
        // it has to be understood as 2 and come back as a capital.
        axisRow->selectAll();
        QTest::keyClicks(axisRow, QStringLiteral("z"));
        QTest::keyClick(axisRow, Qt::Key_Return);
        QCOMPARE(axisRow->value(), 2);
        QCOMPARE(axisRow->text(), QStringLiteral("Z"));
    }
    QCOMPARE(editor->findChildren<PDoubleSliderEdit *>().size(), sliders);
    QVERIFY(editor->findChild<PEaseChooser *>());
    QCOMPARE(editor->findChild<QLineEdit *>("name")->text(), installer);

    PDialWidget *dial = editor->findChild<PDialWidget *>();
    // The dial and the "Rotation" group have to appear together or not at all.
    QCOMPARE(dial != nullptr, groups.contains(QStringLiteral("Rotation")));
    if (dial) {
        // A negative angle typed into the dial is kept only where negative angles are allowed.
        dial->edit()->setText(QStringLiteral("-45"));
        // setText() does not emit editingFinished, so the test calls the handler itself.
        dial->onEditingFinished();
        f.dispatch();
        const float stored = AnimationFixture::value<float>(animation, "degrees");
        // A refused angle is stored as 0. It neither loses just its sign nor leaves the value from
        // before the edit.
        QCOMPARE(stored, negativeAngles ? -45.0f : 0.0f);
    }
}

void TestAnimationProperties::unknownTypeWarnsAndBuildsTheRest()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    orvRT_param_list *list = f.api->get_module_params(animation->engineAnimation());
    QVERIFY(list);
    // A vector parameter, which the engine's animations do not have, ahead of the others.
    orvRT_param_entry odd;
    std::strcpy(odd.name, "odd");
    odd.type = ORV_TYPE_VECTOR;
    // Placed first, so an editor that stopped at the unknown type would build none of the other
    // controls.
    list->entries.insert(list->entries.begin(), odd);
    // Has to stand before the call that warns. Qt Test compares the text in full and fails the
    // test when the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "Unknown orvShader_edit_parm::typ : 5");
    editor->setAnimationNode(animation, list);
    QVERIFY(editor->findChild<PDialWidget *>());
    QCOMPARE(groupTitles(editor.get()), (QStringList{"Rotation", "Pivot point", "Time Settings"}));
}

void TestAnimationProperties::largeIntegerShowsAndSurvives()
{
    PNode *animation = animate("Product", "turntable");
    QVERIFY(animation);
    // Set in the engine before the editor is built, so the rows have to take these values over. A
    // plain QSpinBox runs from 0 to 99 and would turn 500 into 99 and -3 into 0.
    AnimationFixture::setValue<int>(animation, "hframes", 500);
    AnimationFixture::setValue<int>(animation, "vframes", -3);
    editor->setAnimationNode(animation, nullptr);
    QCOMPARE(editor->findChild<QSpinBox *>("hframes")->value(), 500);
    QCOMPARE(editor->findChild<QSpinBox *>("vframes")->value(), -3);
    // Another edit writes the whole snapshot back: the large value stays.
    editor->findChild<QDoubleSpinBox *>("begin_angle")->setValue(15.0);
    f.dispatch();
    // Had a row cut its value down to a smaller range, this edit of another parameter would have
    // written the cut value to the engine.
    QCOMPARE(AnimationFixture::value<float>(animation, "begin_angle"), 15.0f);
    QCOMPARE(AnimationFixture::value<int>(animation, "hframes"), 500);
    QCOMPARE(AnimationFixture::value<int>(animation, "vframes"), -3);
    // And an edit of the row itself stores what it shows.
    QSpinBox *h = editor->findChild<QSpinBox *>("hframes");
    // Far above the 500 the row was built with, so its upper limit cannot simply be the value it
    // started from.
    h->setValue(100000);
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "hframes"), 100000);
}

void TestAnimationProperties::runsOfOneKindUndoAsOne()
{
    PNode *animation = animate("Sphere", "translation");
    QVERIFY(animation);
    editor->setAnimationNode(animation, nullptr);
    // value(0) gives null on an empty list, where indexing would fail an assertion or read past
    // the end. The first slider edits the first component of the translation.
    PDoubleSliderEdit *x = editor->findChildren<PDoubleSliderEdit *>().value(0);
    QVERIFY(x);
    const int before = f.hub->undo->size();
    // Three edits of one parameter with no other edit between them have to share one undo step, so
    // the size grows by 1 and not by 3.
    for (const char *typed : {"1", "2.5", "3"}) {
        x->edit()->setText(QString::fromLatin1(typed));
        // Called by hand, because setText() alone does not finish an edit.
        x->edit()->myEditingFinished();
    }
    f.dispatch();
    QCOMPARE(AnimationFixture::value<float>(animation, "translation", 0), 3.0f);
    QCOMPARE(f.hub->undo->size(), before + 1);
    // Another parameter starts a second step, which gives before + 2. The translation's step stays
    // below it.
    editor->findChild<PEaseChooser *>()->setCurrentIndex(2);
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "ease"), 2);
    QCOMPARE(f.hub->undo->size(), before + 2);
    QCOMPARE(f.hub->undo->topType(), int(PUndo::AnimationParameters));

    // The ease goes back, the translation stays as last dragged.
    f.hub->undo->undo();
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "ease"), 0);
    QCOMPARE(AnimationFixture::value<float>(animation, "translation", 0), 3.0f);
    QCOMPARE(editor->findChild<PEaseChooser *>()->currentIndex(), 0);
    // The slider is looked up again instead of read through x, so the check holds even if the undo
    // has replaced the controls.
    QCOMPARE(editor->findChildren<PDoubleSliderEdit *>().value(0)->edit()->text(), QStringLiteral("3"));
    // Then the translation of before the drags.
    f.hub->undo->undo();
    f.dispatch();
    // One undo goes from 3 straight back to 0. The values 1 and 2.5 typed on the way are not steps
    // of their own.
    QCOMPARE(AnimationFixture::value<float>(animation, "translation", 0), 0.0f);
    QCOMPARE(editor->findChildren<PDoubleSliderEdit *>().value(0)->edit()->text(), QStringLiteral("0"));
    QCOMPARE(f.hub->undo->size(), before);

    // After an undo the next edit of the same kind starts a step of its own.
    x = editor->findChildren<PDoubleSliderEdit *>().value(0);
    x->edit()->setText(QStringLiteral("4"));
    x->edit()->myEditingFinished();
    // The undos brought the size down to before, so an edit joined to the undone run would have
    // left it there.
    QCOMPARE(f.hub->undo->size(), before + 1);
}

void TestAnimationProperties::startAndDurationUndo()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    // Set on the node before the editor is built and before the undo size is taken, so these two
    // calls count as the starting state: from 1 s to 3 s.
    animation->setAnimationStart(1.0f);
    animation->setAnimationDuration(2.0f);
    editor->setAnimationNode(animation, nullptr);
    PTimeEdit *start = editor->findChild<PTimeEdit *>("start");
    PTimeEdit *end = editor->findChild<PTimeEdit *>("end");
    PTimeEdit *duration = editor->findChild<PTimeEdit *>("duration");
    QCOMPARE(end->text(), QStringLiteral("00.03.000"));
    const int before = f.hub->undo->size();

    // Two start edits in a row join into one step, whose undo has to return to 1 s and not to 1.5
    // s.
    start->setSeconds(1.5f, true);
    start->setSeconds(2.0f, true);
    QCOMPARE(animation->animationStart(), 2.0f);
    // A new start moves the end and keeps the length: 2 + 2 = 4 seconds.
    QCOMPARE(end->text(), QStringLiteral("00.04.000"));
    QCOMPARE(f.hub->undo->size(), before + 1);
    QCOMPARE(f.hub->undo->topType(), int(PUndo::AnimationStart));
    // Only a change of length may be reported as DurationChanged, and moving the start is not one.
    QCOMPARE(bus.durationChanged, 0);

    duration->setSeconds(5.0f, true);
    QCOMPARE(animation->animationDuration(), 5.0f);
    // The end is derived from the other two: 2 + 5 = 7 seconds.
    QCOMPARE(end->text(), QStringLiteral("00.07.000"));
    QCOMPARE(f.hub->undo->size(), before + 2);
    QCOMPARE(f.hub->undo->topType(), int(PUndo::AnimationDuration));
    QCOMPARE(bus.durationChanged, 1);

    // A later end lengthens the animation.
    end->setSeconds(8.0f, true);
    // The end is not stored. Typing 8 with the start at 2 gives a length of 8 - 2 = 6.
    QCOMPARE(animation->animationDuration(), 6.0f);
    QCOMPARE(duration->text(), QStringLiteral("00.06.000"));

    // The edit of the end joined the step of the duration before it, so one undo goes from 6 back
    // to 2 and skips 5.
    f.hub->undo->undo();
    QCOMPARE(animation->animationDuration(), 2.0f);
    QCOMPARE(editor->findChild<PTimeEdit *>("duration")->text(), QStringLiteral("00.02.000"));
    QCOMPARE(editor->findChild<PTimeEdit *>("end")->text(), QStringLiteral("00.04.000"));
    // The next step down is the joined start edit, which returns to 1 s and leaves the list at its
    // first size.
    f.hub->undo->undo();
    QCOMPARE(animation->animationStart(), 1.0f);
    QCOMPARE(editor->findChild<PTimeEdit *>("start")->text(), QStringLiteral("00.01.000"));
    QCOMPARE(f.hub->undo->size(), before);
}

void TestAnimationProperties::endAtStartIsRefused()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    animation->setAnimationStart(1.0f);
    animation->setAnimationDuration(2.0f);
    editor->setAnimationNode(animation, nullptr);
    PTimeEdit *end = editor->findChild<PTimeEdit *>("end");
    const int before = f.hub->undo->size();
    // With the start at 1 s, an end of 1 would give a length of 0 and an end of 0.5 a length of
    // -0.5. Both are refused.
    for (float refused : {1.0f, 0.5f}) {
        end->setSeconds(refused, true);
        QCOMPARE(animation->animationDuration(), 2.0f);
        // The field has to go back to the true end of 1 + 2 = 3 seconds and not keep the refused
        // entry.
        QCOMPARE(end->text(), QStringLiteral("00.03.000"));
        QCOMPARE(editor->findChild<PTimeEdit *>("duration")->text(), QStringLiteral("00.02.000"));
    }
    // A refused entry must not leave an undo step that changes nothing.
    QCOMPARE(f.hub->undo->size(), before);
}

void TestAnimationProperties::turntableDirection()
{
    PNode *animation = animate("Product", "turntable");
    QVERIFY(animation);
    editor->setAnimationNode(animation, nullptr);
    QVERIFY(radio(editor.get(), "Clockwise")->isChecked());
    // The direction is chosen before the angle is typed, so the sign has to be applied to a value
    // that comes later: 90 is stored as -90.
    radio(editor.get(), "Counter Clockwise")->click();
    PDialWidget *dial = editor->findChild<PDialWidget *>();
    dial->edit()->setText(QStringLiteral("90"));
    dial->onEditingFinished();
    f.dispatch();
    QCOMPARE(AnimationFixture::value<float>(animation, "degrees"), -90.0f);
    // Changing the direction alone has to turn the stored angle round, with no new entry in the
    // dial.
    radio(editor.get(), "Clockwise")->click();
    f.dispatch();
    QCOMPARE(AnimationFixture::value<float>(animation, "degrees"), 90.0f);

    // Built on a negative angle, the dial shows its size and the direction says which way.
    radio(editor.get(), "Counter Clockwise")->click();
    f.dispatch();
    editor->setAnimationNode(animation, nullptr);
    QVERIFY(radio(editor.get(), "Counter Clockwise")->isChecked());
    // The engine holds -90 here. The dial shows 90, and the minus sign lives on only in the
    // checked direction.
    QCOMPARE(editor->findChild<PDialWidget *>()->value(), 90.0);

    // The centre of rotation.
    radio(editor.get(), "Model")->click();
    f.dispatch();
    // The two buttons map to one integer: 1 turns about the model and 0 about the environment.
    QCOMPARE(AnimationFixture::value<int>(animation, "center_mode"), 1);
    radio(editor.get(), "Environment")->click();
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "center_mode"), 0);
}

void TestAnimationProperties::linkedCopiesFollow()
{
    PNode *original = animate("Sphere", "rotation");
    QVERIFY(original);
    QVERIFY(f.model->copyAnimationToClipboard(original));
    PNode *copy = f.model->pasteAnimation(f.node("Rounded box"), true, false);
    QVERIFY(copy);
    // An id of -1 would mean no link. Linked animations are those that share an id, and the paste
    // has to have given one to the original as well.
    QVERIFY(original->animationId() != -1);
    QCOMPARE(copy->animationId(), original->animationId());
    // One that is not linked stays out of it.
    PNode *alone = animate("Rounded box", "rotation");
    // It sits on the same object as the copy, so an editor that followed the owner instead of the
    // id would change it and be caught.
    QVERIFY(alone);

    editor->setAnimationNode(original, nullptr);
    radio(editor.get(), "Z")->click();
    PDialWidget *dial = editor->findChild<PDialWidget *>();
    dial->edit()->setText(QStringLiteral("-30"));
    dial->onEditingFinished();
    editor->findChild<PTimeEdit *>("start")->setSeconds(0.5f, true);
    editor->findChild<PTimeEdit *>("duration")->setSeconds(4.0f, true);
    QLineEdit *name = editor->findChild<QLineEdit *>("name");
    name->setText(QStringLiteral("Spin"));
    // Emitted by hand, since setText() does not report a finished edit.
    emit name->editingFinished();
    f.dispatch();

    for (PNode *n : {original, copy}) {
        QCOMPARE(AnimationFixture::value<int>(n, "axis"), 2);
        QCOMPARE(AnimationFixture::value<float>(n, "degrees"), -30.0f);
        QCOMPARE(n->animationStart(), 0.5f);
        QCOMPARE(n->animationDuration(), 4.0f);
        QCOMPARE(n->name, QStringLiteral("Spin"));
        // The engine keeps a name of its own, so both the node and its engine animation are
        // checked.
        QCOMPARE(QByteArray(n->engineAnimation()->name), QByteArray("Spin"));
    }
    // The values a new rotation starts with, axis 1 and 360 degrees, show that no edit reached it.
    QCOMPARE(AnimationFixture::value<int>(alone, "axis"), 1);
    QCOMPARE(AnimationFixture::value<float>(alone, "degrees"), 360.0f);
    QCOMPARE(alone->name, QStringLiteral("rotation"));

    // Undoing the start and the angle brings the copy back too.
    f.hub->undo->undo(); // duration
    // Three undos reach the angle only because the rename, made last, adds no step. The axis was
    // chosen before the angle and has its own step, so it stays at 2 in the checks below.
    f.hub->undo->undo(); // start
    f.hub->undo->undo(); // angle
    f.dispatch();
    for (PNode *n : {original, copy}) {
        QCOMPARE(n->animationDuration(), 1.0f);
        QCOMPARE(AnimationFixture::value<float>(n, "degrees"), 360.0f);
        QCOMPARE(AnimationFixture::value<int>(n, "axis"), 2);
    }
    // Compares the two starts with each other, because what matters here is that the copy returned
    // together with the original.
    QCOMPARE(copy->animationStart(), original->animationStart());
}

void TestAnimationProperties::linkedCopyWithOtherEntries_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("other");
    QTest::newRow("copy has fewer entries") << "rotation" << "translation";
    QTest::newRow("copy has more entries") << "translation" << "rotation";
}

// Links two animations of different types by giving them the same id. Their parameter lists
// differ, so the editor has to match entries by name: copying by position would put values into
// the wrong parameters.
void TestAnimationProperties::linkedCopyWithOtherEntries()
{
    QFETCH(QString, shown);
    QFETCH(QString, other);
    PNode *a = animate("Sphere", shown.toUtf8());
    PNode *b = animate("Rounded box", other.toUtf8());
    QVERIFY(a && b);
    const int id = f.model->nextAnimationId();
    a->setAnimationId(id);
    b->setAnimationId(id);
    // Both values are set in either row, and the last check reads the one that b's type has: 7 for
    // a translation, 11 for a rotation.
    AnimationFixture::setValue<float>(b, "translation", 7.0f);
    AnimationFixture::setValue<float>(b, "degrees", 11.0f);
    editor->setAnimationNode(a, nullptr);
    // The ease and the world space setting exist in both types, so these are the two edits that
    // have to reach b.
    editor->findChild<PEaseChooser *>()->setCurrentIndex(3);
    radio(editor.get(), "Global")->click();
    f.dispatch();
    // What both have follows; what only one has is left alone, and nothing else moves.
    QCOMPARE(AnimationFixture::value<int>(b, "ease"), 3);
    QCOMPARE(AnimationFixture::value<int>(b, "world_space"), 1);
    QCOMPARE(AnimationFixture::value<int>(a, "world_space"), 1);
    QCOMPARE(AnimationFixture::value<float>(b, other == QLatin1String("translation") ? "translation" : "degrees"),
             other == QLatin1String("translation") ? 7.0f : 11.0f);
}

void TestAnimationProperties::timelineMovesShowInEdits()
{
    PNode *original = animate("Sphere", "rotation");
    QVERIFY(original && f.model->copyAnimationToClipboard(original));
    PNode *copy = f.model->pasteAnimation(f.node("Rounded box"), true, false);
    PNode *alone = animate("Rounded box", "rotation");
    QVERIFY(copy && alone);
    // An unchecked cast, meant only for nodes that are animations, such as those returned by
    // createAnimation and pasteAnimation.
    auto bar = [](PNode *n) { return static_cast<PNode_animation *>(n); };
    QVERIFY(f.hub->timelineContext->itemOf(bar(original)));
    QVERIFY(f.hub->timelineContext->itemOf(bar(alone)));

    // The editor shows the copy; the bar belongs to the animation it is linked to.
    editor->setAnimationNode(copy, nullptr);
    PTimeEdit *start = editor->findChild<PTimeEdit *>("start");
    // Attached before the move, to show that the field takes the new time over without reporting
    // it as an edit by the user.
    QSignalSpy reported(start, &PTimeEdit::timeChanged);
    const int before = f.hub->undo->size();
    // The nodes are changed directly and not through the editor, so the test sets both linked ones
    // itself.
    for (PNode *n : {original, copy}) {
        n->setAnimationStart(3.0f);
        n->setAnimationDuration(2.0f);
    }
    // Names the original although the editor shows the copy, so the editor has to compare link ids
    // and not only node pointers.
    f.hub->timelineContext->animationChanged(bar(original));
    QCOMPARE(start->text(), QStringLiteral("00.03.000"));
    QCOMPARE(editor->findChild<PTimeEdit *>("duration")->text(), QStringLiteral("00.02.000"));
    // The end follows from the new values: 3 + 2 = 5 seconds.
    QCOMPARE(editor->findChild<PTimeEdit *>("end")->text(), QStringLiteral("00.05.000"));
    // Shown, not edited: nothing is reported and nothing is pushed.
    QCOMPARE(reported.count(), 0);
    QCOMPARE(f.hub->undo->size(), before);
    // Another animation's bar leaves the edits alone.
    alone->setAnimationStart(7.0f);
    f.hub->timelineContext->animationChanged(bar(alone));
    // The unlinked animation now starts at 7 s, and its bar must not bring that value into these
    // fields.
    QCOMPARE(start->text(), QStringLiteral("00.03.000"));
}

void TestAnimationProperties::deletedAnimationEmptiesEditor()
{
    PNode *animation = animate("Sphere", "rotation");
    PNode *other = animate("Rounded box", "rotation");
    QVERIFY(animation && other);
    editor->setAnimationNode(animation, nullptr);
    // Another animation's deletion comes first, to show that the editor compares the node it is
    // given and does not empty itself on every such action.
    f.hub->inputContext->trigger(PInput::AnimationDeleted, static_cast<PNode_animation *>(other));
    QCOMPARE(editor->animationNode(), animation);
    f.hub->inputContext->trigger(PInput::AnimationDeleted, static_cast<PNode_animation *>(animation));
    QCOMPARE(editor->animationNode(), nullptr);
    QVERIFY(showsEmptyPage(editor.get()));
    // Checked with no dispatch in between, so the controls have to be out of the editor by the
    // time the trigger returns.
    QVERIFY(!editor->findChild<PDialWidget *>());
}

// A rebuilt tree (another scene opened) deletes the nodes: the editor lets go of its own, and
// the next timeline change or undo finds nothing to read.
void TestAnimationProperties::rebuiltTreeEmptiesEditor()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    editor->setAnimationNode(animation, nullptr);
    QVERIFY(editor->findChild<PDialWidget *>());
    f.model->rebuild();
    // The editor has to drop its pointer during the rebuild itself, because nothing runs between
    // that call and this check.
    QCOMPARE(editor->animationNode(), nullptr);
    QVERIFY(showsEmptyPage(editor.get()));
    QVERIFY(!editor->findChild<PDialWidget *>());
    // A null argument names no animation, and the editor has to cope with it while it shows none.
    emit f.hub->timelineContext->timelineChanged(nullptr);
    f.hub->undo->undo();
    QCOMPARE(editor->animationNode(), nullptr);
}

void TestAnimationProperties::pivotTreeRules()
{
    PNode *product = f.node("Product");
    PNode *ground = f.node("Ground plane");
    QVERIFY(product && ground);
    // Gives the sphere a child that is an animation, so that the check for a missing "rotation"
    // row below means something.
    animate("Sphere", "rotation");
    // A group left out of the tree makes room for its children; a deleted part is gone.
    product->shown = false;
    f.node("Ground")->del = true;
    {
        // The tree is read after the two flags are set, because the dialog fills it when it is
        // made. It lives in a block of its own, so it is gone before the flags are put back.
        PElementSelectionDialog dialog(f.hub, nullptr, nullptr);
        QTreeWidget *tree = dialog.tree();
        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            top << tree->topLevelItem(i)->text(0);
        QVERIFY2(!top.contains(QStringLiteral("Product")), qPrintable(top.join(", ")));
        QTreeWidgetItem *sphere = treeItem(tree, "Sphere");
        QTreeWidgetItem *box = treeItem(tree, "Rounded box");
        QVERIFY(sphere && box);
        // With the hidden group left out, both of its children have to move up to the same parent.
        QCOMPARE(sphere->parent(), box->parent());
        QVERIFY(!treeItem(tree, "Ground"));
        QVERIFY(!treeItem(tree, "rotation"));
        // Each row carries its node under Qt::UserRole, so a row leads back to its node without a
        // search by name.
        QCOMPARE(sphere->data(0, Qt::UserRole).value<PNode *>(), f.node("Sphere"));
        // No node was passed to start from, so neither the tree nor the hub may have anything
        // selected.
        QVERIFY(tree->selectedItems().isEmpty());
        QVERIFY(!f.hub->selection->hasSelection());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Pivot Selection"));
        QVERIFY(dialog.windowFlags() & Qt::Tool);
        // Without a close button in the title bar, the user ends the pick through the dialog's own
        // buttons or the view's Done.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            QVERIFY(tree->topLevelItem(i)->isExpanded() || tree->topLevelItem(i)->childCount() == 0);

        // "Collapse All" folds the top level only.
        QTreeWidgetItem *deeper = nullptr;
        // Finds one row of the second level. The scene may have none, so the two uses of it below
        // are guarded.
        for (int i = 0; i < tree->topLevelItemCount() && !deeper; ++i)
            if (tree->topLevelItem(i)->childCount())
                deeper = tree->topLevelItem(i)->child(0);
        if (deeper)
            deeper->setExpanded(true);
        // The caller owns the menu. Declared after the dialog, it is deleted before it.
        std::unique_ptr<QMenu> menu(dialog.makeContextMenu());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Collapse All"));
        menu->actions().first()->trigger();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            QVERIFY(!tree->topLevelItem(i)->isExpanded());
        if (deeper)
            QVERIFY(deeper->isExpanded());
    }
    product->shown = true;
    f.node("Ground")->del = false;
}

// Returns null when the page has no "Pick" button. The dialog belongs to the editor, so the
// pointer is good only as long as the editor keeps that dialog: hiding or deleting the editor ends
// it.
PElementSelectionDialog *TestAnimationProperties::openPivotDialog()
{
    QToolButton *pick = toolButton(editor.get(), "Pick");
    if (!pick)
        return nullptr;
    pick->click();
    return editor->selectionDialog();
}

void TestAnimationProperties::pivotDialogButtons()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    editor->setAnimationNode(animation, nullptr);
    QLineEdit *helper = editor->findChild<QLineEdit *>("helper");
    // "Self" in italics stands for no helper, while a chosen helper's name is shown upright. The
    // test follows both the text and the font.
    QCOMPARE(helper->text(), QStringLiteral("Self"));
    QVERIFY(helper->font().italic());
    PNode *box = f.node("Rounded box");

    // OK with an element chosen in the tree.
    PElementSelectionDialog *dialog = openPivotDialog();
    QVERIFY(dialog);
    QVERIFY(f.hub->elementPicking);
    // While the dialog is open, clicks in the view choose a helper. The mode and the picking flag
    // have to be set together and cleared together.
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickHelperObject);
    // Attached before the click on OK, so that exactly one report can be counted.
    QSignalSpy chosen(dialog, &PElementSelectionDialog::nodeSelected);
    choose(dialog->tree(), "Rounded box");
    QCOMPARE(f.hub->selection->selected(), QList<PNode *>{box});
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).value<PNode *>(), box);
    QVERIFY(!f.hub->elementPicking);
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);
    // The selection served only to show the choice in the view, so confirming clears it.
    QVERIFY(!f.hub->selection->hasSelection());
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_id"), box->item->id);
    // Bit 2 of the mode says that a helper is in use. Masking it keeps the check free of the other
    // bits, which the end of this test covers.
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode") & 2, 2);
    QCOMPARE(helper->text(), QStringLiteral("Rounded box"));
    QVERIFY(!helper->font().italic());

    // A rebuilt editor finds the helper again, and the dialog opens on it.
    editor->setAnimationNode(animation, nullptr);
    // Setting the node again rebuilds the page, so the old field must no longer be used.
    helper = editor->findChild<QLineEdit *>("helper");
    QCOMPARE(helper->text(), QStringLiteral("Rounded box"));
    dialog = openPivotDialog();
    QCOMPARE(dialog->tree()->selectedItems().value(0), treeItem(dialog->tree(), "Rounded box"));
    QCOMPARE(f.hub->selection->selected(), QList<PNode *>{box});

    // Cancel keeps everything and says nothing.
    QSignalSpy cancelled(dialog, &PElementSelectionDialog::nodeSelected);
    dialog->buttons()->button(QDialogButtonBox::Cancel)->click();
    // Cancel reports nothing at all, unlike Reset, which reports a null node.
    QCOMPARE(cancelled.count(), 0);
    QVERIFY(!f.hub->elementPicking);
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_id"), box->item->id);

    // OK with nothing selected means no helper.
    dialog = openPivotDialog();
    dialog->tree()->clearSelection();
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    f.dispatch();
    // The helper bit alone is checked here. Reset further down also has to set the id to -1.
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode") & 2, 0);
    QCOMPARE(helper->text(), QStringLiteral("Self"));
    QVERIFY(helper->font().italic());

    // Done on the view's prompt confirms like OK.
    dialog = openPivotDialog();
    choose(dialog->tree(), "Sphere");
    // When the view's Done arrives the click mode is already cleared, so the test does the two in
    // that order.
    f.hub->realtimeContext->clearClickMode();
    f.hub->inputContext->trigger(PInput::DoneClosed);
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_id"), f.node("Sphere")->item->id);
    QCOMPARE(helper->text(), QStringLiteral("Sphere"));
    QVERIFY(!f.hub->elementPicking);
    // The Done of another pick does not end this one.
    dialog = openPivotDialog();
    QSignalSpy other(dialog, &PElementSelectionDialog::nodeSelected);
    // Another pick takes the click mode over while the dialog is still open. The Done that follows
    // belongs to that pick, so the dialog must neither report nor close.
    f.hub->realtimeContext->setClickMode(RealtimeClickFocus);
    f.hub->realtimeContext->clearClickMode();
    f.hub->inputContext->trigger(PInput::DoneClosed);
    QCOMPARE(other.count(), 0);
    QVERIFY(f.hub->elementPicking);

    // Reset, in the dialog or beside the helper field, forgets the helper altogether.
    dialog->buttons()->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(other.count(), 1);
    // A null node is how the dialog says that the helper is to be forgotten.
    QCOMPARE(other.at(0).at(0).value<PNode *>(), nullptr);
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode") & 2, 0);
    editor->setAnimationNode(animation, nullptr);
    dialog = openPivotDialog();
    choose(dialog->tree(), "Sphere");
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    // The button beside the field has to undo a choice already confirmed, so "Sphere" is picked
    // and accepted first.
    toolButton(editor.get(), "Reset")->click();
    f.dispatch();
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_id"), -1);
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode") & 2, 0);
    QCOMPARE(editor->findChild<QLineEdit *>("helper")->text(), QStringLiteral("Self"));

    // Centre and dynamic pivot are bits of their own.
    radio(editor.get(), "Center")->click();
    // The page of a rotation has one check box to find, the one for the dynamic pivot, so no name
    // is needed.
    editor->findChild<QCheckBox *>()->click();
    f.dispatch();
    // Centre is bit 1 and dynamic pivot is bit 4, so both together give 5. The helper bit 2 stays
    // clear after the reset.
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode"), 1 | 4);
    radio(editor.get(), "Origin")->click();
    f.dispatch();
    // Origin clears bit 1 only: 5 becomes 4, and the dynamic pivot stays on.
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_mode"), 4);
}

void TestAnimationProperties::pivotPickInView()
{
    PNode *animation = animate("Rounded box", "rotation");
    QVERIFY(animation);
    editor->setAnimationNode(animation, nullptr);
    PElementSelectionDialog *dialog = openPivotDialog();
    QVERIFY(dialog);
    PNode *sphere = f.node("Sphere");
    orvVector c;
    // The centre in world space is turned into a pixel, so the test clicks where the sphere is
    // drawn and does not depend on fixed coordinates.
    f.model->nodeCenter(sphere, c);
    const double world[3] = {c.x, c.y, c.z};
    double pixel[2] = {-1, -1};
    QVERIFY(orv_pixel_location(f.scene(), world, pixel));
    const QPoint at{int(pixel[0]), int(pixel[1])};
    // Asks the model what is drawn at that pixel instead of assuming the sphere, since another
    // part may stand in front of its centre.
    PNode *hit = f.model->nodeAtPixel(at.x(), at.y());
    QVERIFY(hit);
    QVERIFY(f.hub->realtimeContext->imageClick(at, Qt::LeftButton, Qt::NoModifier));
    QTreeWidgetItem *item = treeItem(dialog->tree(), hit->name);
    QVERIFY(item);
    QCOMPARE(dialog->tree()->selectedItems().value(0), item);
    QCOMPARE(f.hub->selection->selected(), QList<PNode *>{hit});
    // The mode stays for the next click; a click on the background changes nothing.
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickHelperObject);
    // The background click still counts as handled, so it is not passed on, yet the chosen row has
    // to stay.
    QVERIFY(f.hub->realtimeContext->imageClick(QPoint(0, 0), Qt::LeftButton, Qt::NoModifier));
    QCOMPARE(dialog->tree()->selectedItems().value(0), item);
    dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    f.dispatch();
    // A node without an engine item is expected to be stored as 0.
    QCOMPARE(AnimationFixture::value<int>(animation, "pivot_id"), hit->item ? hit->item->id : 0);
    // Once confirmed, the dialog leaves the clicks of another pick alone.
    QVERIFY(editor->selectionDialog());
    // The confirmed dialog still exists, so it could hear this click. It has to ignore it, because
    // the mode is no longer its own.
    f.hub->realtimeContext->setClickMode(RealtimeClickFocus);
    QVERIFY(f.hub->realtimeContext->imageClick(at, Qt::LeftButton, Qt::NoModifier));
    QVERIFY(!f.hub->selection->hasSelection());
}

void TestAnimationProperties::pivotDialogEndsWithEditor()
{
    PNode *animation = animate("Sphere", "rotation");
    QVERIFY(animation);
    editor->show();
    editor->setAnimationNode(animation, nullptr);
    // A QPointer turns null when its object is deleted, so the test can ask about the dialog after
    // the editor has removed it.
    QPointer<PElementSelectionDialog> dialog = openPivotDialog();
    QVERIFY(dialog && dialog->isVisible());
    // Hiding the editor takes the dialog and its pick with it.
    editor->hide();
    // No event loop runs in between, so the dialog has to be deleted within the hide itself.
    QVERIFY(!dialog);
    QVERIFY(!f.hub->elementPicking);
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);

    editor->show();
    dialog = openPivotDialog();
    QVERIFY(dialog);
    QVERIFY(f.hub->elementPicking);
    // Counted while the dialog is open. Once the editor is gone each number has to be exactly one
    // lower, or the bus would still hold a receiver that no longer exists.
    const int doneReceivers = f.hub->inputContext->receiverCount(PInput::DoneClosed);
    const int undoReceivers = f.hub->inputContext->receiverCount(PInput::UndoApplied);
    // The editor is deleted in the middle of a pick, so its destructor has to end the dialog, the
    // picking flag and the click mode.
    editor.reset();
    QVERIFY(!dialog);
    QVERIFY(!f.hub->elementPicking);
    QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);
    QCOMPARE(f.hub->inputContext->receiverCount(PInput::DoneClosed), doneReceivers - 1);
    QCOMPARE(f.hub->inputContext->receiverCount(PInput::UndoApplied), undoReceivers - 1);
}

void TestAnimationProperties::pictures()
{
    PNode *animation = animate("Product", "turntable");
    QVERIFY(animation);
    editor->resize(320, 560);
    editor->setAnimationNode(animation, nullptr);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
    QTRY_VERIFY(editor->findChild<PDialWidget *>()->isVisible());
    // An empty return value means that no picture was saved.
    QVERIFY(!saveScreenshot(editor.get(), QStringLiteral("animation_properties_turntable")).isEmpty());
    PNode *rotation = animate("Sphere", "rotation");
    editor->setAnimationNode(rotation, nullptr);
    // Controls made for a shown page appear once the event loop has run.
    QTRY_VERIFY(editor->findChild<PDialWidget *>() && editor->findChild<PDialWidget *>()->isVisible());
    QVERIFY(!saveScreenshot(editor.get(), QStringLiteral("animation_properties_rotation")).isEmpty());
    PElementSelectionDialog *dialog = openPivotDialog();
    QVERIFY(dialog);
    choose(dialog->tree(), "Rounded box");
    // The dialog has to be on the screen before its picture is taken.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(!saveScreenshot(dialog, QStringLiteral("pivot_selection_dialog")).isEmpty());
}

// The moc output is included below because the Q_OBJECT classes are defined in a .cpp and not in a
// header. Without it their meta-objects would be missing when the test is linked.
QTEST_MAIN(TestAnimationProperties)
#include "test_animation_properties.moc"
