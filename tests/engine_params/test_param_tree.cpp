// Parameter snapshots: a material shader with a texture sub-shader built into a tree,
// edited through a clone, applied and restored byte for byte; hidden parameters left alone;
// independent matrix copies; light shaders replaced; module snapshots written back.
#include <QtTest>

#include <orv/orvrender.h>

#include "engine/orvRT_param_tree.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Owns one engine for the length of a test. The engine member must stay declared before scene:
// members are initialised in declaration order, and the scene is asked of the engine. Shaders and
// snapshots are released by the tests themselves before this goes out of scope.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// The texture is defined ahead of the plastic because the plastic's attach line refers to it by
// number. The tests read back the colour 0.8 0.1 0.1 and the scale_u of 2, so a change here has to
// be made there too.
const char* red_scene = R"(//---orvane:tvo:6---
// Prismel Scene File - 4.0
#define shader "Env" "orv_environment" {
  "image" text "Studio 2k.hdr"
}
object "Box" 0 {
  geometry "triangles" {
    "vertices" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]
    "triangles" int[] 3 [ 0 1 2 ]
  }
  #define material "Red" 1 {
    #define shader "" "texture_rgb" {
      "texture" text "wood.png"
      "scale_u" float 2
    }
    #define shader "" "orv_plastic" {
      "diffuse" rgb 0.8 0.1 0.1
      attach "diffuse" #2
    }
    shader #3
  }
}
)";

// True only if the text parses and finish() then returns 0; after a failed parse finish() is not
// called at all. Callers look up the material only once this has succeeded.
bool parse(Engine& e, const char* text)
{
    orvScene_api* api = orv_scene_api_live(e.scene);
    return orv_scene_text_parse_buffer(e.scene, "test.bip", text, std::strlen(text), api) && api->finish() == 0;
}

// Walks the parameters until the engine refuses an index, and gives -1 if no name matched. The
// index also serves as the slot number for orv_get_subshader.
int index_of(orvShader* s, const char* wanted)
{
    const char* name = nullptr;
    for (int i = 0; orv_shader_parameter_data(s, i, &name, nullptr, nullptr, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted)) return i;
    return -1;
}

// Points into the live shader, not into a snapshot: the engine gives offsets from the shader's own
// address. An unknown name gives null. T is not checked against the parameter's type, so the
// caller must pick the matching one.
template <typename T> T* value_of(orvShader* s, const char* name)
{
    int offset = 0;
    int i = index_of(s, name);
    if (i < 0 || !orv_shader_parameter_data(s, i, nullptr, nullptr, &offset, nullptr, nullptr)) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(s) + offset);
}

// Searches this tree alone and does not go down into sub-trees. Null means the snapshot has no
// such parameter, which is also the answer for one it left out as hidden. The pointer leads into
// the entries vector and is lost if that is resized.
orvRT_param_entry* entry(orvRT_param_tree* t, const char* name)
{
    for (orvRT_param_entry& e : t->entries)
        if (!std::strcmp(e.name, name)) return &e;
    return nullptr;
}

// Every parameter's bytes and every sub-shader slot of a shader and, recursively, of its
// sub-shaders: what "restored exactly" compares.
void fingerprint(orvShader* s, std::string& out, int depth = 0)
{
    // The depth limit ends the recursion even if shaders refer to each other in a circle; anything
    // deeper than eight levels is not compared.
    if (!s || depth > 8) return;
    const char* name = nullptr;
    int type = 0, offset = 0, size = 0;
    for (int i = 0; orv_shader_parameter_data(s, i, &name, &type, &offset, &size, nullptr); ++i)
        out.append(reinterpret_cast<const char*>(s) + offset, size);
    // Empty slots are written too, as null pointers, so taking a sub-shader away changes the
    // result. Because addresses are recorded, an equal shader at another address counts as a
    // difference, and fingerprints can be compared only within one run.
    for (int i = 0; i < 100; ++i) {
        orvShader* sub = orv_get_subshader(s, i);
        out.append(reinterpret_cast<const char*>(&sub), sizeof sub);
        fingerprint(sub, out, depth + 1);
    }
    if (const char* a = orv_shader_attributes_get(s)) out += a;
}

