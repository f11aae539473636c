// The material input widgets on hand-made parameter entries: range tags, the roughness
// group in roughness and gloss form, the light's unit switch, the texture scale, the
// texture-map row and the texture slot button with its drags.
#include "../core/user_folders.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PPixmapCache.h"
#include "engine/orvRT_param_tree.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PFlipLabel.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PLightIntensityWidget.h"
#include "widgets/PParameterRange.h"
#include "widgets/PRoughnessWidget.h"
#include "widgets/PScaleWidget.h"
#include "widgets/PTextureButton.h"
#include "widgets/PTextureMapInputWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
orvRT_param_entry entry(const char *name, int type, const char *help = nullptr)
{
    orvRT_param_entry e;
    std::strcpy(e.name, name);
    e.type = type;
    e.help = help;
    return e;
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

QStringList labelTexts(QWidget *w)
{
    QStringList texts;
    for (QLabel *l : w->findChildren<QLabel *>())
        texts << l->text();
    return texts;
}

QByteArray internalPayload(const QString &name)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << name;
    return bytes;
}

// Whether a drag of this data entering the button is accepted.
bool acceptsDrag(PTextureButton &button, QMimeData &data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &enter);
    return enter.isAccepted();
}
}

class TestMaterialInputs : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    PContext *hub = nullptr;

    void setGlossPreference(bool on) { hub->configuration->use_gloss_instead_of_roughness = on; }

