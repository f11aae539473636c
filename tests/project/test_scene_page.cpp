// The Scene page and its tree over a scene the engine loaded: the rows it builds, the
// deferred rebuild, the selection mirror and the action bus, the visibility boxes, the
// filter, and the drags that move nodes and paste animations.
#include "scene_page_fixture.h"

#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "project/PPropertiesTab.h"
#include "widgets/PSearchLineEdit.h"

#include <QAction>
#include <QDataStream>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>

// Each test has a fresh fixture with the scene, the page and its tree. Most tests act on one side,
// such as the rows, the application selection, the action bus or the engine's nodes, and check
// that the other sides followed. A row and its node point at each other through node() and
// treeItem. Rows are mostly looked up by path, because a rebuild of the tree makes new ones, while
// pointers to nodes stay good until the model itself is rebuilt.
class TestScenePage : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScenePageFixture> f;

    // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and the images
    // compared. A null path stands for a row that must have no icon.
    bool sameIcon(const QIcon &icon, const char *path) const
    {
        if (!path)
            return icon.isNull();
        return !icon.isNull() && icon.pixmap(16).toImage() == QIcon(QString::fromLatin1(path)).pixmap(16).toImage();
    }
    // The names of the shown rows below the Models row, depth first.
    QStringList shownRows() const
    {
        // A hidden row is skipped together with all below it, as the walk only goes down through
        // shown rows. Being collapsed doesn't count as hidden: the children of a closed group are
        // still listed.
        QStringList names;
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *r) {
            for (int i = 0; i < r->childCount(); ++i)
                if (!r->child(i)->isHidden()) {
                    names << r->child(i)->text(0);
                    walk(r->child(i));
                }
        };
        walk(f->page->modelsRow());
        return names;
    }
    // Sorted, so a test can compare without knowing the order of selection; the expected lists
    // must therefore be in alphabetical order.
    QStringList selectedTexts() const
    {
        QStringList names;
        for (PSceneTreeWidgetItem *r : f->tree()->selectedRows())
            names << r->text(0);
        names.sort();
        return names;
    }
    // The application's selection, not the tree's. The two can differ on purpose, for example
    // while the filter's timer still runs.
    QStringList selectionNames() const
    {
        QStringList names;
        for (PNode *n : f->hub->selection->selected())
            names << n->name;
        names.sort();
        return names;
    }
    // Builds the bytes of a move by hand: the rows' identities one after the other, in the Qt 4.8
    // stream format. The caller owns the result.
    QMimeData *nodePayload(const QList<PSceneTreeWidgetItem *> &rows) const
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        for (PSceneTreeWidgetItem *r : rows)
            out << r->identity();
        auto *data = new QMimeData;
        data->setData(QStringLiteral("DRAG_NODE_MOVE"), bytes);
        return data;
    }

private slots:
    void init()
    {
        f = std::make_unique<ScenePageFixture>();
        QVERIFY(f->start());
        // The flags add up: 1 selects what matches, 2 filters by part names and 4 by material. The
        // 3 set here filters by part names and selects the matches.
        f->hub->configuration->filter_state = 3;
        // With this on, moving parts asks first. It is set before each test because one of the
        // tests turns it off.
        f->hub->configuration->warning_change_scene_hierarchy = true;
        QVERIFY(f->page->modelsRow());
    }
    void cleanup()
    {
        f->stop();
        f.reset();
    }

    void rows_data();
    void rows();
    void rowOrder();
    void deferredRebuild();
    void expansionSurvivesRebuild();
    void cameraRows();
    void selectionMirror();
    void actionBus();
    void altClickShowsOnlyThatNode();
    void uncheckLinkedAnimation();
    void stateFromTheModelChangesNothingMore();
    void filter_data();
    void filter();
    void filterKeepsDeletedRowsHidden();
    void filterMenu();
    void dropMarker_data();
    void dropMarker();
    void markerIsPainted();
    void refusedDrags();
    void outsideAndForgedPayloads();
    void moveKeepsTheDraggedOrder();
    void moveCancelledOrNotAskedAgain();
    void undoPutsAFoldedPartBack();
    void movedGroupStaysOpen();
    void animationsMoveWithoutAsking();
    void animationDrops();
    void turntableOnlyUnderModels();
    void rowsAndNodesOutliveEachOther();
    void deleteKey();
    void splitterPersists();
};

void TestScenePage::rows_data()
{
    // The path leads from row to row, and its last piece is also the text the row must show. A "-"
    // in the material column means that no single material is named: "Front Wheel" holds a steel
    // rim and a rubber tyre.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("material");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("model") << "Body" << "-" << ":/ui/project/model.png" << true;
    QTest::newRow("part") << "Body/A" << "Red Paint" << ":/ui/project/geometry.png" << true;
    QTest::newRow("linked translation") << "Body/translation" << "-" << ":/ui/project/translation_linked.png" << true;
    QTest::newRow("rotation") << "Body/rotation" << "-" << ":/ui/project/tree_rotation.png" << true;
    QTest::newRow("turntable") << "Wheels/turntable" << "-" << ":/ui/project/tree_turntable.png" << true;
    QTest::newRow("group of two materials") << "Wheels/Front Wheel" << "-" << ":/ui/project/group.png" << true;
    QTest::newRow("part in a group") << "Wheels/Front Wheel/Tyre" << "Black Rubber" << ":/ui/project/geometry.png" << true;
    QTest::newRow("lifted out of a folded chain") << "Wheels/Valve" << "Brushed Steel" << ":/ui/project/geometry.png"
                                                  << true;
    QTest::newRow("light") << "Wheels/Lamp" << "-" << ":/ui/project/light.png" << true;
    // The instance is the one row here with neither icon nor check box; the empty text becomes a
    // null path for sameIcon().
    QTest::newRow("instance") << "Wheels/Copy" << "-" << "" << false;
    QTest::newRow("active camera") << "Cameras/Free Camera" << "-" << ":/ui/project/active_camera.png" << false;
    QTest::newRow("camera") << "Cameras/Front" << "-" << ":/ui/project/inactive_camera.png" << false;
    // The cameras have no box, but an animation below a camera has one like any other animation.
    QTest::newRow("other animation") << "Cameras/Front/orbit" << "-" << ":/ui/project/tree_turntable.png" << true;
}

void TestScenePage::rows()
{
    QFETCH(QString, path);
    QFETCH(QString, material);
    QFETCH(QString, icon);
    QFETCH(bool, checkable);
    PSceneTreeWidgetItem *r = f->row(path);
    QVERIFY2(r, qPrintable(path));
    QVERIFY(r->node());
    // The link has to hold both ways, since changes of a node reach its row through treeItem.
    QCOMPARE(r->node()->treeItem, r);
    QCOMPARE(r->text(0), path.section(QLatin1Char('/'), -1));
    QCOMPARE(r->text(1), material);
    QVERIFY(sameIcon(r->icon(0), icon.isEmpty() ? nullptr : qPrintable(icon)));
    QCOMPARE(r->isCheckable(), checkable);
    // A box shows only where the row has a check state.
    QCOMPARE(r->data(0, Qt::CheckStateRole).isValid(), checkable);
    if (checkable)
        QCOMPARE(r->checkState(0), Qt::Checked);
}

