/*
 * Edits one material at a time on a snapshot tree of its shader parameters and sends the result
 * back to the engine. edit_material fetches the tree, and takeApart splits it into base shader,
 * bump layer and label composite and fills the texture slots from them. Callers then change the
 * slots or the base, and nothing reaches the engine's material until update_material rebuilds the
 * layers and applies them. Texture trees belong either to the edited tree or to a slot, which is
 * why trees are unhooked before their parents are released. The backup holds the last committed
 * state, so push_undo has to run before update_material.
 */
#include "material_manager.h"

#include "PContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"

#include <orv/orvrender.h>

#include <QFile>
#include <QXmlStreamWriter>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gives an empty string, not null, when the tree, its shader, the definition or the name is
// missing, so the result can go straight into strcmp.
const char *definitionName(const orvRT_param_tree *tree)
{
    const orvShader_definition *d = tree && tree->shader ? orv_shader_definition(tree->shader) : nullptr;
    return d && d->name ? d->name : "";
}

// A null tree matches no name, which lets callers test optional sub-trees without a check of their
// own.
bool isDefinition(const orvRT_param_tree *tree, const char *name)
{
    return tree && !std::strcmp(definitionName(tree), name);
}

// These two definitions are read and written field by field through readTexture and writeTexture;
// another shader in a colour slot is treated as custom.
bool isColorTexture(const orvRT_param_tree *tree)
{
    return isDefinition(tree, "texture_rgb") || isDefinition(tree, "texture_rgba");
}

// Returns a pointer into the tree's own entries, so it must not be used after that tree is
// released. A null tree or an unknown name gives null.
orvRT_param_entry *entryOf(orvRT_param_tree *tree, const char *name)
{
    if (!tree)
        return nullptr;
    for (orvRT_param_entry &e : tree->entries)
        if (!std::strcmp(e.name, name))
            return &e;
    return nullptr;
}

const orvRT_param_entry *entryOf(const orvRT_param_tree *tree, const char *name)
{
    // The cast lets both versions share one search; the tree is not changed, and the result is
    // const again.
    return entryOf(const_cast<orvRT_param_tree *>(tree), name);
}

// Finds a parameter by its role instead of its name, as base shaders name their main colour
// differently, for example diffuse, base or color. The first match in entry order wins.
orvRT_param_entry *firstWithFlag(orvRT_param_tree *tree, int flag)
{
    if (!tree)
        return nullptr;
    for (orvRT_param_entry &e : tree->entries)
        if (e.flags & flag)
            return &e;
    return nullptr;
}

// The value is stored as raw bytes, so it is copied out rather than read through a cast pointer. A
// missing entry or one of another type gives the fallback.
float floatOf(const orvRT_param_tree *tree, const char *name, float fallback)
{
    const orvRT_param_entry *e = entryOf(tree, name);
    if (!e || e->type != ORV_TYPE_FLOAT)
        return fallback;
    float v;
    std::memcpy(&v, e->value, sizeof v);
    return v;
}

// Accepts a boolean entry as 0 or 1, so a switch is read correctly whether the shader declares it
// as an integer or as a boolean.
int intOf(const orvRT_param_tree *tree, const char *name, int fallback)
{
    const orvRT_param_entry *e = entryOf(tree, name);
    if (!e)
        return fallback;
    if (e->type == ORV_TYPE_BOOL)
        return e->value[0] != 0;
    if (e->type != ORV_TYPE_INT)
        return fallback;
    std::int32_t v;
    std::memcpy(&v, e->value, sizeof v);
    return v;
}

// Stricter than intOf: an integer entry is not taken as a switch and gives the fallback.
bool boolOf(const orvRT_param_tree *tree, const char *name, bool fallback)
{
    const orvRT_param_entry *e = entryOf(tree, name);
    return e && e->type == ORV_TYPE_BOOL ? e->value[0] != 0 : fallback;
}

// Copies three floats, also from a four-component colour. If the entry does not fit, out keeps its
// content, so callers put their default there first.
bool colorOf(const orvRT_param_entry *e, float *out)
{
    if (!e || (e->type != ORV_TYPE_COLOR && e->type != ORV_TYPE_QUAD))
        return false;
    std::memcpy(out, e->value, 3 * sizeof(float));
    return true;
}

// Does nothing if the shader lacks the parameter or declares another type. The write methods
// depend on this, since they offer one list of parameters to shaders that may not have them all.
void setFloat(orvRT_param_tree *tree, const char *name, float v)
{
    if (orvRT_param_entry *e = entryOf(tree, name); e && e->type == ORV_TYPE_FLOAT)
        std::memcpy(e->value, &v, sizeof v);
}

// The counterpart of intOf: for a boolean entry a value other than 0 is stored as 1.
void setInt(orvRT_param_tree *tree, const char *name, int v)
{
    orvRT_param_entry *e = entryOf(tree, name);
    if (e && e->type == ORV_TYPE_INT) {
        const std::int32_t i = v;
        std::memcpy(e->value, &i, sizeof i);
    } else if (e && e->type == ORV_TYPE_BOOL) {
        e->value[0] = v != 0;
    }
}

void setBool(orvRT_param_tree *tree, const char *name, bool v)
{
    // Goes through setInt, so a switch that the shader declares as an integer is written as well.
    setInt(tree, name, v ? 1 : 0);
}

// A four-component colour keeps its fourth value.
void setColor(orvRT_param_entry *e, const float *rgb)
{
    if (e && (e->type == ORV_TYPE_COLOR || e->type == ORV_TYPE_QUAD))
        std::memcpy(e->value, rgb, 3 * sizeof(float));
}

void setColor(orvRT_param_tree *tree, const char *name, const float *rgb)
{
    setColor(entryOf(tree, name), rgb);
}

// Entries that hold no matrix give null from matrix() and are left alone.
void setMatrix(orvRT_param_tree *tree, const char *name, const orvMatrix &m)
{
    if (orvRT_param_entry *e = entryOf(tree, name))
        if (orvMatrix *to = e->matrix())
            *to = m;
}

bool matrixOf(const orvRT_param_tree *tree, const char *name, orvMatrix &out)
{
    const orvRT_param_entry *e = entryOf(tree, name);
    if (!e || !e->matrix())
        return false;
    out = *e->matrix();
    return true;
}

// Looks for the very same tree object, at any depth, in sub-trees as well as in lists. Its main
// use is to settle ownership: a tree found inside the edited material is released along with it
// and must not be released by a slot.
bool treeContains(const orvRT_param_tree *tree, const orvRT_param_tree *wanted)
{
    if (!tree || !wanted)
        return false;
    if (tree == wanted)
        return true;
    for (const orvRT_param_entry &e : tree->entries) {
        if (treeContains(e.sub_tree, wanted))
            return true;
        for (const orvRT_param_tree *t : e.element_trees)
            if (treeContains(t, wanted))
                return true;
    }
    return false;
}

// The entry that holds child in parent, or null.
orvRT_param_entry *holderOf(orvRT_param_tree *parent, const orvRT_param_tree *child)
{
    if (!parent)
        return nullptr;
    // Looks at direct sub-trees only; the members of a composite's shader list are handled by the
    // callers.
    for (orvRT_param_entry &e : parent->entries)
        if (e.sub_tree == child)
            return &e;
    return nullptr;
}

// Keeps the two halves of a shader parameter together: the snapshot tree and the engine's shader
// pointer stored in the value bytes. A null tree clears both, which unhooks the child so that it
// survives the release of its parent.
void pointShaderEntry(orvRT_param_entry *e, orvRT_param_tree *tree)
{
    if (!e)
        return;
    e->sub_tree = tree;
    orvShader *shader = tree ? tree->shader : nullptr;
    std::memcpy(e->value, &shader, sizeof shader);
}

