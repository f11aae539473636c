// The library dock on the program's hub: its tabs, which configuration fields each page
// reads and writes, opening at a tab, the default geometry and materials sent from the view.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "library/PLibraryPage.h"
#include "library/PLibraryWindow.h"
#include "widgets/PSplitter.h"

#include <QMainWindow>
#include <QTabWidget>
#include <QtTest>

class TestLibraryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void tabsInOrder();
    void pageFields_data();
    void pageFields();
    void openAtTab();
    void defaultGeometry();
    void addMaterialWithEmptyList();

private:
    QList<int *> iconFields() const;
    QList<QList<int> *> splitterFields() const;

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    std::unique_ptr<QMainWindow> main;
    PLibraryWindow *window = nullptr;
};

void TestLibraryWindow::initTestCase()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    makeStandardFolders(*home);
    hub = PContext::instance();
    QVERIFY(hub);
    PModalDialogs::setScript([](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        answer.button = request.defaultButton;
        answer.accepted = false;
        return answer;
    });
}

void TestLibraryWindow::cleanupTestCase()
{
    PModalDialogs::setScript({});
    delete hub;
    hub = nullptr;
    home.reset();
}

QList<int *> TestLibraryWindow::iconFields() const
{
    PConfigurationContext *c = hub->configuration;
    return {&c->material_icon_size, nullptr, &c->environment_icon_size, &c->backplate_icon_size,
            &c->texture_icon_size, &c->screenshot_icon_size};
}

QList<QList<int> *> TestLibraryWindow::splitterFields() const
{
    PConfigurationContext *c = hub->configuration;
    return {&c->material_library_sizes, nullptr, &c->environment_library_sizes, &c->backplate_library_sizes,
            &c->texture_library_sizes, &c->screenshot_library_sizes};
}

void TestLibraryWindow::init()
{
    // Distinct start values, so a page that reads another page's field shows.
    const QList<int *> icons = iconFields();
    for (int i = 0; i < icons.size(); ++i)
        if (icons[i])
            *icons[i] = 20 + 10 * i;
    hub->configuration->library_size = QSize();
    main = std::make_unique<QMainWindow>();
    window = new PLibraryWindow(main.get());
    main->addDockWidget(Qt::LeftDockWidgetArea, window);
    window->hide();
    main->show();
}

void TestLibraryWindow::cleanup()
{
    main.reset();
    window = nullptr;
}

void TestLibraryWindow::tabsInOrder()
{
    auto *tabs = window->findChild<QTabWidget *>();
    QVERIFY(tabs);
    const QStringList expected{"Materials", "Colors", "Environments", "Backplates", "Textures", "Renderings"};
    QCOMPARE(tabs->count(), expected.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), expected[i]);
        QCOMPARE(tabs->tabToolTip(i), expected[i]);
    }
    QCOMPARE(window->windowTitle(), QStringLiteral("Prismel Library"));
}

void TestLibraryWindow::pageFields_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kind");
    QTest::newRow("materials") << 1 << int(MaterialsKind);
    QTest::newRow("environments") << 3 << int(EnvironmentsKind);
    QTest::newRow("backplates") << 4 << int(BackplatesKind);
    QTest::newRow("textures") << 5 << int(TexturesKind);
    QTest::newRow("renderings") << 6 << int(RenderingsKind);
}

void TestLibraryWindow::pageFields()
{
    QFETCH(int, page);
    QFETCH(int, kind);
    PLibraryPage *p = window->libraryPage(page);
    QVERIFY(p);
    QCOMPARE(int(p->pageKind()), kind);
    const QList<int *> icons = iconFields();
    const QList<QList<int> *> splits = splitterFields();
    QCOMPARE(p->iconList()->iconSize().height(), *icons[page - 1]);

    QList<int> iconsBefore;
    QList<QList<int>> splitsBefore;
    for (int i = 0; i < icons.size(); ++i) {
        iconsBefore << (icons[i] ? *icons[i] : 0);
        splitsBefore << (splits[i] ? *splits[i] : QList<int>());
    }
    p->onIconSize(100);
    emit p->splitterSizesUpdated({33, 44});
    for (int i = 0; i < icons.size(); ++i) {
        if (!icons[i])
            continue;
        QCOMPARE(*icons[i], i == page - 1 ? 100 : iconsBefore[i]);
        const QList<int> expected = i == page - 1 ? QList<int>{33, 44} : splitsBefore[i];
        QCOMPARE(*splits[i], expected);
    }
}

void TestLibraryWindow::openAtTab()
{
    QSignalSpy opened(window, &PDockWidget::opened);
    window->open(PLibraryWindow::BackplatesPage);
    QCOMPARE(window->currentPage(), int(PLibraryWindow::BackplatesPage));
    QVERIFY(window->isVisible());
    window->hide();
    window->open(0);
    QVERIFY(window->isVisible());
    QCOMPARE(window->currentPage(), int(PLibraryWindow::BackplatesPage));
    QCOMPARE(opened.size(), 2);
    window->open(7);
    QCOMPARE(window->currentPage(), int(PLibraryWindow::BackplatesPage));
    // Already visible: still announced, once.
    QCOMPARE(opened.size(), 3);
    auto *tabs = window->findChild<QTabWidget *>();
    tabs->setCurrentIndex(1);
    QCOMPARE(window->currentPage(), int(PLibraryWindow::ColorsPage));
}

void TestLibraryWindow::defaultGeometry()
{
    window->setFloating(true);
    window->restoreGeometry();
    QCOMPARE(window->size(), QSize(391, 700));
}

void TestLibraryWindow::addMaterialWithEmptyList()
{
    window->open(PLibraryWindow::TexturesPage);
    window->hide();
    QSignalSpy opened(window, &PDockWidget::opened);
    window->addMaterial({});
    QCOMPARE(window->currentPage(), int(PLibraryWindow::MaterialsPage));
    QVERIFY(window->isVisible());
    QCOMPARE(opened.size(), 1);
}

QTEST_MAIN(TestLibraryWindow)
#include "test_library_window.moc"
