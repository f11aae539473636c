// The material parameter panel over the engine's own shaders on the start-up scene: the
// label table, what each shader's panel shows and in which order, the help tags, the
// controls writing back into the parameters and on to the engine and undo, the gloss
// preference, text and IES file parameters, and the paint's colour tweaker.
#include "../common/screenshot.h"
#include "../scenemodel/scene_fixture.h"

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "engine/orvRT_param_tree.h"
#include "library/PColorLibrary.h"
#include "material_manager.h"
#include "project/PMaterialPropertiesWidget.h"
#include "widgets/PCheckBox.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PLightIntensityWidget.h"
#include "widgets/PPendrelColorTweaker.h"
#include "widgets/PRoughnessWidget.h"
#include "widgets/PTextureMapInputWidget.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>

namespace {
// A text parameter keeps a char pointer in its value bytes, not the characters. Copying the
// pointer out with memcpy avoids reading the byte array through a pointer type. The result is the
// very pointer stored, so tests can compare identity as well as content.
const char *textOf(const orvRT_param_entry *e)
{
    const char *text = nullptr;
    std::memcpy(&text, e->value, sizeof text);
    return text;
}

// Stores only the pointer, so the text must outlive each later read of the entry. The tests pass
// static arrays for this reason.
void setText(orvRT_param_entry *e, const char *text)
{
    std::memcpy(e->value, &text, sizeof text);
}

// Returns a pointer into the caller's vector: it is good only until the vector is resized or
// refilled. An unknown name gives nullptr, and several tests dereference the result directly, so a
// renamed engine parameter shows up there as a crash.
orvRT_param_entry *named(std::vector<orvRT_param_entry> &entries, const char *name)
{
    for (orvRT_param_entry &e : entries)
        if (!std::strcmp(e.name, name))
            return &e;
    return nullptr;
}

// The compound controls carry their caption as a child label, and findChild searches nested
// children too. A control without a label gives an empty string rather than a failure.
QString firstLabel(const QWidget *w)
{
    const QLabel *l = w->findChild<QLabel *>();
    return l ? l->text() : QString();
}

void describe(QLayout *layout, QStringList &out);

// Turns one control into a "kind:caption" string, so that a whole panel can be compared as a list.
// A roughness control gets a suffix when it has an integer edit: with one captioned Samples it
// reads "roughness:Roughness+Samples", without one "roughness:Metal Roughness". An unrecognised
// widget is listed under its class name, so an unexpected control breaks the comparison instead of
// vanishing from it. The Advanced section yields one marker here; its contents are added by the
// panel overload.
void describe(QWidget *w, QStringList &out)
{
    // The first match wins, and qobject_cast also accepts subclasses. A new class that derives
    // from one tested below must therefore be tested before it.
    if (auto *b = qobject_cast<QPushButton *>(w))
        out << "button:" + b->text() + (b->isEnabled() ? "" : "(off)");
    else if (auto *l = qobject_cast<QLabel *>(w))
        out << "label:" + l->text();
    else if (auto *r = qobject_cast<PRoughnessWidget *>(w))
        out << "roughness:" + r->labelText() + (r->integerEdit() ? "+" + firstLabel(r->integerEdit()) : QString());
    else if (auto *i = qobject_cast<PLightIntensityWidget *>(w))
        out << "light:" + firstLabel(i->powerEdit());
    else if (auto *d = qobject_cast<PDoubleSliderEdit *>(w))
        out << "float:" + firstLabel(d);
    else if (auto *n = qobject_cast<PIntegerSliderEdit *>(w))
        out << "int:" + firstLabel(n);
    else if (auto *c = qobject_cast<PCheckBox *>(w))
        out << "bool:" + c->text();
    else if (auto *m = qobject_cast<PTextureMapInputWidget *>(w))
        out << "map:" + m->title();
    else if (qobject_cast<PExpandableWidget *>(w))
        out << "advanced";
    else
        out << QString::fromLatin1(w->metaObject()->className());
}

void describe(QLayout *layout, QStringList &out)
{
    // Items with neither a widget nor a nested layout, such as spacers and stretches, add nothing
    // to the list.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget()) {
            describe(item->widget(), out);
        } else if (QLayout *row = item->layout()) {
            // A labelled row: the label, then a swatch or a text field.
            QString label, kind = QStringLiteral("row");
            // An item without a widget gives null here, and qobject_cast passes null through, so
            // spacers inside a row are skipped. A "Metal Color" label beside a colour swatch ends
            // up as "color:Metal Color".
            for (int j = 0; j < row->count(); ++j) {
                QWidget *w = row->itemAt(j)->widget();
                if (auto *l = qobject_cast<QLabel *>(w))
                    label = l->text();
                else if (qobject_cast<PColorWidget *>(w))
                    kind = QStringLiteral("color");
                else if (qobject_cast<QLineEdit *>(w))
                    kind = QStringLiteral("text");
            }
            // A nested row holding neither a swatch nor a text field keeps the kind "row", so it
            // still appears in the comparison.
            out << kind + ":" + label;
        }
    }
}

// The panel's controls top to bottom; the Advanced section's after "advanced".
QStringList describe(PMaterialPropertiesWidget &panel)
{
    QStringList out;
    describe(panel.content()->layout(), out);
    // The panel has no advanced content when nothing was sorted there. The section's marker is
    // already in the list by now, because the section itself is a widget of the main layout.
    if (panel.advancedContent())
        describe(panel.advancedContent()->layout(), out);
    return out;
}

// Walks the shader's parameters from 0 until the engine reports no more, asking for the name
// alone. Gives -1 for an unknown name, which engineValue takes as "not there".
int parameterIndex(orvShader *shader, const char *wanted)
{
    const char *name = nullptr;
    for (int i = 0; orv_shader_parameter_data(shader, i, &name, nullptr, nullptr, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted))
            return i;
    return -1;
}

// Reads a parameter straight from the live shader's memory, at the byte offset the engine reports,
// so it shows what was really committed rather than what the manager's entries hold. T must have
// the parameter's own type and size, as nothing checks it. A missing parameter reads as a zero T,
// so compare against non-zero values.
template <typename T> T engineValue(orvShader *shader, const char *name)
{
    T v{};
    const int i = parameterIndex(shader, name);
    int offset = 0;
    if (i >= 0 && orv_shader_parameter_data(shader, i, nullptr, nullptr, &offset, nullptr, nullptr))
        std::memcpy(&v, reinterpret_cast<unsigned char *>(shader) + offset, sizeof v);
    return v;
}