// Reads the standard texture shader into the record by the shared parameter table.
void readTexture(orvMaterial_texture &r, orvRT_param_tree *t, bool bump)
{
    // The record only points at the tree here; the material that contains the tree still owns it.
    r.shader = t;
    if (const orvRT_param_entry *e = entryOf(t, "texture"); e && e->type == ORV_TYPE_TEXT) {
        const char *path = nullptr;
        // The value bytes hold a pointer to the text, not the text, so the pointer is copied out
        // first.
        std::memcpy(&path, e->value, sizeof path);
        if (path && *path) {
            r.file = QString::fromUtf8(path);
            // A texture counts as switched on once it names a file; a shader with an empty path
            // leaves the record as it was.
            r.enabled = true;
        }
    }
    // The shader has no flip switch of its own: a negative scale means mirrored. A scale_u of -2
    // becomes scaleU 2 with flipU set, and writeTexture turns it back into -2.
    const float su = floatOf(t, "scale_u", 1.0f), sv = floatOf(t, "scale_v", 1.0f);
    r.scaleU = std::fabs(su);
    r.flipU = su < 0.0f;
    r.scaleV = std::fabs(sv);
    r.flipV = sv < 0.0f;
    // From here on the record's present value is the fallback, so a parameter the shader lacks
    // leaves the record's default in place.
    r.shiftU = floatOf(t, "shift_u", r.shiftU);
    r.shiftV = floatOf(t, "shift_v", r.shiftV);
    r.angle = floatOf(t, "angle", r.angle);
    r.wrap = boolOf(t, "wrap", r.wrap);
    r.dpi = floatOf(t, "dpi", r.dpi);
    r.projection = intOf(t, "project", r.projection);
    matrixOf(t, "transform_obj_to_uv", r.transform);
    r.sync = boolOf(t, "sync", r.sync);
    // Bump maps share the placement fields above but have a strength in place of the colour
    // settings, so reading stops here for them.
    if (bump) {
        r.bumpScale = floatOf(t, "bump_scale", r.bumpScale);
        return;
    }
    r.modulate = boolOf(t, "modulate", r.modulate);
    r.colorScale = floatOf(t, "color_scale", r.colorScale);
    r.textureDepth = floatOf(t, "texture_depth", r.textureDepth);
    r.contrast = floatOf(t, "contrast", r.contrast);
    r.twoSided = boolOf(t, "two_sided", r.twoSided);
    // Must come after the file test above, because a shader can name a file and still be turned
    // off.
    if (boolOf(t, "disabled", false))
        r.enabled = false;
}

// Takes in a shader that is not one of the standard textures. Its parameters stay in its own tree;
// only the transform is copied out. The definition's name goes into file and name, and
// texture_use_count later compares the latter.
void readCustom(orvMaterial_texture &r, orvRT_param_tree *t)
{
    r.shader = r.customShader = t;
    r.custom = true;
    r.enabled = true;
    r.file = r.name = QString::fromUtf8(definitionName(t));
    matrixOf(t, "transform_obj_to_uv", r.transform);
}

// Without a texture under the parameter the record keeps its defaults.
void readColorSlot(orvMaterial_texture &r, orvRT_param_tree *t)
{
    if (!t)
        return;
    if (isColorTexture(t))
        readTexture(r, t, false);
    else
        readCustom(r, t);
}

// Stores a fresh copy of the text if it differs from the present one. Null and empty text count as
// equal, and empty text is stored as a null pointer.
void writeText(orvRT_param_tree *t, const char *name, const QString &text)
{
    orvRT_param_entry *e = entryOf(t, name);
    if (!e || e->type != ORV_TYPE_TEXT)
        return;
    const QByteArray utf8 = text.toUtf8();
    const char *current = nullptr;
    std::memcpy(&current, e->value, sizeof current);
    if ((current ? QByteArray(current) : QByteArray()) == utf8)
        return;
    char *copy = utf8.isEmpty() ? nullptr : orv_string_dup(utf8.constData());
    std::memcpy(e->value, &copy, sizeof copy);
}

// Writes the record into its texture shader; defaultColor is the colour of the material
// parameter that holds the texture.
void writeTexture(const orvMaterial_texture &r, orvRT_param_tree *t, bool bump, const float *defaultColor)
{
    // For a custom shader only the transform is written, plus the parameter's colour if the record
    // modulates. Its other settings live in its own tree and would be overwritten by the record's
    // defaults if the code went on.
    if (r.custom) {
        setMatrix(t, "transform_obj_to_uv", r.transform);
        if (r.modulate && defaultColor)
            setColor(t, "color1", defaultColor);
        return;
    }
    writeText(t, "texture", r.file);
    // Folds the mirror switch back into the sign of the scale, the reverse of what readTexture
    // does.
    setFloat(t, "scale_u", r.flipU ? -r.scaleU : r.scaleU);
    setFloat(t, "scale_v", r.flipV ? -r.scaleV : r.scaleV);
    setFloat(t, "shift_u", r.shiftU);
    setFloat(t, "shift_v", r.shiftV);
    setFloat(t, "angle", r.angle);
    setBool(t, "wrap", r.wrap);
    setFloat(t, "dpi", r.dpi);
    setInt(t, "project", r.projection);
    setMatrix(t, "transform_obj_to_uv", r.transform);
    // The parameters after this belong to colour textures.
    if (bump) {
        setFloat(t, "bump_scale", r.bumpScale);
        return;
    }
    setBool(t, "modulate", r.modulate);
    setFloat(t, "color_scale", r.colorScale);
    setFloat(t, "texture_depth", r.textureDepth);
    setFloat(t, "contrast", r.contrast);
    setBool(t, "two_sided", r.twoSided);
    setBool(t, "sync", r.sync);
    // The shader stores the opposite of the record's switch.
    setBool(t, "disabled", !r.enabled);
    if (defaultColor)
        setColor(t, "default_color", defaultColor);
}

bool definitionHas(const orvShader_definition *d, const char *name)
{
    // The test of d in the loop condition makes a missing definition answer false.
    for (int i = 0; d && i < d->parameter_count; ++i)
        if (d->parameters[i].name && !std::strcmp(d->parameters[i].name, name))
            return true;
    return false;
}

std::uintptr_t objectWord(int objectId)
{
    // Widening through the signed type keeps -1, no object, intact: restore_material casts the
    // word back the same way and gets -1 again.
    return std::uintptr_t(std::intptr_t(objectId));
}

} // namespace

// ---- orvMaterial_texture ----------------------------------------------------------------

void orvMaterial_texture::reset(orvRT_api *api)
{
    // The tree of a switched-off record is freed here, while that of an enabled one is left alone
    // as part of a material. Passing a null api skips the release altogether. takeApart is reached
    // after detachSlots has already cleared the shader pointers.
    if (!enabled && api && shader)
        api->free_material_params(shader);
    *this = orvMaterial_texture();
}

// Loads the image just to learn its size, frees it again and stores the path. The path is kept
// even if the image cannot be loaded, and then the size is 1 by 1 with neutral scales.
void orvMaterial_texture::set_image_file(orvRT_api *api, const QString &path, bool forceAspect)
{
    orvScene *scene = api ? api->get_scene() : nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    orvImage *image = scene && !path.isEmpty() ? orv_image_load(scene, encoded.constData(), false) : nullptr;
    // Both sides must be positive, as the width is a divisor below.
    if (image && image->width > 0 && image->height > 0) {
        imageWidth = image->width;
        imageHeight = image->height;
        // The proportions are taken over for the first file of a slot or on request, so exchanging
        // a file later keeps the scales the user has set. An image of 800 by 400 gives scaleU 1
        // and scaleV 0.5.
        if (forceAspect || file.isEmpty()) {
            scaleU = 1.0f;
            scaleV = float(image->height) / float(image->width);
            aspectFromImage = true;
        }
    } else {
        scaleU = scaleV = 1.0f;
        imageWidth = imageHeight = 1;
    }
    if (image)
        orv_image_free(scene, image, false);
    file = path;
}

// ---- orvMaterial_manager: opening and committing ----------------------------------------

