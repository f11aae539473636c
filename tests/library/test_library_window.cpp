// The library dock in the started program: its tabs, the configuration fields each page keeps,
// opening at a tab, the stored geometry, scene materials sent from the view, and a docked
// library that leaves the view its size.
#include "../common/screenshot.h"
#include "../core/main_window_run.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "library/PFolderTreeWidget.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryFolder.h"
#include "library/PLibraryPage.h"
#include "library/PLibraryWindow.h"
#include "library/PMaterialLibrary.h"
#include "main_window.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PResizableTabWidget.h"
#include "widgets/PSplitter.h"

#include <QMainWindow>
#include <QSettings>
#include <QtTest>

namespace {
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

struct PageFields
{
    int *iconSize;
    QList<int> *splitterSizes;
};

// The configuration fields of each tab with a library page.
QMap<int, PageFields> fieldsOf(PConfigurationContext *c)
{
    return {{PLibraryWindow::MaterialsPage, {&c->material_icon_size, &c->material_library_sizes}},
            {PLibraryWindow::EnvironmentsPage, {&c->environment_icon_size, &c->environment_library_sizes}},
            {PLibraryWindow::BackplatesPage, {&c->backplate_icon_size, &c->backplate_library_sizes}},
            {PLibraryWindow::TexturesPage, {&c->texture_icon_size, &c->texture_library_sizes}},
            {PLibraryWindow::RenderingsPage, {&c->screenshot_icon_size, &c->screenshot_library_sizes}}};
}

// A central widget that asks for one size, as the real-time view does.
class SizedView : public QWidget
{
public:
    QSize sizeHint() const override { return {400, 450}; }
};
} // namespace

class TestLibraryWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void tabsInOrder();
    void pagesStartWithTheirOwnFields();
    void pageChangesReachOnlyItsFields_data();
    void pageChangesReachOnlyItsFields();
    void openAtTab_data();
    void openAtTab();
    void colorsTabIsPageTwo();
    void geometry_data();
    void geometry();
    void addMaterialBringsMaterialsForward();
    void dockedLibraryKeepsViewSize();
    void dockPicture();

private:
    MainWindowRun *run = nullptr;
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    PLibraryWindow *library = nullptr;
    const QStringList backplates{"Beach", "Desert", "Meadow"};
};

void TestLibraryWindow::initTestCase()
{
    run = new MainWindowRun;
    QVERIFY(run->prepare());
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run->startupScene();
    options.noFile = false;
    window = run->start(options);
    QVERIFY(run->waitUntilShown());
    hub = PContext::existingInstance();
    library = window->libraryDock();
    QVERIFY(library);
    // Pictures for the backplates page, there before the page first loads.
    const QString root = hub->backplateLibrary->rootFolders().first()->path();
    const QList<QColor> colours{QColor(40, 120, 220), QColor(220, 170, 80), QColor(60, 170, 70)};
    for (int i = 0; i < backplates.size(); ++i) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colours[i]);
        QVERIFY(image.save(root + "/" + backplates[i] + ".png"));
    }
}

void TestLibraryWindow::cleanupTestCase()
{
    // The view's size can reach the render thread late and mark the scene changed.
    run->answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer answer;
        answer.button = request.text == QLatin1String("Save changes") ? QMessageBox::Discard
                        : request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                          : QMessageBox::Ok;
        answer.accepted = request.kind == PModalDialogs::Message;
        return answer;
    };
    delete run;
}

