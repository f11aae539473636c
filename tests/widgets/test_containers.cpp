// Containers and lists: sections that open on any button, flip labels, the icon list's zoom,
// copy-click, drag picture and list-mode scrolling, drops, framed pictures, tab widths and
// dock snapping.
#include "widgets/PDockWidget.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PFlipLabel.h"
#include "widgets/PIconListWidget.h"
#include "widgets/PListWidget.h"
#include "widgets/PPixmapLabel.h"
#include "widgets/PResizableTabWidget.h"
#include "widgets/PSplitter.h"

#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
class NameList : public PIconListWidget
{
public:
    explicit NameList(const QString &multiMimeType = QStringLiteral("application/x-many"))
        : PIconListWidget(nullptr, QStringLiteral("application/x-one"), multiMimeType)
    {
    }

protected:
    QByteArray selectionData(const QList<QListWidgetItem *> &items) override
    {
        QStringList names;
        for (QListWidgetItem *item : items)
            names << item->text();
        return names.join(QLatin1Char(',')).toUtf8();
    }
};

QIcon solidIcon(const QColor &colour, int size = 100)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

bool sendWheel(QWidget *widget, int delta, Qt::KeyboardModifiers modifiers)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}
} // namespace

class TestContainers : public QObject
{
    Q_OBJECT
private slots:
    void sectionOpensOnAnyButton_data();
    void sectionOpensOnAnyButton();
    void setExpandedIsSilent();
    void flipLabelReportsLeftPressesOnly();
    void iconListZoomsWithCtrl();
    void iconListScrollsSidewaysInListMode();
    void iconListShiftClickCopies();
    void iconListDoubleClickReportsTheItem();
    void dragIconPlacement_data();
    void dragIconPlacement();
    void dragPictureStacksTheIcons();
    void dragData_data();
    void dragData();
    void listModeItemSize();
    void dropListHandsOverTheData();
    void pixmapLabelFitsAnyPicture();
    void tabMargin_data();
    void tabMargin();
    void tabWidgetWidensItsTabs();
    void dockSnaps_data();
    void dockSnaps();
    void dockReportsShowAndHide();
    void floatingDockSnapsAfterAMove_data();
    void floatingDockSnapsAfterAMove();
    void dockDoubleClickOnTitle();
    void splitterIsVertical();
    void resourcePicturesLoad_data();
    void resourcePicturesLoad();
};

void TestContainers::sectionOpensOnAnyButton_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestContainers::sectionOpensOnAnyButton()
{
    QFETCH(Qt::MouseButton, button);
    PExpandableWidget section(QStringLiteral("Advanced"));
    section.addWidget(new QLabel(QStringLiteral("inside")));
    section.show();
    QSignalSpy visible(&section, &PExpandableWidget::visible);
    QVERIFY(!section.isExpanded());

    QTest::mouseClick(section.header(), button, Qt::NoModifier, QPoint(20, 10));
    QVERIFY(section.isExpanded());
    QVERIFY(section.header()->isOpen());
    QCOMPARE(visible.count(), 1);
    QCOMPARE(visible.at(0).at(0).toBool(), true);

    QTest::mouseClick(section.header(), button, Qt::NoModifier, QPoint(20, 10));
    QVERIFY(!section.isExpanded());
    QCOMPARE(visible.count(), 2);
    QCOMPARE(visible.at(1).at(0).toBool(), false);
}