orvMaterial_manager::orvMaterial_manager(PContext *hub, orvRT_api *api)
    : QObject(nullptr), hub(hub), api(api)
{
}

orvMaterial_manager::~orvMaterial_manager()
{
    // The slots go first: telling their own trees from the material's needs the edited tree to be
    // still there.
    detachSlots();
    release(edited);
    release(backup);
}

// Follows the chain from api to scene to render and gives null if a link is missing, so callers
// have to test the result.
orvScene_api *orvMaterial_manager::builder() const
{
    orvScene *scene = api ? api->get_scene() : nullptr;
    orvRender *render = scene ? orv_get_scene_render(scene) : nullptr;
    return render ? render->scene_interface() : nullptr;
}

// A new engine shader of that definition and its snapshot, which holds the only reference.
orvRT_param_tree *orvMaterial_manager::newShaderTree(const char *definition)
{
    // The base stays while a commit rebuilds the layers around it.
    orvMaterial *material = base ? base->material : edited ? edited->material : nullptr;
    // begin_shader reports success with 0. An unknown definition, a missing builder or no open
    // material all end in a null tree.
    orvScene_api *b = builder();
    if (!b || !material || b->begin_shader(definition) != 0)
        return nullptr;
    orvShader *shader = b->finish_shader();
    if (!shader)
        return nullptr;
    // The snapshot has to be taken before the shader is freed. Its reference then keeps the shader
    // alive, and releasing the tree later lets the shader go as well.
    orvRT_param_tree *tree = api->get_material_params(material->id, shader);
    orv_shader_free(shader);
    return tree;
}

// Takes the pointer by reference and clears it, so passing an entry's sub_tree also empties the
// entry. A null tree is accepted, and without an api the tree is freed directly.
void orvMaterial_manager::release(orvRT_param_tree *&tree)
{
    if (tree) {
        if (api)
            api->free_material_params(tree);
        else
            orvRT_free_shader_params(tree);
    }
    tree = nullptr;
}

// Forgets the slots' snapshots; those the edited material does not hold are the slots' own.
void orvMaterial_manager::detachSlots()
{
    auto detach = [this](orvMaterial_texture &r) {
        if (r.shader && !treeContains(edited, r.shader))
            release(r.shader);
        if (r.customShader && r.customShader != r.shader && !treeContains(edited, r.customShader))
            release(r.customShader);
        r.shader = r.customShader = r.labelShader = nullptr;
    };
    for (orvMaterial_texture &r : textureSlots)
        detach(r);
    for (orvMaterial_texture &r : labelList)
        detach(r);
}

// Closes whatever was open and loads the given material. On failure nothing is left open and the
// slots are emptied, so the display does not go on showing the old material.
bool orvMaterial_manager::edit_material(int materialId, int objectId)
{
    // Has to precede the release of the edited tree, for the slots' trees are looked up in it.
    detachSlots();
    release(edited);
    release(backup);
    composite = root = bumpLayer = bumpTexture = base = nullptr;
    editedObject = objectId;
    orvRT_param_tree *tree = api ? api->get_material_params(materialId, nullptr) : nullptr;
    if (!tree) {
        // The engine said why; nothing stays open.
        editedObject = -1;
        takeApart();
        return false;
    }
    // The object's id travels with the tree, so that restore_material can find it in an undo copy.
    tree->user = objectWord(objectId);
    edited = tree;
    backup = orvRT_param_tree::clone(tree);
    takeApart();
    return true;
}

// Sets the layer pointers and the slots from the edited tree. The layers nest from the outside in:
// a composite lists labels with the root last, the root may be a bump layer, and the bump layer
// holds the base. The layer pointers only refer into the edited tree, so they must be set again
// whenever it is replaced.
void orvMaterial_manager::takeApart()
{
    composite = bumpLayer = bumpTexture = root = base = nullptr;
    colorTextureFlag = specularTextureFlag = false;
    textureSlots[ColorSlot].reset(api);
    textureSlots[BumpSlot].reset(api);
    textureSlots[SpecularSlot].reset(api);
    textureSlots[OpacitySlot].reset(nullptr);
    labelList.clear();
    if (!edited)
        return;

    if (isDefinition(edited, "orv_composite")) {
        composite = edited;
        orvRT_param_entry *list = entryOf(composite, "shaders");
        if (list && !list->element_trees.empty()) {
            const std::size_t n = list->element_trees.size();
            // The last list element is the material under the labels, so the loop stops before it.
            // With three elements, 0 and 1 are labels and 2 becomes the root.
            for (std::size_t j = 0; j + 1 < n; ++j) {
                orvRT_param_tree *label = list->element_trees[j];
                orvMaterial_texture r;
                readColorSlot(r, firstWithFlag(label, ORV_RT_PARAM_COLOR) ? firstWithFlag(label, ORV_RT_PARAM_COLOR)->sub_tree
                                                                         : nullptr);
                if (const orvRT_param_entry *s = entryOf(label, "specular"))
                    colorOf(s, r.specularColor);
                r.ior = floatOf(label, "ior", r.ior);
                // Read with intOf, since the parameter may be an integer or a boolean.
                r.useDiffuseMapAlpha = intOf(label, "use_diffuse_map_alpha", 0) != 0;
                r.opacityMode = intOf(label, "opacity_mode", r.opacityMode);
                r.labelShader = label;
                labelList.push_back(r);
            }
            // The opacity map is stored as a label too. buildComposite puts it first and sets its
            // alpha switch, and that is how it is recognised here and moved out of the label list
            // into its slot.
            if (!labelList.empty() && labelList.front().useDiffuseMapAlpha) {
                textureSlots[OpacitySlot] = labelList.front();
                labelList.erase(labelList.begin());
            }
            root = list->element_trees[n - 1];
        }
    }
    // Covers a material without a composite and a composite whose list is empty.
    if (!root)
        root = edited;

    if (isDefinition(root, "orv_bumpmap")) {
        bumpLayer = root;
        const orvRT_param_entry *texture = entryOf(root, "bumpmap");
        const orvRT_param_entry *shader = entryOf(root, "shader");
        // A bump layer may lack either child. A missing texture leaves the bump slot at its
        // defaults, but a missing base ends the split below, and update_material then does
        // nothing.
        bumpTexture = texture ? texture->sub_tree : nullptr;
        base = shader ? shader->sub_tree : nullptr;
    } else {
        base = root;
    }
    if (!base) {
        orv_error("Missing material for bumpmap extraction!\n");
        return;
    }

    if (bumpTexture) {
        orvMaterial_texture &bump = textureSlots[BumpSlot];
        // Both standard bump shaders are read through the same table; the definition tells height
        // maps and normal maps apart.
        if (isDefinition(bumpTexture, "texture_bumpmap_normal") || isDefinition(bumpTexture, "texture_normalmap_normal")) {
            readTexture(bump, bumpTexture, true);
            bump.normalMap = isDefinition(bumpTexture, "texture_normalmap_normal");
        } else {
            readCustom(bump, bumpTexture);
        }
    }
    if (orvRT_param_entry *color = firstWithFlag(base, ORV_RT_PARAM_COLOR)) {
        // The flag says that the base has a colour parameter that could take a texture, not that a
        // texture is set.
        colorTextureFlag = true;
        readColorSlot(textureSlots[ColorSlot], color->sub_tree);
    }
    if (orvRT_param_entry *specular = firstWithFlag(base, ORV_RT_PARAM_SPECULAR)) {
        specularTextureFlag = true;
        readColorSlot(textureSlots[SpecularSlot], specular->sub_tree);
    }
}