// Animations first, then the children in scene order; the folded "Spare/Inner" chain has no
// rows, its part stands in its place; the Models row is open, the Cameras row closed.
void TestScenePage::rowOrder()
{
    QCOMPARE(ScenePageFixture::childTexts(f->tree()->invisibleRootItem()), (QStringList{"Models", "Cameras"}));
    // The Models row stands for the root node, while the Cameras row is only a heading and has no
    // node. Code that walks the rows must expect a null node there.
    QCOMPARE(f->page->modelsRow()->node(), f->root());
    QCOMPARE(f->page->camerasRow()->node(), nullptr);
    QVERIFY(f->page->modelsRow()->isExpanded());
    QVERIFY(!f->page->camerasRow()->isExpanded());
    QCOMPARE(ScenePageFixture::childTexts(f->row("Body")),
             (QStringList{"translation", "rotation", "A", "B", "C", "X"}));
    QCOMPARE(ScenePageFixture::childTexts(f->row("Wheels")),
             (QStringList{"translation", "turntable", "Front Wheel", "Valve", "Hub", "Copy", "Lamp"}));
    QCOMPARE(ScenePageFixture::childTexts(f->page->camerasRow()), (QStringList{"Free Camera", "Front"}));
    // A folded group has no row, so its treeItem is null although the node is part of the scene.
    QVERIFY(!f->node("Spare")->treeItem);
    QVERIFY(!f->node("Inner")->treeItem);
}

void TestScenePage::deferredRebuild()
{
    // sceneSelection goes with the page's visibility: set while the page is shown, cleared by
    // hide() and set again by show().
    QVERIFY(f->hub->sceneSelection);
    PSceneTreeWidgetItem *oldModels = f->page->modelsRow();
    PNode *a = f->node("A");
    f->page->hide();
    QVERIFY(!f->hub->sceneSelection);

    // The model starts over: the old nodes go, the page only takes note.
    a->remove(false);
    f->dispatch();
    // The rebuild replaces the nodes while the page is hidden. The rows stay as they were, so
    // "Body/A" is still found, but they must let go of the freed nodes: the old Models row now has
    // a null node.
    f->model->rebuild();
    emit f->hub->sceneUpdated();
    QVERIFY(f->page->rebuildPending());
    QCOMPARE(f->page->modelsRow(), oldModels);
    QVERIFY(!oldModels->node());
    QVERIFY(f->row("Body/A"));

    // Showing the page makes up for the rebuild it put off, and the Models row is linked to the
    // new root.
    f->page->show();
    QVERIFY(f->hub->sceneSelection);
    QVERIFY(!f->page->rebuildPending());
    QCOMPARE(f->page->modelsRow()->node(), f->root());
    // A part deleted before the build gets no row.
    QCOMPARE(ScenePageFixture::childTexts(f->row("Body")), (QStringList{"translation", "rotation", "B", "C", "X"}));

    // Shown, the page rebuilds at once.
    emit f->hub->sceneUpdated();
    QVERIFY(!f->page->rebuildPending());
}

void TestScenePage::expansionSurvivesRebuild()
{
    // Opening or closing a row is noted on its node as well. The tree's rebuild makes new rows and
    // takes their state from the nodes, so the rows are looked up again after the signal and the
    // old pointer isn't used.
    PSceneTreeWidgetItem *wheel = f->row("Wheels/Front Wheel");
    wheel->setExpanded(true);
    f->row("Body")->setExpanded(false);
    QVERIFY(f->node("Front Wheel")->isExpanded());
    QVERIFY(!f->node("Body")->isExpanded());
    emit f->hub->sceneUpdated();
    QVERIFY(f->row("Wheels/Front Wheel")->isExpanded());
    QVERIFY(!f->row("Body")->isExpanded());
}

void TestScenePage::cameraRows()
{
    // The Cameras row starts closed, and a row inside a closed one has no place on the screen to
    // click.
    f->page->camerasRow()->setExpanded(true);
    PSceneTreeWidgetItem *front = f->row("Cameras/Front");
    PNode *frontNode = front->node();
    // The double click makes the camera the active one, hands its node to the properties and swaps
    // the two cameras' icons.
    QTest::mouseDClick(f->tree()->viewport(), Qt::LeftButton, Qt::NoModifier, f->centreOf(front));
    QCOMPARE(f->model->activeCameraNode(), frontNode);
    QCOMPARE(f->page->propertiesTab()->nodes(), QList<PNode *>{frontNode});
    QVERIFY(sameIcon(front->icon(0), ":/ui/project/active_camera.png"));
    QVERIFY(sameIcon(f->row("Cameras/Free Camera")->icon(0), ":/ui/project/inactive_camera.png"));
    // A double click elsewhere changes no camera.
    QTest::mouseDClick(f->tree()->viewport(), Qt::LeftButton, Qt::NoModifier, f->centreOf(f->row("Body/A")));
    QCOMPARE(f->model->activeCameraNode(), frontNode);

    // The camera list's changes reach only the camera rows.
    const int modelRows = f->page->modelsRow()->childCount();
    frontNode->setName(QStringLiteral("Side"));
    // The wrong text is put in by hand and the deletion mark is set directly on the node, so only
    // the camera list's signal can bring the row up to date.
    front->setText(0, QStringLiteral("stale"));
    frontNode->del = true;
    f->hub->cameraContext->emitCameraListUpdated();
    QCOMPARE(front->text(0), QStringLiteral("Side"));
    QVERIFY(front->isHidden());
    frontNode->del = false;
    f->hub->cameraContext->emitCameraListUpdated();
    QVERIFY(!front->isHidden());
    // The Models row must keep its number of children, so the camera list's signal hasn't added or
    // dropped rows there.
    QCOMPARE(f->page->modelsRow()->childCount(), modelRows);
}

void TestScenePage::selectionMirror()
{
    PSceneTreeWidget *tree = f->tree();
    // Rows to the application selection: groups and parts only, all nodes to the properties.
    f->row("Body/A")->setSelected(true);
    f->row("Body/rotation")->setSelected(true);
    f->row("Wheels/Front Wheel")->setSelected(true);
    // The rotation is an animation, so it stays out of the application's selection. The properties
    // get all three nodes.
    QCOMPARE(selectionNames(), (QStringList{"A", "Front Wheel"}));
    QCOMPARE(f->page->propertiesTab()->nodes().size(), 3);

    // With the Models row among them the selection empties and the scene information shows.
    f->page->modelsRow()->setSelected(true);
    // Selecting the Models row adds to the rows already selected, yet it outweighs them: both the
    // selection and the properties' nodes become empty.
    QVERIFY(f->hub->selection->selected().isEmpty());
    QVERIFY(f->page->propertiesTab()->nodes().isEmpty());

    // And back: a node the view selects selects its row.
    tree->clearSelection();
    PNode *hub = f->node("Hub");
    f->hub->selection->select(hub, true);
    QVERIFY(hub->treeItem->isSelected());
    f->hub->selection->clear(true);
    QVERIFY(tree->selectedItems().isEmpty());
}