std::string fingerprint_of(orvShader* s)
{
    std::string f;
    fingerprint(s, f);
    return f;
}

// A module of the program: an installer whose parameters are packed in table order.
struct Test_module_installer final : orvInstaller {
    // The zero row ends the table and is not part of parameter_count(). The rows cover what a
    // module snapshot keeps, what it leaves out (the hidden int and the double vector), a missing
    // label, and a name long enough to be cut.
    static constexpr orvInstaller_parameter table[] = {
        {ORV_TYPE_FLOAT, "strength", "Strength"},
        {ORV_TYPE_QUAD, "window", "Window -limits,0,1-"},
        {ORV_TYPE_INT, "secret", "Internal -hide-"},
        {ORV_TYPE_VECTOR, "centre", "Centre"},
        {ORV_TYPE_MATRIX, "placement", nullptr},
        {ORV_TYPE_COLOR, "tint", "Tint"},
        {ORV_TYPE_INT, "a_parameter_name_well_over_thirty_characters", "Long"},
        {0, nullptr, nullptr},
    };
    // The same size as the block that the module test hands over as the object. The block has to
    // hold every packed parameter, so enlarging the table may mean enlarging both.
    int object_size() override { return 256; }
    void* construct_object(void*, void* memory) override { return memory; }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override { return table; }
    int parameter_count() override { return 7; }
};

// A layered shader: a list of shaders, a four-float tint and a hidden weight, laid out the
// way the engine lays out its own definitions (values counted from the shader's address).
struct Layered_definition {
    // The definition is given the address of this very array, so a copy of the object would still
    // point at the first one's parameters. The object must also outlive the shaders made from it.
    // The values lie at 0, 16 and 32 from the parameter block; the last ends at 36, inside the 48
    // bytes declared.
    orvParameter_description parameters[3];
    orvShader_definition definition;
    Layered_definition()
        : parameters{{ORV_TYPE_SHADER_LIST, "layers", "Layers", int(offsetof(orvShader, parameters)), 16, false},
                     {ORV_TYPE_QUAD, "tint", "Tint -color-", int(offsetof(orvShader, parameters)) + 16, 16, false},
                     {ORV_TYPE_FLOAT, "weight", "Weight -hide-", int(offsetof(orvShader, parameters)) + 32, 4, false}},
          definition{"test_layered", "Layered", 1, parameters, 3, 48}
    {
    }
};

}  // namespace