// Brings the texture under one of the base's parameters into line with its slot: removed, reused,
// created or replaced. A base without such a parameter is left alone.
void orvMaterial_manager::writeColorSlot(orvMaterial_texture &slot, int flag, bool alwaysRgb)
{
    orvRT_param_entry *p = firstWithFlag(base, flag);
    if (!p)
        return;
    if (!slot.enabled) {
        if (p->sub_tree) {
            // A custom shader the user turned off stays the slot's, to turn on again.
            if (slot.custom && slot.shader == p->sub_tree)
                p->sub_tree = nullptr;
            else {
                // A slot switched from a procedural to nothing still names the tree.
                if (slot.shader == p->sub_tree)
                    slot.shader = nullptr;
                if (slot.customShader == p->sub_tree)
                    slot.customShader = nullptr;
                release(p->sub_tree);
            }
        }
        return;
    }
    if (!slot.custom) {
        // The version with alpha is needed only where the base takes its opacity from the colour
        // map: the diffuse of orv_advanced or the color of orv_emissive, with
        // use_diffuse_map_alpha on. The specular slot passes alwaysRgb and skips the question.
        const bool needsAlpha = !alwaysRgb &&
                                ((isDefinition(base, "orv_advanced") && !std::strcmp(p->name, "diffuse")) ||
                                 (isDefinition(base, "orv_emissive") && !std::strcmp(p->name, "color"))) &&
                                intOf(base, "use_diffuse_map_alpha", 0) != 0;
        const char *wanted = needsAlpha ? "texture_rgba" : "texture_rgb";
        // A standard texture of the other kind, or a custom shader left over from before, cannot
        // be reused. Releasing it also clears sub_tree, so the next step makes a new one.
        if (p->sub_tree && !isDefinition(p->sub_tree, wanted)) {
            if (slot.customShader == p->sub_tree)
                slot.customShader = nullptr;
            release(p->sub_tree);
        }
        if (!p->sub_tree)
            p->sub_tree = newShaderTree(wanted);
        slot.shader = p->sub_tree;
    } else if (slot.shader && (!p->sub_tree || slot.replace)) {
        // Reached when the parameter has no texture yet or the slot asks for an exchange. The
        // slot's tree may already be the one in place, and then it must not be released.
        if (p->sub_tree != slot.shader)
            release(p->sub_tree);
        p->sub_tree = slot.shader;
        slot.replace = false;
    }
    // The parameter's own colour becomes the default colour of the texture; it stays black if the
    // entry holds no colour.
    float color[3] = {0.0f, 0.0f, 0.0f};
    colorOf(p, color);
    if (p->sub_tree)
        writeTexture(slot, p->sub_tree, false, color);
}

// Makes the bump layer match the bump slot, reusing the present layer where its texture shader is
// still of the right kind. update_material has already unhooked the base from the layer, so
// releasing the layer does not take the base with it.
void orvMaterial_manager::buildBumpLayer()
{
    orvMaterial_texture &slot = textureSlots[BumpSlot];
    orvRT_param_entry *texture = entryOf(bumpLayer, "bumpmap");
    // A custom slot can use any existing layer, as its texture is exchanged below. A standard slot
    // needs the shader for its kind of map, so switching from height map to normal map builds a
    // new layer.
    const bool matches = bumpLayer && texture &&
                         (slot.custom ||
                          (!slot.normalMap && isDefinition(texture->sub_tree, "texture_bumpmap_normal")) ||
                          (slot.normalMap && isDefinition(texture->sub_tree, "texture_normalmap_normal")));
    if (matches) {
        // The slot holds another custom shader than the layer does: the old tree is released and
        // the slot's tree takes its place.
        if (slot.custom && slot.shader && texture->sub_tree != slot.shader) {
            orvRT_param_tree *old = texture->sub_tree;
            release(old);
            pointShaderEntry(texture, slot.shader);
        }
    } else {
        if (bumpLayer) {
            orvRT_param_entry *old = entryOf(bumpLayer, "bumpmap");
            // A custom shader the slot still uses outlives the layer it was in.
            if (old && old->sub_tree && old->sub_tree == slot.shader && slot.custom)
                pointShaderEntry(old, nullptr);
            if (slot.shader && treeContains(bumpLayer, slot.shader))
                slot.shader = nullptr;
            release(bumpLayer);
        }
        orvRT_param_tree *textureTree =
            slot.custom ? slot.shader
                        : newShaderTree(slot.normalMap ? "texture_normalmap_normal" : "texture_bumpmap_normal");
        orvRT_param_tree *layer = textureTree ? newShaderTree("orv_bumpmap") : nullptr;
        // If either shader could not be made, a new texture tree is given back, but a custom one
        // stays with the slot. update_material then uses the bare base as the root, so the
        // material loses its bump but still works.
        if (!layer) {
            if (textureTree && textureTree != slot.shader)
                release(textureTree);
            bumpLayer = bumpTexture = nullptr;
            return;
        }
        bumpLayer = layer;
        texture = entryOf(bumpLayer, "bumpmap");
        pointShaderEntry(texture, textureTree);
    }
    bumpTexture = texture ? texture->sub_tree : nullptr;
    if (bumpTexture)
        writeTexture(slot, bumpTexture, true, nullptr);
    // Hangs the base back under the layer, for both a reused and a new one.
    pointShaderEntry(entryOf(bumpLayer, "shader"), base);
    slot.shader = bumpTexture;
    if (slot.custom)
        slot.customShader = bumpTexture;
}

// Writes one label or the opacity map into its orv_advanced shader and reports through
// compositeAlpha if it uses the alpha of its map. The flag is only ever raised here, so one such
// record is enough for the whole composite.
void orvMaterial_manager::writeLabel(orvMaterial_texture &record, orvRT_param_tree *label, bool &compositeAlpha)
{
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    if (orvRT_param_entry *diffuse = entryOf(label, "diffuse")) {
        if (!diffuse->sub_tree) {
            diffuse->sub_tree = newShaderTree("texture_rgba");
            if (!diffuse->sub_tree)
                orv_error("Could not create label texture?\n");
        }
        if (diffuse->sub_tree) {
            // A copy with custom off, so that writeTexture fills in the full set of texture
            // parameters and not just the transform.
            orvMaterial_texture standard = record;
            standard.custom = false;
            writeTexture(standard, diffuse->sub_tree, false, black);
        }
        setColor(diffuse, black);
        record.shader = diffuse->sub_tree;
    }
    // The engine reads a label's "alpha" as its opacity: the label shows where its map
    // covers the surface, so it is drawn opaque there.
    setFloat(label, "alpha", 1.0f);
    setFloat(label, "ior", record.ior);
    setBool(label, "fresnel", true);
    setColor(label, "specular", record.specularColor);
    setBool(label, "use_diffuse_map_alpha", record.useDiffuseMapAlpha);
    int mode = 0;
    // Opacity mode 0 means that the map's alpha is not used. With alpha on, a mode that has one of
    // the two low bits set is kept, so 2 stays 2, while 0 becomes 1.
    if (record.useDiffuseMapAlpha) {
        compositeAlpha = true;
        mode = (record.opacityMode & 3) ? record.opacityMode : 1;
    }
    setInt(label, "opacity_mode", mode);
    record.labelShader = label;
}