void TestLibraryWindow::tabsInOrder()
{
    PResizableTabWidget *tabs = library->tabs();
    const QStringList texts{"Materials", "Colors", "Environments", "Backplates", "Textures", "Renderings"};
    QCOMPARE(tabs->count(), texts.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), texts[i]);
        QCOMPARE(tabs->tabToolTip(i), texts[i]);
    }
    QCOMPARE(library->windowTitle(), QStringLiteral("Prismel Library"));
    QCOMPARE(library->widget()->minimumWidth(), 310);
    QVERIFY(!library->libraryPage(PLibraryWindow::ColorsPage));
    const QList<PAbstractLibrary *> libraries{hub->materialLibrary,  nullptr,
                                              hub->environmentLibrary, hub->backplateLibrary,
                                              hub->textureLibrary,     hub->renderingLibrary};
    const QList<PLibraryPageKind> kinds{MaterialsKind, MaterialsKind, EnvironmentsKind,
                                        BackplatesKind, TexturesKind, RenderingsKind};
    for (int tab = 1; tab <= 6; ++tab) {
        if (tab == PLibraryWindow::ColorsPage)
            continue;
        PLibraryPage *page = library->libraryPage(tab);
        QCOMPARE(tabs->widget(tab - 1), static_cast<QWidget *>(page));
        QCOMPARE(page->pageLibrary(), libraries[tab - 1]);
        QCOMPARE(page->pageKind(), kinds[tab - 1]);
    }
    // The aspect of each page's icons at one height.
    const QList<int> widths{128, 0, 128, 85, 64, 64};
    for (int tab : {1, 3, 4, 5, 6}) {
        PLibraryPage *page = library->libraryPage(tab);
        const int before = page->iconList()->iconSize().height();
        page->onIconSize(64);
        QCOMPARE(page->iconList()->iconSize(), QSize(widths[tab - 1], 64));
        page->onIconSize(before);
    }
}

void TestLibraryWindow::pagesStartWithTheirOwnFields()
{
    PConfigurationContext *config = hub->configuration;
    const QMap<int, PageFields> fields = fieldsOf(config);
    int size = 20;
    for (const PageFields &f : fields) {
        *f.iconSize = size;
        *f.splitterSizes = {size * 2, size * 5};
        size += 10;
    }
    PLibraryWindow fresh(window);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        PLibraryPage *page = fresh.libraryPage(it.key());
        QCOMPARE(page->iconList()->iconSize().height(), *it->iconSize);
        QCOMPARE(page->pageSplitter()->sizes().size(), 2);
    }
    // Applying them wrote nothing back.
    size = 20;
    for (const PageFields &f : fields) {
        QCOMPARE(*f.iconSize, size);
        QCOMPARE(*f.splitterSizes, (QList<int>{size * 2, size * 5}));
        size += 10;
    }
}

void TestLibraryWindow::pageChangesReachOnlyItsFields_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("materials") << int(PLibraryWindow::MaterialsPage);
    QTest::newRow("environments") << int(PLibraryWindow::EnvironmentsPage);
    QTest::newRow("backplates") << int(PLibraryWindow::BackplatesPage);
    QTest::newRow("textures") << int(PLibraryWindow::TexturesPage);
    QTest::newRow("renderings") << int(PLibraryWindow::RenderingsPage);
}

void TestLibraryWindow::pageChangesReachOnlyItsFields()
{
    QFETCH(int, tab);
    const QMap<int, PageFields> fields = fieldsOf(hub->configuration);
    for (const PageFields &f : fields) {
        *f.iconSize = 64;
        *f.splitterSizes = {100, 200};
    }
    PLibraryPage *page = library->libraryPage(tab);
    page->onIconSize(37);
    emit page->splitterSizesUpdated({11, 22});
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        QCOMPARE(*it->iconSize, it.key() == tab ? 37 : 64);
        const QList<int> expected = it.key() == tab ? QList<int>{11, 22} : QList<int>{100, 200};
        QCOMPARE(*it->splitterSizes, expected);
    }
    // Anyone else's signal of the same kind changes nothing.
    PLibraryPage stranger(nullptr, PLibraryMime::hdriData, PLibraryMime::multiHdriData, 2.0f, EnvironmentsKind);
    connect(&stranger, SIGNAL(iconSizeUpdated(int)), library, SLOT(onIconSize(int)));
    stranger.onIconSize(99);
    for (const PageFields &f : fields)
        QVERIFY(*f.iconSize != 99);
}

void TestLibraryWindow::openAtTab_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    QTest::newRow("a tab") << 1 << 4 << 4;
    QTest::newRow("0 keeps the current tab") << 5 << 0 << 5;
    QTest::newRow("past the last tab") << 3 << 7 << 3;
    QTest::newRow("renderings") << 1 << 6 << 6;
}

void TestLibraryWindow::openAtTab()
{
    QFETCH(int, start);
    QFETCH(int, asked);
    QFETCH(int, shown);
    library->tabs()->setCurrentIndex(start - 1);
    library->hide();
    QSignalSpy opened(library, &PDockWidget::opened);
    library->open(asked);
    QCOMPARE(library->currentPage(), shown);
    QVERIFY(library->isVisible());
    QVERIFY(opened.size() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(library), longWait);
}