// setText neither applies a validator nor emits editingFinished, so the signal is sent by hand.
// This lets out-of-range and non-numeric text reach the control's own handling, which is what the
// range test needs.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

// Finds a control by the exact caption the user sees. Nothing found gives nullptr; where two
// controls share a caption, the first in findChildren order is taken.
template <typename W> W *controlLabelled(PMaterialPropertiesWidget &panel, const QString &label)
{
    for (W *w : panel.findChildren<W *>())
        if (firstLabel(w) == label)
            return w;
    return nullptr;
}
}

// One scene and one material manager serve the whole run, so changes to them outlast a test. Tests
// that need a shader call openAs first, build a panel over the entry list and then watch
// parameterUpdated. Its argument is 0 for slider controls, and the sending widget for plain
// swatches and text fields.
class TestMaterialPanel : public QObject
{
    Q_OBJECT

    SceneFixture f;
    // Also reachable as f.hub->materialManager; both name the same object. cleanupTestCase deletes
    // it and clears the hub's pointer.
    orvMaterial_manager *manager = nullptr;

    // Looked up by name at every call, so no material pointer is held across a commit or an undo.
    orvMaterial *material() const { return orv_material_find(f.scene(), "White plastic", ORV_MATERIALS_ALL); }

    // The start-up scene's white plastic, opened and turned into the shader.
    std::vector<orvRT_param_entry> *openAs(const char *shader)
    {
        // The returned list is the manager's own, so a panel built on it edits the manager's
        // material. Tests that change help tags, order or contents of the list work on a copy.
        if (!manager->edit_material(material()->id, -1))
            return nullptr;
        // set_shader is called only when the material has another shader at the moment. Either
        // failing step gives nullptr, which the callers check.
        if (std::strcmp(manager->shader_name(), shader) && !manager->set_shader(shader))
            return nullptr;
        return &manager->baseLayer()->entries;
    }

    // Commits as the material page does: undo first, then the engine.
    void commitWithUndo()
    {
        // Used both as a plain call and as the receiver of parameterUpdated, where the signal's
        // argument is dropped.
        manager->push_undo();
        manager->update_material();
        // The dispatch belongs to the commit: the float test reads the shader's memory directly
        // after this returns.
        f.dispatch();
    }


    // Mean 8-bit brightness of the newest real-time frame in a square round pixel (x, y),
    // rows counted from the top.
    double brightnessAround(int x, int y)
    {
        const unsigned char *frame = f.api->get_display_frame(false);
        int width = 0, height = 0;
        // -1 stands for "no measurement", which no real brightness can be. The polling in
        // tweaked_paint_changes_the_next_frame relies on it to skip such readings.
        if (!frame || !f.api->get_frame_size(&width, &height))
            return -1.0;
        double sum = 0.0;
        int n = 0;
        // The square reaches 3 pixels each way and is cut at the frame's edges: 7 x 7 = 49 pixels
        // in the middle, but 4 x 4 = 16 at pixel (0, 0).
        for (int j = std::max(0, y - 3); j <= std::min(height - 1, y + 3); ++j)
            for (int i = std::max(0, x - 3); i <= std::min(width - 1, x + 3); ++i, ++n) {
                // The frame stores its bottom row first while y counts from the top, so the row is
                // mirrored: in a 120 high frame, y = 0 reads row 119 and y = 119 reads row 0.
                // Pixels are three bytes each, and the cast makes the index arithmetic run in
                // size_t.
                const unsigned char *p = frame + 3 * (std::size_t(height - 1 - j) * width + i);
                sum += (double(p[0]) + double(p[1]) + double(p[2])) / 3.0;
            }
        // A square wholly outside the frame has no pixels, and gives the same -1 as a missing
        // frame instead of dividing by zero.
        return n ? sum / n : -1.0;
    }

    // Where the view sees the centre of the start-up scene's box, which wears the white plastic.
    bool boxPixel(int &x, int &y)
    {
        // Searches the items directly inside top-level groups. A box lying at the top level or
        // nested more deeply would not be found, and the function would return false.
        orvObject *box = nullptr;
        for (orvGroup_item *g = orv_scene_hierarchy_get(f.scene())->items; g && !box; g = g->next)
            for (orvGroup_item *i = g->group() ? g->group()->items : nullptr; i && !box; i = i->next)
                if (i->object() && !std::strcmp(i->object()->name, "Rounded box"))
                    box = i->object();
        double minimum[3], maximum[3], pixel[2];
        if (!box || !f.api->get_object_bounds(box->id, minimum, maximum))
            return false;
        // The middle of the bounds is a point in space; orv_pixel_location projects it to the
        // pixel where the view sees it.
        const double centre[3] = {(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2,
                                  (minimum[2] + maximum[2]) / 2};
        if (!orv_pixel_location(f.scene(), centre, pixel))
            return false;
        x = int(pixel[0]);
        y = int(pixel[1]);
        // The projection alone does not tell whether something stands in front of the box. Picking
        // the same pixel confirms that the white plastic is what shows there, so a brightness
        // measured at it belongs to the paint under test.
        orvRT_pick hit{};
        return f.api->pick(x, y, &hit) && hit.material_id == material()->id;
    }

    // Waits for four new frames in succession, so that the brightness read afterwards does not
    // come from the first picture after the paint was set.
    void settleFrames()
    {
        orvRT_renderer *loop = f.api->realtime_renderer();
        for (int pass = 0; pass < 4; ++pass) {
            f.api->get_display_frame(true);
            // The macro keeps the event loop running while it polls. Each of the four passes has
            // its own limit of 20 seconds times the time scale.
            QTRY_VERIFY_WITH_TIMEOUT(loop->new_frame.load() != 0, 20000 * PRISMEL_TEST_TIME_SCALE);
        }
    }

private slots:
    // The fixture has to be started first, because the manager is created on its api. If a check
    // fails here, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(f.start("../../../res/startup.bip"));
        f.hub->createMaterialManager(f.api.get());
        manager = f.hub->materialManager;
        QVERIFY(manager);
    }

    void cleanupTestCase()
    {
        // Rendering stops before the manager goes, and the fixture is taken down last, since the
        // manager was created on the fixture's api.
        if (f.api)
            f.api->stop_rendering();
        delete manager;
        f.hub->materialManager = nullptr;
        f.dispatch();
        f.stop();
    }