// Puts the opacity map and the labels on top of the root and sets edited to the outermost tree.
// The root must already be out of the composite's list, otherwise it would be released with the
// composite or taken for an old label.
void orvMaterial_manager::buildComposite()
{
    orvMaterial_texture &opacity = textureSlots[OpacitySlot];
    const int n = (opacity.enabled ? 1 : 0) + int(labelList.size());
    // Nothing lies on top, so the composite goes and the root alone is the material. The opacity
    // record's pointers are cleared first because they may refer into the composite.
    if (n == 0) {
        if (composite) {
            opacity.shader = opacity.labelShader = nullptr;
            release(composite);
        }
        edited = root;
        return;
    }
    if (!composite)
        composite = newShaderTree("orv_composite");
    orvRT_param_entry *list = entryOf(composite, "shaders");
    // Also reached when the composite could not be made, since the lookup accepts a null tree. The
    // material is then applied without its labels.
    if (!list) {
        release(composite);
        edited = root;
        return;
    }
    setBool(composite, "opacity_map", opacity.enabled);
    std::vector<orvMaterial_texture *> records;
    // The opacity map has to come first with its alpha switch on, because takeApart recognises it
    // by exactly that.
    if (opacity.enabled) {
        opacity.useDiffuseMapAlpha = true;
        records.push_back(&opacity);
    }
    for (orvMaterial_texture &label : labelList)
        records.push_back(&label);

    // The old label shaders are reused by position, which avoids building new ones on each commit.
    // Each one taken is cleared in old, so what is left there at the end is surplus: with three
    // old labels and one record, two are released.
    std::vector<orvRT_param_tree *> old = std::move(list->element_trees);
    list->element_trees.clear();
    composite->flags &= ~ORV_RT_TREE_SECOND_SLOT;
    bool alpha = false;
    for (int i = 0; i < n; ++i) {
        orvRT_param_tree *label = i < int(old.size()) ? old[std::size_t(i)] : nullptr;
        if (label)
            old[std::size_t(i)] = nullptr;
        // Releasing sets label to null, and the next test then makes a fresh shader in its place.
        if (label && !isDefinition(label, "orv_advanced"))
            release(label);
        if (!label)
            label = newShaderTree("orv_advanced");
        if (!label) {
            // A label that could not be made is left out of the list; the ones after it still go
            // in.
            records[std::size_t(i)]->shader = records[std::size_t(i)]->labelShader = nullptr;
            continue;
        }
        writeLabel(*records[std::size_t(i)], label, alpha);
        list->element_trees.push_back(label);
    }
    for (orvRT_param_tree *&left : old)
        release(left);
    // The root goes in last, under the labels, which is where takeApart looks for it.
    list->element_trees.push_back(root);
    if (alpha)
        composite->flags |= ORV_RT_TREE_SECOND_SLOT;
    edited = composite;
}

// Commits the slots and the base to the engine. The layers are pulled apart, the textures written,
// and the bump layer and composite rebuilt around the same base; then the new outermost tree is
// applied. Without an open material it does nothing.
void orvMaterial_manager::update_material()
{
    if (!base || !edited)
        return;
    api->lock_scene();
    base->flags &= ~ORV_RT_TREE_SECOND_SLOT;
    // Take the layers off the base; they are put back below as the slots now say.
    if (orvRT_param_entry *list = composite ? entryOf(composite, "shaders") : nullptr) {
        auto &trees = list->element_trees;
        // remove_if only drops the pointers from the list. Root, base and bump layer live on, and
        // the composite can later be released or refilled without touching them.
        trees.erase(std::remove_if(trees.begin(), trees.end(),
                                   [this](orvRT_param_tree *t) { return t == root || t == base || t == bumpLayer; }),
                    trees.end());
    }
    if (orvRT_param_entry *holder = holderOf(bumpLayer, base))
        pointShaderEntry(holder, nullptr);

    // The base's own textures are written before the layers are rebuilt around it.
    writeColorSlot(textureSlots[ColorSlot], ORV_RT_PARAM_COLOR, false);
    writeColorSlot(textureSlots[SpecularSlot], ORV_RT_PARAM_SPECULAR, true);

    if (textureSlots[BumpSlot].enabled)
        buildBumpLayer();
    else if (bumpLayer) {
        orvMaterial_texture &bump = textureSlots[BumpSlot];
        // A custom bump shader is unhooked before the layer is released, so the slot keeps it and
        // can turn it on again. Another tree inside the layer goes with it, so the slot must
        // forget it.
        if (orvRT_param_entry *texture = entryOf(bumpLayer, "bumpmap"); texture && bump.custom && texture->sub_tree == bump.shader)
            pointShaderEntry(texture, nullptr);
        else if (treeContains(bumpLayer, bump.shader))
            bump.shader = nullptr;
        if (treeContains(bumpLayer, bump.customShader))
            bump.customShader = nullptr;
        release(bumpLayer);
        bumpTexture = nullptr;
    }
    root = bumpLayer ? bumpLayer : base;
    // The engine looks at the outermost shader, so a bump layer takes over the flags of its base;
    // without one this assigns the flags to themselves.
    root->flags = base->flags;
    buildComposite();
    // The outermost tree may have been made during this commit, so the object's id is written into
    // it again.
    edited->user = objectWord(editedObject);
    api->unlock_scene();

    api->apply_material_shader(edited);
    // From now on the committed state is the one that the next push_undo saves.
    release(backup);
    backup = orvRT_param_tree::clone(edited);
}

// Saves the state of the last commit, not the edits made since, so it belongs before the
// update_material of the change to be undone. The element gets its own clone because the backup is
// replaced at each commit.
void orvMaterial_manager::push_undo()
{
    if (!backup || !hub || !hub->undo)
        return;
    if (PUndo_elem *element = hub->undo->push(PUndo::MaterialChange, 0, nullptr))
        element->material = orvRT_param_tree::clone(backup);
}

// Opens a saved tree and commits it at once. The method keeps the copy as the edited tree, so the
// caller must not use or release it afterwards.
void orvMaterial_manager::restore_material(orvRT_param_tree *copy)
{
    detachSlots();
    release(edited);
    release(backup);
    edited = copy;
    // Recovers the object's id stored by edit_material or update_material.
    editedObject = copy ? int(std::intptr_t(copy->user)) : -1;
    backup = orvRT_param_tree::clone(copy);
    takeApart();
    update_material();
}

// Notes the open material before another one is opened. It adds an entry only while the history is
// empty, so in a chain of changes the first material is the one to return to. Opening the same
// material again adds nothing.
void orvMaterial_manager::remember_material(int materialId)
{
    if (history.empty() && edited && edited->material && edited->material->id != materialId)
        history.emplace_back(edited->material->id, editedObject);
}

void orvMaterial_manager::previous_material()
{
    if (history.empty())
        return;
    // Copied out before pop_back, which destroys the stored pair.
    const auto [materialId, objectId] = history.back();
    history.pop_back();
    edit_material(materialId, objectId);
}

void orvMaterial_manager::clear_history()
{
    history.clear();
}

// ---- the base material --------------------------------------------------------------------

