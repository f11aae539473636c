// The still-image output group: pixel size and print size kept at the real-time view's
// aspect, inch and centimetre print sizes at a DPI, the presets, the format and alpha
// controls and the name the format gives the output. Edits go through the widgets the user
// types into; the job record is the render context's own.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_render_job.h"
#include "render/PRenderImageWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

// Drives the widget through its child controls and checks the result in the job's fields, in the
// texts shown and in the hub's settings. init() builds a fresh hub, job and temporary home for
// each test, and makeWidget() then sets the view's size and shows the widget. What the widget must
// start from is therefore set before makeWidget(); a later change of the view is announced by
// triggering ResolutionChanged.
class TestRenderImageWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pixelAndPrintSizes_data();
    void pixelAndPrintSizes();
    void unitRoundTrip();
    void printHeightTruncatesWhereWidthRounds();
    void presetsFollowTheView();
    void jpegDisablesAlphaButKeepsTheFlag();
    void formatRenamesWithoutAdvancing();
    void dpiChangeRewritesOnlyThePrintSize();
    void sameUnitOnlyStoresTheIndex();
    void viewWithoutHeightKeepsTheRatio();
    void nameAndFolderGoIntoTheJob();

private:
    // The widget shown on a 16:9 real-time view with a 1920 x 1080 job.
    void makeWidget(int viewWidth = 1920, int viewHeight = 1080);
    // Looks the child up by object name and type. qFatal() ends the whole test program on a miss;
    // QVERIFY can't be used here, as it returns without a value from a function that must return a
    // pointer.
    template <typename T> T *child(const char *name) const
    {
        T *found = widget->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    // Types text into an edit and finishes the edit with Return, as the user does.
    void type(const char *name, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    void chooseUnit(int index)
    {
        QComboBox *units = child<QComboBox>("unitList");
        units->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt sends only for a user's choice, so
        // it is emitted by hand, even when the index is already current.
        emit units->activated(index);
    }
    void chooseFormat(int code)
    {
        QComboBox *formats = child<QComboBox>("formatList");
        // Searches for the code stored as item data, so a test does not depend on the order of the
        // entries. A code that is not listed gives -1.
        const int index = formats->findData(code);
        formats->setCurrentIndex(index);
        emit formats->activated(index);
    }

    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    orvRT_render_job *job = nullptr;
    std::unique_ptr<PRenderImageWidget> widget;
};

void TestRenderImageWidget::init()
{
    home = std::make_unique<QTemporaryDir>();
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->printUnit = 0;
    // At 300 DPI the 1920 x 1080 job prints at 1920 / 300 = 6.4 by 1080 / 300 = 3.6 inches, the
    // sizes several tests start from.
    hub->configuration->render_dpi = 300;
    hub->configuration->screenshot_number = 7;
    job = new orvRT_render_job;
    job->width = 1920;
    job->height = 1080;
    job->output_file = "bottle.7.jpg";
    hub->renderContext->renderJob = job;
}

void TestRenderImageWidget::cleanup()
{
    // The widget goes first because it works with the hub's contexts; the folder goes last, when
    // the hub can no longer use it.
    widget.reset();
    delete hub;
    hub = nullptr;
    home.reset();
}

void TestRenderImageWidget::makeWidget(int viewWidth, int viewHeight)
{
    // The view's size is set before the widget exists, since the widget takes its aspect ratio
    // from it.
    hub->renderContext->width = viewWidth;
    hub->renderContext->height = viewHeight;
    widget = std::make_unique<PRenderImageWidget>();
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
}

void TestRenderImageWidget::pixelAndPrintSizes_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("printWidth");
    QTest::addColumn<QString>("printHeight");
    QTest::newRow("width in inches") << 0 << QByteArray("widthEdit") << "1920" << 1920 << 1080 << "6.4" << "3.6";
    // The other side follows the view's 16:9: 540 * 16 / 9 = 960 pixels, printed at 960 / 300 =
    // 3.2 inches.
    QTest::newRow("height in inches") << 0 << QByteArray("heightEdit") << "540" << 960 << 540 << "3.2" << "1.8";
    QTest::newRow("width in cm") << 1 << QByteArray("widthEdit") << "1920" << 1920 << 1080 << "16.256" << "9.144";
    // qRound(300 * 10 / 2.54) = 1181, then 1181 / (16/9) = 664.3.
    QTest::newRow("print width in cm") << 1 << QByteArray("printWidthEdit") << "10" << 1181 << 664 << "10"
                                       << "5.625";
    // As in the row above, the print height comes from the typed print width, not from the pixels:
    // 4 / (16/9) = 2.25 here and 10 / (16/9) = 5.625 there, where 664 pixels would give about
    // 5.622.
    QTest::newRow("print width in inches") << 0 << QByteArray("printWidthEdit") << "4" << 1200 << 675 << "4"
                                           << "2.25";
}

