// A gallery window with one of each widget of the kit, drawn into
// "<build>/screenshots/widget_gallery.png" (and the progress dialog, a window of its own,
// into widget_gallery_progress.png). Run it on an X server to see the real style.
#include "../common/screenshot.h"
#include "../core/user_folders.h"

#include "PContext.h"
#include "widgets/PCheckBox.h"
#include "widgets/PComboBox.h"
#include "widgets/PDialWidget.h"
#include "widgets/PDockWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PDoubleSpinBox.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PFlipLabel.h"
#include "widgets/PIconListWidget.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSlider.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PListWidget.h"
#include "widgets/PPathEdits.h"
#include "widgets/PPixmapLabel.h"
#include "widgets/PProgressDialog.h"
#include "widgets/PResizableTabWidget.h"
#include "widgets/PSearchLineEdit.h"
#include "widgets/PSplitter.h"
#include "widgets/PToolBar.h"
#include "widgets/PToolButton.h"
#include "widgets/QtThumbWheel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Plain storage for the widgets that are given a pointer to their value. It has to outlive them.
struct Settings
{
    bool shadows = true;
    float roughness = 0.35f;
    int bounces = 6;
    float exposure = 1.5f;
    // Deliberately outside the starting range 0 to 1 of its slider, as is the rotation outside -1
    // to 1, so both sliders have a range to adapt.
    float intensity = 37.0f;
    float rotation = -12.5f;
    int samples = 64;
    int depth = 4;
};

// The smallest concrete icon list: it supplies the bytes for a selection, here the text of the
// first selected item.
class SwatchList : public PIconListWidget
{
public:
    SwatchList() : PIconListWidget(nullptr, QStringLiteral("application/x-swatch"), QString()) {}

protected:
    QByteArray selectionData(const QList<QListWidgetItem *> &items) override
    {
        // Calling first() on an empty list is not allowed, so an empty selection returns empty
        // bytes instead.
        return items.isEmpty() ? QByteArray() : items.first()->text().toUtf8();
    }
};

// Draws a shaded ball on a transparent square. The gradient centre (18, 16) lies up and left of
// the ball's centre (24, 24), which puts the highlight off centre.
QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shine(18, 16, 30);
    shine.setColorAt(0, colour.lighter(170));
    shine.setColorAt(1, colour.darker(140));
    painter.setBrush(shine);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(3, 3, 42, 42);
    return QIcon(pixmap);
}

// Puts a widget into a titled box. The layout makes the widget a child of the box, and the box
// becomes a child of the gallery when it enters the grid, so nothing needs deleting by hand.
QGroupBox *cell(const char *name, QWidget *widget)
{
    auto *box = new QGroupBox(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(widget);
    return box;
}
} // namespace

// One long test builds the gallery, checks that a visible instance of each listed class exists,
// and then saves the pictures.
class TestWidgetGallery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void galleryShowsOneOfEach();

private:
    QTemporaryDir home;
};

void TestWidgetGallery::initTestCase()
{
    // Runs before the gallery asks for PContext::instance().
    isolateUserFolders(home);
}