// Each slot builds the engine or module block it needs, so no state passes from one test to the
// next. Reference counts are compared exactly, which means an extra reference taken anywhere in a
// test shifts the numbers expected after it.
class TestParamTree : public QObject {
    Q_OBJECT
private slots:
    void material_tree_has_texture_subtree_without_hidden_parameters()
    {
        Engine e;
        QVERIFY(parse(e, red_scene));
        orvMaterial* red = orv_material_find(e.scene, "Red", ORV_MATERIALS_ALL);
        QVERIFY(red && red->shader);
        // With no shader given, the snapshot is of the material's own shader.
        orvRT_param_tree* tree = orvRT_build_shader_params(red, nullptr);
        QVERIFY(tree);
        QCOMPARE(tree->shader, red->shader);
        QCOMPARE(tree->material, red);
        QCOMPARE(tree->count, int(tree->entries.size()));
        // The whole flag word is compared, so a bit set by mistake, such as the second slot's,
        // fails here as surely as a missing one.
        QCOMPARE(tree->flags, ORV_RT_TREE_HAS_COLOR | ORV_RT_TREE_HAS_SPECULAR | ORV_RT_TREE_NOT_LIGHT);

        orvRT_param_entry* diffuse = entry(tree, "diffuse");
        QVERIFY(diffuse);
        QCOMPARE(diffuse->flags, ORV_RT_PARAM_TEXTURE | ORV_RT_PARAM_COLOR);
        QCOMPARE(diffuse->index, index_of(red->shader, "diffuse"));
        QCOMPARE(diffuse->as<float>()[0], 0.8f);
        QCOMPARE(diffuse->as<float>()[2], 0.1f);
        QCOMPARE(entry(tree, "specular")->flags, ORV_RT_PARAM_TEXTURE | ORV_RT_PARAM_SPECULAR);
        // A parameter that could be textured but has nothing attached has a null sub_tree.
        QVERIFY(!entry(tree, "ior")->sub_tree);

        orvRT_param_tree* texture = diffuse->sub_tree;
        QVERIFY(texture);
        QCOMPARE(texture->shader, orv_get_subshader(red->shader, diffuse->index));
        QCOMPARE(texture->material, red);
        QCOMPARE(QByteArray(orv_shader_definition(texture->shader)->name), QByteArray("texture_rgb"));
        QCOMPARE(entry(texture, "scale_u")->as<float>()[0], 2.0f);
        QCOMPARE(*entry(texture, "texture")->as<char*>(), *value_of<char*>(texture->shader, "texture"));
        // Not shown in the editor, but the material manager places textures through them:
        // the object-to-uv matrix (the snapshot's own copy) and the disabled switch.
        orvRT_param_entry* placement = entry(texture, "transform_obj_to_uv");
        QVERIFY(placement && placement->matrix());
        QVERIFY(static_cast<void*>(placement->matrix()) != static_cast<void*>(value_of<orvMatrix>(texture->shader, "transform_obj_to_uv")));
        QVERIFY(entry(texture, "disabled"));
        // Counts up to the first index the engine refuses, which is the shader's full parameter
        // total. Equality below means that the filter for hidden parameters dropped nothing from
        // the texture's tree.
        int all = 0;
        while (orv_shader_parameter_data(texture->shader, all, nullptr, nullptr, nullptr, nullptr, nullptr)) ++all;
        QCOMPARE(texture->count, all);
        orvRT_free_shader_params(tree);
    }

