// The material manager over the engine's real materials: opening into layers, committing,
// undo, shader changes, description texts, texture records and placing labels.
#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/orvRT_renderer.h"
#include "../scenemodel/scene_fixture.h"
#include "PInputContext.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"

namespace {

// The lookup covers the scene's whole material list. Callers use the result without a null check,
// so the name must be one the loaded scene holds at that moment; after a rename the old name no
// longer serves.
orvMaterial *materialNamed(orvScene *scene, const char *name)
{
    return orv_material_find(scene, name, ORV_MATERIALS_ALL);
}

// Walks the parameter list by index until the engine reports no further parameter, so no count is
// needed. A name that is not found gives -1, which engineValue() tests for and subShader() hands
// on.
int parameterIndex(orvShader *shader, const char *wanted)
{
    const char *name = nullptr;
    for (int i = 0; orv_shader_parameter_data(shader, i, &name, nullptr, nullptr, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted))
            return i;
    return -1;
}

// Reads a parameter straight out of the engine's shader structure at the byte offset the engine
// gives for it. T must have the size and layout of the stored value, because nothing here compares
// it with the parameter's type. An unknown name leaves the value-initialised T, so it reads as 0,
// false or null.
template <typename T> T engineValue(orvShader *shader, const char *name)
{
    T v{};
    const int i = parameterIndex(shader, name);
    int offset = 0;
    if (i >= 0 && orv_shader_parameter_data(shader, i, nullptr, nullptr, &offset, nullptr, nullptr))
        std::memcpy(&v, reinterpret_cast<unsigned char *>(shader) + offset, sizeof v);
    // The bytes were copied with memcpy, so the offset need not be aligned for T. For a pointer
    // type only the pointer is copied and what it points to still belongs to the shader.
    return v;
}

// A null shader gives an empty name, so a wrong shader tree shows up as a failed comparison of
// names instead of a crash inside the helper.
QByteArray definitionOf(orvShader *shader)
{
    return shader && shader->definition ? QByteArray(shader->definition->name) : QByteArray();
}

orvShader *subShader(orvShader *shader, const char *name)
{
    return orv_get_subshader(shader, parameterIndex(shader, name));
}

// The engine's shader list "shaders" of a composite.
std::vector<orvShader *> shaderList(orvShader *composite)
{
    // The array header is copied, but its buffer is still the shader's own. Copying the pointers
    // into a vector lets a test keep the list while a later commit builds another one.
    const auto list = engineValue<orvArray_value>(composite, "shaders");
    auto **buffer = static_cast<orvShader **>(list.buffer);
    return std::vector<orvShader *>(buffer, buffer + list.count);
}

// Everything a snapshot says, shader definitions and values, nested trees in order.
void describe(const orvRT_param_tree *tree, QByteArray &out)
{
    // Entries of plain types have no sub-tree and pass through here too, so a float entry ends in
    // "(none;)". That keeps a missing nested shader distinct from a nested shader without entries.
    if (!tree) {
        out += "none;";
        return;
    }
    // Null attributes and an empty attribute text come out alike; a test that cares about the
    // difference checks the pointer itself.
    out += definitionOf(tree->shader) + "{" + QByteArray(tree->attributes ? tree->attributes : "") + "|";
    for (const orvRT_param_entry &e : tree->entries) {
        out += QByteArray(e.name) + ":" + QByteArray::number(e.type) + "=";
        if (e.type == ORV_TYPE_MATRIX) {
            // A matrix is reached through its own accessor and compared over its full size, which
            // the 16-byte limit for the other values would cut short.
            out += e.matrix() ? QByteArray(reinterpret_cast<const char *>(e.matrix()), sizeof(orvMatrix)).toHex() : "null";
        } else if (e.type == ORV_TYPE_TEXT) {
            const char *text = nullptr;
            // For a text, the entry's value holds a char pointer. The characters go into the
            // description, not the address, since two snapshots can hold equal text at different
            // places.
            std::memcpy(&text, e.value, sizeof text);
            out += text ? text : "null";
        } else if (e.type != ORV_TYPE_SHADER && e.type != ORV_TYPE_SHADER_LIST) {
            // Hex of the raw bytes makes the comparison exact to the bit, so a float that came
            // back slightly rounded counts as a change. Shader and shader list values are left out
            // because they would add addresses; the trees below them are described instead.
            out += QByteArray(reinterpret_cast<const char *>(e.value), std::min(e.size, 16)).toHex();
        }
        out += "(";
        describe(e.sub_tree, out);
        // The list elements are written in their stored order, so a composite with the same layers
        // in another order gives a different text.
        for (const orvRT_param_tree *t : e.element_trees)
            describe(t, out);
        out += ");";
    }
    out += "}";
}

// Flattens a snapshot to bytes that stay valid after the tree has been changed or freed, which is
// what lets the tests compare a state before with a state after.
QByteArray describe(const orvRT_param_tree *tree)
{
    QByteArray out;
    describe(tree, out);
    return out;
}

// The result points into the tree, so writing through it edits the snapshot itself. It is null for
// an unknown name and holds only while the tree's entries stay where they are.
orvRT_param_entry *entryNamed(orvRT_param_tree *tree, const char *name)
{
    for (orvRT_param_entry &e : tree->entries)
        if (!std::strcmp(e.name, name))
            return &e;
    return nullptr;
}

} // namespace

// Each test edits the manager's snapshot of a material, commits it and then reads the engine's own
// shaders back, so both sides of the manager are checked. init() and cleanup() run around every
// test and every data row, so no edit carries over into the next.
class TestMaterialManager : public QObject
{
    Q_OBJECT

    SceneFixture f;
    // Owns the manager that the hub created, while the hub keeps a pointer to the same object.
    // Both must be cleared in step, which cleanup() does.
    std::unique_ptr<orvMaterial_manager> manager;

    bool start(const char *scene)
    {
        if (!f.start(scene))
            return false;
        // The hub stores the new manager instead of returning it, so it is picked up from there.
        f.hub->createMaterialManager(f.api.get());
        manager.reset(f.hub->materialManager);
        return true;
    }

    // The id is read from a lookup that must succeed; an unknown name is a mistake in the test
    // itself.
    int materialId(const char *name) { return materialNamed(f.scene(), name)->id; }

    // The picture size shared by the scene options, the real-time resolution and the pixel
    // positions in the startup tests. They have to agree, or a position worked out for one would
    // point elsewhere in another.
    static constexpr int frameWidth = 160, frameHeight = 120;

