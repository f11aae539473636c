// The material manager: opens a scene material as a parameter snapshot, takes it apart into
// the layers the material editor shows (labels and opacity map, bump, base, texture slots),
// puts it together again and commits it through the render API. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include <orv/types.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class PContext;
class QXmlStreamWriter;
class orvRT_api;
struct orvRT_param_entry;
struct orvRT_param_tree;
struct orvScene_api;

// One texture map or label as the texture-map and label pages edit it.
class orvMaterial_texture
{
public:
    orvMaterial_texture() { transform.make_identity(); }

    // Releases a texture shader the record holds on its own (a disabled record's), then
    // restores every default.
    void reset(orvRT_api *api);
    // Loads the image to learn its size; the path is kept even when it does not load.
    void set_image_file(orvRT_api *api, const QString &path, bool forceAspect);

    orvRT_param_tree *shader = nullptr; // the texture shader's snapshot
    orvRT_param_tree *customShader = nullptr; // the same, for a custom texture shader
    orvRT_param_tree *labelShader = nullptr; // labels: the "orv_advanced" entry of the composite
    QString file;
    QString name;
    orvMatrix transform;
    float scaleU = 1.0f, scaleV = 1.0f; // always positive; flips say the sign
    float shiftU = 0.0f, shiftV = 0.0f;
    float angle = 0.0f;
    float contrast = 1.0f;
    float textureDepth = 1.0f;
    bool wrap = true;
    bool twoSided = true;
    bool flipU = false, flipV = false;
    std::int32_t projection = 4;
    float colorScale = 1.0f;
    float bumpScale = 1.0f;
    float specularColor[3] = {0.0f, 0.0f, 0.0f};
    float ior = 1.5f;
    float dpi = 0.0f;
    bool normalMap = false;
    bool enabled = false;
    bool aspectFromImage = true;
    bool modulate = false;
    std::int32_t imageWidth = 1, imageHeight = 1;
    std::int32_t opacityMode = 2;
    bool useDiffuseMapAlpha = false;
    bool sync = true;
    bool custom = false;
    bool replace = false;
};

class orvMaterial_manager : public QObject
{
    Q_OBJECT
public:
    enum Slot { ColorSlot = 0, SpecularSlot = 1, BumpSlot = 2, OpacitySlot = 3 };

    orvMaterial_manager(PContext *hub, orvRT_api *api);
    ~orvMaterial_manager() override;

    // ---- opening, committing, undo
    // False (nothing edited afterwards) when the engine has no such material.
    bool edit_material(int materialId, int objectId);
    void update_material();
    void push_undo();
    // Takes over copy (an undo element's deep copy) and commits it.
    void restore_material(orvRT_param_tree *copy);
    void remember_material(int materialId);
    void previous_material();
    void clear_history();
    int historySize() const { return int(history.size()); }

    // ---- the base material
    bool set_shader(const char *definition);
    bool rename_material(const QString &name, bool force);
    orvRT_param_tree *material() const { return edited; }
    QString material_name() const;
    const char *shader_name() const;
    int objectId() const { return editedObject; }
    std::vector<orvRT_param_entry *> color_parameters() const;
    bool set_color_parameter(const char *name, float red, float green, float blue, const QString &text);
    QString parameter_text(const QString &key) const;
    void set_parameter_text(const QString &key, const QString &value);
    void write_parameters(QXmlStreamWriter &xml) const;

    // The layers of the open material (none when nothing is edited).
    orvRT_param_tree *compositeLayer() const { return composite; }
    orvRT_param_tree *rootLayer() const { return root; }
    orvRT_param_tree *bumpLayerTree() const { return bumpLayer; }
    orvRT_param_tree *baseLayer() const { return base; }
    bool hasColorTexture() const { return colorTextureFlag; }
    bool hasSpecularTexture() const { return specularTextureFlag; }

    // ---- texture maps and labels
    orvMaterial_texture &texture(int slot) { return textureSlots[slot]; }
    std::vector<orvMaterial_texture> &labels() { return labelList; }
    bool set_texture_shader(const char *definition, int kind);
    int texture_use_count(const char *definition) const;
    bool texture_sync_enabled(const orvMaterial_texture *record) const;
    void set_texture_sync(bool on);
    void sync_texture_transforms(orvMaterial_texture *record);
    bool move_texture(orvMaterial_texture *record, int x, int y);
    bool position_texture_at(orvMaterial_texture *record, int x, int y, bool anyObject);
    void center_texture_on_object(orvMaterial_texture *record);
    // Without commit the caller pushes its undo step and commits afterwards, so the step
    // holds the placement as it was.
    void fit_projection(orvMaterial_texture *record, bool commit = true);

signals:
    void texturePositionChanged(orvMaterial_texture *record);

private:
    orvScene_api *builder() const;
    orvRT_param_tree *newShaderTree(const char *definition);
    void release(orvRT_param_tree *&tree);
    void detachSlots();
    void takeApart();
    void writeColorSlot(orvMaterial_texture &slot, int flag, bool alwaysRgb);
    void buildBumpLayer();
    void buildComposite();
    void writeLabel(orvMaterial_texture &record, orvRT_param_tree *label, bool &compositeAlpha);
    bool hitCarriesMaterial(int objectId) const;
    bool objectBounds(int objectId, bool ofOwner, double *minimum, double *maximum) const;

    PContext *hub;
    orvRT_api *api;
    orvRT_param_tree *edited = nullptr;
    orvRT_param_tree *backup = nullptr;
    int editedObject = -1;
    orvRT_param_tree *composite = nullptr;
    orvRT_param_tree *root = nullptr;
    orvRT_param_tree *bumpLayer = nullptr;
    orvRT_param_tree *bumpTexture = nullptr;
    orvRT_param_tree *base = nullptr;
    bool colorTextureFlag = false;
    bool specularTextureFlag = false;
    orvMaterial_texture textureSlots[4];
    std::vector<orvMaterial_texture> labelList;
    float diffuseColor[3] = {0.5f, 0.5f, 0.5f};
    float specularColor[3] = {0.0f, 0.0f, 0.0f};
    float roughness = 0.0f;
    std::deque<std::pair<int, int>> history; // (material id, object id), newest at the back
};