void TestContainers::setExpandedIsSilent()
{
    PExpandableWidget section(QStringLiteral("Advanced"));
    QSignalSpy visible(&section, &PExpandableWidget::visible);
    QSignalSpy toggled(section.header(), &PExpandWidget::toggle);
    section.setExpanded(true);
    QVERIFY(section.isExpanded());
    QVERIFY(section.header()->isOpen());
    section.setExpanded(false);
    QVERIFY(!section.isExpanded());
    QVERIFY(!section.header()->isOpen());
    QCOMPARE(visible.count(), 0);
    QCOMPARE(toggled.count(), 0);

    // A click after a silent open closes it again: the header follows the section.
    section.setExpanded(true);
    section.show();
    QTest::mouseClick(section.header(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QVERIFY(!section.isExpanded());
}

void TestContainers::flipLabelReportsLeftPressesOnly()
{
    PFlipLabel label(QStringLiteral("Texture"), false);
    label.show();
    QSignalSpy clicked(&label, &PFlipLabel::clicked);
    QTest::mouseClick(&label, Qt::RightButton);
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    // The owner decides what opens.
    QVERIFY(!label.isOpen());
    QCOMPARE(label.width(), QFontMetrics(label.font()).boundingRect(QStringLiteral("Texture")).width() + 20);
}

void TestContainers::iconListZoomsWithCtrl()
{
    NameList list;
    for (int i = 0; i < 60; ++i)
        list.addItem(new QListWidgetItem(solidIcon(Qt::red, 32), QStringLiteral("item %1").arg(i, 2, 10, QLatin1Char('0'))));
    list.resize(150, 120);
    list.show();
    QSignalSpy resized(&list, qOverload<int>(&PIconListWidget::resize));
    const int scrolled = list.verticalScrollBar()->value();

    QVERIFY(sendWheel(list.viewport(), -120, Qt::ControlModifier));
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.at(0).at(0).toInt(), -120);
    QCOMPARE(list.verticalScrollBar()->value(), scrolled);

    QTest::keyClick(&list, Qt::Key_Plus, Qt::ControlModifier);
    QTest::keyClick(&list, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(resized.count(), 3);
    QCOMPARE(resized.at(1).at(0).toInt(), 120);
    QCOMPARE(resized.at(2).at(0).toInt(), -120);
}

void TestContainers::iconListScrollsSidewaysInListMode()
{
    NameList list;
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("entry %1").arg(i, 3, 10, QLatin1Char('0')));
    list.setListMode();
    list.setListMode(); // a second call changes nothing
    QCOMPARE(list.viewMode(), QListView::ListMode);
    QCOMPARE(list.flow(), QListView::TopToBottom);
    list.resize(200, 100);
    list.show();
    QScrollBar *bar = list.horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setSingleStep(7);

    QVERIFY(sendWheel(list.viewport(), -120, Qt::NoModifier));
    QCOMPARE(bar->value(), 7);
    QVERIFY(sendWheel(list.viewport(), -120, Qt::NoModifier));
    QCOMPARE(bar->value(), 14);
    QVERIFY(sendWheel(list.viewport(), 120, Qt::NoModifier));
    QCOMPARE(bar->value(), 7);

    list.setIconMode();
    QCOMPARE(list.viewMode(), QListView::IconMode);
    QCOMPARE(list.flow(), QListView::LeftToRight);
    QCOMPARE(list.textElideMode(), Qt::ElideRight);
}

void TestContainers::iconListShiftClickCopies()
{
    NameList list;
    for (const char *name : {"alpha", "beta", "gamma"})
        list.addItem(new QListWidgetItem(solidIcon(Qt::blue, 32), QString::fromLatin1(name)));
    list.resize(400, 300);
    list.show();
    QListWidgetItem *beta = list.item(1);
    QCOMPARE(beta->text(), QStringLiteral("beta"));
    beta->setSelected(true);
    QSignalSpy copied(&list, &PIconListWidget::copyItem);

    const QPoint at = list.visualItemRect(beta).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.at(0).at(0).value<QListWidgetItem *>(), beta);
    QCOMPARE(list.selectedItems(), QList<QListWidgetItem *>{beta});

    // On an item that is not selected Shift-click is a normal click.
    QListWidgetItem *gamma = list.item(2);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, list.visualItemRect(gamma).center());
    QCOMPARE(copied.count(), 1);
}

void TestContainers::iconListDoubleClickReportsTheItem()
{
    NameList list;
    list.addItem(new QListWidgetItem(solidIcon(Qt::green, 32), QStringLiteral("only")));
    list.resize(400, 300);
    list.show();
    QSignalSpy doubled(&list, &PIconListWidget::doubleClickItem);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(0)).center());
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(doubled.at(0).at(0).value<QListWidgetItem *>(), list.item(0));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(390, 290));
    QCOMPARE(doubled.count(), 1);
}

void TestContainers::dragIconPlacement_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("xs");
    QTest::newRow("two") << 2 << QList<int>{0, 28};
    QTest::newRow("three") << 3 << QList<int>{0, 14, 28};
    QTest::newRow("five") << 5 << QList<int>{0, 7, 14, 21, 28};
    QList<int> thirty{0};
    for (int x = 1; x <= 23; ++x)
        thirty << x;
    thirty << 28;
    QTest::newRow("thirty") << 30 << thirty;
}

void TestContainers::dragIconPlacement()
{
    QFETCH(int, count);
    QFETCH(QList<int>, xs);
    const QVector<QRect> placement = PIconListWidget::dragIconPlacement(count);
    QList<int> got;
    for (const QRect &r : placement) {
        got << r.x();
        QCOMPARE(r.y(), 14);
        QCOMPARE(r.size(), QSize(100, 100));
    }
    QCOMPARE(got, xs);
}