void TestScenePage::actionBus()
{
    PInputContext *bus = f->hub->inputContext;
    QSignalSpy shown(f->page.get(), &PScenePage::showPage);
    PNode *hub = f->node("Hub");
    // This search matches nothing and hides every row. SelectObject has to empty the field, or the
    // row it selects would stay out of sight.
    f->page->searchField()->setText(QStringLiteral("zzz"));
    bus->trigger(PInput::SelectObject, hub->objid);
    QCOMPARE(shown.count(), 1);
    QVERIFY(f->page->searchField()->text().isEmpty());
    QCOMPARE(selectedTexts(), QStringList{"Hub"});

    // Clearing the rows empties the tree's side first. The two parts are then selected in the
    // application, and ShowSelectionInTree must bring the rows to exactly those two.
    f->tree()->clearSelection();
    f->hub->selection->select(f->node("B"), false);
    f->hub->selection->select(f->node("Rim"), false);
    bus->trigger(PInput::ShowSelectionInTree);
    QCOMPARE(shown.count(), 2);
    QCOMPARE(selectedTexts(), (QStringList{"B", "Rim"}));

    // AnimationSelected selects the row but doesn't ask for the page: the count of showPage goes
    // from 2 to 3 only with ShowAnimation further down.
    auto *rotation = static_cast<PNode_animation *>(f->nodeOf("Body/rotation"));
    bus->trigger(PInput::AnimationSelected, rotation);
    QCOMPARE(selectedTexts(), QStringList{"rotation"});
    QCOMPARE(f->page->propertiesTab()->nodes(), QList<PNode *>{rotation});
    // A hidden page leaves the timeline's selection alone; showing the animation asks for it.
    f->tree()->clearSelection();
    f->page->hide();
    bus->trigger(PInput::AnimationSelected, rotation);
    QVERIFY(f->tree()->selectedItems().isEmpty());
    // Unlike AnimationSelected, this action works on a hidden page too: it asks for the page and
    // selects the row before anyone shows it.
    bus->trigger(PInput::ShowAnimation, rotation);
    QCOMPARE(shown.count(), 3);
    QCOMPARE(selectedTexts(), QStringList{"rotation"});
    f->page->show();

    // The timeline deleting an animation takes its whole link group, in one undo step.
    PNode *bodyTranslation = f->nodeOf("Body/translation"), *wheelTranslation = f->nodeOf("Wheels/translation");
    // The two translations share an animation id, so deleting the one of "Body" takes that of
    // "Wheels" as well. Their rows are only hidden, which lets a single undo bring both nodes
    // back.
    bus->trigger(PInput::AnimationDeleted, static_cast<PNode_animation *>(bodyTranslation));
    QVERIFY(bodyTranslation->del && wheelTranslation->del);
    QVERIFY(bodyTranslation->treeItem->isHidden() && wheelTranslation->treeItem->isHidden());
    f->hub->undo->undo();
    QVERIFY(!bodyTranslation->del && !wheelTranslation->del);
}

void TestScenePage::altClickShowsOnlyThatNode()
{
    PSceneTreeWidgetItem *rim = f->row("Wheels/Front Wheel/Rim");
    const int before = f->hub->undo->size();
    // setCheckState() carries no modifiers, so Alt is pressed as a real key event. The check after
    // it makes sure that the application sees the key as held down when the box changes.
    QTest::keyPress(f->tree(), Qt::Key_Alt, Qt::AltModifier);
    QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::AltModifier);
    rim->setCheckState(0, Qt::Unchecked); // the click toggles the box first
    QTest::keyRelease(f->tree(), Qt::Key_Alt, Qt::NoModifier);
    QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::NoModifier);

    // The toggle unchecked the row, but the node is the one to show, so its box must be checked
    // again.
    QCOMPARE(rim->checkState(0), Qt::Checked);
    // The groups above must stay shown too, because a part inside a hidden group can't be seen.
    for (const char *name : {"Rim", "Front Wheel", "Wheels"})
        QVERIFY2(!f->node(name)->hide, name);
    // Hidden are the neighbour in the same group, the other children of "Wheels" and the whole
    // other model.
    for (const char *name : {"Tyre", "Hub", "Valve", "Lamp", "A", "Body"})
        QVERIFY2(f->node(name)->hide, name);
    QCOMPARE(f->row("Wheels/Front Wheel/Tyre")->checkState(0), Qt::Unchecked);
    QCOMPARE(f->row("Body")->checkState(0), Qt::Unchecked);

    // One undo step brings everything back.
    QVERIFY(f->hub->undo->size() > before);
    // Many nodes changed, but one undo has to restore them and bring the stack back to its former
    // size.
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), before);
    for (const char *name : {"Tyre", "Hub", "Valve", "Lamp", "A", "Body", "Rim"})
        QVERIFY2(!f->node(name)->hide, name);
    QCOMPARE(f->row("Body/A")->checkState(0), Qt::Checked);
}

void TestScenePage::uncheckLinkedAnimation()
{
    PSceneTreeWidgetItem *body = f->row("Body/translation"), *wheels = f->row("Wheels/translation");
    // An id of -1 means an animation that isn't linked. These two have the same id, so they form a
    // link group.
    QVERIFY(body->node()->animationId() != -1);
    QCOMPARE(body->node()->animationId(), wheels->node()->animationId());
    // B is selected only to show what the change does to a selection: hiding the animation empties
    // it, but B itself isn't hidden.
    f->hub->selection->select(f->node("B"), true);
    const int before = f->hub->undo->size();

    body->setCheckState(0, Qt::Unchecked);
    QVERIFY(body->node()->hide && wheels->node()->hide);
    QCOMPARE(wheels->checkState(0), Qt::Unchecked);
    QVERIFY(f->hub->selection->selected().isEmpty());
    QVERIFY(!f->node("B")->hide);

    // Checking it again shows the whole group; each change is one undo step.
    wheels->setCheckState(0, Qt::Checked);
    // The box of the other member was checked this time, so the group can be switched from either
    // end.
    QVERIFY(!body->node()->hide && !wheels->node()->hide);
    QCOMPARE(body->checkState(0), Qt::Checked);
    // Undo runs backwards: the first one takes back the showing and hides both again, the second
    // takes back the hiding.
    f->hub->undo->undo();
    QVERIFY(body->node()->hide && wheels->node()->hide);
    f->hub->undo->undo();
    QCOMPARE(f->hub->undo->size(), before);
    QVERIFY(!body->node()->hide && !wheels->node()->hide);
}

// The model hides a part itself (as the real-time view does): the box follows and the page
// adds nothing of its own.
void TestScenePage::stateFromTheModelChangesNothingMore()
{
    PNode *c = f->node("C");
    const int before = f->hub->undo->size();
    // Hiding the part adds one undo step. If the page took the changed box for a click, it would
    // hide the part once more and the stack would grow by two.
    c->hideNode();
    QCOMPARE(c->treeItem->checkState(0), Qt::Unchecked);
    QCOMPARE(f->hub->undo->size(), before + 1);
    c->show(false);
    QCOMPARE(c->treeItem->checkState(0), Qt::Checked);
    QCOMPARE(f->hub->undo->size(), before + 2);
}