void TestLibraryWindow::colorsTabIsPageTwo()
{
    library->open(PLibraryWindow::TexturesPage);
    library->hide();
    QSignalSpy opened(library, &PDockWidget::opened);
    QVERIFY(QMetaObject::invokeMethod(library, "showColorPage"));
    QCOMPARE(library->currentPage(), int(PLibraryWindow::ColorsPage));
    QVERIFY(library->isVisible());
    QVERIFY(opened.size() >= 1);
}

void TestLibraryWindow::geometry_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("size");
    QTest::newRow("nothing stored") << QVariant() << QSize(391, 700);
    QTest::newRow("unreadable") << QVariant(QByteArray("not a geometry")) << QSize(391, 700);
    QTest::newRow("kept by an earlier window") << QVariant(QSize(420, 530)) << QSize(420, 530);
}

void TestLibraryWindow::geometry()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, size);
    const QString key = QStringLiteral("PLibraryWindow.geometry");
    if (stored.typeId() == QMetaType::QSize) {
        // What a window of that size leaves behind when it goes.
        auto earlier = std::make_unique<PLibraryWindow>(nullptr);
        earlier->setFloating(true);
        earlier->resize(stored.toSize());
        earlier->show();
        QTRY_COMPARE_WITH_TIMEOUT(earlier->size(), stored.toSize(), longWait);
        earlier.reset();
        QVERIFY(!QSettings().value(key).toByteArray().isEmpty());
    } else if (stored.isValid()) {
        QSettings().setValue(key, stored);
    } else {
        QSettings().remove(key);
    }
    PLibraryWindow floating(nullptr);
    floating.setFloating(true);
    floating.restoreGeometry(window);
    QCOMPARE(floating.size(), size);
}

void TestLibraryWindow::addMaterialBringsMaterialsForward()
{
    library->open(PLibraryWindow::BackplatesPage);
    library->hide();
    QStringList questions;
    run->answer = [&](const PModalDialogs::Request &request) {
        questions << request.title;
        PModalDialogs::Answer answer;
        answer.accepted = false;
        answer.button = QMessageBox::Cancel;
        return answer;
    };
    QSignalSpy opened(library, &PDockWidget::opened);
    emit hub->realtimeContext->addMaterial({});
    QCOMPARE(library->currentPage(), int(PLibraryWindow::MaterialsPage));
    QVERIFY(library->isVisible());
    QVERIFY(opened.size() >= 1);
    run->answer = {};
}

void TestLibraryWindow::dockedLibraryKeepsViewSize()
{
    // As the main window sizes itself to a new view size: the view asks, the window adjusts
    // to its hints, then the view may grow with it. A docked library must not make it grow.
    QMainWindow frame;
    auto *view = new SizedView;
    view->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame.setCentralWidget(view);
    auto *dock = new PLibraryWindow(&frame);
    frame.addDockWidget(Qt::LeftDockWidgetArea, dock);
    // The tab stack asks for the largest of its pages; the Colors tab loads no library, which
    // the program's own dock has loaded already.
    dock->tabs()->setCurrentIndex(PLibraryWindow::ColorsPage - 1);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.adjustSize();
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QCoreApplication::processEvents();
    QCOMPARE(view->size(), QSize(400, 450));
}

void TestLibraryWindow::dockPicture()
{
    library->open(PLibraryWindow::BackplatesPage);
    PLibraryPage *page = library->libraryPage(PLibraryWindow::BackplatesPage);
    QTRY_VERIFY_WITH_TIMEOUT(hub->backplateLibrary->isLoaded() && !page->currentProgressDialog() &&
                                 page->iconList()->count() >= 3,
                             longWait);
    QStringList names;
    for (int i = 0; i < page->iconList()->count(); ++i)
        names << page->iconList()->item(i)->text();
    for (const QString &picture : backplates)
        QVERIFY2(names.contains(picture), qPrintable(names.join(',')));
    QVERIFY(page->folderTree()->topLevelItemCount() >= 1);
    QVERIFY(!saveScreenshot(library, QStringLiteral("library_dock_backplates")).isEmpty());
}

QTEST_MAIN(TestLibraryWindow)
#include "test_library_window.moc"