    // The pixel where the centre of the start-up scene's box is seen, and what is hit there.
    bool pickBox(int &x, int &y, orvRT_pick &hit)
    {
        // Looks at objects directly inside the top-level groups, not at objects outside a group or
        // nested deeper. Both loops stop as soon as the box is found.
        orvObject *box = nullptr;
        for (orvGroup_item *g = orv_scene_hierarchy_get(f.scene())->items; g && !box; g = g->next)
            for (orvGroup_item *i = g->group() ? g->group()->items : nullptr; i && !box; i = i->next)
                if (i->object() && !std::strcmp(i->object()->name, "Rounded box"))
                    box = i->object();
        double minimum[3], maximum[3], pixel[2];
        if (!box || !f.api->get_object_bounds(box->id, minimum, maximum))
            return false;
        // The midpoint of the bounds is projected into the picture and cut down to whole pixels,
        // so 80.7 becomes 80.
        const double centre[3] = {(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2,
                                  (minimum[2] + maximum[2]) / 2};
        if (!orv_pixel_location(f.scene(), centre, pixel))
            return false;
        x = int(pixel[0]);
        y = int(pixel[1]);
        // The box must be what is seen at that pixel. If another object covers its centre the pick
        // returns a different id and the function fails, so callers never work with the wrong
        // material.
        return f.api->pick(x, y, &hit) && hit.object_id == box->id;
    }

    // A label image: red stripes on white, opaque.
    static QString writeLabelImage(const QTemporaryDir &dir)
    {
        // Stripes are 8 pixels wide and start with red: columns 0 to 7 are red, 8 to 15 white, and
        // so on. Red minus green is 200 in a red stripe and 0 in a white one, so the plain image
        // averages 100.
        QImage image(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixel(x, y, (x / 8) % 2 ? qRgb(255, 255, 255) : qRgb(220, 20, 20));
        const QString path = dir.filePath("label.png");
        // An empty path tells the caller that the image could not be written.
        return image.save(path) ? path : QString();
    }

    // Red over green in the newest real-time frame, mean over a square around pixel (x, y)
    // (rows counted from the top), in 8-bit steps.
    double rednessAround(int x, int y)
    {
        // Without a frame the result is -1000, which fails both kinds of check made on it: close
        // to zero, and above 30.
        const unsigned char *frame = f.api->get_display_frame(false);
        int width = 0, height = 0;
        if (!frame || !f.api->get_frame_size(&width, &height))
            return -1000.0;
        double sum = 0.0;
        int n = 0;
        // The square is 7 by 7 pixels, 49 in all, and is clipped at the frame's edges, so a pixel
        // near a border gives a mean over fewer samples.
        for (int j = std::max(0, y - 3); j <= std::min(height - 1, y + 3); ++j)
            for (int i = std::max(0, x - 3); i <= std::min(width - 1, x + 3); ++i, ++n) {
                // The frame holds three bytes per pixel with the bottom row first, while y counts
                // from the top. With a height of 120, y = 0 reads row 119.
                const unsigned char *p = frame + 3 * (std::size_t(height - 1 - j) * width + i);
                sum += double(p[0]) - double(p[1]);
            }
        // A square that lies wholly outside the frame has no samples, and the test on n keeps that
        // from dividing by zero.
        return n ? sum / n : 0.0;
    }


    // Opens a material by name without tying it to an object, for which the id -1 stands.
    bool open(const char *name) { return manager->edit_material(materialId(name), -1); }

    // Opens the box's material where the view sees the box.
    bool editPickedBox(int &x, int &y, orvRT_pick &hit)
    {
        // The pick fills in x, y and hit before the material is opened, so the caller can go on
        // using the same pixel and the same ids.
        return pickBox(x, y, hit) && manager->edit_material(hit.material_id, hit.object_id);
    }

    // Returns the manager's own record, not a copy, so further changes through the reference
    // belong to the edit. The engine sees none of it until the next commit.
    orvMaterial_texture &enableSlot(int slot, const char *file)
    {
        orvMaterial_texture &texture = manager->texture(slot);
        texture.enabled = true;
        texture.file = QString::fromUtf8(file);
        return texture;
    }

    // Commit and let the render thread's share of it run.
    void commit()
    {
        // Both steps are needed before a test reads the engine: the first hands the change over
        // and the second runs the queued work that swaps the shaders.
        manager->update_material();
        f.dispatch();
    }

private slots:
    // The scene is chosen by the test's name, so a test that needs the box, the ground and the
    // small frame must have a name starting with "startup_". The others get the prepared
    // materials.
    void init()
    {
        // The placement tests run on the scene every new project starts from.
        const bool startup = QByteArray(QTest::currentTestFunction()).startsWith("startup_");
        QVERIFY(start(startup ? "../../../res/startup.bip" : "../materialmanager/materials.bip"));
        if (startup) {
            orvOptions *o = orv_options_get(f.scene());
            o->width = frameWidth;
            o->height = frameHeight;
            orv_options_update(f.scene(), o);
        }
        // Messages from loading the scene are dropped, so a later search of the log finds what the
        // test itself caused.
        f.log.clear();
    }

    // Takes things down in the order of their use: the undo records while the manager and scene
    // still exist, then the rendering, then the manager, then the queued work, and the fixture
    // last. The null checks cover a start that failed half way.
    void cleanup()
    {
        if (f.hub && f.hub->undo)
            f.hub->undo->clear();
        if (f.api)
            f.api->stop_rendering();
        manager.reset();
        // The manager has just been deleted through the unique_ptr, so the hub's pointer to it
        // must go before queued work or the fixture's shutdown can follow it.
        if (f.hub)
            f.hub->materialManager = nullptr;
        f.dispatch();
        f.stop();
    }

    // An empty colorFile or opacityFile means that the slot is expected to be off. The base column
    // names the innermost shader, so "Bumped" expects the plastic below the bump layer and not the
    // layer itself.
    void opening_takes_the_material_apart_data()
    {
        QTest::addColumn<QString>("material");
        QTest::addColumn<bool>("composite");
        QTest::addColumn<bool>("bump");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("colorFile");
        QTest::addColumn<QString>("opacityFile");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("plain") << "Plain" << false << false << "orv_plastic" << "" << "" << QStringList{};
        QTest::newRow("colour texture") << "Textured" << false << false << "orv_advanced" << "wood.png" << ""
                                        << QStringList{};
        QTest::newRow("label with alpha first") << "Labelled" << true << false << "orv_plastic" << "" << "mask.png"
                                                << QStringList{"logo.png"};
        QTest::newRow("bump layer") << "Bumped" << false << true << "orv_plastic" << "" << "" << QStringList{};
    }

    // Checks how one shader tree is split: the bump layer and the composite are set apart, the
    // composite's opacity entry goes to the opacity slot, its other labels to the label list, and
    // what remains is the base.
    void opening_takes_the_material_apart()
    {
        QFETCH(QString, material);
        QFETCH(bool, composite);
        QFETCH(bool, bump);
        QFETCH(QString, base);
        QFETCH(QString, colorFile);
        QFETCH(QString, opacityFile);
        QFETCH(QStringList, labels);
        // The object id 7 is arbitrary. It has to come back both from the manager and from the
        // user field of the snapshot.
        QVERIFY(manager->edit_material(materialId(material.toUtf8()), 7));
        QCOMPARE(manager->objectId(), 7);
        QCOMPARE(int(manager->material()->user), 7);
        QCOMPARE(manager->compositeLayer() != nullptr, composite);
        QCOMPARE(manager->bumpLayerTree() != nullptr, bump);
        QCOMPARE(QString::fromUtf8(manager->shader_name()), base);
        QCOMPARE(manager->texture(orvMaterial_manager::BumpSlot).enabled, bump);
        // Without a composite or a bump layer there is one tree, and root, base and material are
        // the same pointer. Code that edits the base then edits the material directly.
        if (!composite && !bump) {
            QCOMPARE(manager->rootLayer(), manager->material());
            QCOMPARE(manager->baseLayer(), manager->material());
        }
        const orvMaterial_texture &color = manager->texture(orvMaterial_manager::ColorSlot);
        QCOMPARE(color.enabled, !colorFile.isEmpty());
        QCOMPARE(color.file, colorFile);
        const orvMaterial_texture &opacity = manager->texture(orvMaterial_manager::OpacitySlot);
        QCOMPARE(opacity.enabled, !opacityFile.isEmpty());
        QCOMPARE(opacity.file, opacityFile);
        // Sizes are compared before the entries, because a failed QCOMPARE leaves the test and so
        // keeps the loop below from indexing past the end.
        QCOMPARE(int(manager->labels().size()), int(labels.size()));
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(manager->labels()[std::size_t(i)].file, labels[i]);
        if (bump) {
            QCOMPARE(manager->texture(orvMaterial_manager::BumpSlot).file, QStringLiteral("bump.png"));
            QCOMPARE(manager->texture(orvMaterial_manager::BumpSlot).bumpScale, 0.5f);
        }
    }

    // The first shader of this composite carries the alpha map and lands in the opacity slot. The
    // front of the label list is therefore the second shader, the one with logo.png.
    void label_fields_are_read_from_the_label_shader()
    {
        QVERIFY(open("Labelled"));
        const orvMaterial_texture &opacity = manager->texture(orvMaterial_manager::OpacitySlot);
        QVERIFY(opacity.useDiffuseMapAlpha);
        QCOMPARE(opacity.opacityMode, 1);
        const orvMaterial_texture &label = manager->labels().front();
        QVERIFY(!label.useDiffuseMapAlpha);
        QCOMPARE(label.ior, 1.3f);
        QCOMPARE(label.projection, 8);
        QVERIFY(label.enabled);
    }

    // A negative scale is a flip: read as a positive scale, written back negative.
    void negative_scale_reads_as_flip_and_writes_back()
    {
        QVERIFY(open("Textured"));
        orvMaterial_texture &color = manager->texture(orvMaterial_manager::ColorSlot);
        QCOMPARE(color.scaleU, 2.0f);
        QVERIFY(color.flipU);
        QCOMPARE(color.scaleV, 1.5f);
        QVERIFY(!color.flipV);
        QCOMPARE(color.projection, 3);
        // V alone is changed. Its 1.5 goes out as -1.5, while U, read as 2 with a flip, goes out
        // as -2 again.
        color.flipV = true;
        commit();
        orvShader *texture = subShader(materialNamed(f.scene(), "Textured")->shader, "diffuse");
        QCOMPARE(definitionOf(texture), QByteArray("texture_rgb"));
        QCOMPARE(engineValue<float>(texture, "scale_u"), -2.0f);
        QCOMPARE(engineValue<float>(texture, "scale_v"), -1.5f);
    }

    void open_commit_reopen_gives_equal_snapshots_data()
    {
        QTest::addColumn<QString>("material");
        for (const char *name : {"Plain", "Textured", "Labelled", "Glass", "Bumped", "Settings"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    // Opening and committing without an edit must lose nothing. The snapshot is compared twice:
    // after the commit, and after reopening, when it is built afresh from the engine's shaders.
    void open_commit_reopen_gives_equal_snapshots()
    {
        QFETCH(QString, material);
        const int id = materialId(material.toUtf8());
        QVERIFY(manager->edit_material(id, 3));
        // The state is kept as text because the commit works on the manager's own tree; a kept
        // pointer would end up being compared with itself.
        const QByteArray opened = describe(manager->material());
        commit();
        QCOMPARE(describe(manager->material()), opened);
        QVERIFY(manager->edit_material(id, 3));
        QCOMPARE(describe(manager->material()), opened);
        f.dispatch();
    }

    void commit_drops_the_composite_without_labels_or_opacity()
    {
        QVERIFY(open("Labelled"));
        // The base is the last shader in the composite's list. Its pointer is noted before the
        // commit, since the composite that leads to it is gone afterwards.
        orvShader *plastic = shaderList(materialNamed(f.scene(), "Labelled")->shader).back();
        manager->texture(orvMaterial_manager::OpacitySlot).enabled = false;
        manager->labels().clear();
        commit();
        QVERIFY(!manager->compositeLayer());
        QCOMPARE(manager->material(), manager->baseLayer());
        // The same pointer shows that the base shader was put back at the top as it stood, not
        // rebuilt as a copy.
        QCOMPARE(materialNamed(f.scene(), "Labelled")->shader, plastic);
    }

    // An opacity map alone makes a composite of two: the opacity entry and the root.
    void opacity_map_alone_builds_a_composite()
    {
        QVERIFY(open("Plain"));
        orvShader *plastic = materialNamed(f.scene(), "Plain")->shader;
        orvMaterial_texture &opacity = enableSlot(orvMaterial_manager::OpacitySlot, "cutout.png");
        // With mode 0 neither source of opacity is chosen, which is the case the fallback below is
        // for.
        opacity.opacityMode = 0;
        commit();
        orvShader *top = materialNamed(f.scene(), "Plain")->shader;
        QCOMPARE(definitionOf(top), QByteArray("orv_composite"));
        QVERIFY(engineValue<bool>(top, "opacity_map"));
        const std::vector<orvShader *> list = shaderList(top);
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(definitionOf(list[0]), QByteArray("orv_advanced"));
        // The former top shader becomes the last entry, below the opacity map, and is still the
        // same object.
        QCOMPARE(list[1], plastic);
        QVERIFY(engineValue<bool>(list[0], "use_diffuse_map_alpha"));
        // A mode with neither alpha nor colour bits falls back to alpha.
        QCOMPARE(engineValue<int>(list[0], "opacity_mode"), 1);
        QCOMPARE(engineValue<float>(list[0], "alpha"), 1.0f);
        orvShader *texture = subShader(list[0], "diffuse");
        // The opacity comes from the image's alpha here, so the texture has to be the variant with
        // an alpha channel and not texture_rgb.
        QCOMPARE(definitionOf(texture), QByteArray("texture_rgba"));
        QCOMPARE(QByteArray(engineValue<char *>(texture, "texture")), QByteArray("cutout.png"));
        QVERIFY(manager->material()->flags & ORV_RT_TREE_SECOND_SLOT);

        // Reopened, the same material comes apart into the opacity slot again.
        QVERIFY(open("Plain"));
        QVERIFY(manager->texture(orvMaterial_manager::OpacitySlot).enabled);
        QCOMPARE(manager->texture(orvMaterial_manager::OpacitySlot).file, QStringLiteral("cutout.png"));
        QVERIFY(manager->labels().empty());
    }

    // The opened composite holds the mask, one label and the plastic. A label added at the end
    // must go after the first label but before the base, which makes four entries.
    void labels_follow_the_opacity_map_in_order()
    {
        QVERIFY(open("Labelled"));
        orvMaterial_texture second;
        second.enabled = true;
        second.file = QStringLiteral("second.png");
        manager->labels().push_back(second);
        commit();
        const std::vector<orvShader *> list = shaderList(materialNamed(f.scene(), "Labelled")->shader);
        QCOMPARE(int(list.size()), 4);
        QByteArray files;
        // The fourth entry is the base and has no label texture, so the loop covers the first
        // three. Joining the names checks the order and the files in one comparison.
        for (int i = 0; i < 3; ++i)
            files += QByteArray(engineValue<char *>(subShader(list[std::size_t(i)], "diffuse"), "texture")) + " ";
        QCOMPARE(files, QByteArray("mask.png logo.png second.png "));
        QCOMPARE(definitionOf(list[3]), QByteArray("orv_plastic"));
    }

    void bump_slot_builds_and_drops_the_bump_layer()
    {
        QVERIFY(open("Plain"));
        orvShader *plastic = materialNamed(f.scene(), "Plain")->shader;
        // The reference is used across all three commits of this test: the slot is changed in
        // place and committed again each time.
        orvMaterial_texture &bump = enableSlot(orvMaterial_manager::BumpSlot, "dents.png");
        bump.bumpScale = 2.0f;
        commit();
        orvShader *layer = materialNamed(f.scene(), "Plain")->shader;
        QCOMPARE(definitionOf(layer), QByteArray("orv_bumpmap"));
        // The new layer wraps the old shader without copying it, so the pointer noted before the
        // commit must reappear inside.
        QCOMPARE(engineValue<orvShader *>(layer, "shader"), plastic);
        orvShader *texture = engineValue<orvShader *>(layer, "bumpmap");
        QCOMPARE(definitionOf(texture), QByteArray("texture_bumpmap_normal"));
        QCOMPARE(engineValue<float>(texture, "bump_scale"), 2.0f);

        // Switching to a normal map needs a different texture shader, not another value in the
        // same one. The wrapped plastic has to survive the exchange.
        bump.normalMap = true;
        commit();
        // The top shader is looked up again because the commit may have put a new layer in its
        // place.
        layer = materialNamed(f.scene(), "Plain")->shader;
        QCOMPARE(definitionOf(engineValue<orvShader *>(layer, "bumpmap")), QByteArray("texture_normalmap_normal"));
        QCOMPARE(engineValue<orvShader *>(layer, "shader"), plastic);

        bump.enabled = false;
        commit();
        // With the slot switched off the layer disappears and the original plastic is at the top
        // once more.
        QCOMPARE(materialNamed(f.scene(), "Plain")->shader, plastic);
    }

    // Compares two views of the material around an undo: the manager's snapshot, and one built
    // directly from the engine's shaders. The first alone would not show whether the engine was
    // restored as well.
    void undo_restores_the_engine_material_exactly()
    {
        QVERIFY(open("Labelled"));
        orvMaterial *material = materialNamed(f.scene(), "Labelled");
        const QByteArray before = describe(manager->material());
        // This snapshot belongs to the test and not to the manager, so it is freed here as soon as
        // its text has been taken.
        orvRT_param_tree *engineBefore = orvRT_build_shader_params(material, nullptr);
        const QByteArray engineText = describe(engineBefore);
        orvRT_free_shader_params(engineBefore);

        // The record holds the state at the moment of the call, so it must be pushed before the
        // first change.
        manager->push_undo();
        QCOMPARE(f.hub->undo->topType(), int(PUndo::MaterialChange));
        QVERIFY(manager->set_color_parameter("diffuse", 0.0f, 1.0f, 0.0f, QString()));
        manager->labels().clear();
        manager->texture(orvMaterial_manager::OpacitySlot).enabled = false;
        commit();
        // The composite must really be gone before the undo, or finding it again afterwards would
        // prove nothing.
        QCOMPARE(definitionOf(material->shader), QByteArray("orv_plastic"));

        f.hub->undo->undo();
        // The undo too reaches the engine through the queue, so the shaders can be compared only
        // after this.
        f.dispatch();
        QCOMPARE(definitionOf(material->shader), QByteArray("orv_composite"));
        orvRT_param_tree *engineAfter = orvRT_build_shader_params(material, nullptr);
        QCOMPARE(describe(engineAfter), engineText);
        orvRT_free_shader_params(engineAfter);
        QCOMPARE(describe(manager->material()), before);
        // The label list is kept apart from the tree, so it is checked separately: the one label
        // that was cleared must be back.
        QCOMPARE(int(manager->labels().size()), 1);
    }

    // A fresh manager has nothing to restore, so the call must leave the undo list empty and not
    // add a blank step.
    void push_undo_without_a_material_records_nothing()
    {
        manager->push_undo();
        QCOMPARE(f.hub->undo->size(), 0);
    }

    // The colour column names the parameter that receives the plastic's diffuse colour. It has
    // another name in each of the three shaders, so the colour is carried over by its role and not
    // by its name.
    void set_shader_keeps_the_colours_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<float>("roughness");
        // Glass keeps the colours but not the roughness: it stays at the glass's default.
        QTest::newRow("metal") << "orv_metal" << "color" << 0.3f;
        QTest::newRow("advanced") << "orv_advanced" << "diffuse" << 0.3f;
        QTest::newRow("glass") << "orv_glass" << "transmission" << 0.0f;
    }

    void set_shader_keeps_the_colours()
    {
        QFETCH(QString, definition);
        QFETCH(QString, colour);
        QFETCH(float, roughness);
        QVERIFY(open("Plain"));
        QVERIFY(manager->set_shader(definition.toUtf8()));
        QCOMPARE(QString::fromUtf8(manager->shader_name()), definition);
        commit();
        orvShader *shader = materialNamed(f.scene(), "Plain")->shader;
        QCOMPARE(QString::fromUtf8(definitionOf(shader)), definition);
        // A colour is stored as three floats in a row, so an array of three matches its layout.
        const auto c = engineValue<std::array<float, 3>>(shader, colour.toUtf8());
        QCOMPARE(c[0], 0.8f);
        QCOMPARE(c[1], 0.1f);
        QCOMPARE(c[2], 0.1f);
        const auto s = engineValue<std::array<float, 3>>(shader, "specular");
        QCOMPARE(s[0], 0.2f);
        QCOMPARE(engineValue<float>(shader, "roughness"), roughness);
    }

    // The colour map belongs to the slot and not to the shader, so it survives the change of base.
    // The scale of -2 shows that the flip came along with it.
    void set_shader_on_a_textured_base_keeps_its_colour_map()
    {
        QVERIFY(open("Textured"));
        QVERIFY(manager->set_shader("orv_plastic"));
        commit();
        orvShader *texture = subShader(materialNamed(f.scene(), "Textured")->shader, "diffuse");
        QCOMPARE(definitionOf(texture), QByteArray("texture_rgb"));
        QCOMPARE(QByteArray(engineValue<char *>(texture, "texture")), QByteArray("wood.png"));
        QCOMPARE(engineValue<float>(texture, "scale_u"), -2.0f);
    }

    void use_diffuse_map_alpha_turns_the_colour_map_into_rgba()
    {
        QVERIFY(open("Textured"));
        // Writes the boolean straight into the base's snapshot entry, past the manager's setters.
        // The commit has to notice it and choose the texture with alpha, while file and scale stay
        // the same.
        entryNamed(manager->baseLayer(), "use_diffuse_map_alpha")->value[0] = 1;
        commit();
        orvShader *texture = subShader(materialNamed(f.scene(), "Textured")->shader, "diffuse");
        QCOMPARE(definitionOf(texture), QByteArray("texture_rgba"));
        QCOMPARE(QByteArray(engineValue<char *>(texture, "texture")), QByteArray("wood.png"));
        QCOMPARE(engineValue<float>(texture, "scale_u"), -2.0f);
    }

    // The texts are stored in one attribute string as name=text pairs joined by ";;;". Setting a
    // name again replaces its text, a new name is added at the end, and a null string removes the
    // pair.
    void description_texts()
    {
        QVERIFY(open("Plain"));
        QCOMPARE(manager->parameter_text("gloss"), QStringLiteral("0.5"));
        QCOMPARE(manager->parameter_text("tint"), QStringLiteral("red"));
        QCOMPARE(manager->parameter_text("shine"), QString());
        // Removing the gloss text must take its separator along, so that "tint=red" is left on its
        // own.
        manager->set_parameter_text("gloss", QString());
        QCOMPARE(QByteArray(manager->baseLayer()->attributes), QByteArray("tint=red"));
        manager->set_parameter_text("tint", "blue");
        QCOMPARE(QByteArray(manager->baseLayer()->attributes), QByteArray("tint=blue"));
        QVERIFY(manager->set_color_parameter("diffuse", 0.5f, 0.5f, 0.5f, "grey"));
        // The text handed over with the colour is stored under the parameter's name, after the
        // pair that is already there.
        QCOMPARE(QByteArray(manager->baseLayer()->attributes), QByteArray("tint=blue;;;diffuse=grey"));
        commit();
        QCOMPARE(QByteArray(orv_shader_attributes_get(materialNamed(f.scene(), "Plain")->shader)),
                 QByteArray("tint=blue;;;diffuse=grey"));

        QVERIFY(open("Glass"));
        QVERIFY(!manager->baseLayer()->attributes);
        manager->set_parameter_text("tint", "blue");
        QCOMPARE(QByteArray(manager->baseLayer()->attributes), QByteArray("tint=blue"));
        manager->set_parameter_text("tint", QString());
        // When the last pair is removed the attributes become null again, as they were on opening,
        // and not an empty string.
        QVERIFY(!manager->baseLayer()->attributes);
    }

    // Under a bump layer the base is a nested shader; its text must still reach the engine.
    void description_text_of_a_nested_base_is_committed()
    {
        QVERIFY(open("Bumped"));
        manager->set_parameter_text("tint", "green");
        commit();
        orvShader *base = engineValue<orvShader *>(materialNamed(f.scene(), "Bumped")->shader, "shader");
        QCOMPARE(QByteArray(orv_shader_attributes_get(base)), QByteArray("tint=green"));
    }

    void colour_parameters()
    {
        // These calls come before a material is opened: the list must be empty and the setter must
        // refuse and log.
        QVERIFY(manager->color_parameters().empty());
        QVERIFY(!manager->set_color_parameter("diffuse", 1, 1, 1, QString()));
        QVERIFY(f.log.containsPart("No material assigned!"));
        QVERIFY(open("Plain"));
        QStringList names;
        for (orvRT_param_entry *e : manager->color_parameters())
            names << QString::fromUtf8(e->name);
        // The first two names are compared, in the shader's own order, so further colour
        // parameters would not disturb the test.
        QCOMPARE(names.mid(0, 2), (QStringList{"diffuse", "specular"}));
        QVERIFY(!manager->set_color_parameter("no such", 1, 1, 1, QString()));
        QVERIFY(manager->set_color_parameter("specular", 0.25f, 0.5f, 0.75f, QString()));
        commit();
        const auto s = engineValue<std::array<float, 3>>(materialNamed(f.scene(), "Plain")->shader, "specular");
        QCOMPARE(s[0], 0.25f);
        QCOMPARE(s[2], 0.75f);
    }

    // A name is refused when it belongs to another material and accepted when it is already the
    // material's own.
    void rename()
    {
        QVERIFY(!manager->rename_material("Anything", false));
        // With nothing open, "no material" is the name the manager itself reports, so asking for
        // it counts as no change and succeeds, while another name is refused.
        QVERIFY(manager->rename_material("no material", false));
        QVERIFY(open("Plain"));
        // The pointer is kept because the lookup by "Plain" would find nothing after the rename to
        // "Crimson".
        orvMaterial *plain = materialNamed(f.scene(), "Plain");
        char *name = plain->name;
        QVERIFY(manager->rename_material("Plain", false));
        // Comparing the addresses shows that renaming to the same name did not even replace the
        // string.
        QCOMPARE(plain->name, name);
        // Another node's material has that name.
        QVERIFY(!manager->rename_material("Glass", false));
        QCOMPARE(QByteArray(plain->name), QByteArray("Plain"));
        QVERIFY(manager->rename_material("Crimson", false));
        QCOMPARE(QByteArray(plain->name), QByteArray("Crimson"));
        QCOMPARE(manager->material_name(), QStringLiteral("Crimson"));
    }

    // remember_material() is called with the id about to be opened, before edit_material(), as the
    // calls here show. Stepping back restores the object along with the material.
    void history()
    {
        manager->previous_material();
        QVERIFY(!manager->material());
        QVERIFY(manager->edit_material(materialId("Plain"), 11));
        manager->remember_material(materialId("Plain"));
        // Plain is already open, so remembering it adds nothing and opening the same material
        // twice makes no step.
        QCOMPARE(manager->historySize(), 0);
        manager->remember_material(materialId("Glass"));
        QVERIFY(manager->edit_material(materialId("Glass"), 12));
        manager->remember_material(materialId("Bumped"));
        QCOMPARE(manager->historySize(), 1);
        QVERIFY(manager->edit_material(materialId("Bumped"), 13));
        manager->previous_material();
        // From Bumped the step back leads to Plain with its object 11, not to Glass, which was
        // open in between, and it leaves the history empty.
        QCOMPARE(manager->material_name(), QStringLiteral("Plain"));
        QCOMPARE(manager->objectId(), 11);
        QCOMPARE(manager->historySize(), 0);
    }

    void write_parameters_writes_the_base()
    {
        QString text;
        QXmlStreamWriter xml(&text);
        // The expected message has to be announced before the call. Qt also fails the test if the
        // message never arrives, so this checks that it is reported.
        QTest::ignoreMessage(QtDebugMsg, "No material assigned!");
        manager->write_parameters(xml);
        // The same writer is used again below, so nothing may have been written yet, not even an
        // opening tag.
        QVERIFY(text.isEmpty());

        QVERIFY(open("Settings"));
        manager->write_parameters(xml);
        // The whole text is compared, so the order of the parameters counts. A colour is written
        // as three attributes, an empty string still gets a value, and "rotation" is written with
        // its name alone.
        QCOMPARE(text,
                 QStringLiteral("<parameters>"
                                "<parameter name=\"image\" type=\"orvSTRING\" value=\"studio.hdr\"/>"
                                "<parameter name=\"rotation\"/>"
                                "<parameter name=\"size\" type=\"orvFLOAT\" value=\"12.5\"/>"
                                "<parameter name=\"height\" type=\"orvFLOAT\" value=\"0\"/>"
                                "<parameter name=\"brightness\" type=\"orvFLOAT\" value=\"1\"/>"
                                "<parameter name=\"gamma\" type=\"orvFLOAT\" value=\"1\"/>"
                                "<parameter name=\"visible\" type=\"orvBOOLEAN\" value=\"false\"/>"
                                "<parameter name=\"background_color\" type=\"orvCOLOR\" red=\"0.25\" green=\"0.5\" blue=\"1\"/>"
                                "<parameter name=\"ground_size\" type=\"orvFLOAT\" value=\"12.5\"/>"
                                "<parameter name=\"ground_shadows\" type=\"orvBOOLEAN\" value=\"true\"/>"
                                "<parameter name=\"ground_reflections\" type=\"orvBOOLEAN\" value=\"false\"/>"
                                "<parameter name=\"flatten_ground\" type=\"orvBOOLEAN\" value=\"true\"/>"
                                "<parameter name=\"shadow_color\" type=\"orvCOLOR\" red=\"0\" green=\"0\" blue=\"0\"/>"
                                "<parameter name=\"shadow_quality\" type=\"orvFLOAT\" value=\"1\"/>"
                                "<parameter name=\"sharp_shadows\" type=\"orvBOOLEAN\" value=\"false\"/>"
                                "<parameter name=\"backplate\" type=\"orvSTRING\" value=\"\"/>"
                                "<parameter name=\"backplate_visible\" type=\"orvBOOLEAN\" value=\"false\"/>"
                                "<parameter name=\"flag\" type=\"orvINT\" value=\"3\"/>"
                                "</parameters>"));
    }

    void bad_input_leaves_the_material_unchanged()
    {
        QVERIFY(open("Plain"));
        orvMaterial *plain = materialNamed(f.scene(), "Plain");
        orvShader *shader = plain->shader;
        const QByteArray before = describe(manager->material());

        // A refused shader must leave the snapshot usable: the name stays the old one, and the
        // commit below ends with the very same engine shader.
        QVERIFY(!manager->set_shader("orv_nonsense"));
        QVERIFY(f.log.containsPart("Unknown shader \"orv_nonsense\""));
        QCOMPARE(QByteArray(manager->shader_name()), QByteArray("orv_plastic"));
        QVERIFY(!manager->set_texture_shader("orv_nonsense", 0));
        QVERIFY(f.log.containsPart("Unknown shader \"orv_nonsense\""));
        commit();
        QCOMPARE(plain->shader, shader);
        QCOMPARE(describe(manager->material()), before);

        f.log.clear();
        // An id that does not exist also closes the material that was open. The manager is then in
        // the same state as before its first use.
        QVERIFY(!manager->edit_material(987654, 3));
        QVERIFY(f.log.containsPart("Cannot find material with id 987654"));
        QVERIFY(!manager->material());
        QCOMPARE(manager->objectId(), -1);
        QCOMPARE(manager->material_name(), QStringLiteral("no material"));
        QVERIFY(!manager->set_shader("orv_metal"));
        QVERIFY(f.log.containsPart("Cannot be called without being initialized!"));
        // With nothing open, committing and pushing an undo step do nothing, and the material
        // edited before keeps its shader.
        manager->update_material();
        manager->push_undo();
        QCOMPARE(f.hub->undo->size(), 0);
        f.dispatch();
        QCOMPARE(plain->shader, shader);
    }

    // A custom texture shader goes only where the base takes a texture of that kind.
    void custom_texture_shader_needs_a_matching_parameter()
    {
        QVERIFY(!manager->set_texture_shader("orv_wood", 0));
        QVERIFY(f.log.containsPart("Cannot be called without being initialized!"));
        QVERIFY(open("Glass"));
        QVERIFY(!manager->set_texture_shader("orv_marble", 1)); // glass has no specular colour
        QVERIFY(!manager->texture(orvMaterial_manager::SpecularSlot).custom);
        // The second argument picks the slot: 0 is colour, 1 specular and 2 bump, as the checks in
        // this test show.
        QVERIFY(manager->set_texture_shader("orv_marble", 0));
        QVERIFY(manager->set_texture_shader("orv_granite", 2));
        // The use count follows from the slots as they are set and needs no commit.
        QCOMPARE(manager->texture_use_count("orv_marble"), 1);
        QCOMPARE(manager->texture_use_count("orv_granite"), 1);
        commit();
        orvShader *layer = materialNamed(f.scene(), "Glass")->shader;
        // Glass had no bump layer when it was opened; the custom shader in the bump slot is enough
        // for the commit to add one.
        QCOMPARE(definitionOf(layer), QByteArray("orv_bumpmap"));
        QCOMPARE(definitionOf(engineValue<orvShader *>(layer, "bumpmap")), QByteArray("orv_granite"));
        orvShader *glass = engineValue<orvShader *>(layer, "shader");
        // The colour slot feeds whatever the base calls its colour, which for glass is
        // "transmission".
        QCOMPARE(definitionOf(subShader(glass, "transmission")), QByteArray("orv_marble"));
        // Reopened, both read back as custom slots.
        QVERIFY(open("Glass"));
        QVERIFY(manager->texture(orvMaterial_manager::ColorSlot).custom);
        QCOMPARE(manager->texture(orvMaterial_manager::BumpSlot).name, QStringLiteral("orv_granite"));
        QVERIFY(manager->texture(orvMaterial_manager::BumpSlot).custom);
    }

    // A new record gets its V scale from the image's shape: 256 rows by 512 columns give 256 / 512
    // = 0.5, with U at 1.
    void image_file_sets_the_aspect()
    {
        QTemporaryDir dir;
        const QString wide = dir.filePath("wide.png"), square = dir.filePath("square.png");
        QImage(512, 256, QImage::Format_RGB32).save(wide);
        QImage(64, 64, QImage::Format_RGB32).save(square);
        orvMaterial_texture r;
        r.set_image_file(f.api.get(), wide, false);
        QCOMPARE(r.imageWidth, 512);
        QCOMPARE(r.imageHeight, 256);
        QCOMPARE(r.scaleU, 1.0f);
        QCOMPARE(r.scaleV, 0.5f);
        QCOMPARE(r.file, wide);
        // With false the size of the new image is taken over but the V scale stays at 0.5. With
        // true it is worked out again, and 64 / 64 gives 1.
        r.set_image_file(f.api.get(), square, false);
        QCOMPARE(r.imageWidth, 64);
        QCOMPARE(r.scaleV, 0.5f);
        r.set_image_file(f.api.get(), square, true);
        QCOMPARE(r.scaleV, 1.0f);

        const QString missing = dir.filePath("missing.png");
        r.scaleU = r.scaleV = 3.0f;
        // A file that cannot be read resets both scales to 1 and the size to 1 by 1, even with
        // false, yet its name is kept in the record.
        r.set_image_file(f.api.get(), missing, false);
        QCOMPARE(r.scaleU, 1.0f);
        QCOMPARE(r.scaleV, 1.0f);
        QCOMPARE(r.imageWidth, 1);
        QCOMPARE(r.imageHeight, 1);
        QCOMPARE(r.file, missing);
    }

    void sync_copies_placement_from_a_standard_slot_only()
    {
        QVERIFY(open("Textured"));
        orvMaterial_texture &color = manager->texture(orvMaterial_manager::ColorSlot);
        orvMaterial_texture &bump = manager->texture(orvMaterial_manager::BumpSlot);
        bump.enabled = true;
        bump.file = QStringLiteral("bump.png");
        // Both slots must take part in the syncing. The colour slot then acts as the source, and
        // the bump slot passed below receives its placement.
        color.sync = bump.sync = true;
        color.angle = 30.0f;
        color.shiftU = 0.25f;
        color.transform.translate(1.0, 2.0, 3.0);
        QVERIFY(manager->texture_sync_enabled(nullptr));
        manager->sync_texture_transforms(&bump);
        QCOMPARE(bump.scaleU, 2.0f);
        QVERIFY(bump.flipU);
        QCOMPARE(bump.angle, 30.0f);
        QCOMPARE(bump.shiftU, 0.25f);
        QCOMPARE(bump.projection, 3);
        QCOMPARE(bump.transform, color.transform);

        // A custom colour shader is never the source of a standard bump slot.
        QVERIFY(manager->set_texture_shader("orv_wood", 0));
        QVERIFY(color.custom);
        QCOMPARE(manager->texture_use_count("orv_wood"), 1);
        // The angle is set away from the colour slot's 30, so a copy that should not happen would
        // show.
        bump.angle = 0.0f;
        manager->sync_texture_transforms(&bump);
        QCOMPARE(bump.angle, 0.0f);

        // Switches the syncing off for all slots at once, so neither of the two set earlier may
        // still report it.
        manager->set_texture_sync(false);
        QVERIFY(!manager->texture_sync_enabled(&bump));
        QVERIFY(!manager->texture_sync_enabled(&color));
        commit();
        orvShader *layer = materialNamed(f.scene(), "Textured")->shader;
        QCOMPARE(definitionOf(layer), QByteArray("orv_bumpmap"));
        orvShader *wood = subShader(engineValue<orvShader *>(layer, "shader"), "diffuse");
        QCOMPARE(definitionOf(wood), QByteArray("orv_wood"));
    }

    // Follows a label from a pixel in the view to the finished picture: pick the box, add the
    // label, place it at the hit point, and check the record, the engine's shader and the rendered
    // colours.
    void startup_label_is_placed_at_the_picked_point()
    {
        QTemporaryDir dir;
        const QString image = writeLabelImage(dir);
        QVERIFY(!image.isEmpty());
        // The real-time loop renders; commits reach it through the queue.
        if (orv_get_image_sampler(f.scene()) != f.api->realtime_renderer()->sampler)
            QVERIFY(orv_use_renderer(f.scene(), "rtrt_fast"));
        f.api->set_resolution(frameWidth, frameHeight);
        QVERIFY(f.api->start_rendering());
        orvRT_renderer *loop = f.api->realtime_renderer();
        // Waits for four frames before measuring, so that the colour before the label is not taken
        // from the very first picture.
        for (int pass = 0; pass < 4; ++pass) {
            f.api->get_display_frame(true);
            QTRY_VERIFY_WITH_TIMEOUT(loop->new_frame.load() != 0, 20000 * PRISMEL_TEST_TIME_SCALE);
        }
        int x = 0, y = 0;
        orvRT_pick hit{};
        QVERIFY(pickBox(x, y, hit));
        const double redBefore = rednessAround(x, y);
        qDebug("redness before %g", redBefore);
        QVERIFY2(std::fabs(redBefore) < 10.0, qPrintable(QString::number(redBefore))); // white plastic

        QVERIFY(manager->edit_material(hit.material_id, hit.object_id));
        orvMaterial_texture label;
        label.enabled = true;
        label.wrap = false;
        // The image is set before the scales, because with true the call works out its own scales
        // and would overwrite the 0.3 given next.
        label.set_image_file(f.api.get(), image, true);
        label.scaleU = label.scaleV = 0.3f;
        manager->labels().push_back(label);
        // The label needs a shader in the engine before it can be placed, so it is committed once
        // without a position and again after the placing.
        manager->update_material();
        // The address is taken after the push, since adding to the list may move its records. The
        // signal below must carry this same pointer.
        orvMaterial_texture *placed = &manager->labels().front();
        QSignalSpy moved(manager.get(), &orvMaterial_manager::texturePositionChanged);
        QVERIFY(manager->position_texture_at(placed, x, y, false));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().first().value<orvMaterial_texture *>(), placed);
        QCOMPARE(placed->projection, 8);
        QCOMPARE(placed->shiftU, 0.0f);
        // The hit point is the middle of the label's texture space.
        const orvVector origin = placed->transform.transform_pos(orvVector(hit.point[0], hit.point[1], hit.point[2]));
        QVERIFY2(std::fabs(origin.x) < 1e-6 && std::fabs(origin.y - 0.5) < 1e-6 && std::fabs(origin.z - 0.5) < 1e-6,
                 qPrintable(QString("%1 %2 %3").arg(origin.x).arg(origin.y).arg(origin.z)));
        manager->update_material();
        // The render loop takes commits from the queue here, so sync() stands where the other
        // tests call dispatch() before they read the engine's shaders.
        QVERIFY(f.api->sync());
        orvShader *top = materialNamed(f.scene(), "White plastic")->shader;
        QCOMPARE(definitionOf(top), QByteArray("orv_composite"));
        QCOMPARE(engineValue<int>(subShader(shaderList(top).front(), "diffuse"), "project"), 8);

        // The frames from then on show the red stripes where the label was put, and only
        // there. A loaded machine shows coarse early frames, which blur the stripes, so the
        // view is given up to 16 frames to refine.
        double redAfter = 0.0;
        // Measuring starts with the fourth pass; until then the value stays 0 and keeps the loop
        // going. The loop ends as soon as the redness passes 30.
        for (int pass = 0; pass < 16 && redAfter <= 30.0; ++pass) {
            f.api->get_display_frame(true);
            QTRY_VERIFY_WITH_TIMEOUT(loop->new_frame.load() != 0, 20000 * PRISMEL_TEST_TIME_SCALE);
            if (pass >= 3)
                redAfter = rednessAround(x, y);
        }
        qDebug("redness after %g", redAfter);
        QVERIFY2(redAfter > 30.0, qPrintable(QString::number(redAfter)));
        // Pixel (16, 12) lies away from the label. It must stay neutral, which shows that the
        // label appears once and is not repeated over the picture.
        QVERIFY(std::fabs(rednessAround(frameWidth / 10, frameHeight / 10)) < 10.0);

        // The picture for the developer to look at, by the development renderer.
        const QString scene = QStringLiteral(PRISMEL_BINARY_DIR "/tests/material_manager_label.bip");
        const QString picture = QStringLiteral(PRISMEL_BINARY_DIR "/tests/material_manager_label.png");
        // Files left by an earlier run are removed, so finding the scene file below proves that
        // this run wrote it.
        QFile::remove(scene);
        QFile::remove(picture);
        f.api->save_scene(QFile::encodeName(scene).constData());
        QVERIFY(f.api->sync());
        f.api->stop_rendering();
        QVERIFY(QFile::exists(scene));
        QProcess render;
        render.start(QStringLiteral(PRISMEL_BINARY_DIR "/tests/orv_devrender"),
                     {scene, picture, QStringLiteral("320"), QStringLiteral("240"), QStringLiteral("4")});
        QVERIFY(render.waitForFinished(120000 * PRISMEL_TEST_TIME_SCALE));
        // The exit code alone does not show that a picture was made, so the image is also loaded
        // and must decode.
        QCOMPARE(render.exitCode(), 0);
        QVERIFY(!QImage(picture).isNull());
    }

    void startup_missing_the_material_changes_nothing()
    {
        int x = 0, y = 0;
        orvRT_pick hit{};
        QVERIFY(editPickedBox(x, y, hit));
        orvMaterial_texture &color = manager->texture(orvMaterial_manager::ColorSlot);
        QVERIFY(!manager->position_texture_at(&color, x, y, false)); // no shader yet
        color.enabled = true;
        color.file = QStringLiteral("wood.png");
        commit();
        // The spy is set up after the commit, so it counts signals from the placing calls alone.
        QSignalSpy moved(manager.get(), &orvMaterial_manager::texturePositionChanged);
        // The top left corner sees no object; the ground is another material.
        QVERIFY(!manager->position_texture_at(&color, 2, 2, false));
        orvRT_pick ground{};
        // Makes sure of the precondition first: the pixel near the lower edge hits something, and
        // its material differs from the box's.
        QVERIFY(f.api->pick(x, frameHeight - 2, &ground) && ground.material_id != hit.material_id);
        QVERIFY(!manager->position_texture_at(&color, x, frameHeight - 2, false));
        QVERIFY(!manager->move_texture(&color, x, frameHeight - 2));
        QCOMPARE(moved.count(), 0);
        // The refused calls must not have touched the record either, so the projection is still
        // the one it had.
        QCOMPARE(color.projection, 4);
        // With the last argument true the same pixel is accepted although another material is seen
        // there, and the signal is sent once.
        QVERIFY(manager->position_texture_at(&color, x, frameHeight - 2, true));
        QCOMPARE(moved.count(), 1);
    }

    // The columns give the state after the fit. Box and cylinder end with both shifts at -0.5, the
    // sphere with 0, and all three become two-sided.
    void startup_fit_projection_data()
    {
        QTest::addColumn<int>("projection");
        QTest::addColumn<float>("shift");
        QTest::addColumn<bool>("twoSided");
        QTest::newRow("box") << 4 << -0.5f << true;
        QTest::newRow("spherical") << 5 << 0.0f << true;
        QTest::newRow("cylindrical") << 6 << -0.5f << true;
    }

    void startup_fit_projection()
    {
        QFETCH(int, projection);
        QFETCH(float, shift);
        QFETCH(bool, twoSided);
        int x = 0, y = 0;
        orvRT_pick hit{};
        QVERIFY(editPickedBox(x, y, hit));
        orvMaterial_texture &color = enableSlot(orvMaterial_manager::ColorSlot, "wood.png");
        // Shifts, scales, rotation and sidedness start away from the expected results, so a value
        // that the fit fails to set is noticed.
        color.twoSided = false;
        color.shiftU = color.shiftV = 0.3f;
        color.scaleU = 2.0f;
        color.scaleV = 0.7f;
        color.transform.rotate_deg(10.0, 20.0, 30.0);
        color.projection = projection;
        // There is no commit() here: fitting commits by itself, and the test merely runs the
        // queued work.
        manager->fit_projection(&color);
        f.dispatch();
        QCOMPARE(color.shiftU, shift);
        QCOMPARE(color.shiftV, shift);
        QCOMPARE(color.twoSided, twoSided);
        // The box is its group's only object: its own centre, so no shift of texture space.
        QVERIFY(color.transform.is_identity(1e-9));
        double minimum[3], maximum[3];
        QVERIFY(f.api->get_object_bounds(hit.object_id, minimum, maximum));
        const double diagonal = std::sqrt(std::pow(maximum[0] - minimum[0], 2) + std::pow(maximum[1] - minimum[1], 2) +
                                          std::pow(maximum[2] - minimum[2], 2));
        if (projection == 5) {
            // For the sphere the U scale is set to the V scale, so 2 and 0.7 become 0.7 and 0.7.
            QCOMPARE(color.scaleU, 0.7f);
            QCOMPARE(color.scaleV, 0.7f);
        } else if (projection == 6) {
            // Once round the box's bounding cylinder: the diagonal times pi over the root of 3.
            QCOMPARE(color.scaleU, 2.0f);
            // U keeps its 2 and V is derived from it. For a cube with edge 1 the diagonal is the
            // root of 3, so V would be pi times 2, about 6.28.
            QVERIFY(std::fabs(color.scaleV - diagonal * M_PI / std::sqrt(3.0) * 2.0) < 1e-5);
        } else {
            // For the box projection the V scale is left as it was set.
            QCOMPARE(color.scaleV, 0.7f);
        }
        // Committed: the engine's texture has the fitted placement.
        orvShader *texture = subShader(materialNamed(f.scene(), "White plastic")->shader, "diffuse");
        QCOMPARE(engineValue<float>(texture, "shift_u"), shift);
        QCOMPARE(engineValue<int>(texture, "project"), projection);
        QCOMPARE(engineValue<bool>(texture, "two_sided"), twoSided);
    }

    void startup_fit_uv_projection_resets_the_shifts()
    {
        int x = 0, y = 0;
        orvRT_pick hit{};
        QVERIFY(editPickedBox(x, y, hit));
        orvMaterial_texture &color = enableSlot(orvMaterial_manager::ColorSlot, "wood.png");
        color.shiftU = color.shiftV = 0.3f;
        color.twoSided = false;
        color.transform.translate(1.0, 0.0, 0.0);
        // Projection 3 works on the object's own UV coordinates. The fit clears the transform and
        // replaces the shifts but, unlike with the three projections above, leaves the texture
        // one-sided.
        color.projection = 3;
        manager->fit_projection(&color);
        QVERIFY(color.transform.is_identity(0.0));
        QVERIFY(color.shiftU != 0.3f && color.shiftV != 0.3f);
        QVERIFY(!color.twoSided);
    }
};

// Supplies main() and runs the private slots in the order they are declared. The test class has
// Q_OBJECT inside a source file, so the generated moc code must be included after it for the
// program to link.
QTEST_MAIN(TestMaterialManager)
#include "test_material_manager.moc"