bool orvMaterial_manager::set_shader(const char *definition)
{
    if (!edited) {
        orv_error("Cannot be called without being initialized!\n");
        return false;
    }
    orvScene *scene = api->get_scene();
    api->lock_scene();
    // Looked up before anything is changed, so an unknown name leaves the material as it was.
    orvShader_definition *d = definition ? orv_shader_definition_lookup(scene, definition) : nullptr;
    if (!d) {
        orv_warning("Unknown shader \"%s\"\n", definition ? definition : "");
        api->unlock_scene();
        return false;
    }
    orvScene_api *b = builder();
    if (!b || b->begin_shader(definition) != 0) {
        api->unlock_scene();
        return false;
    }
    orvMaterial_texture &bump = textureSlots[BumpSlot];
    // An .lmt bump file goes with the grain plastic shader, so it is dropped when the base changes
    // away from it.
    if (isDefinition(base, "orv_surfgrain_plastic") && bump.enabled && bump.file.contains(QLatin1String(".lmt"))) {
        bump.enabled = false;
        bump.file.clear();
    }
    if (!base) {
        orv_error("No material assigned!\n");
    } else {
        // The main values of the old base are saved in members so that the new shader starts with
        // them. If the old base lacks one, the member keeps its earlier value, so a colour
        // survives a detour through a shader that has none.
        for (const char *name : {"diffuse", "base", "color"})
            colorOf(entryOf(base, name), diffuseColor);
        colorOf(entryOf(base, "specular"), specularColor);
        roughness = floatOf(base, "roughness", roughness);
    }
    // Only parameters that the new definition declares are passed on.
    for (const char *name : {"diffuse", "base", "color"})
        if (definitionHas(d, name))
            b->parameter(name, ORV_TYPE_COLOR, diffuseColor);
    if (definitionHas(d, "specular"))
        b->parameter("specular", ORV_TYPE_COLOR, specularColor);
    // Roughness is not carried over to a shader with "glass" in its name; that one starts with its
    // own default.
    if (!std::strstr(definition, "glass") && definitionHas(d, "roughness"))
        b->parameter("roughness", ORV_TYPE_FLOAT, &roughness);
    orvShader *shader = b->finish_shader();
    // The snapshot is taken before our reference to the shader is freed, as in newShaderTree.
    orvRT_param_tree *next = shader ? api->get_material_params(edited->material->id, shader) : nullptr;
    orv_shader_free(shader);
    if (!next) {
        api->unlock_scene();
        return false;
    }

    // The old base goes; texture shaders the slots own on their own stay with them.
    orvRT_param_tree *old = base;
    for (int s : {int(ColorSlot), int(SpecularSlot)}) {
        orvMaterial_texture &slot = textureSlots[s];
        if (orvRT_param_entry *holder = slot.shader ? holderOf(old, slot.shader) : nullptr) {
            if (slot.custom) {
                // Unhooks the custom texture so that releasing the old base does not take it
                // along; replace makes the next writeColorSlot hang it under the new base.
                holder->sub_tree = nullptr;
                slot.replace = true;
            } else {
                slot.shader = nullptr;
            }
        }
    }
    // The old base may be held by the bump layer, listed in the composite, or be the root or the
    // edited tree itself. Each of these places has to point at the new tree before the old one is
    // released.
    if (orvRT_param_entry *holder = holderOf(bumpLayer, old))
        pointShaderEntry(holder, next);
    if (orvRT_param_entry *list = composite ? entryOf(composite, "shaders") : nullptr)
        for (orvRT_param_tree *&t : list->element_trees)
            if (t == old)
                t = next;
    if (root == old)
        root = next;
    if (edited == old) {
        edited = next;
        edited->user = objectWord(editedObject);
    }
    base = next;
    release(old);
    api->unlock_scene();

    colorTextureFlag = base->flags & ORV_RT_TREE_HAS_COLOR;
    specularTextureFlag = base->flags & ORV_RT_TREE_HAS_SPECULAR;
    // Without this flag on the new base, opacity and bump are switched off in their slots, and the
    // next commit removes their layers.
    if (!(base->flags & ORV_RT_TREE_NOT_LIGHT)) {
        textureSlots[OpacitySlot].enabled = false;
        textureSlots[BumpSlot].enabled = false;
    }
    // The new base exists in the edited tree only; update_material has to follow for the engine's
    // material to change.
    return true;
}

// Returns true if the material already has the name. Otherwise force skips the test for a name
// used elsewhere, which is also skipped when there is no scene model to ask.
bool orvMaterial_manager::rename_material(const QString &name, bool force)
{
    if (name == material_name())
        return true;
    if (!edited || !edited->material)
        return false;
    const QByteArray utf8 = name.toUtf8();
    if (!force && hub && hub->sceneModel && hub->sceneModel->materialNameUsed(utf8.constData()))
        return false;
    api->lock_scene();
    const int status = orv_material_rename(api->get_scene(), edited->material, utf8.constData());
    api->unlock_scene();
    return status == 0;
}

QString orvMaterial_manager::material_name() const
{
    // Gives a readable placeholder, so callers never receive an empty string for lack of a
    // material.
    if (!edited || !edited->material || !edited->material->name)
        return QStringLiteral("no material");
    return QString::fromUtf8(edited->material->name);
}

const char *orvMaterial_manager::shader_name() const
{
    // Null means that no material is open; an empty string means that its definition has no name.
    return base ? definitionName(base) : nullptr;
}

// The pointers refer into the base's entries and become invalid once set_shader or edit_material
// replaces the base. Four-component colours are not included.
std::vector<orvRT_param_entry *> orvMaterial_manager::color_parameters() const
{
    std::vector<orvRT_param_entry *> colours;
    if (edited && base)
        for (orvRT_param_entry &e : base->entries)
            if (e.type == ORV_TYPE_COLOR)
                colours.push_back(&e);
    return colours;
}

// Changes the colour in the edited tree only. The text, such as the name of a colour, is stored
// under the parameter's name; an empty text leaves the stored one as it is.
bool orvMaterial_manager::set_color_parameter(const char *name, float red, float green, float blue, const QString &text)
{
    if (!edited || !base) {
        orv_error("No material assigned!\n");
        return false;
    }
    orvRT_param_entry *e = name ? entryOf(base, name) : nullptr;
    if (!e || (e->type != ORV_TYPE_COLOR && e->type != ORV_TYPE_QUAD))
        return false;
    const float rgb[3] = {red, green, blue};
    setColor(e, rgb);
    if (!text.isEmpty())
        set_parameter_text(QString::fromUtf8(name), text);
    return true;
}

// Looks up a value in the base's attribute text, a list of key=value parts joined by three
// semicolons. In "a=1;;;b=2" the key b gives "2": the part is cut after the key and the equals
// sign.
QString orvMaterial_manager::parameter_text(const QString &key) const
{
    if (!base || !base->attributes)
        return {};
    const QString text = QString::fromUtf8(base->attributes);
    if (!text.contains(key))
        return {};
    const QStringList parts = text.split(QStringLiteral(";;;"), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part.startsWith(key))
            return part.mid(key.size() + 1);
    return {};
}

// Replaces, adds or, with an empty value, removes one part of the attribute text. The new part
// goes to the end: setting a to 3 in "a=1;;;b=2" gives "b=2;;;a=3".
void orvMaterial_manager::set_parameter_text(const QString &key, const QString &value)
{
    if (!base) {
        orv_error("No material assigned!\n");
        return;
    }
    QString text = base->attributes ? QString::fromUtf8(base->attributes) : QString();
    if (text.contains(key)) {
        QStringList kept;
        for (const QString &part : text.split(QStringLiteral(";;;"), Qt::SkipEmptyParts))
            if (!part.startsWith(key))
                kept << part;
        text = kept.join(QStringLiteral(";;;"));
    }
    if (!value.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral(";;;");
        text += key + QLatin1Char('=') + value;
    }
    // With nothing left, the pointer becomes null, which parameter_text takes as having no
    // attributes.
    if (text.isEmpty()) {
        base->attribute_copy.clear();
        base->attributes = nullptr;
    } else {
        base->attribute_copy = text.toUtf8().toStdString();
        // Points into the buffer of attribute_copy, so it must be set again after each change of
        // that string.
        base->attributes = base->attribute_copy.c_str();
    }
}

// Writes one element per parameter of the base shader. Textures, bump layer and labels are not
// part of it.
void orvMaterial_manager::write_parameters(QXmlStreamWriter &xml) const
{
    if (!edited || !base) {
        qDebug("No material assigned!");
        return;
    }
    auto number = [](float v) { return QStringLiteral("%1").arg(double(v), 0, 'g'); };
    xml.writeStartElement(QStringLiteral("parameters"));
    for (const orvRT_param_entry &e : base->entries) {
        xml.writeStartElement(QStringLiteral("parameter"));
        xml.writeAttribute(QStringLiteral("name"), QString::fromUtf8(e.name));
        switch (e.type) {
        case ORV_TYPE_COLOR: {
            float c[3];
            std::memcpy(c, e.value, sizeof c);
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("orvCOLOR"));
            xml.writeAttribute(QStringLiteral("red"), number(c[0]));
            xml.writeAttribute(QStringLiteral("green"), number(c[1]));
            xml.writeAttribute(QStringLiteral("blue"), number(c[2]));
            break;
        }
        case ORV_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, e.value, sizeof v);
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("orvFLOAT"));
            xml.writeAttribute(QStringLiteral("value"), number(v));
            break;
        }
        case ORV_TYPE_INT: {
            std::int32_t v;
            std::memcpy(&v, e.value, sizeof v);
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("orvINT"));
            xml.writeAttribute(QStringLiteral("value"), QString::number(v));
            break;
        }
        case ORV_TYPE_BOOL:
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("orvBOOLEAN"));
            xml.writeAttribute(QStringLiteral("value"), e.value[0] ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case ORV_TYPE_TEXT: {
            // Text is stored as a pointer in the value bytes; null is written as an empty string.
            const char *text = nullptr;
            std::memcpy(&text, e.value, sizeof text);
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("orvSTRING"));
            xml.writeAttribute(QStringLiteral("value"), QString::fromUtf8(text ? text : ""));
            break;
        }
        // For other types the element carries the name alone, without type or value.
        default:
            break;
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// ---- texture shaders and sync ---------------------------------------------------------------