void TestWidgetGallery::galleryShowsOneOfEach()
{
    // Declared before the gallery and so destroyed after it, since the widgets keep pointers into
    // it.
    Settings settings;
    // A static switch shared by all such sliders. It is set before any is built and turned back at
    // the end.
    PDoubleSliderEdit::setAdaptiveLayout(true);
    QWidget gallery;
    gallery.setWindowTitle(QStringLiteral("Widget gallery"));
    auto *grid = new QGridLayout(&gallery);
    // Counts grid columns used so far, not widgets: n / 4 is the row and n % 4 the column. After
    // the first eight cells n is 8, so the two-column intensity slider starts row 2 and the next
    // cell lands in column 2. A two-column cell must not start in column 3, and the present order
    // keeps to that.
    int n = 0;
    auto add = [&](const char *name, QWidget *widget, int columns = 1) {
        grid->addWidget(cell(name, widget), n / 4, n % 4, 1, columns);
        n += columns;
    };

    add("PCheckBox", new PCheckBox(QStringLiteral("Shadows"), &settings.shadows));
    add("PDoubleEdit", new PDoubleEdit(nullptr, 0.0, 1.0, &settings.roughness));
    add("PIntegerEdit", new PIntegerEdit(nullptr, 0, 32, &settings.bounces));
    // The lambda is called on the spot because setValue returns nothing and add needs the finished
    // widget.
    add("PDoubleSpinBox", [] {
        auto *box = new PDoubleSpinBox;
        box->setValue(2.25);
        return box;
    }());

    add("PDoubleSlider", new PDoubleSlider(nullptr, 0.0, 4.0, &settings.exposure));
    // Shares its value with the integer edit above, and both use the range 0 to 32.
    add("PIntegerSlider", new PIntegerSlider(nullptr, 0, 32, &settings.bounces));
    add("PComboBox", [] {
        auto *combo = new PComboBox;
        combo->addItems({QStringLiteral("Perspective"), QStringLiteral("Orthographic")});
        return combo;
    }());
    add("PFlipLabel", new PFlipLabel(QStringLiteral("Texture mapping"), true));

    auto *grow = new PDoubleSliderEdit(QStringLiteral("Intensity"), 0.0, 1.0, &settings.intensity, 0.0f, 10000.0f,
                                       new QLabel(QStringLiteral("lx")));
    // Adapting is switched on before updateValue, so that 37 is handled with a range that may grow
    // from 0 to 1 towards the limit of 10000.
    grow->setAdaptiveRange(true, true);
    grow->updateValue();
    grow->setLayoutMode(true, true);
    add("PDoubleSliderEdit (one row, grown range)", grow, 2);
    auto *centred = new PDoubleSliderEdit(QStringLiteral("Rotation"), -1.0, 1.0, &settings.rotation, -360.0f, 360.0f,
                                          nullptr);
    centred->setAdaptiveRange(true, false);
    centred->updateValue();
    centred->setLayoutMode(false, true);
    add("PDoubleSliderEdit (two rows, centred)", centred);
    auto *integerRow = new PIntegerSliderEdit(QStringLiteral("Samples"), 1, 256, &settings.samples, 1, 4096);
    integerRow->setLayoutMode(false, true);
    add("PIntegerSliderEdit", integerRow);

    auto *dial = new PDialWidget(QSize(60, 60), false);
    dial->setValue(370);
    add("PDialWidget", dial);
    auto *section = new PExpandableWidget(QStringLiteral("Advanced"));
    section->addWidget(new PIntegerSliderEdit(QStringLiteral("Depth"), 0, 10, &settings.depth, 0, 10));
    // A collapsed section would hide its content, and the check below counts only visible widgets.
    section->setExpanded(true);
    add("PExpandableWidget", section);
    QPixmap picture(64, 64);
    picture.fill(QColor(70, 120, 190));
    {
        // The inner scope ends the painter before the picture is handed to the label.
        QPainter painter(&picture);
        painter.setBrush(QColor(240, 200, 60));
        painter.drawEllipse(14, 14, 36, 36);
    }
    add("PPixmapLabel", new PPixmapLabel(picture));
    auto *wheels = new QWidget;
    {
        auto *layout = new QHBoxLayout(wheels);
        auto *wheel = new QtThumbWheel(0, 720, 10, 90, Qt::Horizontal);
        wheel->setWrapsAround(true);
        wheel->setTransmissionRatio(2.0);
        layout->addWidget(wheel);
        auto *upright = new QtThumbWheel(0, 100, 10, 30, Qt::Vertical);
        upright->setFixedHeight(80);
        layout->addWidget(upright);
    }
    add("QtThumbWheel", wheels);

    auto *swatches = new SwatchList;
    swatches->setIconSize(QSize(48, 48));
    const QList<QPair<QString, QColor>> paints{{"Red", QColor(200, 40, 40)}, {"Gold", QColor(220, 170, 40)},
                                               {"Teal", QColor(30, 150, 150)}, {"Slate", QColor(90, 100, 120)}};
    for (const auto &[name, colour] : paints)
        swatches->addItem(new QListWidgetItem(swatch(colour), name));
    // Rows count from zero, so this selects Gold. It has to follow the loop, as item() returns
    // null for a row that does not exist.
    swatches->item(1)->setSelected(true);
    swatches->setFixedHeight(110);
    add("PIconListWidget", swatches, 2);
    auto *drops = new PListWidget(nullptr);
    drops->addItems({QStringLiteral("drop files here"), QStringLiteral("studio.hdr")});
    drops->setFixedHeight(110);
    add("PListWidget", drops);
    auto *splitter = new PSplitter;
    splitter->addWidget(new QLabel(QStringLiteral("upper pane")));
    splitter->addWidget(new QLabel(QStringLiteral("lower pane")));
    add("PSplitter", splitter);

    auto *tabs = new PResizableTabWidget;
    for (const char *name : {"Scene", "Environment", "Camera"})
        tabs->addTab(new QLabel(QString::fromLatin1(name) + QStringLiteral(" page")), QString::fromLatin1(name));
    add("PResizableTabWidget", tabs, 2);
    // Dock widgets need a main window as host. Placing it in a cell makes it an embedded child
    // instead of a separate window, so it shows up in the gallery and its picture.
    auto *window = new QMainWindow;
    window->setCentralWidget(new QLabel(QStringLiteral("  main area")));
    auto *dock = new PDockWidget(QStringLiteral("Library"), window);
    dock->setWidget(new QLabel(QStringLiteral("docked")));
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    window->setMinimumHeight(90);
    add("PDockWidget", window, 2);

    auto *bar = new PToolBar(true);
    bar->addAction(QStringLiteral("Render"));
    bar->addStretch();
    bar->addWidget(new PToolButton(PContext::instance(), PInput::PlaybackStopped, PInput::PlayRequested,
                                   QIcon(QStringLiteral(":ui/timeline/play.png")), QStringLiteral("Play"),
                                   PInput::PlaybackStarted, PInput::StopRequested,
                                   QIcon(QStringLiteral(":ui/timeline/pause.png")), QStringLiteral("Pause")));
    add("PToolBar, PToolButton", bar, 2);
    add("PFileEdit", new PFileEdit(QStringLiteral("scene.bip")));
    add("PDirEdit", new PDirEdit(QStringLiteral("/tmp")));
    auto *search = new PSearchLineEdit(nullptr);
    search->setText(QStringLiteral("chair"));
    add("PSearchLineEdit", search, 2);

    gallery.resize(1200, 900);
    gallery.show();
    // Visibility and screenshots only mean something once the window system has exposed the
    // window. The wait gives up after a timeout and returns false.
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));

    // Has no parent and is not part of the gallery, so the class check below does not cover it and
    // it gets its own picture.
    PProgressDialog progress(QStringLiteral("Packing scene ..."), nullptr);
    progress.setRange(0, 100);
    progress.setValue(60);
    progress.setRange2(0, 10);
    progress.setValue2(3);
    progress.setSecondBarVisible(true);
    progress.show();
    QVERIFY(QTest::qWaitForWindowExposed(&progress));

    // PExpandWidget and PResizableTabBar are not created above by name. They have to come from
    // inside the other widgets.
    for (const char *name : {"PCheckBox", "PDoubleEdit", "PIntegerEdit", "PDoubleSpinBox", "PDoubleSlider",
                             "PIntegerSlider", "PComboBox", "PFlipLabel", "PDoubleSliderEdit", "PIntegerSliderEdit",
                             "PDialWidget", "PExpandableWidget", "PExpandWidget", "PPixmapLabel", "QtThumbWheel",
                             "PIconListWidget", "PListWidget", "PSplitter", "PResizableTabWidget",
                             "PResizableTabBar", "PDockWidget", "PToolBar", "PToolButton", "PFileEdit", "PDirEdit",
                             "PSearchLineEdit"}) {
        bool shown = false;
        // inherits compares class names at run time and accepts subclasses, so SwatchList counts
        // as PIconListWidget. isVisible also needs every parent up to the window to be shown,
        // which rules out pages of inactive tabs.
        for (QWidget *widget : gallery.findChildren<QWidget *>())
            shown = shown || (widget->inherits(name) && widget->isVisible());
        QVERIFY2(shown, name);
    }
    // The field was filled with "chair", so its clear button must show.
    QVERIFY(search->clearButton()->isVisible());

    const QString path = saveScreenshot(&gallery, QStringLiteral("widget_gallery"));
    // An empty path is treated as a failed save.
    QVERIFY(!path.isEmpty());
    QVERIFY(!saveScreenshot(&progress, QStringLiteral("widget_gallery_progress")).isEmpty());
    // Static state outlives the gallery, so the switch is put back.
    PDoubleSliderEdit::setAdaptiveLayout(false);
}

QTEST_MAIN(TestWidgetGallery)
#include "test_widget_gallery.moc"