    void edited_clone_applies_and_original_restores_exactly()
    {
        Engine e;
        QVERIFY(parse(e, red_scene));
        orvMaterial* red = orv_material_find(e.scene, "Red", ORV_MATERIALS_ALL);
        orvShader* plastic = red->shader;
        const int diffuse_index = index_of(plastic, "diffuse");
        orvShader* wood = orv_get_subshader(plastic, diffuse_index);
        // Set before the fingerprint is taken, so that the attribute text is part of what the undo
        // must bring back.
        orv_shader_attributes_set(plastic, "preset=glossy");
        const std::string before = fingerprint_of(plastic);

        orvRT_param_tree* original = orvRT_build_shader_params(red, nullptr);
        // The clone is deep: its attributes and sub-trees are its own, so the edits below cannot
        // reach the original, which serves as the undo state.
        orvRT_param_tree* edited = orvRT_param_tree::clone(original);
        QVERIFY(edited && edited != original);
        QCOMPARE(edited->count, original->count);
        QVERIFY(edited->attributes != original->attributes);
        QCOMPARE(QByteArray(edited->attributes), QByteArray("preset=glossy"));
        orvRT_param_entry* d = entry(edited, "diffuse");
        QVERIFY(d->sub_tree && d->sub_tree != entry(original, "diffuse")->sub_tree);
        // The editor changes the colour and the roughness, and takes the texture away.
        d->as<float>()[1] = 0.7f;
        *entry(edited, "roughness")->as<float>() = 0.5f;
        // Setting the pointer to null matters twice: a null sub_tree is what makes the apply
        // detach the texture, and it keeps the freed tree from being reached again when the
        // snapshot is freed.
        orvRT_param_tree::clear(d->sub_tree);
        delete d->sub_tree;
        d->sub_tree = nullptr;
        edited->attributes = "preset=matte";

        // Both start as true, so the check passes only if the call really writes false into them.
        bool involved = true, replaced = true;
        orvRT_apply_shader_params(e.scene, edited, nullptr, &involved, &replaced);
        QVERIFY(!involved && !replaced);
        // The values were written into the existing shader; the material still points at the same
        // object.
        QCOMPARE(red->shader, plastic);
        QCOMPARE(value_of<float>(plastic, "diffuse")[1], 0.7f);
        QCOMPARE(*value_of<float>(plastic, "roughness"), 0.5f);
        QVERIFY(!orv_get_subshader(plastic, diffuse_index));
        QCOMPARE(QByteArray(orv_shader_attributes_get(plastic)), QByteArray("preset=matte"));
        QVERIFY(!red->second_shader);
        // Shows that the fingerprint does notice this edit. Without it the equality after the undo
        // would prove little.
        QVERIFY(fingerprint_of(plastic) != before);

        // Undo: the texture comes back (the snapshot kept it alive) and every byte is as before.
        orvRT_apply_shader_params(e.scene, original, nullptr, &involved, &replaced);
        QCOMPARE(orv_get_subshader(plastic, diffuse_index), wood);
        QCOMPARE(fingerprint_of(plastic), before);

        // The caller may force the second shader slot.
        original->flags |= ORV_RT_TREE_SECOND_SLOT;
        // The flag makes the apply put the same shader into the second slot as well; applying
        // again without the flag empties that slot.
        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QCOMPARE(red->second_shader, plastic);
        original->flags &= ~ORV_RT_TREE_SECOND_SLOT;
        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QVERIFY(!red->second_shader);

        orvRT_free_shader_params(edited);
        orvRT_free_shader_params(original);
        // The material still renders with its own shaders after the snapshots are gone.
        QCOMPARE(red->shader, plastic);
        QCOMPARE(orv_get_subshader(plastic, diffuse_index), wood);
        QCOMPARE(QByteArray(orv_shader_definition(wood)->name), QByteArray("texture_rgb"));
    }