bool orvMaterial_manager::set_texture_shader(const char *definition, int kind)
{
    if (!base) {
        orv_error("Cannot be called without being initialized!\n");
        return false;
    }
    // Kind 0 is the colour slot, 1 the specular and 2 the bump slot. The first two need a base
    // with a matching parameter; bump has no such condition, because it is a layer of its own
    // around the base.
    if ((kind == 0 && !(base->flags & ORV_RT_TREE_HAS_COLOR)) || (kind == 1 && !(base->flags & ORV_RT_TREE_HAS_SPECULAR)) ||
        kind < 0 || kind > 2)
        return false;
    api->lock_scene();
    if (!definition || !orv_shader_definition_lookup(api->get_scene(), definition)) {
        orv_warning("Unknown shader \"%s\"\n", definition ? definition : "");
        api->unlock_scene();
        return false;
    }
    orvRT_param_tree *tree = newShaderTree(definition);
    api->unlock_scene();
    if (!tree)
        return false;
    orvMaterial_texture &slot = textureSlots[kind == 0 ? ColorSlot : kind == 1 ? SpecularSlot : BumpSlot];
    if (slot.shader && !treeContains(edited, slot.shader))
        release(slot.shader);
    if (slot.customShader && !treeContains(edited, slot.customShader))
        release(slot.customShader);
    // The new tree belongs to the slot until the next update_material places it in the material.
    // The replace switch set below makes that commit exchange a texture that is already there.
    slot.shader = slot.customShader = tree;
    slot.custom = slot.enabled = slot.replace = slot.sync = true;
    slot.file = slot.name = QString::fromUtf8(definition);
    return true;
}

// Counts the colour, bump and specular slots whose custom shader has this definition, so the
// result lies between 0 and 3. A switched-off slot still counts as long as it keeps its shader.
int orvMaterial_manager::texture_use_count(const char *definition) const
{
    int count = 0;
    const QString name = QString::fromUtf8(definition ? definition : "");
    for (int s : {int(ColorSlot), int(BumpSlot), int(SpecularSlot)})
        if (textureSlots[s].custom && textureSlots[s].shader && textureSlots[s].name == name)
            ++count;
    return count;
}

namespace {
// A standard texture keeps the switch in its record; a custom one keeps it in its shader, and
// without a shader or the parameter it counts as not synced.
bool syncOf(const orvMaterial_texture &r)
{
    return r.custom ? (r.shader && boolOf(r.shader, "sync", false)) : r.sync;
}
} // namespace

bool orvMaterial_manager::texture_sync_enabled(const orvMaterial_texture *record) const
{
    if (!record) {
        // Without a record the first enabled slot of colour, bump and specular answers for the
        // material, and the opacity slot if none of them is on.
        for (int s : {int(ColorSlot), int(BumpSlot), int(SpecularSlot)})
            if (textureSlots[s].enabled) {
                record = &textureSlots[s];
                break;
            }
        if (!record)
            record = &textureSlots[OpacitySlot];
    }
    return syncOf(*record);
}

// Sets all the slots, enabled or not, so a texture switched on later follows the same choice.
// Labels are not touched.
void orvMaterial_manager::set_texture_sync(bool on)
{
    for (orvMaterial_texture &slot : textureSlots) {
        if (slot.custom) {
            if (slot.shader)
                setBool(slot.shader, "sync", on);
        } else {
            slot.sync = on;
        }
    }
}

// Brings a record into line with the material's other textures: it takes over the placement of the
// first other slot that is enabled, synced and of the same kind. The data flows into the record,
// so call it for the texture that should follow, not for the one just edited.
void orvMaterial_manager::sync_texture_transforms(orvMaterial_texture *record)
{
    if (!record || !syncOf(*record))
        return;
    for (int s : {int(ColorSlot), int(BumpSlot), int(SpecularSlot), int(OpacitySlot)}) {
        const orvMaterial_texture &other = textureSlots[s];
        if (&other == record || !other.enabled || other.custom != record->custom || !syncOf(other))
            continue;
        if (!other.custom) {
            // Placement and contrast are copied; the file, colour scale and texture depth remain
            // the record's own.
            record->angle = other.angle;
            record->contrast = other.contrast;
            record->flipU = other.flipU;
            record->flipV = other.flipV;
            record->aspectFromImage = other.aspectFromImage;
            record->projection = other.projection;
            record->wrap = other.wrap;
            record->scaleU = other.scaleU;
            record->scaleV = other.scaleV;
            record->shiftU = other.shiftU;
            record->shiftV = other.shiftV;
            record->transform = other.transform;
        }
        return;
    }
}

// ---- placing by picking ---------------------------------------------------------------------

bool orvMaterial_manager::hitCarriesMaterial(int materialId) const
{
    return edited && edited->material && edited->material->id == materialId;
}

// Centres the texture on the surface point under the pixel. It changes the record and emits the
// signal; the caller has to commit. It fails if the pixel misses or shows another material.
bool orvMaterial_manager::move_texture(orvMaterial_texture *record, int x, int y)
{
    if (!record || !record->shader)
        return false;
    // Projection 8 keeps its position in the transform instead of the shifts, so it is placed by
    // the other method.
    if (record->projection == 8)
        return position_texture_at(record, x, y, false);
    orvRT_pick hit{};
    const bool picked = hub && hub->sceneModel && hub->sceneModel->api() ? hub->sceneModel->pick(x, y, hit)
                                                                        : api->pick(x, y, &hit);
    if (!picked || !hitCarriesMaterial(hit.material_id))
        return false;
    float uv[2] = {0.0f, 0.0f};
    // The scene stays locked while the texture shader is asked for its coordinates at the hit, as
    // the call uses the ray and the shader of the live scene.
    api->lock_scene();
    const bool answered = orv_call_info_shader(hit.ray, record->shader->shader, ORV_SI_TEXTURE_UV, uv) != 0;
    api->unlock_scene();
    if (!answered) {
        orv_warning("Could not extract texture location for %s\n", record->file.toLatin1().constData());
        return false;
    }
    // The middle of the texture is at 0.5, so a hit at u 0.75 gives a shift of 0.25. Projection 6
    // adds to the present shift: from 0.1 the same hit leads to 0.35.
    record->shiftU = record->projection == 6 ? record->shiftU + uv[0] - 0.5f : uv[0] - 0.5f;
    record->shiftV = uv[1] - 0.5f;
    emit texturePositionChanged(record);
    return true;
}