void TestScenePage::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QStringList>("selected");
    // All rows below the Models row, depth first. "translation" appears twice, once for each
    // model.
    const QStringList all{"Body", "translation", "rotation", "A", "B", "C", "X", "Wheels", "translation", "turntable",
                          "Front Wheel", "Rim", "Tyre", "Valve", "Hub", "Copy", "Lamp"};
    // The groups above a match are shown and opened so that it can be seen, but they aren't
    // selected: "HUB" shows "Wheels" and "Hub" and selects "Hub" alone. Upper and lower case make
    // no difference.
    QTest::newRow("part name, selecting") << "HUB" << 3 << QStringList{"Wheels", "Hub"} << QStringList{"Wheels"}
                                          << QStringList{"Hub"};
    QTest::newRow("part name, not selecting") << "hub" << 2 << QStringList{"Wheels", "Hub"} << QStringList{"Wheels"}
                                              << QStringList{};
    // The text may run over a space inside a name. The group matches by itself here, so its parts
    // "Rim" and "Tyre" don't show.
    QTest::newRow("two words of a part name") << "front whe" << 3 << QStringList{"Wheels", "Front Wheel"}
                                              << QStringList{"Wheels"} << QStringList{"Front Wheel"};
    // Flags 1 + 4: search in materials and select. The words may come in any order. The selected
    // names are listed alphabetically, since selectionNames() sorts them, while the shown ones
    // follow the tree.
    QTest::newRow("two material words, any case")
        << "steel BRUSHED" << 5 << QStringList{"Body", "C", "Wheels", "Front Wheel", "Rim", "Valve", "Hub"}
        << QStringList{"Body", "Wheels", "Front Wheel"} << QStringList{"C", "Hub", "Rim", "Valve"};
    QTest::newRow("material words, not selecting") << "paint red" << 4 << QStringList{"Body", "A", "X"}
                                                   << QStringList{"Body"} << QStringList{};
    // Both words occur in some material, "red" in one and "steel" in another, but a row needs both
    // in its own.
    QTest::newRow("one word of two missing") << "red steel" << 5 << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("nothing matches") << "zzz" << 3 << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("empty text shows all") << "" << 3 << all << QStringList{} << QStringList{};
    QTest::newRow("blanks only show all") << "   " << 3 << all << QStringList{} << QStringList{};
}

void TestScenePage::filter()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, expanded);
    QFETCH(QStringList, selected);
    f->hub->configuration->filter_state = flags;
    // Everything is closed first, so a group found open afterwards was opened by the search.
    for (const char *path : {"Body", "Wheels", "Wheels/Front Wheel"})
        f->row(QString::fromLatin1(path))->setExpanded(false);
    // What an earlier search hid comes back only through this one.
    f->page->searchField()->setText(QStringLiteral("zzz"));
    // The search before this one matched nothing and hid all rows, so each row shown now was
    // brought back by this text.
    f->page->searchField()->setText(text);

    QCOMPARE(shownRows(), shown);
    // Only the groups named in the data are checked for being open; nothing is said about the
    // others. The last piece of the path is the label the data uses.
    for (const QString &path : {QStringLiteral("Body"), QStringLiteral("Wheels"), QStringLiteral("Wheels/Front Wheel")})
        if (expanded.contains(path.section(QLatin1Char('/'), -1)))
            QVERIFY2(f->row(path)->isExpanded(), qPrintable(path));
    // The application selection holds the matches at once, the rows follow with the timer.
    QCOMPARE(selectionNames(), selected);
    // Right after typing no row is selected yet. The timer runs only if there are matches to
    // select; after 500 ms it brings the rows level with the application's selection and stops.
    QVERIFY(f->tree()->selectedItems().isEmpty());
    QCOMPARE(f->page->selectionTimer()->isActive(), !selected.isEmpty());
    if (selected.isEmpty())
        return;
    QCOMPARE(f->page->selectionTimer()->interval(), 500);
    QTRY_COMPARE_WITH_TIMEOUT(selectedTexts(), selected, 10000 * PRISMEL_TEST_TIME_SCALE);
    QVERIFY(!f->page->selectionTimer()->isActive());
}

void TestScenePage::filterKeepsDeletedRowsHidden()
{
    PNode *b = f->node("B");
    // The deleted part keeps its row, hidden. The text "b" matches its name and the empty text
    // shows all, so both searches would bring the row back if the filter forgot to look at the
    // deletion.
    b->remove(false);
    QVERIFY(b->treeItem->isHidden());
    f->page->searchField()->setText(QStringLiteral("b"));
    f->page->searchField()->setText(QString());
    QVERIFY(b->treeItem->isHidden());
    QVERIFY(!f->row("Body/A")->isHidden());
}

void TestScenePage::filterMenu()
{
    QList<QAction *> actions = f->page->filterMenu()->actions();
    QCOMPARE(actions.size(), 5);
    // The entries are taken by position: 0 clears the field, 2 switches the selecting, and 3 and 4
    // choose between part names and materials.
    QAction *select = actions[2], *byPart = actions[3], *byMaterial = actions[4];
    QCOMPARE(byPart->text(), QStringLiteral("Filter by Part Names"));
    QVERIFY(select->isChecked() && byPart->isChecked() && !byMaterial->isChecked());
    // Part names and materials exclude each other, while selecting is independent of them. The
    // state goes from 1 + 2 to 1 + 4, then to 4 without selecting, then to 2.
    byMaterial->trigger();
    QVERIFY(byMaterial->isChecked() && !byPart->isChecked());
    QCOMPARE(f->hub->configuration->filter_state, 1 + 4);
    select->trigger();
    QCOMPARE(f->hub->configuration->filter_state, 4);
    byPart->trigger();
    QVERIFY(byPart->isChecked() && !byMaterial->isChecked());
    QCOMPARE(f->hub->configuration->filter_state, 2);
    // "Clear" empties the field.
    f->page->searchField()->setText(QStringLiteral("hub"));
    actions[0]->trigger();
    QVERIFY(f->page->searchField()->text().isEmpty());
}