    void shader_list_gives_element_trees()
    {
        Engine e;
        Layered_definition def;
        orvShader* layered = orv_shader_new(e.scene, &def.definition);
        QVERIFY(layered);
        // The parameter's value is only an array header with a buffer pointer and two counts; the
        // shader pointers themselves lie in the buffer.
        auto* list = reinterpret_cast<orvArray_value*>(reinterpret_cast<unsigned char*>(layered) + def.parameters[0].offset);
        // The buffer comes from the engine's allocator because the shader owns it from here on and
        // lets go of it when its list is replaced.
        list->buffer = orv_malloc(3 * sizeof(orvShader*));
        list->count = list->filled = 3;
        auto** layers = static_cast<orvShader**>(list->buffer);
        for (int k = 0; k < 3; ++k) {
            layers[k] = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "orv_plastic"));
            // The layers get 0, 0.1 and 0.2 as their first diffuse value, so that an edit landing
            // in the wrong layer would show.
            value_of<float>(layers[k], "diffuse")[0] = 0.1f * k;
        }
        float* tint = value_of<float>(layered, "tint");
        const float rgba[4] = {0.2f, 0.4f, 0.6f, 0.5f};
        std::memcpy(tint, rgba, sizeof rgba);
        // The list's own bytes hold the buffer address and the counts but not the layers' values,
        // so each layer is fingerprinted separately.
        const std::string before = fingerprint_of(layered) + fingerprint_of(layers[0]) + fingerprint_of(layers[1]) +
                                   fingerprint_of(layers[2]);

        orvRT_param_tree* original = orvRT_build_shader_params(nullptr, layered);
        QCOMPARE(original->count, 2);  // the weight is hidden
        orvRT_param_entry* l = entry(original, "layers");
        QVERIFY(l && !l->sub_tree);
        int count = 0;
        // This compares addresses: the entry refers to the engine's own buffer instead of a copy.
        // The pointer goes stale once the engine's buffer is replaced, so the element trees are
        // what a later apply has to rely on.
        QCOMPARE(l->shader_list(&count), layers);
        QCOMPARE(count, 3);
        QCOMPARE(int(l->element_trees.size()), 3);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(l->element_trees[k]->shader, layers[k]);
            // One reference is the engine list's, handed over by orv_shader_new, and one is the
            // element tree's.
            QCOMPARE(layers[k]->refcount, 2);
        }
        QCOMPARE(std::memcmp(entry(original, "tint")->value, rgba, sizeof rgba), 0);
        QVERIFY(original->flags & ORV_RT_TREE_HAS_COLOR);

        orvRT_param_tree* edited = orvRT_param_tree::clone(original);
        orvRT_param_entry* el = entry(edited, "layers");
        QVERIFY(el->element_trees[1] != l->element_trees[1]);
        entry(el->element_trees[1], "diffuse")->as<float>()[0] = 0.9f;
        entry(edited, "tint")->as<float>()[3] = 1.0f;
        // A hidden parameter changed in the engine meanwhile is not the snapshot's to touch.
        *value_of<float>(layered, "weight") = 3.0f;
        orvRT_apply_shader_params(e.scene, edited, nullptr, nullptr, nullptr);
        QCOMPARE(value_of<float>(layers[1], "diffuse")[0], 0.9f);
        QCOMPARE(value_of<float>(layers[0], "diffuse")[0], 0.0f);
        QCOMPARE(tint[3], 1.0f);
        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QCOMPARE(*value_of<float>(layered, "weight"), 3.0f);
        *value_of<float>(layered, "weight") = 0.0f;
        // The fingerprint reads hidden parameters as well, while the apply leaves them alone. The
        // weight therefore had to be put back by hand for this comparison to hold.
        QCOMPARE(fingerprint_of(layered) + fingerprint_of(layers[0]) + fingerprint_of(layers[1]) + fingerprint_of(layers[2]),
                 before);

        // The list follows the element trees: a snapshot without the middle layer drops it
        // from the engine's list with its reference; the older snapshot, whose buffer the
        // shader has let go of meanwhile, brings it back.
        orvShader* const kept[3] = {layers[0], layers[1], layers[2]};
        // This third snapshot raises each layer's count to four: the list, original, edited and
        // shorter.
        orvRT_param_tree* shorter = orvRT_param_tree::clone(original);
        orvRT_param_entry* sl = entry(shorter, "layers");
        delete sl->element_trees[1];
        // The slot must go together with the tree deleted from it; otherwise the apply and the
        // later free would follow a dangling pointer.
        sl->element_trees.erase(sl->element_trees.begin() + 1);
        orvRT_apply_shader_params(e.scene, shorter, nullptr, nullptr, nullptr);
        // The header stays at its place inside the shader, but its buffer may have been replaced
        // by the apply. From here until it is read again, layers must not be used; kept holds the
        // pointers instead.
        orvArray_value* now = reinterpret_cast<orvArray_value*>(reinterpret_cast<unsigned char*>(layered) + def.parameters[0].offset);
        QCOMPARE(now->count, 2);
        QCOMPARE(static_cast<orvShader**>(now->buffer)[0], kept[0]);
        QCOMPARE(static_cast<orvShader**>(now->buffer)[1], kept[2]);
        // Four references before the edit, three after the element tree was deleted, two once the
        // apply removed the layer from the engine's list.
        QCOMPARE(kept[1]->refcount, 2);  // the engine's went; the two older snapshots' stay
        orvRT_free_shader_params(shorter);
        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QCOMPARE(now->count, 3);
        // The apply rebuilt the list, so the array is read afresh from the header. Each layer then
        // counts three: the list, original and edited.
        layers = static_cast<orvShader**>(now->buffer);
        QCOMPARE(layers[1], kept[1]);
        for (int k = 0; k < 3; ++k) QCOMPARE(layers[k]->refcount, 3);

        // Clearing frees every element tree with its references.
        orvRT_free_shader_params(edited);
        // Clearing empties the tree but leaves the tree object itself valid, which is why it can
        // still be inspected and is freed separately below.
        orvRT_param_tree::clear(original);
        QCOMPARE(original->count, 0);
        QVERIFY(original->entries.empty());
        for (int k = 0; k < 3; ++k) QCOMPARE(layers[k]->refcount, 1);
        orvRT_free_shader_params(original);
        QCOMPARE(layered->refcount, 1);
        // Freed here, while def still exists, since the shader was made from the definition inside
        // it.
        orv_shader_free(layered);
    }

    // A shader parameter holds a reference: pointing it elsewhere through a snapshot moves
    // the reference, and the older snapshot moves it back.
    void shader_parameter_follows_the_sub_tree()
    {
        Engine e;
        orvShader* layer = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "orv_bumpmap"));
        orvShader* dents = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "texture_bumpmap_normal"));
        orvShader* ripples = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "texture_normalmap_normal"));
        QVERIFY(layer && dents && ripples);
        *value_of<orvShader*>(layer, "bumpmap") = orv_shader_ref(dents);

        orvRT_param_tree* original = orvRT_build_shader_params(nullptr, layer);
        QCOMPARE(entry(original, "bumpmap")->sub_tree->shader, dents);
        QCOMPARE(dents->refcount, 3);  // own, the layer's, the snapshot's
        // The clone takes a fourth reference to dents, which the delete below gives back.
        orvRT_param_tree* edited = orvRT_param_tree::clone(original);
        orvRT_param_entry* b = entry(edited, "bumpmap");
        delete b->sub_tree;
        // Here ripples goes from one reference to two, its own and the snapshot's. The apply adds
        // the layer's for three, and takes the layer's reference from dents, leaving its own and
        // the original snapshot's.
        b->sub_tree = orvRT_build_shader_params(nullptr, ripples);
        orvRT_apply_shader_params(e.scene, edited, nullptr, nullptr, nullptr);
        QCOMPARE(*value_of<orvShader*>(layer, "bumpmap"), ripples);
        QCOMPARE(ripples->refcount, 3);
        QCOMPARE(dents->refcount, 2);

        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QCOMPARE(*value_of<orvShader*>(layer, "bumpmap"), dents);
        QCOMPARE(ripples->refcount, 2);
        QCOMPARE(dents->refcount, 3);
        // Freeing edited drops ripples to its own reference only. Freeing original leaves dents
        // with two, its own and the layer's, and the layer gives up the last borrowed one when it
        // is freed.
        orvRT_free_shader_params(edited);
        orvRT_free_shader_params(original);
        QCOMPARE(dents->refcount, 2);
        QCOMPARE(ripples->refcount, 1);
        orv_shader_free(layer);
        QCOMPARE(dents->refcount, 1);
        orv_shader_free(dents);
        orv_shader_free(ripples);
    }

    void cloned_matrix_is_independent()
    {
        Engine e;
        QVERIFY(parse(e, red_scene));
        orvShader* env = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "orv_environment"));
        QVERIFY(env);
        orvRT_param_tree* original = orvRT_build_shader_params(nullptr, env);
        orvRT_param_entry* rotation = entry(original, "rotation");
        QVERIFY(rotation && rotation->matrix());
        QCOMPARE(rotation->size, 128);
        QVERIFY(static_cast<void*>(rotation->matrix()) != static_cast<void*>(value_of<orvMatrix>(env, "rotation")));
        QVERIFY(rotation->matrix()->is_identity());

        orvRT_param_tree* clone = orvRT_param_tree::clone(original);
        orvMatrix* copy = entry(clone, "rotation")->matrix();
        QVERIFY(copy && copy != rotation->matrix());
        // Turning the copy away from identity makes sharing visible: if both snapshots used one
        // matrix, the next check would fail.
        copy->rotate_deg(0, 90, 0);
        QVERIFY(rotation->matrix()->is_identity());

        orvRT_apply_shader_params(e.scene, clone, nullptr, nullptr, nullptr);
        // copy belongs to the clone, so this comparison has to come before the clone is freed.
        QCOMPARE(*value_of<orvMatrix>(env, "rotation"), *copy);
        orvRT_free_shader_params(clone);
        // The original's copy outlives the clone.
        orvRT_apply_shader_params(e.scene, original, nullptr, nullptr, nullptr);
        QVERIFY(value_of<orvMatrix>(env, "rotation")->is_identity());
        orvRT_free_shader_params(original);
        orv_shader_free(env);
    }

    // The rows fix what the two results mean. involved is true if the old or the new shader is a
    // light, even when nothing changes, as with the same ies light. replaced also needs a
    // different shader, and stays false for plastic over plastic because no light takes part.
    void light_shaders_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");  // empty: the material's own shader
        QTest::addColumn<bool>("involved");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("same plastic") << "orv_plastic" << "" << false << false;
        QTest::newRow("plastic for plastic") << "orv_plastic" << "orv_plastic" << false << false;
        QTest::newRow("plastic replaces point light") << "orv_point_light" << "orv_plastic" << true << true;
        QTest::newRow("mesh light replaces metal") << "orv_metal" << "orv_mesh_light" << true << true;
        QTest::newRow("same ies light") << "orv_ies_light" << "" << true << false;
        QTest::newRow("mesh light for point light") << "orv_point_light" << "orv_mesh_light" << true << true;
    }
    void light_shaders()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, involved);
        QFETCH(bool, replaced);
        Engine e;
        QVERIFY(parse(e, red_scene));
        orvMaterial* m = orv_material_find(e.scene, "Red", ORV_MATERIALS_ALL);
        orvShader* first = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, from.toUtf8().constData()));
        QVERIFY(first);
        // The material's reference to its old shader is given up first, and the reference that
        // came with first passes to the material. No further one is taken, so first must not be
        // freed here.
        orv_shader_free(m->shader);
        m->shader = first;
        orvShader* next = to.isEmpty() ? first
                                       : orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, to.toUtf8().constData()));
        QVERIFY(next);
        orvRT_param_tree* tree = orvRT_build_shader_params(m, next);
        QCOMPARE(bool(tree->flags & ORV_RT_TREE_NOT_LIGHT), !orvRT_is_light_shader(next));
        if (next != first) orv_shader_free(next);  // the snapshot holds it now
        bool got_involved = false, got_replaced = false;
        orvRT_apply_shader_params(e.scene, tree, nullptr, &got_involved, &got_replaced);
        QCOMPARE(got_involved, involved);
        QCOMPARE(got_replaced, replaced);
        QCOMPARE(m->shader, next);
        // Drops the snapshot's reference. The name read below would come from freed memory if the
        // apply had not taken one for the material.
        orvRT_free_shader_params(tree);
        // The material keeps its new shader alive.
        QCOMPARE(QByteArray(orv_shader_definition(m->shader)->name), (to.isEmpty() ? from : to).toUtf8());
    }

    void null_snapshots_are_ignored()
    {
        // Even with nothing to apply and no scene, both results must be written, so they start as
        // true.
        bool involved = true, replaced = true;
        orvRT_apply_shader_params(nullptr, nullptr, nullptr, &involved, &replaced);
        QVERIFY(!involved && !replaced);
        QVERIFY(!orvRT_build_shader_params(nullptr, nullptr));
        QVERIFY(!orvRT_param_tree::clone(nullptr));
        orvRT_free_shader_params(nullptr);
        orvRT_write_module_params(nullptr);
        orvRT_free_module_params(nullptr);
        QVERIFY(!orvRT_param_list::clone(nullptr));
    }

    void module_snapshot_writes_back()
    {
        Test_module_installer installer;
        // Zeroed and aligned, because the parameters are read and written in place through typed
        // pointers.
        alignas(16) unsigned char block[256] = {};
        std::map<std::string, int> offset;
        const char* name = nullptr;
        int type = 0, off = 0, size = 0;
        // The offsets are asked of the engine and not worked out here, so the test does not depend
        // on how the table is packed. A misspelt name makes offset.at throw.
        for (int i = 0; orv_parameter_data(&installer, i, &name, &type, &off, &size); ++i) offset[name] = off;
        auto at = [&](const char* n) { return block + offset.at(n); };
        *reinterpret_cast<float*>(at("strength")) = 0.25f;
        const float window[4] = {-1.0f, 1.0f, -0.5f, 0.5f};
        std::memcpy(at("window"), window, sizeof window);
        *reinterpret_cast<int*>(at("secret")) = 42;
        orvMatrix placement;
        placement.translate(1, 2, 3);
        std::memcpy(at("placement"), &placement, sizeof placement);

        orvRT_param_list* list = orvRT_build_module_params(&installer, block);
        QVERIFY(list);
        QCOMPARE(list->owner, static_cast<void*>(block));
        QStringList names;
        for (const orvRT_param_entry& en : list->entries) {
            names << en.name;
            QCOMPARE(QByteArray(en.help), QByteArray("no help"));
            QCOMPARE(en.flags, 0);
        }
        // The hidden int and the double vector are left out.
        QCOMPARE(names, (QStringList{"strength", "window", "placement", "tint", "a_parameter_name_well_over_thi"}));
        // Entry numbers count only what was kept: window is 1 with four floats in 16 bytes, and
        // placement is 2 because secret and centre before it were left out.
        QCOMPARE(list->entries[1].size, 16);
        QCOMPARE(list->entries[1].as<float>()[3], 0.5f);
        QCOMPARE(*list->entries[2].matrix(), placement);

        orvRT_param_list* clone = orvRT_param_list::clone(list);
        QVERIFY(clone->entries[2].matrix() != list->entries[2].matrix());
        clone->entries[2].matrix()->make_identity();
        clone->entries[1].as<float>()[3] = 0.75f;
        *clone->entries[0].as<float>() = 4.0f;
        // The clone keeps the owner of the list it came from, so it writes into the same block.
        orvRT_write_module_params(clone);
        QCOMPARE(*reinterpret_cast<float*>(at("strength")), 4.0f);
        QCOMPARE(reinterpret_cast<float*>(at("window"))[3], 0.75f);
        QVERIFY(reinterpret_cast<orvMatrix*>(at("placement"))->is_identity());
        QCOMPARE(*reinterpret_cast<int*>(at("secret")), 42);
        orvRT_free_module_params(clone);

        *reinterpret_cast<int*>(at("secret")) = 7;
        // The secret was changed after the snapshot was taken. It must still be 7 afterwards,
        // which shows that writing back touches the kept entries alone and does not copy the whole
        // block.
        orvRT_write_module_params(list);
        QCOMPARE(*reinterpret_cast<float*>(at("strength")), 0.25f);
        QCOMPARE(std::memcmp(at("window"), window, sizeof window), 0);
        QCOMPARE(*reinterpret_cast<orvMatrix*>(at("placement")), placement);
        QCOMPARE(*reinterpret_cast<int*>(at("secret")), 7);
        orvRT_free_module_params(list);
    }
};

QTEST_APPLESS_MAIN(TestParamTree)
#include "test_param_tree.moc"