private slots:
    void initTestCase()
    {
        isolateUserFolders(home);
        qRegisterMetaType<const QMimeData *>();
        hub = PContext::instance();
        QVERIFY(hub && hub->configuration);
    }

    void cleanup() { setGlossPreference(false); }

    void range_tags_data()
    {
        QTest::addColumn<QString>("help");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QList<double>>("expected"); // min, max, hard min, hard max
        const double big = double(FLT_MAX);
        QTest::newRow("no help, float") << QString() << false << QList<double>{0, 5, -big, big};
        QTest::newRow("spin") << "Samples -spin,1,64,1- -adv-" << false << QList<double>{1, 64, -big, big};
        QTest::newRow("limits") << "Roughness -tex- -limits,0,1-" << false << QList<double>{0, 5, 0, 1};
        QTest::newRow("both, fractions") << "-spin,-0.5,2.5,0.01- -limits,-1,3-" << false << QList<double>{-0.5, 2.5, -1, 3};
        QTest::newRow("bad numbers keep defaults") << "-spin,a,b,c- -limits,x,y-" << false << QList<double>{0, 5, -big, big};
        QTest::newRow("half parsed") << "-spin,2,oops-" << false << QList<double>{2, 5, -big, big};
        QTest::newRow("no help, integer") << QString() << true << QList<double>{0, 256, -2147483647.0, 2147483647.0};
        QTest::newRow("integer spin and limits") << "-spin,1,16,1- -limits,0,100-" << true << QList<double>{1, 16, 0, 100};
        QTest::newRow("integer bad limits") << "-limits,many,more-" << true << QList<double>{0, 256, -2147483647.0, 2147483647.0};
    }

    void range_tags()
    {
        QFETCH(QString, help);
        QFETCH(bool, integer);
        QFETCH(QList<double>, expected);
        const QByteArray text = help.toLatin1();
        const char *h = help.isNull() ? nullptr : text.constData();
        const PParameterRange r = integer ? PParameterRange::forInteger(h) : PParameterRange::forFloat(h);
        QCOMPARE((QList<double>{r.minimum, r.maximum, r.hardMinimum, r.hardMaximum}), expected);
        QCOMPARE(r.hasLimits, help.contains(QLatin1String("-limits")));
    }

    void roughness_group_in_gloss_form_data()
    {
        QTest::addColumn<bool>("preference");
        QTest::addColumn<bool>("keepRoughness");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gloss, clear coat") << true << false << "Clear-coat Roughness" << "Clear-coat Gloss";
        QTest::newRow("gloss, metal") << true << false << "Metal Roughness" << "Metal Gloss";
        QTest::newRow("gloss, other") << true << false << "Roughness" << "Gloss";
        QTest::newRow("keep roughness") << true << true << "Clear-coat Roughness" << "Clear-coat Roughness";
        QTest::newRow("no preference") << false << false << "Clear-coat Roughness" << "Clear-coat Roughness";
    }

    void roughness_group_in_gloss_form()
    {
        QFETCH(bool, preference);
        QFETCH(bool, keepRoughness);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        setGlossPreference(preference);
        orvRT_param_entry roughness = entry("roughness", ORV_TYPE_FLOAT, "Roughness -tex- -limits,0,1-");
        *roughness.as<float>() = 0.25f;
        orvRT_param_entry glossy = entry("glossy", ORV_TYPE_BOOL);
        PRoughnessWidget w({{apiTranslate(label), &roughness}, {QStringLiteral("Glossy"), &glossy}}, keepRoughness);
        // The switch is on from the start: without it the roughness does nothing.
        QCOMPARE(glossy.value[0], 1);
        QVERIFY(labelTexts(&w).contains(shown));
        QSignalSpy updated(&w, &PRoughnessWidget::valueUpdated);
        PDoubleEdit *field = w.mainEdit()->edit();
        if (preference && !keepRoughness) {
            // g = 100 (1 - r^(1/1.5)): a roughness of 0.25 is a gloss of 60.3150.
            QVERIFY2(std::fabs(field->text().toDouble() - 60.315) < 1e-3, qPrintable(field->text()));
            typeInto(field, QStringLiteral("50"));
            QVERIFY(std::fabs(*roughness.as<float>() - std::pow(0.5, 1.5)) < 1e-6);
            // Beyond 100 is no gloss: held to 100, a roughness of 0.
            typeInto(field, QStringLiteral("250"));
            QCOMPARE(field->text(), QStringLiteral("100"));
            QVERIFY(std::fabs(*roughness.as<float>()) < 1e-6);
            QCOMPARE(updated.count(), 2);
        } else {
            QCOMPARE(field->text(), QStringLiteral("0.25"));
            typeInto(field, QStringLiteral("0.7"));
            QCOMPARE(*roughness.as<float>(), 0.7f);
            typeInto(field, QStringLiteral("3")); // -limits,0,1
            QCOMPARE(*roughness.as<float>(), 1.0f);
            QCOMPARE(updated.count(), 2);
        }
    }

    void roughness_samples_fold_under_the_label()
    {
        orvRT_param_entry roughness = entry("roughness", ORV_TYPE_FLOAT);
        orvRT_param_entry samples = entry("glossy_samples", ORV_TYPE_INT, "-spin,1,256,1- -adv-");
        *samples.as<int>() = 8;
        PRoughnessWidget w({{QStringLiteral("Roughness"), &roughness}, {QStringLiteral("Samples"), &samples}}, false);
        QVERIFY(w.integerEdit());
        QVERIFY(!w.extrasVisible());
        w.widgetFlip();
        QVERIFY(w.extrasVisible());
        QSignalSpy updated(&w, &PRoughnessWidget::valueUpdated);
        typeInto(w.integerEdit()->edit(), QStringLiteral("32"));
        QCOMPARE(*samples.as<int>(), 32);
        QCOMPARE(updated.count(), 1);
        w.widgetFlip();
        QVERIFY(!w.extrasVisible());
    }

    void light_unit_switch()
    {
        orvRT_param_entry power = entry("power", ORV_TYPE_FLOAT, "Power in watts");
        *power.as<float>() = 800.0f;
        orvRT_param_entry lumen = entry("lumen", ORV_TYPE_BOOL);
        lumen.value[0] = 1;
        orvRT_param_entry stray = entry("color", ORV_TYPE_COLOR);
        QTest::ignoreMessage(QtDebugMsg, "Warning: unknown parameter for the light intensity widget.");
        PLightIntensityWidget w({{"Power", &power}, {"Lumen", &lumen}, {"Color", &stray}});
        QCOMPARE(w.unitBox()->currentText(), QStringLiteral("Lumen"));
        QSignalSpy updated(&w, &PLightIntensityWidget::valueUpdated);
        w.unitBox()->setCurrentIndex(0);
        emit w.unitBox()->activated(0);
        QCOMPARE(lumen.value[0], 0);
        QCOMPARE(updated.count(), 1);
        // The number stays: only the unit changes.
        QCOMPARE(*power.as<float>(), 800.0f);
        typeInto(w.powerEdit()->edit(), QStringLiteral("1200"));
        QCOMPARE(*power.as<float>(), 1200.0f);
        QCOMPARE(updated.count(), 2);
    }

    void scale_widget_for_a_wide_picture()
    {
        PScaleWidget w(200, 100);
        QSignalSpy reported(&w, qOverload<float, float>(&PScaleWidget::scaleUpdated));
        w.setScale(2.0f, 1.0f, 0.5f);
        QCOMPARE(w.yScale(), 2.0f);
        QVERIFY(!w.isNonUniform());
        QCOMPARE(w.uniformEdit()->edit()->text(), QStringLiteral("2"));
        typeInto(w.uniformEdit()->edit(), QStringLiteral("2.0"));
        // An edit that changes nothing still reports the scale as the caller counts it.
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.last().at(0).toFloat(), 2.0f);
        QCOMPARE(reported.last().at(1).toFloat(), 1.0f);
        typeInto(w.uniformEdit()->edit(), QStringLiteral("3"));
        QCOMPARE(reported.last().at(0).toFloat(), 3.0f);
        QCOMPARE(reported.last().at(1).toFloat(), 1.5f);

        w.setScale(2.0f, 2.0f, 0.5f);
        QVERIFY(w.isNonUniform());
        QCOMPARE(w.xEdit()->edit()->text(), QStringLiteral("2"));
        QCOMPARE(w.yEdit()->edit()->text(), QStringLiteral("4"));
        typeInto(w.yEdit()->edit(), QStringLiteral("6"));
        QCOMPARE(reported.last().at(0).toFloat(), 2.0f);
        QCOMPARE(reported.last().at(1).toFloat(), 3.0f);
        // Folded to one value, the X-to-Y ratio of the moment is kept.
        w.widgetClose();
        QVERIFY(!w.isNonUniform());
        typeInto(w.uniformEdit()->edit(), QStringLiteral("1"));
        QCOMPARE(reported.last().at(0).toFloat(), 1.0f);
        QCOMPARE(reported.last().at(1).toFloat(), 1.5f);
    }

    void texture_row_with_a_procedural_texture()
    {
        PTextureMapInputWidget w(hub, QStringLiteral("Color"));
        w.show();
        w.setTexture(QStringLiteral("procedural:orv_wood"), QPixmap(16, 16));
        QVERIFY(w.bodyVisible());
        QVERIFY(w.label()->isOpen());
        for (QWidget *hidden : {static_cast<QWidget *>(w.fileField()), static_cast<QWidget *>(w.reloadButton()),
                                static_cast<QWidget *>(w.loadButton()), static_cast<QWidget *>(w.secondSwatch()),
                                static_cast<QWidget *>(w.blendBox())})
            QVERIFY(!hidden->isVisible());
        QVERIFY(w.deleteButton()->isVisible());
        QVERIFY(w.firstSwatch()->pixmapMode());
        // Without a file name the header does not fold.
        w.widgetFlip();
        QVERIFY(w.bodyVisible());
    }

    void texture_row_set_then_cleared()
    {
        PTextureMapInputWidget w(hub, QStringLiteral("Color"));
        w.show();
        w.setColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f));
        QSignalSpy updated(&w, &PTextureMapInputWidget::valueUpdated);
        w.setTexture(QStringLiteral("/pictures/wood/oak.png"), QPixmap(16, 16));
        QCOMPARE(w.fileField()->text(), QStringLiteral("oak.png"));
        QCOMPARE(w.fileField()->toolTip(), QStringLiteral("/pictures/wood/oak.png"));
        QVERIFY(w.fileField()->isVisible() && w.bodyVisible());
        w.widgetFlip();
        QVERIFY(!w.bodyVisible() && !w.label()->isOpen());
        w.widgetFlip();
        QVERIFY(w.bodyVisible() && w.label()->isOpen());
        QCOMPARE(updated.count(), 0);

        w.clearTexture();
        QCOMPARE(updated.count(), 1);
        QVERIFY(w.fileField()->text().isEmpty());
        QVERIFY(!w.bodyVisible() && !w.label()->isOpen());
        for (QWidget *off : {static_cast<QWidget *>(w.fileField()), static_cast<QWidget *>(w.reloadButton()),
                             static_cast<QWidget *>(w.secondSwatch()), static_cast<QWidget *>(w.blendBox())})
            QVERIFY(!off->isEnabled());
        QVERIFY(w.loadButton()->isEnabled() && w.deleteButton()->isEnabled());
        // The header swatch shows its colour again.
        QVERIFY(!w.firstSwatch()->pixmapMode());
        QVERIFY(std::fabs(w.firstColor().blueF() - 0.6) < 1e-3);
    }

    void texture_row_signals()
    {
        PTextureMapInputWidget w(hub, QStringLiteral("Color"));
        QSignalSpy named(&w, &PTextureMapInputWidget::updateColorName);
        QSignalSpy updated(&w, &PTextureMapInputWidget::valueUpdated);
        QSignalSpy load(&w, &PTextureMapInputWidget::loadTextureMap);
        QSignalSpy show(&w, &PTextureMapInputWidget::showTextureMap);
        emit w.firstSwatch()->colorUpdated(Qt::red, QStringLiteral("Signal Red"));
        emit w.secondSwatch()->colorUpdated(Qt::blue, QStringLiteral("Blue"));
        QCOMPARE(named.count(), 1);
        QCOMPARE(named.first().at(1).toString(), QStringLiteral("Signal Red"));
        QCOMPARE(updated.count(), 2);
        w.loadButton()->click();
        w.thumbnailButton()->click();
        QCOMPARE(load.count(), 1);
        QCOMPARE(show.count(), 1);
        w.setTextureEnabled(false, true);
        QCOMPARE(updated.count(), 3);
        w.setTextureEnabled(true, false);
        QCOMPARE(updated.count(), 3);
    }

    void texture_button_drop_rules_data()
    {
        QTest::addColumn<bool>("procedural");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("library texture") << false << "prismel/texture-data" << "/t/oak.png" << true;
        QTest::newRow("file") << false << "urls" << "/t/oak.png" << true;
        QTest::newRow("other slot's image") << false << "prismel/internal-texture-data" << "/t/oak.png" << true;
        QTest::newRow("procedural refused") << false << "prismel/internal-texture-data" << "procedural:orv_wood" << false;
        QTest::newRow("procedural allowed") << true << "prismel/internal-texture-data" << "procedural:orv_wood" << true;
        QTest::newRow("plain text") << true << "text/plain" << "oak" << false;
    }

    void texture_button_drop_rules()
    {
        QFETCH(bool, procedural);
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        PTextureButton button(QStringLiteral("Bump"), true, procedural);
        QMimeData data;
        if (format == QLatin1String("urls"))
            data.setUrls({QUrl::fromLocalFile(name)});
        else if (format == QLatin1String("prismel/internal-texture-data"))
            data.setData(format, internalPayload(name));
        else
            data.setData(format, name.toUtf8());
        QCOMPARE(acceptsDrag(button, data), accepted);
        if (accepted) {
            QSignalSpy dropped(&button, &PTextureButton::gotDropData);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&button, &drop);
            QCOMPARE(dropped.count(), 1);
        }
    }

    void texture_button_placeholder_and_check()
    {
        PTextureButton button(QStringLiteral("Color"), true, false);
        QVERIFY(button.textureName().isEmpty());
        QCOMPARE(button.iconSize(), QSize(60, 64));
        const QImage empty = button.icon().pixmap(60, 64).toImage();
        QCOMPARE(empty.pixelColor(1, 1), QColor(240, 240, 240));
        QPixmap red(60, 64);
        red.fill(Qt::red);
        button.setTexture(red, QStringLiteral("/t/red.png"));
        QCOMPARE(button.textureName(), QStringLiteral("/t/red.png"));
        QCOMPARE(button.icon().pixmap(60, 64).toImage().pixelColor(30, 30), QColor(Qt::red));
        QSignalSpy checked(&button, &PTextureButton::checkClicked);
        button.checkBox()->click();
        QCOMPARE(checked.count(), 1);
        QVERIFY(button.isChecked());
        button.clearTexture();
        QVERIFY(button.textureName().isEmpty());
    }

    void texture_button_drags_move_or_copy_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<int>("targetDoes"); // what the target does with the drop
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("clears");
        QTest::newRow("move taken") << false << int(Qt::MoveAction) << int(Qt::MoveAction) << 1;
        QTest::newRow("move refused") << false << int(Qt::IgnoreAction) << int(Qt::MoveAction) << 0;
        QTest::newRow("copy with Alt") << true << int(Qt::CopyAction) << int(Qt::CopyAction) << 0;
    }

    void texture_button_drags_move_or_copy()
    {
        QFETCH(bool, alt);
        QFETCH(int, targetDoes);
        QFETCH(int, offered);
        QFETCH(int, clears);
        RecordingButton source;
        source.targetDoes = Qt::DropAction(targetDoes);
        QPixmap red(60, 64);
        red.fill(Qt::red);
        source.setTexture(red, QStringLiteral("/t/red.png"));
        QSignalSpy cleared(&source, &PTextureButton::clear);
        const Qt::KeyboardModifiers mods = alt ? Qt::AltModifier : Qt::NoModifier;
        QTest::mousePress(&source, Qt::LeftButton, mods, QPoint(10, 10));
        // Below the start distance nothing starts.
        sendMove(source, QPoint(11, 10), mods);
        QCOMPARE(source.drags, 0);
        sendMove(source, QPoint(10 + QApplication::startDragDistance(), 10), mods);
        QCOMPARE(source.drags, 1);
        QCOMPARE(int(source.offered), offered);
        QCOMPARE(source.payload, internalPayload(QStringLiteral("/t/red.png")));
        QCOMPARE(cleared.count(), clears);
    }

    void texture_button_without_texture_or_drag_starts_none()
    {
        RecordingButton empty;
        QTest::mousePress(&empty, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        sendMove(empty, QPoint(40, 40), Qt::NoModifier);
        QCOMPARE(empty.drags, 0);

        RecordingButton fixed(false);
        fixed.setTexture(QPixmap(60, 64), QStringLiteral("/t/red.png"));
        QTest::mousePress(&fixed, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        sendMove(fixed, QPoint(40, 40), Qt::NoModifier);
        QCOMPARE(fixed.drags, 0);
    }

private:
    // A texture button whose drags end at once with what the test says the target did.
    struct RecordingButton : PTextureButton
    {
        explicit RecordingButton(bool drag = true) : PTextureButton(QStringLiteral("Color"), drag, false) {}
        Qt::DropAction targetDoes = Qt::MoveAction;
        Qt::DropAction offered = Qt::IgnoreAction;
        QByteArray payload;
        int drags = 0;
        Qt::DropAction runDrag(QDrag *drag, Qt::DropAction action) override
        {
            ++drags;
            offered = action;
            payload = drag->mimeData()->data(QStringLiteral("prismel/internal-texture-data"));
            delete drag;
            return targetDoes;
        }
    };

    static void sendMove(QWidget &w, QPoint at, Qt::KeyboardModifiers mods)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(&w, &move);
    }
};

QTEST_MAIN(TestMaterialInputs)
#include "test_material_inputs.moc"
