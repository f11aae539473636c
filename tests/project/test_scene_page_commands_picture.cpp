// Pictures on an X server: the scene page's general context menu over the start-up scene's
// tree, and the add-to-group dialog for a model of that scene.
#include "scene_page_fixture.h"

#include "../common/screenshot.h"
#include "project/PAddToGroupDialog.h"

#include <QMenu>
#include <QLabel>
#include <QPainter>
#include <QSettings>

// Both tests use the one fixture that initTestCase starts. Qt Test runs the private slots in
// declaration order, so addToGroupDialog gets the page as generalMenu left it: resized, with its
// models expanded.
class TestScenePageCommandsPicture : public QObject
{
    Q_OBJECT
    ScenePageFixture f;

    // Depth-first search below the models row for the first row whose node is an Object. Returns
    // null if there is none, so callers check the result before using it.
    PSceneTreeWidgetItem *firstPart()
    {
        PSceneTreeWidgetItem *part = nullptr;
        // The lambda calls itself by name, which needs a declared std::function type rather than
        // auto. Because part is captured by reference, a hit ends the loops at every level of the
        // recursion.
        std::function<void(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *r) {
            for (int i = 0; i < r->childCount() && !part; ++i) {
                auto *child = static_cast<PSceneTreeWidgetItem *>(r->child(i));
                if (child->node() && child->node()->kind == PNode::Object)
                    part = child;
                else
                    find(child);
            }
        };
        find(f.page->modelsRow());
        return part;
    }

private slots:
    void initTestCase()
    {
        // A geometry left under this key by an earlier run could upset the exact size check in
        // addToGroupDialog.
        QSettings().remove(QStringLiteral("PAddToGroupDialog.geometry"));
        QVERIFY(f.start("../../../res/startup.bip"));
    }
    void cleanupTestCase() { f.stop(); }
    void generalMenu();
    void addToGroupDialog();
};

void TestScenePageCommandsPicture::generalMenu()
{
    f.page->resize(460, 760);
    PSceneTreeWidget::expandRecursively(f.page->modelsRow());
    PSceneTreeWidgetItem *part = firstPart();
    QVERIFY(part);
    // The menu is built from selectedRows(), so the selection has to come first.
    part->setSelected(true);
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    std::unique_ptr<QMenu> menu(f.page->buildPopupMenu(f.tree()->selectedRows()));
    QVERIFY(menu);
    const QRect row = f.tree()->visualItemRect(part);
    const QPoint at = f.tree()->viewport()->mapTo(f.page.get(), row.center());
    // popup() returns at once, whereas exec() would block the test until the menu closed.
    menu->popup(f.page->mapToGlobal(at));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    // The page with the open menu drawn over it where it opened.
    QImage picture = f.page->grab().toImage();
    // The menu is a window of its own, so grabbing the page does not include it.
    const QImage menuPicture = menu->grab().toImage();
    QVERIFY(!menuPicture.isNull());
    {
        // The inner block ends the painter before the picture is read again.
        QPainter painter(&picture);
        painter.drawImage(f.page->mapFromGlobal(menu->pos()), menuPicture);
    }
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(picture));
    shown.resize(picture.size());
    const QString path = saveScreenshot(&shown, QStringLiteral("scene_page_context_menu"));
    QVERIFY(!path.isEmpty());
    // The menu is as tall as its entries and lies over the tree.
    QVERIFY(menuPicture.height() > 10 * menu->fontMetrics().height());
    QVERIFY(menu->actionGeometry(menu->actions().front()).isValid());
    menu->close();
}

void TestScenePageCommandsPicture::addToGroupDialog()
{
    PSceneTreeWidgetItem *part = firstPart();
    QVERIFY(part && part->node());
    PAddToGroupDialog dialog(f.page.get(), {part->node()});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(350, 700));
    const QString path = saveScreenshot(&dialog, QStringLiteral("add_to_group_dialog"));
    QVERIFY(!path.isEmpty());
    const QImage picture(path);
    // "Models" is selected: its entry is painted with the selection gradient.
    QTreeWidgetItem *models = dialog.groupTree()->topLevelItem(0);
    QVERIFY(models->isSelected());
    const QRect rect = dialog.groupTree()->visualItemRect(models);
    // Item rectangles are in viewport coordinates, but the picture covers the whole dialog. The
    // point lies near the right end of the row, away from the start of its text.
    const QPoint inRow = dialog.groupTree()->viewport()->mapTo(&dialog, QPoint(rect.right() - 4, rect.center().y()));
    // Widget positions are logical and image pixels are physical: at a ratio of 2, (300, 80) reads
    // pixel (600, 160).
    const QColor painted = picture.pixelColor(inRow * dialog.devicePixelRatio());
    // A grey or white background has equal red and blue and fails; with red at 100, blue must be
    // at least 131.
    QVERIFY2(painted.blue() > painted.red() + 30, qPrintable(painted.name()));
    dialog.close();
}

QTEST_MAIN(TestScenePageCommandsPicture)
#include "test_scene_page_commands_picture.moc"