void TestContainers::dragPictureStacksTheIcons()
{
    const QImage picture =
        PIconListWidget::dragPicture({solidIcon(Qt::red), solidIcon(Qt::green), solidIcon(Qt::blue)}).toImage();
    QCOMPARE(picture.size(), QSize(128, 128));
    QCOMPARE(picture.pixelColor(5, 60), QColor(Qt::red));
    QCOMPARE(picture.pixelColor(20, 60), QColor(Qt::green));
    QCOMPARE(picture.pixelColor(120, 60), QColor(Qt::blue));
    QCOMPARE(picture.pixelColor(60, 5).alpha(), 0);
    QCOMPARE(picture.pixelColor(60, 110).alpha(), 255);
    QCOMPARE(picture.pixelColor(60, 120).alpha(), 0);

    const QPixmap single = PIconListWidget::dragPicture({solidIcon(Qt::red, 128)});
    QCOMPARE(single.size(), QSize(128, 128));
    QVERIFY(PIconListWidget::dragPicture({}).isNull());
}

void TestContainers::dragData_data()
{
    QTest::addColumn<QString>("multiType");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("one item") << "application/x-many" << 1 << "application/x-one" << QByteArray("a0");
    QTest::newRow("several items") << "application/x-many" << 3 << "application/x-many" << QByteArray("a0,a1,a2");
    QTest::newRow("several, no type for several") << "" << 2 << "application/x-one" << QByteArray("a0,a1");
}

void TestContainers::dragData()
{
    QFETCH(QString, multiType);
    QFETCH(int, count);
    QFETCH(QString, type);
    QFETCH(QByteArray, payload);
    NameList list(multiType);
    QList<QListWidgetItem *> items;
    for (int i = 0; i < count; ++i) {
        items << new QListWidgetItem(QStringLiteral("a%1").arg(i));
        list.addItem(items.last());
    }
    std::unique_ptr<QMimeData> data(list.dragData(items));
    QCOMPARE(data->formats(), QStringList{type});
    QCOMPARE(data->data(type), payload);
}

void TestContainers::listModeItemSize()
{
    NameList list;
    auto *item = new QListWidgetItem(solidIcon(Qt::red, 32), QStringLiteral("Brushed aluminium"));
    list.addItem(item);
    list.setListMode();
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.decorationSize = QSize(32, 32);
    const QModelIndex index = list.model()->index(0, 0);
    const QFontMetrics metrics(list.font());
    const QRect text = metrics.boundingRect(item->text());
    const QSize size = list.itemDelegate()->sizeHint(option, index);
    QCOMPARE(size.width(), 32 + text.width() + 8);
    QCOMPARE(size.height(), qMax(34, text.height() + 2));

    // A tall text line sets the height instead of the icon.
    option.decorationSize = QSize(4, 4);
    QCOMPARE(list.itemDelegate()->sizeHint(option, index).height(), qMax(6, text.height() + 2));
}

void TestContainers::dropListHandsOverTheData()
{
    PListWidget list(nullptr);
    list.show();
    QList<const QMimeData *> dropped;
    connect(&list, &PListWidget::gotDropData, this, [&](const QMimeData *d) { dropped << d; });
    QMimeData data;
    data.setText(QStringLiteral("anything"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    QCOMPARE(dropped, QList<const QMimeData *>{&data});
}

void TestContainers::pixmapLabelFitsAnyPicture()
{
    QPixmap wide(200, 50);
    wide.fill(QColor(200, 30, 30));
    PPixmapLabel label(wide);
    QCOMPARE(label.size(), QSize(98, 98));
    QCOMPARE(label.pixmap().size(), QSize(96, 96));
    const QImage shown = label.grab().toImage();
    QCOMPARE(shown.pixelColor(49, 49), QColor(200, 30, 30));
    QCOMPARE(shown.pixelColor(2, 95), QColor(200, 30, 30));
    label.setPixmap(QPixmap());
    QVERIFY(label.pixmap().isNull());
    QVERIFY(!label.grab().isNull());
}

void TestContainers::tabMargin_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("sum");
    const QList<int> three{40, 50, 60};
    QTest::newRow("room to the widest margin") << three << 300 << 24 << 222;
    QTest::newRow("room for four steps") << three << 200 << 16 << 198;
    QTest::newRow("just too narrow for a step") << three << 180 << 8 << 174;
    QTest::newRow("narrower than the tabs") << three << 100 << 8 << 174;
    QTest::newRow("no tabs") << QList<int>{} << 300 << 8 << 0;
}

void TestContainers::tabMargin()
{
    QFETCH(QList<int>, widths);
    QFETCH(int, width);
    QFETCH(int, margin);
    QFETCH(int, sum);
    int total = -1;
    QCOMPARE(PResizableTabWidget::fittingTabMargin(widths, width, &total), margin);
    QCOMPARE(total, sum);
}

void TestContainers::tabWidgetWidensItsTabs()
{
    PResizableTabWidget tabs;
    for (const char *name : {"Scene", "Environment", "Camera"})
        tabs.addTab(new QWidget, QString::fromLatin1(name));
    QCOMPARE(tabs.resizableTabBar()->margin(), 8);
    tabs.resize(1000, 300);
    tabs.show();
    QCOMPARE(tabs.resizableTabBar()->margin(), 24);
    tabs.resize(10, 300);
    QCOMPARE(tabs.resizableTabBar()->margin(), 8);
}

void TestContainers::dockSnaps_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QPoint>("snapped");
    const QRect screen(0, 0, 1600, 1200);
    // The dock's frame is 300 x 400.
    QTest::newRow("8 px from the left") << screen << QPoint(8, 300) << QPoint(0, 300);
    QTest::newRow("12 px from the left") << screen << QPoint(12, 300) << QPoint(12, 300);
    QTest::newRow("past the left edge") << screen << QPoint(-6, 300) << QPoint(0, 300);
    QTest::newRow("8 px from the right") << screen << QPoint(1292, 300) << QPoint(1300, 300);
    QTest::newRow("12 px from the right") << screen << QPoint(1288, 300) << QPoint(1288, 300);
    QTest::newRow("near the top and left") << screen << QPoint(5, 9) << QPoint(0, 0);
    QTest::newRow("second screen") << QRect(1600, 0, 1024, 768) << QPoint(1608, 200) << QPoint(1600, 200);
}