    // Runs before every test and data row. The gloss test turns the preference on, and the
    // roughness captions expected elsewhere need it off, even when that test ended early.
    void init() { f.hub->configuration->use_gloss_instead_of_roughness = false; }

    void cleanup()
    {
        // The dialog scripts capture local variables of the test by reference. Those are gone once
        // the test function has returned, so the script is dropped here, also after a failure.
        PModalDialogs::setScript({});
        // Undo steps left by one test would otherwise be counted by, or undone in, a later one.
        if (f.hub->undo)
            f.hub->undo->clear();
    }

    // Each row is an index into the table and the expected entry as shader/parameter/label/group.
    // The samples are spread over the table, so a line inserted, removed or moved shifts at least
    // the last one. Group codes decide how the panel presents a parameter: code 5, for instance,
    // goes to the Advanced section.
    void label_table_rows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("row");
        QTest::newRow("first") << 0 << "orv_advanced/diffuse/Diffuse/0";
        QTest::newRow("glass roughness") << 25 << "orv_glass/roughness/Roughness/1";
        QTest::newRow("glass dispersion") << 28 << "orv_glass/abbe_number/Abbe Number (Dispersion)/3";
        QTest::newRow("metal layer") << 70 << "metallic_paint/metal_roughness/Metal Roughness/2";
        QTest::newRow("point light power") << 133 << "orv_point_light/power/Power/4";
        QTest::newRow("mesh light caustics") << 143 << "orv_mesh_light/visible in caustics/Visible in Caustics (experimental)/5";
        QTest::newRow("last") << 161 << "orv_toon/shadow multiplier/Shadow Multiplier/5";
    }

    void label_table_rows()
    {
        QFETCH(int, index);
        QFETCH(QString, row);
        const QList<PParameterLabel> &table = PMaterialPropertiesWidget::labelTable();
        // The size is checked before indexing, so the highest sample, 161, is known to be the last
        // valid index.
        QCOMPARE(table.size(), 162);
        const PParameterLabel &r = table[index];
        // The first arg call fills %1 to %3 in one pass and leaves %4 for the group number.
        QCOMPARE(QStringLiteral("%1/%2/%3/%4").arg(r.shader, r.parameter, r.label).arg(r.group), row);
    }

    // Expected panels from top to bottom; what follows "advanced" sits inside that section. The
    // order matters, as the whole list is compared. These expectations hold with the shaders' own
    // help tags, which is why glass shows its dispersion number and samples as separate controls
    // here, unlike in glass_without_tags_groups_its_rows.
    void engine_shaders_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("glass") << "orv_glass"
                               << QStringList{"map:Transmission", "float:Refraction Index", "float:Color Density",
                                              "roughness:Roughness+Samples", "advanced", "color:Transmission Out",
                                              "float:Refraction Index Outside", "float:Abbe Number (Dispersion)",
                                              "int:Samples"};
        QTest::newRow("emissive") << "orv_emissive"
                                  << QStringList{"float:Intensity", "map:Color", "advanced", "bool:Two-sided",
                                                 "bool:Visible to Camera", "bool:Visible in Reflections",
                                                 "bool:Visible in Shadows", "bool:Use color map alpha", "int:Samples"};
        // Power has group code 4 in the label table and is shown by the light intensity widget
        // instead of a plain slider.
        QTest::newRow("point light") << "orv_point_light" << QStringList{"color:Color", "light:Power"};
        // The sample count sits in the Advanced section as a control of its own, so neither
        // roughness control has an integer edit and both lack the "+Samples" suffix.
        QTest::newRow("metallic paint")
            << "metallic_paint"
            << QStringList{"map:Base Color", "color:Metal Color", "float:Metal Coverage", "roughness:Metal Roughness",
                           "roughness:Clear-coat Roughness", "float:Clear-coat Refraction Index",
                           "float:Metal Flake Visibility", "advanced", "int:Samples", "float:Metal Flake Size"};
        // The tweaker button would read "button:Color Tweaker(off)" if one of the three curves
        // were missing.
        QTest::newRow("pendrel paint") << "tessan_paint"
                                       << QStringList{"button:Color Tweaker", "roughness:Roughness", "color:A", "color:B",
                                                      "color:C", "bool:Set", "advanced", "float:Refraction Index",
                                                      "int:Samples"};
        // Not in the table: every visible parameter with a label made from its name.
        QTest::newRow("unlisted") << "orv_general"
                                  << QStringList{"label:None", "map:Diffuse", "map:Specular", "color:Specular Transmission",
                                                 "color:Diffuse Transmission", "color:Ambient", "float:Roughness",
                                                 "float:Roughness Transmission", "float:Ior", "bool:Fresnel", "bool:Glossy",
                                                 "int:Glossy Samples", "bool:Use Diffuse Map Alpha", "int:Opacity Mode",
                                                 "float:Alpha"};
    }

    void engine_shaders()
    {
        QFETCH(QString, shader);
        QFETCH(QStringList, controls);
        // The temporary byte array lives until the end of the full expression, long enough for the
        // shader name to be used inside the call.
        std::vector<orvRT_param_entry> *entries = openAs(shader.toUtf8().constData());
        QVERIFY(entries);
        // The third argument is the bump flag, which bump_mode_rules varies; it is off for a
        // material's own parameters.
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        QCOMPARE(describe(panel), controls);
    }

    // Hands the panel the entries back to front. Intensity and the colour map must still come
    // first, because the label table decides the order.
    void table_order_not_list_order()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_emissive");
        QVERIFY(entries);
        // Declared before the panel so that it outlives it: the panel is given a pointer to this
        // list.
        std::vector<orvRT_param_entry> reversed(entries->rbegin(), entries->rend());
        PMaterialPropertiesWidget panel(manager, &reversed, false, true);
        const QStringList shown = describe(panel);
        QCOMPARE(shown.mid(0, 2), (QStringList{"float:Intensity", "map:Color"}));
        // Unlisted parameters keep the list's order: none here, all are in the table.
        QCOMPARE(shown.size(), 9);
    }

    // Shows what the group codes do on their own. With the help tags replaced, the rows that were
    // under Advanced return to the main part, and each sample count joins its group: "int:Samples"
    // disappears and the dispersion number becomes a roughness-style control with samples.
    void glass_without_tags_groups_its_rows()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_glass");
        QVERIFY(entries);
        // The help text is replaced in a copy, so the manager's own entries keep their tags for
        // later panels.
        std::vector<orvRT_param_entry> untagged = *entries;
        // Only parameters that the table lists for orv_glass are changed; the others keep the help
        // they came with.
        for (orvRT_param_entry &e : untagged)
            for (const PParameterLabel &row : PMaterialPropertiesWidget::labelTable())
                if (!std::strcmp(row.shader, "orv_glass") && !std::strcmp(row.parameter, e.name))
                    e.help = "plain";
        PMaterialPropertiesWidget panel(manager, &untagged, false, true);
        QCOMPARE(describe(panel),
                 (QStringList{"map:Transmission", "float:Refraction Index", "color:Transmission Out",
                              "float:Refraction Index Outside", "float:Color Density", "roughness:Roughness+Samples",
                              "roughness:Abbe Number (Dispersion)+Samples"}));
        // No empty Advanced section is made when nothing belongs in it.
        QVERIFY(!panel.advancedSection());
    }

    // The "-adv-" tag moves a parameter of group 0 but does not pull one out of a roughness group,
    // while group 5 needs no tag at all.
    void advanced_tag_and_group_codes()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_plastic");
        QVERIFY(entries);
        std::vector<orvRT_param_entry> list = *entries;
        named(list, "roughness")->help = "Roughness -adv-"; // group 1: stays in its group
        named(list, "specular")->help = "Specular -adv-";   // group 0: goes to Advanced
        named(list, "specular")->flags = 0;
        PMaterialPropertiesWidget panel(manager, &list, false, true);
        const QStringList shown = describe(panel);
        QVERIFY2(shown.indexOf("roughness:Roughness+Samples") < shown.indexOf("advanced"), qPrintable(shown.join(", ")));
        // A missing row has index -1, which is never greater than the marker's index, so this also
        // checks that the row is shown.
        QVERIFY2(shown.indexOf("color:Specular") > shown.indexOf("advanced"), qPrintable(shown.join(", ")));
        // Group code 5 goes to Advanced without a tag.
        QVERIFY(shown.indexOf("bool:Fresnel") > shown.indexOf("advanced"));
    }

    // "-bump-" parameters appear only in bump mode, "-nobump-" ones only outside it and "-noshow-"
    // ones in neither. The height's caption is made from its name, bump_height, and not from its
    // help text, which says "Height".
    void bump_mode_rules_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<bool>("bump");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("procedural outside bump") << "orv_plastic" << false
                                                 << QStringList{"label:None", "float:Scale", "float:Depth"};
        QTest::newRow("procedural in bump") << "orv_plastic" << true << QStringList{"float:Scale", "float:Bump Height"};
        QTest::newRow("paint in bump") << "tessan_paint" << true << QStringList{"float:Scale", "float:Bump Height"};
    }

    void bump_mode_rules()
    {
        QFETCH(QString, shader);
        QFETCH(bool, bump);
        QFETCH(QStringList, controls);
        QVERIFY(openAs(shader.toUtf8().constData()));
        // A procedural texture's own parameters, looked up under the material's shader name.
        std::vector<orvRT_param_entry> list(4);
        const char *names[] = {"scale", "bump_height", "depth", "hidden"};
        const char *helps[] = {"Scale", "Height -bump-", "Depth -nobump-", "Hidden -noshow-"};
        for (int i = 0; i < 4; ++i) {
            // The name is copied into the entry's own array and must fit there, whereas the help
            // text is kept as a pointer to a string literal.
            std::strcpy(list[std::size_t(i)].name, names[i]);
            list[std::size_t(i)].type = ORV_TYPE_FLOAT;
            list[std::size_t(i)].help = helps[i];
        }
        PMaterialPropertiesWidget panel(manager, &list, bump, false);
        QCOMPARE(describe(panel), controls);
        // Even under the name tessan_paint, a texture's parameter list does not bring up the
        // paint's tweaker button.
        QVERIFY(!panel.colorTweakerButton());
    }

    // Underscores and blanks both separate words, leading ones are dropped and runs count as one,
    // so "a__b   c" becomes "A B C". Each word gets a capital first letter, small words included.
    void generated_labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("underscores") << "glossy_samples" << "Glossy Samples";
        QTest::newRow("blanks") << "visible to the eye" << "Visible To The Eye";
        QTest::newRow("leading underscore") << "_set" << "Set";
        QTest::newRow("runs") << "a__b   c" << "A B C";
    }

    void generated_labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(PMaterialPropertiesWidget::generatedLabel(name), label);
    }

    // Covers how the two range tags share the work: "-spin" sets the slider's ends, "-limits" sets
    // what typed values are held to. Floats and integers differ when "-limits" is absent.
    void ranges_from_help_tags()
    {
        // orv_general has no rows in the label table, so the made-up parameters get captions
        // generated from their names, such as "Free" from "free".
        QVERIFY(openAs("orv_general"));
        std::vector<orvRT_param_entry> list(4);
        const char *names[] = {"free", "spun", "count", "bounded"};
        const int types[] = {ORV_TYPE_FLOAT, ORV_TYPE_FLOAT, ORV_TYPE_INT, ORV_TYPE_INT};
        const char *helps[] = {nullptr, "-spin,1,10,0.5- -limits,0.5,20-", "-spin,1,16,1-", "-limits,0,1000-"};
        for (int i = 0; i < 4; ++i) {
            std::strcpy(list[std::size_t(i)].name, names[i]);
            list[std::size_t(i)].type = types[i];
            list[std::size_t(i)].help = helps[i];
        }
        PMaterialPropertiesWidget panel(manager, &list, false, true);
        auto *free = controlLabelled<PDoubleSliderEdit>(panel, "Free");
        auto *spun = controlLabelled<PDoubleSliderEdit>(panel, "Spun");
        auto *count = controlLabelled<PIntegerSliderEdit>(panel, "Count");
        auto *bounded = controlLabelled<PIntegerSliderEdit>(panel, "Bounded");
        QVERIFY(free && spun && count && bounded);
        QCOMPARE(spun->slider()->leftValue(), 1.0);
        QCOMPARE(spun->slider()->rightValue(), 10.0);
        // Without any tag a float slider ends at 5, yet the first typed value below goes far
        // beyond it.
        QCOMPARE(free->slider()->rightValue(), 5.0);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // A float without limits takes any finite number; with them it is held.
        typeInto(free->edit(), "1000000");
        QCOMPARE(*list[0].as<float>(), 1e6f);
        // Words the locale reads as numbers are none: they read as 0 like any other text.
        for (const char *word : {"nan", "-inf", "inf", "1e6"}) {
            typeInto(free->edit(), word);
            QVERIFY2(std::isfinite(*list[0].as<float>()), word);
        }
        QCOMPARE(*list[0].as<float>(), 1e6f);
        // Typed while the entry holds 1000000, so the 0 shows that the text was replaced by zero
        // and not just ignored.
        typeInto(free->edit(), "NaN");
        QCOMPARE(*list[0].as<float>(), 0.0f);
        typeInto(spun->edit(), "-3");
        // The limits 0.5 to 20 apply, not the slider's 1 to 10: -3 is raised to 0.5 rather than to
        // 1.
        QCOMPARE(*list[1].as<float>(), 0.5f);
        // An integer without "-limits" stays within its slider's range.
        typeInto(count->edit(), "300");
        // The slider's range 1 to 16 does the clamping: 300 becomes 16, and -4 becomes 1 below.
        QCOMPARE(*list[2].as<int>(), 16);
        typeInto(count->edit(), "-4");
        QCOMPARE(*list[2].as<int>(), 1);
        typeInto(bounded->edit(), "300");
        // With "-limits,0,1000-" a typed 300 is kept as it is, while 5000 is cut to 1000.
        QCOMPARE(*list[3].as<int>(), 300);
        typeInto(bounded->edit(), "5000");
        QCOMPARE(*list[3].as<int>(), 1000);
        // Six edits of the free float, one of the limited float and two of each integer make 11.
        // Every commit counts, also one that was clamped or read as zero.
        QCOMPARE(updated.count(), 11);
        for (const QList<QVariant> &args : updated)
            QCOMPARE(args.at(0).value<qintptr>(), qintptr(0));
    }

    // Follows one typed value all the way: control, entry, signal, engine memory, one undo step,
    // and back.
    void float_edit_reaches_engine_and_undo()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_glass");
        QVERIFY(entries);
        // Puts the glass shader into the engine first, so that the later undo step covers the
        // refraction index alone and not the change of shader. The step this commit recorded is
        // then cleared.
        commitWithUndo();
        f.hub->undo->clear();
        orvRT_param_entry *ior = named(*entries, "ior");
        QCOMPARE(*ior->as<float>(), 1.5f);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // The slot runs directly inside the signal, so the engine and the undo stack are already
        // up to date when typeInto returns.
        connect(&panel, &PMaterialPropertiesWidget::parameterUpdated, this, &TestMaterialPanel::commitWithUndo);
        typeInto(controlLabelled<PDoubleSliderEdit>(panel, "Refraction Index")->edit(), "1.7");
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).value<qintptr>(), qintptr(0));
        QCOMPARE(*ior->as<float>(), 1.7f);
        QCOMPARE(engineValue<float>(material()->shader, "ior"), 1.7f);
        QCOMPARE(f.hub->undo->size(), 1);
        QCOMPARE(f.hub->undo->topType(), int(PUndo::MaterialChange));
        // Cut before undoing, so that no signal raised by the undo can commit again and push a new
        // step.
        disconnect(&panel, nullptr, this, nullptr);
        f.hub->undo->undo();
        f.dispatch();
        QCOMPARE(engineValue<float>(material()->shader, "ior"), 1.5f);
    }

    void swatch_edit_records_colour_and_name()
    {
        std::vector<orvRT_param_entry> *entries = openAs("metallic_paint");
        QVERIFY(entries);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        PColorWidget *metal = nullptr;
        // The colour-map row has swatches of its own, two parents up from which sits the row
        // widget. Skipping those leaves the plain swatch of the "metal" parameter.
        for (PColorWidget *w : panel.findChildren<PColorWidget *>())
            if (!qobject_cast<PTextureMapInputWidget *>(w->parentWidget()->parentWidget()))
                metal = w;
        QVERIFY(metal);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // Stands in for the colour dialog, which reports a colour together with its library name.
        emit metal->colorUpdated(QColor::fromRgbF(0.25f, 0.5f, 0.75f), QStringLiteral("Steel Blue"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).value<qintptr>(), qintptr(metal));
        const float *rgb = named(*entries, "metal")->as<float>();
        // QColor keeps its channels as 16-bit integers, so 0.25 does not come back exactly and a
        // small tolerance is needed.
        QVERIFY(std::fabs(rgb[0] - 0.25f) < 1e-3 && std::fabs(rgb[1] - 0.5f) < 1e-3 && std::fabs(rgb[2] - 0.75f) < 1e-3);
        // The name is kept by the manager beside the numeric value and is looked up by parameter
        // name.
        QCOMPARE(manager->parameter_text("metal"), QStringLiteral("Steel Blue"));

        // The colour-map row names its colour but leaves the update to its own signal.
        PTextureMapInputWidget *base = panel.colorMapInput();
        QVERIFY(base);
        // As the colour dialog does: the swatch takes the colour, then tells.
        base->firstSwatch()->setColor(Qt::red);
        emit base->firstSwatch()->colorUpdated(QColor(Qt::red), QStringLiteral("Signal Red"));
        QCOMPARE(manager->parameter_text("base"), QStringLiteral("Signal Red"));
        QCOMPARE(updated.count(), 2); // the row's valueUpdated, as 0
        QCOMPARE(updated.last().at(0).value<qintptr>(), qintptr(0));
        QVERIFY(std::fabs(named(*entries, "base")->as<float>()[0] - 1.0f) < 1e-3);

        // Refreshing after the values changed underneath: the swatch follows, nothing is emitted.
        named(*entries, "metal")->as<float>()[0] = 0.0f;
        panel.refreshValues();
        QVERIFY(metal->color().toQColor().redF() < 1e-3);
        QCOMPARE(updated.count(), 2);
    }

    void colour_map_row_with_an_active_texture()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_plastic");
        QVERIFY(entries);
        // The slot belongs to the manager and is filled before the panel is built, so that the row
        // starts with the texture on. Blending starts off, so the later check proves that the
        // check box turned it on.
        orvMaterial_texture &slot = manager->texture(orvMaterial_manager::ColorSlot);
        slot.enabled = true;
        slot.file = QStringLiteral("/pictures/oak.png");
        slot.modulate = false;
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        PTextureMapInputWidget *row = panel.colorMapInput();
        QVERIFY(row);
        // The field shows the file name alone, without its folder.
        QCOMPARE(row->fileField()->text(), QStringLiteral("oak.png"));
        QVERIFY(row->textureEnabled());
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // With the texture on, the row's second swatch is the blend colour the entry takes.
        row->secondSwatch()->setColor(QColor::fromRgbF(0.0f, 0.0f, 1.0f));
        row->blendBox()->setChecked(true);
        emit row->secondSwatch()->colorUpdated(QColor(Qt::blue), QString());
        // Setting the colour, ticking the box and sending the signal give one update in all, not
        // one per step.
        QCOMPARE(updated.count(), 1);
        const float *rgb = named(*entries, "diffuse")->as<float>();
        QVERIFY(rgb[0] < 1e-3f && std::fabs(rgb[2] - 1.0f) < 1e-3f);
        QVERIFY(slot.modulate);
        // Its buttons ask the page, naming the row.
        QSignalSpy load(&panel, &PMaterialPropertiesWidget::loadTextureMap);
        QSignalSpy remove(&panel, &PMaterialPropertiesWidget::deleteTextureMap);
        QSignalSpy show(&panel, &PMaterialPropertiesWidget::showColorMap);
        row->loadButton()->click();
        row->deleteButton()->click();
        row->thumbnailButton()->click();
        QCOMPARE(load.count(), 1);
        // The row sends itself, so the page can tell which map is to be loaded.
        QCOMPARE(load.first().at(0).value<QWidget *>(), row);
        QCOMPARE(remove.count(), 1);
        QCOMPARE(show.count(), 1);
        // The manager is shared by all tests, so the texture has to be switched off again before
        // another panel is built.
        slot.enabled = false;
        slot.file.clear();
    }

    void swatches_save_to_the_colour_library()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_point_light");
        QVERIFY(entries);
        // Declared before the panel, so it is destroyed after it. The hub only borrows the
        // pointer, and it is cleared at the end if the library was made here.
        std::unique_ptr<PColorLibrary> library;
        if (!f.hub->colorLibrary) {
            library = std::make_unique<PColorLibrary>(QList<LibraryFolderEntry>{});
            f.hub->colorLibrary = library.get();
        }
        int saved = 0;
        PColor last;
        // The handler writes to local variables by reference, so it is disconnected before they go
        // out of scope.
        connect(f.hub->colorLibrary, &PColorLibrary::addColorToLibrary, this, [&](const PColor &c) {
            ++saved;
            last = c;
        });
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        PColorWidget *swatch = panel.findChild<PColorWidget *>();
        QVERIFY(swatch);
        // The light's colour is picked as a colour temperature ("-kelvin-").
        QVERIFY(swatch->kelvinMode);
        QVERIFY(swatch->saveToLibraryButton);
        // Sent from the swatch but counted at the library, so the test covers the connection
        // between the two. One emission must arrive exactly once.
        emit swatch->saveColorToLibrary(PColor(0.1f, 0.2f, 0.3f));
        QCOMPARE(saved, 1);
        QCOMPARE(last.y, 0.2f);
        disconnect(f.hub->colorLibrary, nullptr, this, nullptr);
        if (library)
            f.hub->colorLibrary = nullptr;
    }

    void text_edit_stores_a_fresh_copy()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_ies_light");
        QVERIFY(entries);
        orvRT_param_entry *file = named(*entries, "file");
        // Static because the entry keeps only the pointer and the manager's list outlives this
        // test.
        static const char before[] = "old.ies";
        setText(file, before);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        QLineEdit *edit = panel.findChild<QLineEdit *>();
        QVERIFY(edit);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // The accented letter makes the encoding visible: the entry must hold UTF-8 bytes, or the
        // comparison below fails.
        typeInto(edit, QStringLiteral("/lights/spot é.ies"));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).value<qintptr>(), qintptr(edit));
        // Compares addresses, not characters: the new text must be in memory of its own, since
        // others may still point at the old one.
        QVERIFY(textOf(file) != before);
        QCOMPARE(QString::fromUtf8(textOf(file)), QStringLiteral("/lights/spot é.ies"));
        QCOMPARE(QByteArray(before), QByteArray("old.ies")); // the old text is left to its owners
        QCOMPARE(edit->toolTip(), QStringLiteral("/lights/spot é.ies"));
        // An edit the panel does not know is ignored.
        QLineEdit stranger;
        // Calls the handler directly with an edit that belongs to no parameter; the update count
        // must stay at one.
        panel.stringUpdateFinished(&stranger);
        QCOMPARE(updated.count(), 1);
    }

    void ies_file_found_on_search_paths()
    {
        QTemporaryDir folder;
        // Copied under a new name, so a match cannot come from the original file in the test data
        // folder.
        QVERIFY(QFile::copy(QStringLiteral(PRISMEL_TEST_DATA "/ies/peak.ies"), folder.filePath("peak_found.ies")));
        orv_add_path(QFile::encodeName(folder.path()).constData());
        std::vector<orvRT_param_entry> *entries = openAs("orv_ies_light");
        QVERIFY(entries);
        orvRT_param_entry *file = named(*entries, "file");
        static const char stored[] = "peak_found.ies";
        setText(file, stored);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        QLineEdit *edit = panel.findChild<QLineEdit *>();
        // The field shows the full path that was found, while the entry goes on holding the bare
        // name. Building a panel thus does not rewrite the material.
        QCOMPARE(edit->text(), QDir::toNativeSeparators(folder.filePath("peak_found.ies")));
        QCOMPARE(textOf(file), stored);
        // A file is named: no dialog on its own.
        int asked = 0;
        // Counts every dialog asked for and answers with a default Answer, so the test cannot hang
        // on a real one.
        PModalDialogs::setScript([&](const PModalDialogs::Request &) {
            ++asked;
            return PModalDialogs::Answer{};
        });
        panel.requestIesFile();
        QCOMPARE(asked, 0);
    }

    void ies_file_requested_when_empty_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("chosen") << "/lights/chosen.ies";
        QTest::newRow("cancelled") << "";
    }

    // With no file named, requestIesFile has to ask. The two rows check that a chosen path is
    // stored and reported once, and that cancelling leaves the entry as it was and sends no
    // update.
    void ies_file_requested_when_empty()
    {
        QFETCH(QString, answer);
        std::vector<orvRT_param_entry> *entries = openAs("orv_ies_light");
        QVERIFY(entries);
        orvRT_param_entry *file = named(*entries, "file");
        static const char empty[] = "";
        setText(file, empty);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        PModalDialogs::Request seen;
        bool dialogFlag = false;
        // Called in place of the dialog. It notes the request and whether the hub's fileDialogOpen
        // flag is set at that moment; the flag must be true during the dialog and false again
        // after it.
        PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
            seen = r;
            dialogFlag = f.hub->fileDialogOpen;
            PModalDialogs::Answer a;
            a.text = answer;
            a.accepted = !answer.isEmpty();
            return a;
        });
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        panel.requestIesFile();
        QCOMPARE(seen.kind, PModalDialogs::OpenFile);
        QCOMPARE(seen.text, QStringLiteral("Find File"));
        QVERIFY2(seen.choices.join(";;").contains("IES Files (*.ies)"), qPrintable(seen.choices.join(";;")));
        // The dialog starts on the desktop, or in the home folder where no desktop directory
        // exists. The expected value follows the same rule, so the test also passes on machines
        // without one.
        QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!QFileInfo(desktop).isDir())
            desktop = QDir::homePath();
        QCOMPARE(seen.value, desktop);
        QVERIFY(dialogFlag);
        QVERIFY(!f.hub->fileDialogOpen);
        if (answer.isEmpty()) {
            QCOMPARE(textOf(file), empty);
            QCOMPARE(updated.count(), 0);
        } else {
            QCOMPARE(QString::fromUtf8(textOf(file)), answer);
            QCOMPARE(updated.count(), 1);
        }
    }

    void gloss_preference_on_the_panel()
    {
        // Switched on before the panel is built; init turns it off again for the next test.
        f.hub->configuration->use_gloss_instead_of_roughness = true;
        std::vector<orvRT_param_entry> *entries = openAs("metallic_paint");
        QVERIFY(entries);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        const QStringList shown = describe(panel);
        QVERIFY2(shown.contains("roughness:Clear-coat Gloss") && shown.contains("roughness:Metal Gloss"),
                 qPrintable(shown.join(", ")));
        PRoughnessWidget *coat = nullptr;
        for (PRoughnessWidget *r : panel.findChildren<PRoughnessWidget *>())
            if (r->labelText() == QLatin1String("Clear-coat Gloss"))
                coat = r;
        QVERIFY(coat && coat->showsGloss());
        // Gloss is edited as a percentage, hence a slider up to 100.
        QCOMPARE(coat->mainEdit()->slider()->rightValue(), 100.0);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        typeInto(coat->mainEdit()->edit(), "50");
        QCOMPARE(updated.count(), 1);
        // Gloss 50 is one half; one half to the power 1.5 is about 0.354, which is the roughness
        // stored. The entry always holds roughness; gloss exists only in the control.
        QVERIFY(std::fabs(*named(*entries, "roughness")->as<float>() - std::pow(0.5f, 1.5f)) < 1e-5);
        // The glossy switch of the group was turned on when it was built.
        QCOMPARE(named(*entries, "glossy")->value[0], 1);

        // The dispersion group is never shown as gloss.
        QVERIFY(openAs("orv_glass"));
        // A copy with plain help texts, so that the dispersion number and its samples form a group
        // as they do in glass_without_tags_groups_its_rows.
        std::vector<orvRT_param_entry> glass = manager->baseLayer()->entries;
        for (const char *name : {"abbe_number", "dispersion_samples"})
            named(glass, name)->help = "plain";
        PMaterialPropertiesWidget glassPanel(manager, &glass, false, true);
        const QStringList glassShown = describe(glassPanel);
        // Both groups use the same widget, but only the real roughness changes its caption to
        // "Gloss".
        QVERIFY2(glassShown.contains("roughness:Gloss+Samples") &&
                     glassShown.contains("roughness:Abbe Number (Dispersion)+Samples"),
                 qPrintable(glassShown.join(", ")));
    }

    void check_boxes_and_advanced_section()
    {
        std::vector<orvRT_param_entry> *entries = openAs("orv_emissive");
        QVERIFY(entries);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        // A new panel starts with the section closed.
        QVERIFY(panel.isAdvancedCollapsed());
        panel.setAdvancedCollapsed(false);
        QVERIFY(!panel.isAdvancedCollapsed());
        PCheckBox *twoSided = nullptr;
        for (PCheckBox *b : panel.findChildren<PCheckBox *>())
            if (b->text() == QLatin1String("Two-sided"))
                twoSided = b;
        QVERIFY(twoSided && twoSided->isEnabled());
        // Check boxes are addressed by the caption shown, so renaming a label in the table also
        // affects callers of this.
        panel.setCheckBoxEnabled(QStringLiteral("Two-sided"), false);
        QVERIFY(!twoSided->isEnabled());
        // Values changed underneath are shown by a refresh, without an update.
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        // A switch lives in the first byte of the value, while the intensity uses the bytes as a
        // float.
        named(*entries, "twosided")->value[0] = 1;
        *named(*entries, "intensity")->as<float>() = 42.0f;
        panel.refreshValues();
        QVERIFY(twoSided->isChecked());
        QCOMPARE(controlLabelled<PDoubleSliderEdit>(panel, "Intensity")->edit()->text(), QStringLiteral("42"));
        // Refreshing must stay silent: an update here would be taken for a user edit and committed
        // again.
        QCOMPARE(updated.count(), 0);
    }

    void tweaker_button_needs_all_three_curves_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all three") << "" << true;
        QTest::newRow("no _C") << "_C" << false;
        QTest::newRow("no _A") << "_A" << false;
    }

    // The button exists for the paint in any case; a missing curve only disables it.
    void tweaker_button_needs_all_three_curves()
    {
        QFETCH(QString, dropped);
        QFETCH(bool, enabled);
        std::vector<orvRT_param_entry> *entries = openAs("tessan_paint");
        QVERIFY(entries);
        // A new list without the dropped curve leaves the manager's own entries complete for the
        // tests that follow.
        std::vector<orvRT_param_entry> list;
        for (const orvRT_param_entry &e : *entries)
            if (dropped != QLatin1String(e.name))
                list.push_back(e);
        PMaterialPropertiesWidget panel(manager, &list, false, true);
        QVERIFY(panel.colorTweakerButton());
        QCOMPARE(panel.colorTweakerButton()->isEnabled(), enabled);
    }

    void tweaker_opens_once_and_goes_with_the_panel()
    {
        std::vector<orvRT_param_entry> *entries = openAs("tessan_paint");
        QVERIFY(entries);
        // Cleared first, so that the 1 found after the click proves that opening the tweaker sets
        // it.
        named(*entries, "_set")->value[0] = 0;
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        // The panel must really be on screen, as hiding it at the end is what has to take the
        // tweaker away.
        panel.show();
        panel.colorTweakerButton()->click();
        // A QPointer turns null when its object is deleted, which is how the test sees the tweaker
        // go.
        QPointer<PPendrelColorTweaker> first = panel.colorTweaker();
        QVERIFY(first && first->isVisible());
        QCOMPARE(named(*entries, "_set")->value[0], 1);
        // A second request replaces the open tweaker: the first is already destroyed when the call
        // returns, and a new one has taken its place.
        panel.colorTweakerClicked();
        QVERIFY(!first);
        QPointer<PPendrelColorTweaker> second = panel.colorTweaker();
        QVERIFY(second);
        QSignalSpy updated(&panel, &PMaterialPropertiesWidget::parameterUpdated);
        second->accept();
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.first().at(0).value<qintptr>(), qintptr(0));
        panel.hide();
        // Hiding the panel destroys the tweaker; it does not just hide it along.
        QVERIFY(!second);
    }

    // Checks the whole way from a spin box in the tweaker to the rendered picture, by comparing
    // the box's brightness before and after.
    void tweaked_paint_changes_the_next_frame()
    {
        std::vector<orvRT_param_entry> *entries = openAs("tessan_paint");
        QVERIFY(entries);
        // A mid grey paint, darker towards the flop.
        for (int k = 0; k < 3; ++k) {
            named(*entries, "_A")->as<float>()[k] = 20.0f;
            named(*entries, "_B")->as<float>()[k] = 5.0f;
            named(*entries, "_C")->as<float>()[k] = 8.0f;
        }
        // A small frame keeps rendering quick. The same 160 x 120 goes to the scene's options and
        // to the api.
        orvOptions *o = orv_options_get(f.scene());
        o->width = 160;
        o->height = 120;
        orv_options_update(f.scene(), o);
        // The switch is made only when the scene's image sampler is not already the one of the
        // real-time renderer.
        if (orv_get_image_sampler(f.scene()) != f.api->realtime_renderer()->sampler)
            QVERIFY(orv_use_renderer(f.scene(), "rtrt_fast"));
        f.api->set_resolution(160, 120);
        QVERIFY(f.api->start_rendering());
        // The paint set above exists only in the manager's entries until now. It has to be
        // committed and synced before frames are awaited, or the first reading would show the old
        // material.
        manager->update_material();
        QVERIFY(f.api->sync());
        settleFrames();
        int x = 0, y = 0;
        // Needs the camera and size used for rendering, so the pixel is looked up after the frames
        // have settled and kept for both readings.
        QVERIFY(boxPixel(x, y));
        const double before = brightnessAround(x, y);

        PMaterialPropertiesWidget panel(manager, entries, false, true);
        panel.show();
        panel.colorTweakerClicked();
        PPendrelColorTweaker *tweaker = panel.colorTweaker();
        QVERIFY(tweaker);
        // A deep copy of the three floats of _C, 4 bytes each, so the later comparison sees the
        // values from before the tweak.
        const QByteArray coefficients(reinterpret_cast<const char *>(named(*entries, "_C")->value), 12);
        // Each change is committed at once, without waiting for OK.
        for (int g = 0; g < 3; ++g)
            tweaker->offsetBox(g, 0)->setValue(10.0);
        QVERIFY(QByteArray(reinterpret_cast<const char *>(named(*entries, "_C")->value), 12) != coefficients);
        QVERIFY(f.api->sync());
        // On a loaded machine the frames in flight still hold samples of the old paint, so wait
        // for the view to show the new one rather than counting frames.
        double after = before;
        // Reads the current frame and then asks for the next. When no frame can be read, the last
        // good brightness is returned, so the -1 never enters the comparison or the failure
        // message.
        const auto nextFrame = [&] {
            const double b = brightnessAround(x, y);
            if (b >= 0.0) {
                after = b;
                f.api->get_display_frame(true);
            }
            return after;
        };
        // A rise of 8 levels out of 255 is asked for, so that render noise is not taken for the
        // new paint.
        QTRY_VERIFY2_WITH_TIMEOUT(nextFrame() > before + 8.0,
                                  qPrintable(QString("%1 -> %2").arg(before).arg(after)),
                                  20000 * PRISMEL_TEST_TIME_SCALE);
        qDebug("box brightness %g before, %g after the tweak", before, after);
        // Stopped here so that the tests that follow do not run beside a live renderer.
        f.api->stop_rendering();
        f.dispatch();
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::newRow("metallic_paint") << "metallic_paint";
        QTest::newRow("tessan_paint") << "tessan_paint";
        QTest::newRow("orv_glass") << "orv_glass";
    }

    void screenshots()
    {
        QFETCH(QString, shader);
        std::vector<orvRT_param_entry> *entries = openAs(shader.toUtf8().constData());
        QVERIFY(entries);
        PMaterialPropertiesWidget panel(manager, entries, false, true);
        // Opened so that the picture also shows the advanced controls.
        panel.setAdvancedCollapsed(false);
        panel.resize(320, 520);
        panel.show();
        // The window has to be on screen before it is captured, otherwise the picture could be
        // taken before it was laid out and painted.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QVERIFY(!saveScreenshot(&panel, "material_panel_" + shader).isEmpty());
        if (shader == QLatin1String("tessan_paint")) {
            panel.colorTweakerClicked();
            // An offset other than zero lets the picture show the tweaker with a change applied.
            panel.colorTweaker()->offsetBox(PPendrelColorTweaker::Face, 0)->setValue(4.0);
            QVERIFY(!saveScreenshot(panel.colorTweaker(), "material_panel_tweaker").isEmpty());
        }
    }
};

// Supplies main() with the application object that widgets need. The .moc file has to be included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMaterialPanel)
#include "test_material_panel.moc"