// Places the texture like a decal: builds a transform that puts the picked point at the middle of
// the image, facing along the surface normal and turned to suit the camera. With anyObject set,
// the hit need not carry the edited material.
bool orvMaterial_manager::position_texture_at(orvMaterial_texture *record, int x, int y, bool anyObject)
{
    if (!record || !record->shader)
        return false;
    orvRT_pick hit{};
    const bool picked = hub && hub->sceneModel && hub->sceneModel->api() ? hub->sceneModel->pick(x, y, hit)
                                                                        : api->pick(x, y, &hit);
    if (!picked || (!anyObject && !hitCarriesMaterial(hit.material_id)))
        return false;
    orvScene *scene = api->get_scene();
    api->lock_scene();
    orvMatrix m; // the hit object's own placement: only instances carry one
    if (orvObject *object = orv_object_from_id(scene, hit.object_id); object && (object->flags & ORV_OBJECT_INSTANCE))
        m = object->transform.local * object->transform.world;
    orvMatrix inverse = m;
    // A placement that cannot be inverted, such as one with a zero scale, falls back to identity.
    if (!inverse.invert())
        inverse.make_identity();
    const orvVector point = m.transform_pos(orvVector(hit.point[0], hit.point[1], hit.point[2]));
    orvVector normal(hit.ray->hit.N[0], hit.ray->hit.N[1], hit.ray->hit.N[2]);
    const orvVector along(hit.ray->direction[0], hit.ray->direction[1], hit.ray->direction[2]);
    // A positive product means that the normal points away along the ray; it is turned so that the
    // texture faces the viewer, also on the back of a surface.
    if (normal.dot(along) > 0.0)
        normal = -normal;
    normal = inverse.transform_normal(normal);
    orvCamera *camera = orv_camera_get(scene);
    api->unlock_scene();

    orvMatrix transform;
    // The first step moves the picked point to the origin, so what follows turns and scales about
    // it.
    transform.translate(-point.x, -point.y, -point.z);
    // normalize returns the former length; a zero normal gives no direction, so the z axis stands
    // in.
    if (normal.normalize() == 0.0)
        normal = orvVector(0.0, 0.0, 1.0);
    if (camera) {
        const orvVector c = m.transform_dir(orvVector(camera->direction[0], camera->direction[1], camera->direction[2]));
        // The cross product of view direction and normal lies in the surface and runs across the
        // view, which keeps the image level on the screen.
        orvVector b = c.cross(normal);
        if (b.normalize() < 1e-12) {
            // Looking straight along the normal: any axis across it serves.
            b = std::fabs(normal.x) < 0.9 ? orvVector(1.0, 0.0, 0.0).cross(normal) : orvVector(0.0, 1.0, 0.0).cross(normal);
            b.normalize();
        }
        const orvVector third = normal.cross(b);
        orvMatrix frame;
        frame.set_basis(normal, b, third);
        // Makes up for the scale of an instance, so the image does not grow or shrink with it. For
        // an object without a placement the factor is 1.
        const double largest = inverse.largest_scale_factor();
        const double s = largest > 0.0 ? 1.0 / largest : 1.0;
        frame.scale(s, s, s);
        if (!frame.invert())
            frame.make_identity();
        // Moves the origin, where the picked point now lies, to the middle of the image at 0.5,
        // 0.5.
        frame.translate(0.0, 0.5, 0.5);
        transform = transform * frame;
    } else if (normal.x < 1.0) {
        // Without a camera the normal is merely turned onto the x axis: the rotation axis is the
        // cross product of the normal and x. The branch test keeps the cosine below 1 and the max
        // keeps rounding from taking it below -1, outside the range of acos.
        transform.rotate_around_axis(orvVector(0.0, normal.z, -normal.y), std::acos(std::max(-1.0, normal.x)));
    }
    // The position is now fully in the transform, so the shifts are zeroed; left as they were,
    // they would move the image off the point.
    record->transform = transform;
    record->projection = 8;
    record->shiftU = record->shiftV = 0.0f;
    emit texturePositionChanged(record);
    return true;
}

// The object's bounds, or those of its instance owner, through the scene model when it
// mirrors this render API's scene.
bool orvMaterial_manager::objectBounds(int objectId, bool ofOwner, double *minimum, double *maximum) const
{
    PSceneModel *model = hub ? hub->sceneModel : nullptr;
    // A model built on another render API would look up the id in a different scene, so this API
    // is asked directly.
    if (!model || model->api() != api)
        return api && api->get_object_bounds(objectId, minimum, maximum);
    orvVector mn, mx;
    if (!(ofOwner ? model->objectBoundsOfOwner(objectId, mn, mx) : model->objectBounds(objectId, mn, mx)))
        return false;
    for (int k = 0; k < 3; ++k) {
        minimum[k] = mn[k];
        maximum[k] = mx[k];
    }
    return true;
}

// Projects the middle of the object's bounds to a pixel and lets move_texture pick there. Bounds
// from 0,0,0 to 2,4,6 give the point 1,2,3. Nothing changes if that point is not on the screen, or
// if the pick there meets another material in front.
void orvMaterial_manager::center_texture_on_object(orvMaterial_texture *record)
{
    if (!record || editedObject < 0 || !api)
        return;
    double minimum[3], maximum[3];
    if (!objectBounds(editedObject, false, minimum, maximum))
        return;
    const double centre[3] = {(minimum[0] + maximum[0]) * 0.5, (minimum[1] + maximum[1]) * 0.5,
                              (minimum[2] + maximum[2]) * 0.5};
    double pixel[2] = {0.0, 0.0};
    api->lock_scene();
    const bool visible = orv_pixel_location(api->get_scene(), centre, pixel);
    api->unlock_scene();
    if (visible)
        move_texture(record, int(pixel[0]), int(pixel[1]));
}

namespace {
// The group item that holds object, searched depth first.
orvGroup_item *itemOf(orvGroup *group, const orvObject *object)
{
    // A null group ends the loop at once, so leaf items, which have no inner group, need no test
    // before the recursive call.
    for (orvGroup_item *item = group ? group->items : nullptr; item; item = item->next) {
        if (item->object() == object)
            return item;
        if (orvGroup_item *inner = itemOf(item->group(), object))
            return inner;
    }
    return nullptr;
}
} // namespace

// Sets up transform, shifts and scales to suit the projection already chosen in the record, from
// the bounds of the edited object. It needs an edited object and its bounds; otherwise the record
// is left as it was.
void orvMaterial_manager::fit_projection(orvMaterial_texture *record, bool commit)
{
    if (!record || editedObject < 0 || !api || !api->get_scene())
        return;
    orvScene *scene = api->get_scene();
    orvObject *object = orv_object_from_id(scene, editedObject);
    double minimum[3], maximum[3];
    if (!object || !objectBounds(editedObject, true, minimum, maximum))
        return;
    // Starts from identity so that calling it again does not pile up earlier offsets.
    record->transform.make_identity();
    const int projection = record->projection;
    if (projection == 3) {
        record->shiftU = record->shiftV = 0.0f;
        center_texture_on_object(record);
    } else if (projection >= 4 && projection <= 6) {
        const double centre[3] = {(minimum[0] + maximum[0]) * 0.5, (minimum[1] + maximum[1]) * 0.5,
                                  (minimum[2] + maximum[2]) * 0.5};
        // Preset with the centre of the bounds, so if no group item is found the offset below
        // comes out as zero.
        double local[3] = {centre[0], centre[1], centre[2]};
        api->lock_scene();
        // The search and the item it returns are used under the lock, so the hierarchy cannot
        // change in between.
        if (orvGroup_item *item = itemOf(orv_scene_hierarchy_get(scene), object))
            item->get_local_center(local);
        api->unlock_scene();
        record->transform.translate(local[0] - centre[0], local[1] - centre[1], local[2] - centre[2]);
        record->twoSided = true;
        // Projection 5 gets equal scales and no shift; 4 and 6 are shifted by half an image.
        if (projection == 5) {
            record->scaleU = record->scaleV;
            record->shiftU = record->shiftV = 0.0f;
        } else {
            record->shiftU = record->shiftV = -0.5f;
        }
        if (projection == 6) {
            const double dx = maximum[0] - minimum[0], dy = maximum[1] - minimum[1], dz = maximum[2] - minimum[2];
            const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Derives the height scale from the size of the object. For a cube with side 2 the
            // diagonal is 3.464; divided by the root of 3 that is 2 again, and times pi this gives
            // 6.283 times scaleU.
            record->scaleV = float(diagonal * M_PI / std::sqrt(3.0) * record->scaleU);
        }
    } else {
        center_texture_on_object(record);
    }
    // Without commit only the record changes, which lets a caller adjust more before sending it
    // all at once.
    if (!commit)
        return;
    update_material();
    api->sync();
}