void TestContainers::dockSnaps()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, position);
    QFETCH(QPoint, snapped);
    QCOMPARE(PDockWidget::snappedPosition(QRect(position, QSize(300, 400)), screen), snapped);
}

void TestContainers::dockReportsShowAndHide()
{
    QMainWindow window;
    auto *dock = new PDockWidget(QStringLiteral("Library"), &window);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    QSignalSpy opened(dock, &PDockWidget::opened);
    QSignalSpy closed(dock, &PDockWidget::closed);
    window.show();
    QCOMPARE(opened.count(), 1);
    dock->close();
    QVERIFY(dock->isHidden());
    QCOMPARE(closed.count(), 1);
    dock->show();
    QCOMPARE(opened.count(), 2);
}

void TestContainers::floatingDockSnapsAfterAMove_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("x");
    QTest::newRow("8 px from the left") << 8 << 0;
    QTest::newRow("12 px from the left") << 12 << 12;
}

void TestContainers::floatingDockSnapsAfterAMove()
{
    QFETCH(int, offset);
    QFETCH(int, x);
    QMainWindow window;
    auto *dock = new PDockWidget(QStringLiteral("Timeline"), &window);
    dock->setWidget(new QLabel(QStringLiteral("tracks")));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window.show();
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect area = screen->geometry();
    dock->setFloating(true);
    dock->resize(200, 150);
    dock->move(area.x() + offset, area.y() + 100);
    // The snap runs when the event posted by the move arrives; no other thread is involved.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(dock->frameGeometry().x(), area.x() + x);
    QCOMPARE(dock->frameGeometry().y(), area.y() + 100);
}

void TestContainers::dockDoubleClickOnTitle()
{
    QMainWindow window;
    auto *dock = new PDockWidget(QStringLiteral("Project"), &window);
    window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    window.show();
    QSignalSpy forced(dock, &PDockWidget::forceDocking);
    QMouseEvent doubleClick(QEvent::NonClientAreaMouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);

    QCoreApplication::sendEvent(dock, &doubleClick);
    QVERIFY(dock->isFloating());
    QCOMPARE(forced.count(), 0);
    QCoreApplication::sendEvent(dock, &doubleClick);
    QVERIFY(!dock->isFloating());

    // A dock that may not float reports that it stays where it is.
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    QCoreApplication::sendEvent(dock, &doubleClick);
    QVERIFY(!dock->isFloating());
    QCOMPARE(forced.count(), 1);
}

void TestContainers::splitterIsVertical()
{
    PSplitter splitter;
    QCOMPARE(splitter.orientation(), Qt::Vertical);
    QVERIFY(splitter.styleSheet().contains(QStringLiteral(":ui/widgets/splitter.png")));
}

void TestContainers::resourcePicturesLoad_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name : {"widgets/slider.png", "widgets/slider_hover.png", "widgets/splitter.png",
                             "widgets/splitter_hover.png", "widgets/search_cancel.png", "timeline/play.png",
                             "timeline/pause.png", "widgets/eye_dropper.png", "widgets/hsv.png",
                             "widgets/triangle.png", "save.png", "toolbar/import.png"})
        QTest::newRow(name) << QStringLiteral(":ui/") + QString::fromLatin1(name);
}

void TestContainers::resourcePicturesLoad()
{
    // The style sheets name them without the leading slash.
    QFETCH(QString, path);
    const QImage picture(path);
    QVERIFY2(!picture.isNull(), qPrintable(path));
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; ++y)
        for (int x = 0; x < picture.width() && !drawn; ++x)
            drawn = picture.pixelColor(x, y).alpha() > 0;
    QVERIFY2(drawn, qPrintable(path));
}

QTEST_MAIN(TestContainers)
#include "test_containers.moc"