void TestRenderImageWidget::pixelAndPrintSizes()
{
    QFETCH(int, unit);
    QFETCH(QByteArray, edit);
    QFETCH(QString, typed);
    makeWidget();
    chooseUnit(unit);
    // Connected after the widget is shown and the unit chosen, so that only the typed edit is
    // counted.
    QSignalSpy refresh(widget.get(), &PRenderImageWidget::refreshRegion);
    type(edit.constData(), typed);
    QTEST(job->width, "width");
    QTEST(job->height, "height");
    QCOMPARE(text("widthEdit"), QString::number(job->width));
    QCOMPARE(text("heightEdit"), QString::number(job->height));
    QTEST(text("printWidthEdit"), "printWidth");
    QTEST(text("printHeightEdit"), "printHeight");
    // Only a pixel edit changes the region's frame.
    QCOMPARE(refresh.size(), edit.startsWith("print") ? 0 : 1);
}

// Inches to centimetres and back must give the first texts again, 6.4 * 2.54 = 16.256 and 16.256 /
// 2.54 = 6.4, and must leave the pixels alone.
void TestRenderImageWidget::unitRoundTrip()
{
    makeWidget();
    type("widthEdit", "1920");
    chooseUnit(1);
    QCOMPARE(text("printWidthEdit"), QStringLiteral("16.256"));
    QCOMPARE(text("printHeightEdit"), QStringLiteral("9.144"));
    QCOMPARE(hub->printUnit, 1);
    chooseUnit(0);
    QCOMPARE(text("printWidthEdit"), QStringLiteral("6.4"));
    QCOMPARE(text("printHeightEdit"), QStringLiteral("3.6"));
    QCOMPARE(hub->printUnit, 0);
    QCOMPARE(job->width, 1920);
    QCOMPARE(job->height, 1080);
}

void TestRenderImageWidget::printHeightTruncatesWhereWidthRounds()
{
    // At 301 DPI 1.5 inches are exactly 451.5 pixels.
    hub->configuration->render_dpi = 301;
    makeWidget(1000, 1000);
    // The square view makes the ratio 1, so both sides get the same number. A typed print height
    // cuts 451.5 down to 451; the typed print width below rounds the same 451.5 up to 452.
    type("printHeightEdit", "1.5");
    QCOMPARE(job->height, 451);
    QCOMPARE(job->width, 451);
    QCOMPARE(text("printHeightEdit"), QStringLiteral("1.5"));
    type("printWidthEdit", "1.5");
    QCOMPARE(job->width, 452);
    QCOMPARE(job->height, 452);
}

void TestRenderImageWidget::presetsFollowTheView()
{
    makeWidget(1600, 900);
    QMenu *menu = child<QPushButton>("presetsButton")->menu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    // The preset widths are fixed and each height is the width divided by the view's ratio, for
    // example 1024 / (16/9) = 576.
    QCOMPARE(texts, (QStringList{"1920 x 1080", "1600 x 900", "1280 x 720", "1024 x 576", "800 x 450",
                                 "640 x 360"}));

    // A later change of the view's size renames them again, through the action bus.
    hub->renderContext->width = 1000;
    hub->renderContext->height = 1000;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    QCOMPARE(menu->actions().at(3)->text(), QStringLiteral("1024 x 1024"));
    // The job follows the new ratio as well: its width stays and the height becomes 1920 / 1 =
    // 1920.
    QCOMPARE(job->width, 1920);
    QCOMPARE(job->height, 1920);

    hub->renderContext->width = 1600;
    hub->renderContext->height = 900;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    // Created after the view is back at 16:9, so the resolution changes above are not counted.
    // Choosing a preset sends a single refresh although it sets both sides.
    QSignalSpy refresh(widget.get(), &PRenderImageWidget::refreshRegion);
    menu->actions().at(3)->trigger();
    QCOMPARE(job->width, 1024);
    QCOMPARE(job->height, 576);
    QCOMPARE(text("widthEdit"), QStringLiteral("1024"));
    QCOMPARE(text("heightEdit"), QStringLiteral("576"));
    QCOMPARE(refresh.size(), 1);
    // The ratio stays that of the view: a width typed now keeps 16:9.
    type("widthEdit", "1600");
    QCOMPARE(job->height, 900);
}