void TestScenePage::dropMarker_data()
{
    // "at" is the height within the row, 0 at its top and 1 at its bottom. "target" is the row the
    // nodes would go into and "predecessor" the row they would follow there; an empty predecessor
    // with a target means the first place. A refused drag has neither.
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("over");
    QTest::addColumn<double>("at");
    QTest::addColumn<bool>("expandOver");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("predecessor");
    // A part can't hold another part, so both halves of its row mean the same: into the same
    // group, right after it.
    QTest::newRow("part over a part, upper") << "Body/A" << "Wheels/Hub" << 0.1 << false << true << "Wheels"
                                             << "Wheels/Hub";
    QTest::newRow("part over a part, lower") << "Body/A" << "Wheels/Hub" << 0.9 << false << true << "Wheels"
                                             << "Wheels/Hub";
    // A closed group takes the nodes in its upper 60 per cent and lets them follow it in the rest:
    // 0.5 goes into "Front Wheel", 0.7 into "Wheels" after it.
    QTest::newRow("collapsed group, upper 60 %") << "Body/A" << "Wheels/Front Wheel" << 0.5 << false << true
                                                 << "Wheels/Front Wheel" << "";
    QTest::newRow("collapsed group, lower 40 %") << "Body/A" << "Wheels/Front Wheel" << 0.7 << false << true << "Wheels"
                                                 << "Wheels/Front Wheel";
    // An open group takes the nodes even at 0.9, because its first child comes directly below that
    // edge.
    QTest::newRow("expanded group, lower") << "Body/A" << "Wheels/Front Wheel" << 0.9 << true << true
                                           << "Wheels/Front Wheel" << "";
    QTest::newRow("part after a light") << "Body/A" << "Wheels/Lamp" << 0.2 << false << true << "Wheels"
                                        << "Wheels/Lamp";
    // An animation goes into the group at 0.9 even though the group is closed; a part at such a
    // height would go after it.
    QTest::newRow("animation over a group, lower") << "Body/rotation" << "Wheels/Front Wheel" << 0.9 << false << true
                                                   << "Wheels/Front Wheel" << "";
    QTest::newRow("animation over an animation") << "Body/rotation" << "Wheels/turntable" << 0.5 << false << true
                                                 << "Wheels" << "Wheels/turntable";
    // The engine keeps animations of parts apart from its groups: no move into a part.
    QTest::newRow("animation over a part") << "Body/rotation" << "Wheels/Hub" << 0.5 << false << false << "" << "";
    QTest::newRow("onto itself") << "Body/A" << "Body/A" << 0.5 << false << false << "" << "";
    // Moving a group below itself would cut it off from the scene, so its own parts are no target.
    QTest::newRow("group into its own part") << "Wheels/Front Wheel" << "Wheels/Front Wheel/Rim" << 0.5 << true << false
                                             << "" << "";
    QTest::newRow("part onto a camera") << "Body/A" << "Cameras/Front" << 0.2 << false << false << "" << "";
    QTest::newRow("into the Models row") << "Body/A" << "Models" << 0.2 << false << true << "Models" << "";
    QTest::newRow("onto the Cameras row") << "Body/A" << "Cameras" << 0.5 << false << false << "" << "";
}

void TestScenePage::dropMarker()
{
    QFETCH(QString, dragged);
    QFETCH(QString, over);
    QFETCH(double, at);
    QFETCH(bool, expandOver);
    QFETCH(bool, accepted);
    QFETCH(QString, target);
    QFETCH(QString, predecessor);
    // The two top rows come from the page; all others are found by their path.
    auto find = [this](const QString &path) -> QTreeWidgetItem * {
        if (path == QLatin1String("Models"))
            return f->page->modelsRow();
        return path == QLatin1String("Cameras") ? f->page->camerasRow() : f->row(path);
    };
    QTreeWidgetItem *overRow = find(over);
    QVERIFY(overRow && f->row(dragged));
    f->page->camerasRow()->setExpanded(true);
    // Rows below the top ones are opened or closed as the data says. The Models and Cameras rows
    // are left alone, since the rows needed for the drag lie inside them.
    if (overRow->parent())
        overRow->setExpanded(expandOver);
    // The marker exists only during the drag, so its rows are read inside the callback and
    // compared after the drag has ended.
    bool hovered = false;
    QTreeWidgetItem *markTarget = nullptr, *markPredecessor = nullptr;
    QVERIFY(f->drag(f->row(dragged), Qt::NoModifier, [&](QMimeData *data) {
        hovered = f->hover(data, f->pointIn(overRow, at));
        markTarget = f->tree()->dropTargetRow();
        markPredecessor = f->tree()->dropPredecessorRow();
    }));
    QCOMPARE(hovered, accepted);
    QCOMPARE(markTarget, target.isEmpty() ? nullptr : find(target));
    QCOMPARE(markPredecessor, predecessor.isEmpty() ? nullptr : find(predecessor));
    // The drag ended without a drop: nothing moved, no marker stays.
    QCOMPARE(ScenePageFixture::childNames(f->node("Body")),
             (QStringList{"translation", "rotation", "A", "B", "C", "X"}));
}

// The marker in the highlight colour: a line under the row the nodes would follow, or the
// outline of the row they would go into; gone once the drag leaves.
void TestScenePage::markerIsPainted()
{
    const QColor highlight = f->tree()->palette().color(QPalette::Highlight);
    // Each call draws the viewport again, so the colour is that of the moment of the call, during
    // the drag or after it.
    auto colourAt = [this](const QPoint &p) { return f->tree()->viewport()->grab().toImage().pixelColor(p); };
    PSceneTreeWidgetItem *hub = f->row("Wheels/Hub"), *wheel = f->row("Wheels/Front Wheel");
    // The wheel is closed, so a point at 0.2 means into the group and must give the outline. The
    // middle of the part "Hub" means after it and must give the line.
    wheel->setExpanded(false);
    QColor under, outline, leftOfRow, afterwards;
    // A check that fails inside the callback leaves only the callback; the failure is still
    // recorded for the test.
    QVERIFY(f->drag(f->row("Body/A"), Qt::NoModifier, [&](QMimeData *data) {
        QVERIFY(f->hover(data, f->centreOf(hub)));
        const QRect h = f->tree()->visualItemRect(hub);
        under = colourAt(QPoint(h.center().x(), h.bottom()));
        QVERIFY(f->hover(data, f->pointIn(wheel, 0.2)));
        const QRect w = f->tree()->visualItemRect(wheel);
        outline = colourAt(QPoint(w.center().x(), w.top()));
        // The outline reaches further left than the row's own rectangle, so the colour is also
        // looked for 5 pixels outside it.
        leftOfRow = colourAt(QPoint(w.left() - 5, w.center().y()));
    }));
    QCOMPARE(under, highlight);
    QCOMPARE(outline, highlight);
    QCOMPARE(leftOfRow, highlight);
    const QRect h = f->tree()->visualItemRect(hub);
    afterwards = colourAt(QPoint(h.center().x(), h.bottom()));
    QVERIFY(afterwards != highlight);
}

