// A picture of the Scene page with the start-up scene, on an X server: the tree with its
// icons, boxes and materials above the properties of a selected part.
#include "scene_page_fixture.h"

#include "../common/screenshot.h"

class TestScenePagePicture : public QObject
{
    Q_OBJECT
    ScenePageFixture f;

private slots:
    void initTestCase() { QVERIFY(f.start("../../../res/startup.bip")); }
    void cleanupTestCase() { f.stop(); }
    void startupScene();
};

void TestScenePagePicture::startupScene()
{
    f.page->resize(460, 760);
    PSceneTreeWidgetItem *models = f.page->modelsRow();
    QVERIFY(models && models->childCount() > 0);
    PSceneTreeWidget::expandRecursively(models);
    // The first part of the first model, selected as a user would click it.
    QTreeWidgetItem *part = nullptr;
    std::function<void(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *r) {
        for (int i = 0; i < r->childCount() && !part; ++i) {
            auto *child = static_cast<PSceneTreeWidgetItem *>(r->child(i));
            if (child->node() && child->node()->kind == PNode::Object)
                part = child;
            else
                find(child);
        }
    };
    find(models);
    QVERIFY(part);
    part->setSelected(true);
    QCOMPARE(f.hub->selection->selected().size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(f.page.get()));
    QCoreApplication::processEvents();
    const QString path = saveScreenshot(f.page.get(), QStringLiteral("scene_page_startup"));
    QVERIFY(!path.isEmpty());
    const QImage picture(path);
    QCOMPARE(picture.size(), f.page->size() * f.page->devicePixelRatio());
    // The selected row is painted with the selection gradient.
    const QRect rect = f.tree()->visualItemRect(part);
    const QPoint inRow = f.tree()->viewport()->mapTo(f.page.get(), QPoint(rect.right() - 4, rect.center().y()));
    const QColor painted = picture.pixelColor(inRow);
    QVERIFY2(painted.blue() > painted.red() + 30, qPrintable(painted.name()));
}

QTEST_MAIN(TestScenePagePicture)
#include "test_scene_page_picture.moc"