void TestRenderImageWidget::jpegDisablesAlphaButKeepsTheFlag()
{
    job->image_format = Png;
    job->alpha = true;
    makeWidget();
    QCheckBox *alpha = child<QCheckBox>("alphaCheck");
    QVERIFY(alpha->isEnabled());
    QVERIFY(alpha->isChecked());

    // JPEG clears and disables the box for display only. If that unchecking reached the job, the
    // flag would be lost for the next format with alpha.
    chooseFormat(Jpeg);
    QVERIFY(!alpha->isEnabled());
    QVERIFY(!alpha->isChecked());
    QVERIFY(job->alpha);

    // Shown again on a format with alpha: the box shows the flag once more.
    widget->hide();
    job->image_format = Tiff;
    widget->show();
    QVERIFY(alpha->isEnabled());
    QVERIFY(alpha->isChecked());
    QCOMPARE(child<QComboBox>("formatList")->currentData().toInt(), int(Tiff));

    alpha->click();
    QVERIFY(!job->alpha);
}

void TestRenderImageWidget::formatRenamesWithoutAdvancing()
{
    makeWidget();
    // Only the extension is replaced: bottle.7.jpg becomes bottle.7.exr and then bottle.7.tif,
    // while the 7 stays in the name and in the configuration's counter.
    chooseFormat(Exr);
    QCOMPARE(job->image_format, int(Exr));
    QCOMPARE(QString::fromStdString(job->output_file), QStringLiteral("bottle.7.exr"));
    QCOMPARE(text("nameEdit"), QStringLiteral("bottle.7.exr"));
    chooseFormat(Tiff32);
    QCOMPARE(QString::fromStdString(job->output_file), QStringLiteral("bottle.7.tif"));
    QCOMPARE(hub->configuration->screenshot_number, 7);
}

void TestRenderImageWidget::dpiChangeRewritesOnlyThePrintSize()
{
    makeWidget();
    QSpinBox *dpi = child<QSpinBox>("dpiBox");
    QCOMPARE(dpi->value(), 300);
    // Half the DPI doubles the print size, 1920 / 150 = 12.8 and 1080 / 150 = 7.2 inches; the
    // pixels are the fixed quantity.
    dpi->setValue(150);
    QCOMPARE(text("printWidthEdit"), QStringLiteral("12.8"));
    QCOMPARE(text("printHeightEdit"), QStringLiteral("7.2"));
    QCOMPARE(job->width, 1920);
    QCOMPARE(job->height, 1080);
    QCOMPARE(text("widthEdit"), QStringLiteral("1920"));
    QCOMPARE(hub->configuration->render_dpi, 150);
}

void TestRenderImageWidget::sameUnitOnlyStoresTheIndex()
{
    makeWidget();
    // Another widget's unit choice is shared through the hub.
    hub->printUnit = 1;
    // The chosen index now equals the hub's unit, so no conversion takes place and the text stays
    // at 6.4 instead of becoming 16.256.
    chooseUnit(1);
    QCOMPARE(text("printWidthEdit"), QStringLiteral("6.4"));
    QCOMPARE(hub->printUnit, 1);
}

void TestRenderImageWidget::viewWithoutHeightKeepsTheRatio()
{
    makeWidget(1600, 900);
    // A height of 0 gives no ratio to work with, so the last one, 16:9, stays in force and the job
    // keeps its 1080 pixels.
    hub->renderContext->height = 0;
    hub->inputContext->trigger(PInput::ResolutionChanged);
    QCOMPARE(job->height, 1080);
    QCOMPARE(text("printHeightEdit"), QStringLiteral("3.6"));
}

void TestRenderImageWidget::nameAndFolderGoIntoTheJob()
{
    hub->configuration->screenshot = home->filePath("renderings");
    makeWidget();
    QCOMPARE(QString::fromStdString(job->output_folder), home->filePath("renderings"));
    type("nameEdit", "car.png");
    QCOMPARE(QString::fromStdString(job->output_file), QStringLiteral("car.png"));
    // Set directly: the folder edit's completer would take the Return key.
    QLineEdit *folder = child<QLineEdit>("folderEdit");
    folder->setText(home->filePath("elsewhere"));
    // setText() does not emit editingFinished(), the signal that makes the widget store the
    // folder.
    emit folder->editingFinished();
    QCOMPARE(QString::fromStdString(job->output_folder), home->filePath("elsewhere"));
    job->output_file = "next.3.png";
    widget->updateFileName();
    QCOMPARE(text("nameEdit"), QStringLiteral("next.3.png"));
}

QTEST_MAIN(TestRenderImageWidget)
#include "test_render_image_widget.moc"