void TestScenePage::refusedDrags()
{
    const QStringList cameras = ScenePageFixture::childTexts(f->page->camerasRow());
    const int undoBefore = f->hub->undo->size();
    // An answer is ready in case a question comes up, so the test can't hang on a dialog. That
    // none was asked is checked at the end through the list of questions.
    f->answer(QMessageBox::Ok);
    f->page->camerasRow()->setExpanded(true);

    // A camera row drags, but no place takes it.
    PSceneTreeWidgetItem *front = f->row("Cameras/Front");
    bool anywhere = false;
    QVERIFY(f->drag(front, Qt::NoModifier, [&](QMimeData *data) {
        // Three rows at two heights each. A drop is tried where the hover was refused, so the drop
        // has to refuse by itself and can't rely on the hover before it.
        for (QTreeWidgetItem *r : {static_cast<QTreeWidgetItem *>(f->row("Cameras/Free Camera")),
                                   static_cast<QTreeWidgetItem *>(f->row("Wheels/Hub")),
                                   static_cast<QTreeWidgetItem *>(f->row("Wheels/Front Wheel"))})
            for (double at : {0.1, 0.9})
                anywhere = f->hover(data, f->pointIn(r, at)) || f->drop(data, f->pointIn(r, at)) || anywhere;
    }));
    QVERIFY(!anywhere);
    QCOMPARE(ScenePageFixture::childTexts(f->page->camerasRow()), cameras);

    // A camera's animation and a part's animation together: no drag at all.
    f->row("Cameras/Front/orbit")->setSelected(true);
    f->row("Body/rotation")->setSelected(true);
    // The message is expected. ignoreMessage() also makes the test fail if it doesn't come, so
    // this checks the reason for the refusal and not just the refusal.
    QTest::ignoreMessage(QtDebugMsg, "Can only move nodes of the same type");
    QVERIFY(!f->drag(f->row("Body/rotation"), Qt::NoModifier, [](QMimeData *) {}));

    // The Models row has no parent to leave.
    f->tree()->clearSelection();
    QTest::ignoreMessage(QtDebugMsg, "Cannot move any items without parents in the hierarchy.");
    QVERIFY(!f->drag(f->page->modelsRow(), Qt::NoModifier, [](QMimeData *) {}));

    QCOMPARE(f->hub->undo->size(), undoBefore);
    QVERIFY(f->questions.isEmpty());
}

void TestScenePage::outsideAndForgedPayloads()
{
    f->answer(QMessageBox::Ok);
    PSceneTreeWidgetItem *a = f->row("Body/A"), *hub = f->row("Wheels/Hub");
    const QStringList body = ScenePageFixture::childNames(f->node("Body"));
    const QStringList wheels = ScenePageFixture::childNames(f->node("Wheels"));

    // The same bytes from somewhere else than this tree's own drag.
    std::unique_ptr<QMimeData> outside(nodePayload({a}));
    // The identity in these bytes is a real one. What is missing is a running drag of this tree,
    // and without it both the hover and the drop are refused.
    QVERIFY(!f->hover(outside.get(), f->centreOf(hub)));
    QVERIFY(!f->drop(outside.get(), f->centreOf(hub)));

    // The tree's own drag with identities that name no row, or cut short.
    QByteArray forged;
    {
        QDataStream out(&forged, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        // An identity that names no row, followed by the real one of A. The payload is refused as
        // a whole; moving A alone would be wrong.
        out << qint64(0x7fffffff12345678) << a->identity();
    }
    // An identity takes 8 bytes in the stream, so 3 bytes end in the middle of the first one. The
    // empty payload names no row at all.
    for (const QByteArray &bytes : {forged, a->identity() > 0 ? QByteArray(3, 'x') : QByteArray(), QByteArray()}) {
        bool hovered = true, dropped = true;
        QVERIFY(f->drag(a, Qt::NoModifier, [&](QMimeData *data) {
            // The bytes are swapped inside the tree's own drag, so where the data comes from is
            // right and only its content is wrong.
            data->setData(QStringLiteral("DRAG_NODE_MOVE"), bytes);
            hovered = f->hover(data, f->centreOf(hub));
            dropped = f->drop(data, f->centreOf(hub));
        }));
        QVERIFY(!hovered && !dropped);
    }
    QCOMPARE(ScenePageFixture::childNames(f->node("Body")), body);
    QCOMPARE(ScenePageFixture::childNames(f->node("Wheels")), wheels);
    QVERIFY(f->questions.isEmpty());
}

// A, B and C dropped after X: they follow X in the order they had, in the rows, the mirror
// and the engine; one undo puts every part back under its old neighbour.
void TestScenePage::moveKeepsTheDraggedOrder()
{
    f->answer(QMessageBox::Ok);
    PNode *body = f->node("Body");
    const QStringList engineBefore = ScenePageFixture::engineNames(body);
    QCOMPARE(engineBefore, (QStringList{"translation", "rotation", "A", "B", "C", "X"}));
    // Selected as C, A, B on purpose: the result must follow the order of the scene and not the
    // order of the clicks.
    for (const char *name : {"C", "A", "B"})
        f->row(QStringLiteral("Body/") + QLatin1String(name))->setSelected(true);
    const int undoBefore = f->hub->undo->size();
    bool dropped = false;
    // The drag starts on B, one of the three selected rows, and takes the other two along.
    QVERIFY(f->drag(f->row("Body/B"), Qt::NoModifier, [&](QMimeData *data) {
        const QPoint x = f->centreOf(f->row("Body/X"));
        QVERIFY(f->hover(data, x));
        dropped = f->drop(data, x);
    }));
    QVERIFY(dropped);
    QCOMPARE(f->questions, QStringList{"Change Scene Hierarchy"});
    // The move is compared in three places: the nodes, the rows and the engine's own list.
    // dispatch() runs before the comparisons, here and again after the undo.
    f->dispatch();
    const QStringList moved{"translation", "rotation", "X", "A", "B", "C"};
    QCOMPARE(ScenePageFixture::childNames(body), moved);
    QCOMPARE(ScenePageFixture::childTexts(f->row("Body")), moved);
    QCOMPARE(ScenePageFixture::engineNames(body), moved);
    QCOMPARE(f->tree()->dropTargetRow(), nullptr);

    f->hub->undo->undo();
    f->dispatch();
    QCOMPARE(f->hub->undo->size(), undoBefore);
    QCOMPARE(ScenePageFixture::childNames(body), engineBefore);
    QCOMPARE(ScenePageFixture::engineNames(body), engineBefore);
    QCOMPARE(ScenePageFixture::childTexts(f->row("Body")), engineBefore);
    // The names alone wouldn't show a part that is in the right list but has the wrong owner, so
    // the engine's owner is checked for each.
    for (const char *name : {"A", "B", "C", "X"})
        QCOMPARE(f->node(name)->item->owner, body->engineGroup());
}

void TestScenePage::moveCancelledOrNotAskedAgain()
{
    PNode *body = f->node("Body"), *wheels = f->node("Wheels");
    const QStringList bodyBefore = ScenePageFixture::childNames(body);
    const int undoBefore = f->hub->undo->size();
    // Returns whether the drop was taken. The rows are looked up at each call, since an earlier
    // move may have changed them.
    auto dragAOntoHub = [&]() {
        bool dropped = false;
        f->drag(f->row("Body/A"), Qt::NoModifier,
                [&](QMimeData *data) { dropped = f->drop(data, f->centreOf(f->row("Wheels/Hub"))); });
        return dropped;
    };

    // The second argument ticks "Do not show this message again". Together with Cancel the tick
    // must not count: the warning stays on, nothing moves and no undo step is added.
    f->answer(QMessageBox::Cancel, true);
    QVERIFY(!dragAOntoHub());
    QCOMPARE(f->questions.size(), 1);
    QCOMPARE(ScenePageFixture::childNames(body), bodyBefore);
    QCOMPARE(f->hub->undo->size(), undoBefore);
    QVERIFY(f->hub->configuration->warning_change_scene_hierarchy);

    // "Do not show this message again" with Continue: this move goes ahead, the next asks nothing.
    f->questions.clear();
    f->answer(QMessageBox::Ok, true);
    QVERIFY(dragAOntoHub());
    QVERIFY(!f->hub->configuration->warning_change_scene_hierarchy);
    f->dispatch();
    QCOMPARE(f->node("A")->parent, wheels);
    QCOMPARE(f->node("A")->item->owner, wheels->engineGroup());
    // The way back is a second move of the same part, now found under "Wheels". The number of
    // questions staying at 1 shows that nothing was asked this time.
    bool dropped = false;
    f->drag(f->row("Wheels/A"), Qt::NoModifier,
            [&](QMimeData *data) { dropped = f->drop(data, f->centreOf(f->row("Body/X"))); });
    QVERIFY(dropped);
    QCOMPARE(f->questions.size(), 1);
    f->dispatch();
    QCOMPARE(f->node("A")->parent, body);
}

// "Valve" shows under "Wheels" though it lies in the folded groups "Spare/Inner": moved and
// undone, it is back in its group and its row back in its place.
void TestScenePage::undoPutsAFoldedPartBack()
{
    f->answer(QMessageBox::Ok);
    PNode *valve = f->node("Valve"), *inner = f->node("Inner");
    QCOMPARE(valve->parent, inner);
    // The rows as they are before the move; the same list must come back after the undo.
    const QStringList rows = ScenePageFixture::childTexts(f->row("Wheels"));
    bool dropped = false;
    QVERIFY(f->drag(f->row("Wheels/Valve"), Qt::NoModifier,
                    [&](QMimeData *data) { dropped = f->drop(data, f->centreOf(f->row("Wheels/Hub"))); }));
    QVERIFY(dropped);
    f->dispatch();
    QCOMPARE(valve->parent, f->node("Wheels"));
    // Before the move "Valve" is at 3 and "Hub" at 4. Taking "Valve" out lets "Hub" slip to 3, and
    // the place after it is 4, the old index of "Hub".
    QCOMPARE(ScenePageFixture::childTexts(f->row("Wheels")).indexOf("Valve"), rows.indexOf("Hub"));

    f->hub->undo->undo();
    f->dispatch();
    // The row stood under "Wheels" both before and after the move, so only the parent and the
    // engine's owner tell whether the part is really back in its folded group.
    QCOMPARE(valve->parent, inner);
    QCOMPARE(valve->item->owner, inner->engineGroup());
    QCOMPARE(ScenePageFixture::childTexts(f->row("Wheels")), rows);
    QCOMPARE(valve->treeItem, f->row("Wheels/Valve"));
}

void TestScenePage::movedGroupStaysOpen()
{
    f->answer(QMessageBox::Ok);
    PSceneTreeWidgetItem *wheel = f->row("Wheels/Front Wheel");
    wheel->setExpanded(true);
    // "Body" is closed, so the point at 0.3 lies in the upper part that means into the group, at
    // the first place.
    f->row("Body")->setExpanded(false);
    bool dropped = false;
    QVERIFY(f->drag(wheel, Qt::NoModifier,
                    [&](QMimeData *data) { dropped = f->drop(data, f->pointIn(f->row("Body"), 0.3)); }));
    QVERIFY(dropped);
    f->dispatch();
    QCOMPARE(f->node("Front Wheel")->parent, f->node("Body"));
    // The first place is before everything, also before the two animations of "Body", and the
    // engine's list must agree.
    QCOMPARE(f->node("Body")->children.front(), f->node("Front Wheel"));
    // The pointer from before the drop is still used: the move takes the row itself along, with
    // its children and its open state.
    QCOMPARE(wheel->parent(), f->row("Body"));
    QVERIFY(wheel->isExpanded());
    QCOMPARE(ScenePageFixture::childTexts(wheel), (QStringList{"Rim", "Tyre"}));
    QCOMPARE(ScenePageFixture::engineNames(f->node("Body")).front(), QStringLiteral("Front Wheel"));
}

void TestScenePage::animationsMoveWithoutAsking()
{
    // Cancel is the telling answer here: if the move did ask, it would be called off and the drop
    // would fail.
    f->answer(QMessageBox::Cancel);
    PNode *rotation = f->nodeOf("Body/rotation"), *wheels = f->node("Wheels");
    bool dropped = false;
    QVERIFY(f->drag(f->row("Body/rotation"), Qt::NoModifier,
                    [&](QMimeData *data) { dropped = f->drop(data, f->centreOf(f->row("Wheels/turntable"))); }));
    QVERIFY(dropped);
    QVERIFY(f->questions.isEmpty());
    f->dispatch();
    QCOMPARE(rotation->parent, wheels);
    // Only the first three entries are compared: the rotation lands after the turntable, ahead of
    // the groups and parts.
    QCOMPARE(ScenePageFixture::childTexts(f->row("Wheels")).mid(0, 3),
             (QStringList{"translation", "turntable", "rotation"}));
    QCOMPARE(ScenePageFixture::engineNames(wheels).mid(0, 3), (QStringList{"translation", "turntable", "rotation"}));
    f->hub->undo->undo();
    f->dispatch();
    QCOMPARE(rotation->parent, f->node("Body"));
    QCOMPARE(ScenePageFixture::childTexts(f->row("Body")).mid(0, 2), (QStringList{"translation", "rotation"}));
}

void TestScenePage::animationDrops()
{
    f->page->camerasRow()->setExpanded(true);
    f->row("Cameras/Front")->setExpanded(true);
    PSceneTreeWidgetItem *source = f->row("Cameras/Front/translation");
    PSceneTreeWidgetItem *freeCamera = f->row("Cameras/Free Camera");
    QCOMPARE(source->node()->animationId(), -1);

    // Alt: a copy of its own.
    bool dropped = false;
    // Alt held during the drag makes it a copy, which the format of the data shows. The camera had
    // no animations before, so the pasted one is its only child.
    QVERIFY(f->drag(source, Qt::AltModifier, [&](QMimeData *data) {
        QVERIFY(data->hasFormat(QStringLiteral("DRAG_ANIMATION_NODE_COPY")));
        QVERIFY(f->hover(data, f->centreOf(freeCamera)));
        dropped = f->drop(data, f->centreOf(freeCamera));
    }));
    QVERIFY(dropped);
    PNode *freeNode = freeCamera->node();
    QCOMPARE(int(freeNode->children.size()), 1);
    PNode *copy = freeNode->children.front();
    QCOMPARE(copy->kind, int(PNode::Animation));
    // The copy has no link id and the source keeps its plain icon, so a later change of one
    // doesn't count for the other.
    QCOMPARE(copy->animationId(), -1);
    QCOMPARE(freeCamera->childCount(), 1);
    QCOMPARE(static_cast<PSceneTreeWidgetItem *>(freeCamera->child(0))->node(), copy);
    QVERIFY(freeCamera->isExpanded());
    QVERIFY(sameIcon(source->icon(0), ":/ui/project/tree_translation.png"));

    // Alt+Control: linked to the source, whose icon turns linked; it goes first on the camera.
    // (Control at the press toggles the row: with nothing else selected it is the one dragged.)
    f->tree()->clearSelection();
    dropped = false;
    QVERIFY(f->drag(source, Qt::AltModifier | Qt::ControlModifier, [&](QMimeData *data) {
        QVERIFY(data->hasFormat(QStringLiteral("DRAG_ANIMATION_NODE_LINK")));
        dropped = f->drop(data, f->centreOf(freeCamera));
    }));
    QVERIFY(dropped);
    QCOMPARE(int(freeNode->children.size()), 2);
    PNode *linked = freeNode->children.front();
    QVERIFY(linked != copy);
    // The source had the id -1 until now. Linking gives it an id, and the new animation gets the
    // same one.
    QVERIFY(source->node()->animationId() != -1);
    QCOMPARE(linked->animationId(), source->node()->animationId());
    QVERIFY(sameIcon(source->icon(0), ":/ui/project/translation_linked.png"));
    QCOMPARE(static_cast<PSceneTreeWidgetItem *>(freeCamera->child(0))->node(), linked);
    // The engine's list of the camera's animations follows the children.
    orvGroup_item *first = freeNode->item->camera()->animations;
    // The engine keeps a camera's animations in a linked list. The linked one was pasted last but
    // stands first, and the earlier copy follows it, as in the node's children.
    QVERIFY(first && first == linked->item && first->next == copy->item);

    // A camera translation dropped on a part is refused only when the clipboard does not
    // suit objects: translations suit both.
    f->tree()->clearSelection();
    QVERIFY(f->drag(source, Qt::AltModifier, [&](QMimeData *data) { QVERIFY(f->hover(data, f->centreOf(f->row("Body/A")))); }));
}

void TestScenePage::turntableOnlyUnderModels()
{
    PSceneTreeWidgetItem *turntable = f->row("Wheels/turntable");
    f->row("Wheels/Front Wheel")->setExpanded(true);
    const std::size_t rimChildren = f->node("Rim")->children.size();
    // The starting values are the opposite of what is expected, so the checks fail if the callback
    // never runs.
    bool deep = true, deepDrop = true, top = false;
    QVERIFY(f->drag(turntable, Qt::AltModifier, [&](QMimeData *data) {
        // "Rim" lies two groups deep and is refused, by the hover and also by the drop on its own.
        // "Body", directly under the Models row, accepts the same data.
        deep = f->hover(data, f->centreOf(f->row("Wheels/Front Wheel/Rim")));
        deepDrop = f->drop(data, f->centreOf(f->row("Wheels/Front Wheel/Rim")));
        top = f->hover(data, f->centreOf(f->row("Body")));
    }));
    QVERIFY(!deep && !deepDrop);
    QVERIFY(top);
    QCOMPARE(f->node("Rim")->children.size(), rimChildren);
    // Not onto a camera: turntables suit objects only.
    f->page->camerasRow()->setExpanded(true);
    bool camera = true;
    QVERIFY(f->drag(turntable, Qt::AltModifier,
                    [&](QMimeData *data) { camera = f->hover(data, f->centreOf(f->row("Cameras/Front"))); }));
    QVERIFY(!camera);
}

// A rebuild of the tree drops rows whose nodes live on; a rebuild of the model frees nodes
// whose rows live on. Neither side may reach the other afterwards.
void TestScenePage::rowsAndNodesOutliveEachOther()
{
    PNode *b = f->node("B"), *hub = f->node("Hub");
    b->remove(false);
    emit f->hub->sceneUpdated(); // B gets no row this time
    // The part is still there, because undo may need it, but it has no row any more. Its pointer
    // must be null and not lead to the deleted row.
    QCOMPARE(b->treeItem, nullptr);
    PSceneTreeWidgetItem *hubRow = hub->treeItem;
    QVERIFY(hubRow);
    f->hub->undo->undo(); // restores B: it updates its row, if it had one
    QVERIFY(!b->del);
    // B is hidden and removed again without a row to update. "Hub" goes through the same call with
    // a row, and its box must follow.
    b->hideNode();
    b->remove(false);
    hub->hideNode();
    QCOMPARE(hubRow->checkState(0), Qt::Unchecked);

    f->page->hide();
    // From here on b and hub point to freed nodes, so the test goes on with the row alone. The row
    // must have been cut loose by the model's rebuild.
    f->model->rebuild();
    emit f->hub->sceneUpdated();
    QCOMPARE(hubRow->node(), nullptr);
    // The search and the renamed material both go through the rows while these have no nodes.
    // Showing the page then builds rows with nodes again.
    f->page->searchField()->setText(QStringLiteral("hub"));
    f->page->materialRenamed(1, QStringLiteral("x"));
    f->page->show();
    QVERIFY(f->row("Wheels/Hub")->node());
}

void TestScenePage::deleteKey()
{
    PNode *c = f->node("C");
    // Key events need the window to be active and the tree to have the focus, so the test waits
    // for both before the first key.
    f->page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f->page.get()));
    f->tree()->setFocus();
    f->row("Body/C")->setSelected(true);
    // Answered with No, the question must leave the part as it is.
    f->answer(QMessageBox::Ok, false, QMessageBox::No);
    QTest::keyClick(f->tree(), Qt::Key_Delete);
    QCOMPARE(f->questions, QStringList{"Remove part?"});
    QVERIFY(!c->del);

    f->questions.clear();
    f->answer(QMessageBox::Ok, false, QMessageBox::Yes);
    // With two parts selected, the title of the question turns to the plural.
    f->row("Body/C")->setSelected(true);
    f->row("Body/X")->setSelected(true);
    QTest::keyClick(f->tree(), Qt::Key_Delete);
    QCOMPARE(f->questions, QStringList{"Remove parts?"});
    QVERIFY(c->del && f->node("X")->del);
    QVERIFY(c->treeItem->isHidden());
    // Deleted parts leave the application's selection too, so nothing goes on working with them.
    QVERIFY(f->hub->selection->selected().isEmpty());
    // Both parts went in one step, so one undo restores them and shows the row again.
    f->hub->undo->undo();
    QVERIFY(!c->del && !f->node("X")->del);
    QVERIFY(!c->treeItem->isHidden());
}

void TestScenePage::splitterPersists()
{
    // Only a direct child of the page is wanted; a splitter further down inside another widget
    // doesn't count.
    auto *splitter = f->page->findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(splitter);
    splitter->setSizes({600, 300});
    // The sizes are read back because a splitter fits the requested ones to the room it has, so
    // 600 and 300 need not be what it uses.
    const QList<int> sizes = splitter->sizes();
    // The old page is destroyed before the new one is made, so the sizes can only come from what
    // was stored outside the page.
    f->page.reset();
    f->page = std::make_unique<PScenePage>(f->materials.get());
    f->page->resize(420, 1000);
    f->page->show();
    auto *again = f->page->findChild<QSplitter *>(QString(), Qt::FindDirectChildrenOnly);
    // The layout may settle only after the page is shown, so the sizes are waited for and not read
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(again->sizes(), sizes, 5000 * PRISMEL_TEST_TIME_SCALE);
}

QTEST_MAIN(TestScenePage)
#include "test_scene_page.moc"
