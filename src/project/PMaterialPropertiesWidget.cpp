/*
 * Builds a scrollable panel of edit controls for the parameters of one shader and writes the
 * user's changes straight into the parameter entries. A static label table decides which
 * parameters have a fixed caption, their order, and which ones share a control or go under
 * Advanced. Controls hold pointers into the caller's entry vector, so that vector must not be
 * reallocated while the panel lives. An edit changes the entry first and then emits
 * parameterUpdated, so listeners read the new value. Refreshing goes the other way, from the
 * entries back to the controls. Texture slots and colour names live in the material manager, which
 * may be null.
 */
#include "PMaterialPropertiesWidget.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "engine/orvRT_param_tree.h"
#include "library/PColorLibrary.h"
#include "material_manager.h"
#include "widgets/PCheckBox.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PExpandableWidget.h"
#include "widgets/PIntegerSliderEdit.h"
#include "widgets/PLightIntensityWidget.h"
#include "widgets/PParameterRange.h"
#include "widgets/PPendrelColorTweaker.h"
#include "widgets/PRoughnessWidget.h"
#include "widgets/PTextureMapInputWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <orv/orvrender.h>

#include <algorithm>
#include <cstring>

namespace {
// Rows of one shader stay together, in the order the panel shows them.
const PParameterLabel labelRows[] = {
    // orv_advanced
    {"orv_advanced", "diffuse", "Diffuse", 0},
    {"orv_advanced", "specular", "Specular", 0},
    {"orv_advanced", "specular_transmission", "Specular Transmission", 0},
    {"orv_advanced", "diffuse_transmission", "Diffuse Transmission", 0},
    {"orv_advanced", "ambient", "Ambient", 0},
    {"orv_advanced", "roughness", "Roughness", 1},
    {"orv_advanced", "roughness_transmission", "Roughness Transmission", 0},
    {"orv_advanced", "ior", "Refraction Index", 0},
    {"orv_advanced", "fresnel", "Fresnel", 0},
    {"orv_advanced", "glossy", "Glossy", 0},
    {"orv_advanced", "glossy_samples", "Glossy Samples", 0},
    {"orv_advanced", "use_diffuse_map_alpha", "Use Diffuse Map Alpha", 0},
    {"orv_advanced", "opacity_mode", "Opacity Mode", 0},
    // orv_anisotropic
    {"orv_anisotropic", "diffuse", "Color", 0},
    {"orv_anisotropic", "specular", "Specular", 0},
    {"orv_anisotropic", "roughness_x", "Roughness X", 0},
    {"orv_anisotropic", "roughness_y", "Roughness Y", 0},
    {"orv_anisotropic", "angle", "Angle", 0},
    {"orv_anisotropic", "mode", "Mode", 5},
    {"orv_anisotropic", "glossy_samples", "Samples", 5},
    // orv_glass
    {"orv_glass", "transmission", "Transmission", 0},
    {"orv_glass", "ior", "Refraction Index", 0},
    {"orv_glass", "transmission_out", "Transmission Out", 0},
    {"orv_glass", "ior_out", "Refraction Index Outside", 0},
    {"orv_glass", "thickness", "Color Density", 0},
    {"orv_glass", "roughness", "Roughness", 1},
    {"orv_glass", "glossy_samples", "Samples", 1},
    {"orv_glass", "glossy", "Glossy", 1},
    {"orv_glass", "abbe_number", "Abbe Number (Dispersion)", 3},
    {"orv_glass", "dispersion_samples", "Samples", 3},
    // orv_diffuse
    {"orv_diffuse", "diffuse", "Diffuse", 0},
    // orv_emissive
    {"orv_emissive", "intensity", "Intensity", 0},
    {"orv_emissive", "color", "Color", 0},
    {"orv_emissive", "twosided", "Two-sided", 5},
    {"orv_emissive", "visible to the eye", "Visible to Camera", 5},
    {"orv_emissive", "visible in reflections", "Visible in Reflections", 5},
    {"orv_emissive", "visible in shadows", "Visible in Shadows", 5},
    {"orv_emissive", "use_color_map_alpha", "Use color map alpha", 5},
    {"orv_emissive", "samples", "Samples", 5},
    // orv_constant
    {"orv_constant", "color", "Color", 0},
    // orv_gem
    {"orv_gem", "color", "Color", 0},
    {"orv_gem", "ior", "Refraction Index", 0},
    {"orv_gem", "transparency", "Transparency", 0},
    {"orv_gem", "roughness", "Roughness", 1},
    {"orv_gem", "glossy_samples", "Glossy Samples", 1},
    {"orv_gem", "glossy", "Glossy", 1},
    {"orv_gem", "abbe_number", "Abbe Number (Dispersion)", 3},
    {"orv_gem", "dispersion_samples", "Dispersion Samples", 3},
    {"orv_gem", "solid", "Internal Culling", 0},
    // orv_window_glass
    {"orv_window_glass", "transmission", "Color", 0},
    {"orv_window_glass", "ior", "Refraction Index", 0},
    {"orv_window_glass", "two sided", "Two-sided", 0},
    // orv_leather
    {"orv_leather", "color1", "Color1", 0},
    {"orv_leather", "color2", "Color2", 0},
    {"orv_leather", "specularity", "Reflectivity", 0},
    {"orv_leather", "roughness", "Roughness", 1},
    {"orv_leather", "glossy_samples", "Samples", 1},
    {"orv_leather", "bumpiness", "Height", 0},
    {"orv_leather", "scale", "Scale", 0},
    // orv_liquid
    {"orv_liquid", "color", "Color", 0},
    {"orv_liquid", "ior", "Refraction Index", 0},
    {"orv_liquid", "ior_out", "Refraction Index Outside", 0},
    {"orv_liquid", "transparency", "Transparency", 0},
    // orv_surfgrain_plastic
    {"orv_surfgrain_plastic", "color", "Color", 0},
    {"orv_surfgrain_plastic", "roughness", "Roughness", 1},
    {"orv_surfgrain_plastic", "ior", "Refraction Index", 5},
    {"orv_surfgrain_plastic", "samples", "Samples", 5},
    // metallic_paint
    {"metallic_paint", "base", "Base Color", 0},
    {"metallic_paint", "metal", "Metal Color", 0},
    {"metallic_paint", "metal_coverage", "Metal Coverage", 0},
    {"metallic_paint", "metal_roughness", "Metal Roughness", 2},
    {"metallic_paint", "metal_samples", "Samples", 2},
    {"metallic_paint", "roughness", "Clear-coat Roughness", 1},
    {"metallic_paint", "glossy", "Glossy", 1},
    {"metallic_paint", "ior", "Clear-coat Refraction Index", 0},
    {"metallic_paint", "metal_flake_size", "Metal Flake Size", 0},
    {"metallic_paint", "metal_flake_visibility", "Metal Flake Visibility", 0},
    // orv_metal
    {"orv_metal", "color", "Color", 0},
    {"orv_metal", "roughness", "Roughness", 1},
    {"orv_metal", "glossy", "Glossy", 1},
    {"orv_metal", "glossy_samples", "Samples", 1},
    // orv_paint
    {"orv_paint", "color", "Color", 0},
    {"orv_paint", "roughness", "Roughness", 1},
    {"orv_paint", "samples", "Samples", 1},
    {"orv_paint", "glossy", "Glossy", 1},
    {"orv_paint", "ior", "Refraction Index", 0},
    // orv_plastic
    {"orv_plastic", "diffuse", "Diffuse", 0},
    {"orv_plastic", "specular", "Specular", 0},
    {"orv_plastic", "roughness", "Roughness", 1},
    {"orv_plastic", "glossy_samples", "Samples", 1},
    {"orv_plastic", "glossy", "Glossy", 1},
    {"orv_plastic", "diffuse_transmission", "Diffuse Transmission", 5},
    {"orv_plastic", "specular_transmission", "Specular Transmission", 5},
    {"orv_plastic", "ior", "Refraction Index", 5},
    {"orv_plastic", "fresnel", "Fresnel", 5},
    // orv_glass_simple
    {"orv_glass_simple", "color", "Color", 0},
    {"orv_glass_simple", "transparency", "Color Density", 0},
    {"orv_glass_simple", "ior", "Refraction Index", 0},
    {"orv_glass_simple", "roughness", "Roughness", 1},
    {"orv_glass_simple", "glossy_samples", "Samples", 1},
    {"orv_glass_simple", "glossy", "Glossy", 1},
    // orv_thinfilm
    {"orv_thinfilm", "ior", "Refraction Index", 0},
    {"orv_thinfilm", "thickness", "Thickness", 0},
    // orv_translucent
    {"orv_translucent", "diffuse", "Surface Color", 0},
    {"orv_translucent", "transmission", "Subsurface Color", 0},
    {"orv_translucent", "translucency", "Translucency", 0},
    {"orv_translucent", "specularity", "Specularity", 0},
    {"orv_translucent", "texture_color", "Texture Color", 0},
    {"orv_translucent", "specular_color", "Specular Color", 0},
    {"orv_translucent", "roughness", "Roughness", 1},
    {"orv_translucent", "ior", "Refraction Index", 5},
    {"orv_translucent", "samples", "Samples", 5},
    {"orv_translucent", "global illumination", "Global Illumination", 5},
    // orv_velvet
    {"orv_velvet", "diffuse", "Diffuse", 0},
    {"orv_velvet", "sheen", "Sheen", 0},
    {"orv_velvet", "roughness", "Roughness", 0},
    {"orv_velvet", "backscatter", "Backscatter", 0},
    {"orv_velvet", "edginess", "Edginess", 0},
    {"orv_velvet", "glossy_samples", "Samples", 5},
    // show_wireframe
    {"show_wireframe", "width", "Width", 0},
    {"show_wireframe", "wire_color", "Wire Color", 0},
    {"show_wireframe", "base_color", "Base Color", 0},
    {"show_wireframe", "base_transmission", "Base Transmission Color", 0},
    {"show_wireframe", "backside_base_color", "Backside Base Color", 0},
    {"show_wireframe", "backside_wire_color", "Backside Wire Color", 0},
    // orv_xray
    {"orv_xray", "color", "Color", 0},
    // tessan_paint
    {"tessan_paint", "roughness", "Roughness", 1},
    {"tessan_paint", "ior", "Refraction Index", 5},
    {"tessan_paint", "glossy_samples", "Samples", 5},
    // orv_ies_light
    {"orv_ies_light", "file", "File", 0},
    {"orv_ies_light", "color", "Color", 0},
    {"orv_ies_light", "multiplier", "Multiplier", 0},
    // orv_point_light
    {"orv_point_light", "color", "Color", 0},
    {"orv_point_light", "power", "Power", 4},
    {"orv_point_light", "lumen", "Lumen", 4},
    // orv_mesh_light
    {"orv_mesh_light", "color", "Color", 0},
    {"orv_mesh_light", "power", "Power", 4},
    {"orv_mesh_light", "lumen", "Lumen", 4},
    {"orv_mesh_light", "apply to front of geometry", "Apply to front of geometry", 5},
    {"orv_mesh_light", "apply to back of geometry", "Apply to back of geometry", 5},
    {"orv_mesh_light", "visible to the eye", "Visible to Camera", 5},
    {"orv_mesh_light", "visible in reflections", "Visible in reflections", 5},
    {"orv_mesh_light", "visible in shadows", "Visible in Shadows", 5},
    {"orv_mesh_light", "visible in caustics", "Visible in Caustics (experimental)", 5},
    {"orv_mesh_light", "samples", "Samples", 5},
    // orv_ground
    {"orv_ground", "shadow_color", "Shadow Color", 0},
    {"orv_ground", "specular", "Specular", 0},
    {"orv_ground", "roughness", "Roughness", 1},
    {"orv_ground", "samples", "Samples", 1},
    {"orv_ground", "clip", "Clip geometry below ground", 0},
    {"orv_ground", "ior", "Refraction Index", 5},
    // orv_toon
    {"orv_toon", "color", "Color", 0},
    {"orv_toon", "contour color", "Contour Color", 0},
    {"orv_toon", "contour angle", "Contour Angle", 0},
    {"orv_toon", "contour width", "Contour Width", 0},
    {"orv_toon", "contour quality", "Contour Quality", 0},
    {"orv_toon", "contour width is in pixels", "Contour width is in pixels", 5},
    {"orv_toon", "outline contour", "Outline Contour", 5},
    {"orv_toon", "interior edge contour", "Interior Edge Contour", 5},
    {"orv_toon", "material contour", "Material Contour", 5},
    {"orv_toon", "environment shadows", "Environment Shadows", 5},
    {"orv_toon", "shadow multiplier", "Shadow Multiplier", 5},
    {nullptr, nullptr, nullptr, 0},
};

// A function-local static is built on first use, so the list is ready even if another static
// object asks for it during start-up.
QList<PParameterLabel> &table()
{
    static QList<PParameterLabel> rows;
    return rows;
}

// Copies the rows once and returns at once on later calls, so both the constructor and
// labelTable() can call it freely. An index into this list doubles as the display position.
void fillTable()
{
    QList<PParameterLabel> &rows = table();
    if (!rows.isEmpty())
        return;
    // Stops at the closing row whose shader is null. Without that row the loop would run past the
    // array.
    for (const PParameterLabel *r = labelRows; r->shader; ++r)
        rows.append(*r);
}

// Reads the entry's storage as three floats, red, green and blue. There is no fourth value to
// read, so alpha is fixed at 1.
QColor entryColor(const orvRT_param_entry *e)
{
    const float *rgb = reinterpret_cast<const float *>(e->value);
    return QColor::fromRgbF(rgb[0], rgb[1], rgb[2], 1.0f);
}

// The entry's bytes hold a pointer to the text, not the characters. memcpy reads it without
// assuming anything about alignment. The result may be null, which callers must check.
const char *entryText(const orvRT_param_entry *e)
{
    const char *text = nullptr;
    std::memcpy(&text, e->value, sizeof text);
    return text;
}

// The label has no parent yet. It gets one when the caller adds the row to a layout that belongs
// to a widget.
QHBoxLayout *labelledRow(const QString &label)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label), 0, Qt::AlignLeft);
    return row;
}
}

// Fills the list first, so it can be read before any panel has been constructed.
const QList<PParameterLabel> &PMaterialPropertiesWidget::labelTable()
{
    fillTable();
    return table();
}

// Makes a caption for a parameter without a table row: "metal_flake_size" becomes "Metal Flake
// Size". Only the first letter of a word changes, the rest keeps its case.
QString PMaterialPropertiesWidget::generatedLabel(const QString &name)
{
    static const QRegularExpression splitter(QStringLiteral("(\\s+|_)"));
    // Empty parts are dropped, so "a__b" gives two words, and part[0] below has a character to
    // work on.
    QStringList parts = name.split(splitter, Qt::SkipEmptyParts);
    for (QString &part : parts)
        part[0] = part[0].toUpper();
    return parts.join(QLatin1Char(' '));
}

PMaterialPropertiesWidget::PMaterialPropertiesWidget(orvMaterial_manager *materialManager,
                                                     std::vector<orvRT_param_entry> *parameterList, bool bump,
                                                     bool margins)
    : QWidget(nullptr), manager(materialManager), parameters(parameterList), keepMargins(margins), bumpMode(bump)
{
    // Must come before build(), which reads table() directly and would find no captions in an
    // empty list.
    fillTable();
    build();
    auto *scroll = new QScrollArea;
    // Lets the content follow the width of the view. This matters because the horizontal scroll
    // bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content here. build() has already given that widget
    // its layout, which Qt requires before it is handed over.
    scroll->setWidget(contentWidget);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

PMaterialPropertiesWidget::~PMaterialPropertiesWidget() = default;

// Gives an empty string when there is no manager or no shader name, so callers can compare the
// result without a null check.
QString PMaterialPropertiesWidget::shaderName() const
{
    const char *name = manager ? manager->shader_name() : nullptr;
    return QString::fromUtf8(name ? name : "");
}

// Sorts the entries into basic, advanced and unmatched lists, then lays them out from top to
// bottom: tweaker button, basic controls, unmatched controls, the Advanced section. A null
// parameter list leaves all three lists empty.
void PMaterialPropertiesWidget::build()
{
    contentWidget = new QWidget;
    contentWidget->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(contentWidget);
    if (!keepMargins)
        layout->setContentsMargins(0, 0, 0, 0);

    const QByteArray shader = shaderName().toUtf8();
    const QList<PParameterLabel> &rows = table();
    QList<Item> basic, advancedItems, unmatched;
    if (parameters) {
        // Iterates by reference because the address of each entry is kept, first in the item and
        // later in its control. A copy here would leave the controls pointing at a dead local.
        for (orvRT_param_entry &e : *parameters) {
            // Hidden entries get no control but stay in the list with their values.
            if (helpHas(e.help, "-hide-") || helpHas(e.help, "-noshow-"))
                continue;
            int row = -1;
            // Shader and parameter name must both match, since names such as "roughness" occur
            // under many shaders with different captions and groups. The first match wins.
            for (int i = 0; i < rows.size(); ++i)
                if (shader == rows[i].shader && !std::strcmp(e.name, rows[i].parameter)) {
                    row = i;
                    break;
                }
            // Row -1 marks an entry without a caption and must not be used as an index, hence the
            // separate list. For the others, group 1 is basic even with "-adv-", group 5 is
            // advanced even without it, and the flag decides the rest. So the roughness of
            // orv_glass stays basic, while the ior of orv_plastic goes under Advanced.
            if (row < 0)
                unmatched.append({-1, &e});
            else if ((!helpHas(e.help, "-adv-") && rows[row].group != 5) || rows[row].group == 1)
                basic.append({row, &e});
            else
                advancedItems.append({row, &e});
        }
    }

    if (!bumpMode && shader == "tessan_paint") {
        tweakerButton = new QPushButton(tr("Color Tweaker"));
        tweakerButton->setFixedHeight(30);
        // The fit needs all three curves; a paint short of one cannot be tweaked.
        int curves = 0;
        for (const char *name : {"_A", "_B", "_C"})
            curves += parameters && std::any_of(parameters->begin(), parameters->end(), [name](const orvRT_param_entry &e) {
                          return e.type == ORV_TYPE_COLOR && !std::strcmp(e.name, name);
                      });
        // Each name adds at most 1, however often it occurs, so a sum of 3 means that all three
        // curves are present as colours. Without a parameter list the sum stays 0 and the button
        // is disabled.
        tweakerButton->setEnabled(curves == 3);
        connect(tweakerButton, &QPushButton::clicked, this, &PMaterialPropertiesWidget::colorTweakerClicked);
        layout->addWidget(tweakerButton, 0, Qt::AlignHCenter);
    }

    // Orders by table row instead of by the shader's own parameter order. The stable sort keeps
    // entries that share a row in list order. The unmatched list is left unsorted, as all its rows
    // are -1.
    const auto byRow = [](const Item &a, const Item &b) { return a.row < b.row; };
    std::stable_sort(basic.begin(), basic.end(), byRow);
    std::stable_sort(advancedItems.begin(), advancedItems.end(), byRow);

    // These containers link widgets to entries and are filled again by the add methods below, so
    // they have to be emptied before the first control is made.
    swatches.clear();
    texts.clear();
    fileButtons.clear();
    fileButtonOrder.clear();
    floatEdits.clear();
    integerEdits.clear();
    checkBoxes.clear();
    // One flag for each kind of shared control, set once that control is in the layout.
    roughnessMade = secondRoughnessMade = dispersionMade = intensityMade = false;

    // Looks at the basic list only, so unmatched or advanced controls can still follow below the
    // label.
    if (!bumpMode && basic.isEmpty()) {
        auto *none = new QLabel(tr("None"));
        QFont italic = none->font();
        italic.setItalic(true);
        none->setFont(italic);
        layout->addWidget(none, 0, Qt::AlignHCenter);
    }

    for (const Item &item : basic) {
        const PParameterLabel &row = rows[item.row];
        const QString label = apiTranslate(QString::fromUtf8(row.label));
        // Points at the flag of the row's group, or stays null for group 0, whose entries each get
        // a control of their own. Group 5 does not reach this loop.
        bool *made = nullptr;
        switch (row.group) {
        case 1: made = &roughnessMade; break;
        case 4: made = &intensityMade; break;
        case 2: made = &secondRoughnessMade; break;
        case 3: made = &dispersionMade; break;
        default: break;
        }
        if (!made) {
            addControl(layout, label, item.entry);
            continue;
        }
        // The first entry of a group creates the shared control at its own position and the later
        // ones are skipped. For orv_glass, "roughness" makes a control that also covers
        // "glossy_samples" and "glossy", and "abbe_number" makes a second one for the dispersion
        // pair.
        if (*made)
            continue;
        QList<QPair<QString, orvRT_param_entry *>> group;
        // Collects from the basic list only, so a member of the group that was moved to Advanced
        // by "-adv-" is not part of the shared control.
        for (const Item &other : basic)
            if (rows[other.row].group == row.group)
                group.append({apiTranslate(QString::fromUtf8(rows[other.row].label)), other.entry});
        QWidget *control;
        if (row.group == 4) {
            auto *light = new PLightIntensityWidget(group);
            connect(light, &PLightIntensityWidget::valueUpdated, this, [this] { emit parameterUpdated(); });
            control = light;
        } else {
            // Groups 1, 2 and 3 use the same widget class. The second argument is true only for
            // group 3, the dispersion parameters.
            auto *roughness = new PRoughnessWidget(group, row.group == 3);
            connect(roughness, &PRoughnessWidget::valueUpdated, this, [this] { emit parameterUpdated(); });
            control = roughness;
        }
        layout->addWidget(control);
        *made = true;
    }

    for (const Item &item : unmatched) {
        const char *help = item.entry->help;
        // The panel exists in a bump and a normal form, and each drops the entries marked for the
        // other. This filter applies to unmatched entries only, not to those with a table row.
        if (bumpMode ? helpHas(help, "-nobump-") : helpHas(help, "-bump-"))
            continue;
        addControl(layout, apiTranslate(generatedLabel(QString::fromUtf8(item.entry->name))), item.entry);
    }

    if (!advancedItems.isEmpty()) {
        // A single inner widget carries all advanced controls, so the expandable section opens and
        // closes them together.
        auto *inner = advancedInner = new QWidget;
        auto *innerLayout = new QVBoxLayout(inner);
        innerLayout->setContentsMargins(0, 0, 0, 0);
        advanced = new PExpandableWidget(tr("Advanced"));
        advanced->addWidget(inner);
        layout->addWidget(advanced);
        // No grouping takes place here. An entry of group 2, 3 or 4 that is marked "-adv-" gets an
        // ordinary control of its own type.
        for (const Item &item : advancedItems)
            addControl(innerLayout, apiTranslate(QString::fromUtf8(rows[item.row].label)), item.entry);
    }
    // Takes up the spare height at the bottom, so a short list of controls stays at the top
    // instead of spreading out.
    layout->addStretch();
}

// Chooses a control by the entry's type and gives it a pointer into the entry's storage. The
// handlers for numbers and check boxes only emit the signal and write nothing themselves, so the
// control works on that memory directly.
void PMaterialPropertiesWidget::addControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *e)
{
    switch (e->type) {
    case ORV_TYPE_FLOAT: {
        // The help text supplies two ranges: the slider's minimum and maximum, and the hard bounds
        // for the field.
        const PParameterRange r = PParameterRange::forFloat(e->help);
        auto *edit = new PDoubleSliderEdit(label, r.minimum, r.maximum, e->as<float>(), float(r.hardMinimum),
                                           float(r.hardMaximum), nullptr);
        connect(edit, &PDoubleSliderEdit::valueUpdated, this, [this] { emit parameterUpdated(); });
        floatEdits.append(edit);
        layout->addWidget(edit);
        break;
    }
    case ORV_TYPE_INT: {
        const PParameterRange r = PParameterRange::forInteger(e->help);
        // Without "-limits" the field may not leave the slider's range.
        const int hardMinimum = r.hasLimits ? int(r.hardMinimum) : int(r.minimum);
        // With a slider range of 1 to 100 and no "-limits", the hard bounds are also 1 and 100.
        // With limits of 0 and 1000, the field gets those while the slider keeps 1 to 100. Casting
        // to int drops any fraction.
        const int hardMaximum = r.hasLimits ? int(r.hardMaximum) : int(r.maximum);
        auto *edit = new PIntegerSliderEdit(label, int(r.minimum), int(r.maximum), e->as<int>(), hardMinimum, hardMaximum);
        connect(edit, &PIntegerSliderEdit::valueUpdated, this, [this] { emit parameterUpdated(); });
        integerEdits.append(edit);
        layout->addWidget(edit);
        break;
    }
    case ORV_TYPE_BOOL: {
        auto *box = new PCheckBox(label, reinterpret_cast<bool *>(e->value));
        connect(box, &PCheckBox::valueUpdated, this, [this] { emit parameterUpdated(); });
        checkBoxes.append(box);
        layout->addWidget(box);
        break;
    }
    case ORV_TYPE_COLOR:
        addColorControl(layout, label, e);
        break;
    case ORV_TYPE_TEXT:
        addTextControl(layout, label, e);
        break;
    // Entries of any other type are passed over without a control and keep their value.
    default:
        break;
    }
}

// A colour tied to the colour or specular slot gets an input that also handles a texture map. Any
// other colour gets a plain swatch beside its label.
void PMaterialPropertiesWidget::addColorControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *e)
{
    const QString colourName = manager ? manager->parameter_text(QString::fromUtf8(e->name)) : QString();
    PContext *hub = PContext::existingInstance();
    // The colour flag takes precedence: an entry with both flags counts as colour, so the two
    // booleans are not true together.
    const bool colorSlot = e->flags & ORV_RT_PARAM_COLOR, specularSlot = !colorSlot && (e->flags & ORV_RT_PARAM_SPECULAR);
    // The slot lives in the manager, so without a manager even a flagged colour falls through to
    // the plain swatch.
    if ((colorSlot || specularSlot) && manager) {
        orvMaterial_texture &slot =
            manager->texture(colorSlot ? orvMaterial_manager::ColorSlot : orvMaterial_manager::SpecularSlot);
        auto *input = new PTextureMapInputWidget(hub, label);
        // The input receives its starting state before anything is connected, so setting it up
        // cannot come back as an edit by the user.
        input->setColor(entryColor(e));
        input->setTextureToolTip(colourName);
        input->setChecked(slot.modulate);
        input->setTexture(slot.file, QPixmap());
        input->setTextureEnabled(slot.enabled, false);
        connect(input, &PTextureMapInputWidget::valueUpdated, this,
                colorSlot ? &PMaterialPropertiesWidget::textureMapUpdated : &PMaterialPropertiesWidget::specularMapUpdated);
        connect(input, &PTextureMapInputWidget::loadTextureMap, this, &PMaterialPropertiesWidget::loadMap);
        connect(input, &PTextureMapInputWidget::deleteTextureMap, this, &PMaterialPropertiesWidget::deleteMap);
        connect(input, &PTextureMapInputWidget::refreshTextureMap, this, &PMaterialPropertiesWidget::refreshMap);
        connect(input, &PTextureMapInputWidget::showTextureMap, this,
                colorSlot ? &PMaterialPropertiesWidget::showColorMap : &PMaterialPropertiesWidget::showSpecularMap);
        // This connection delivers the colour's name only. The colour value itself arrives through
        // valueUpdated and the two map slots.
        connect(input, &PTextureMapInputWidget::updateColorName, this, &PMaterialPropertiesWidget::colorUpdated);
        layout->addWidget(input);
        // Remembers the input and its entry, because colorUpdated() recognises the sender by
        // comparing it with these pointers. There is room for one input of each kind.
        if (colorSlot) {
            colorMap = input;
            colorMapEntry = e;
        } else {
            specularMap = input;
            specularMapEntry = e;
        }
        return;
    }

    auto *swatch = new PColorWidget(QSize(64, 24), Qt::white);
    swatch->kelvinMode = helpHas(e->help, "-kelvin-");
    swatch->saveToLibraryButton = true;
    if (hub && hub->colorLibrary)
        connect(swatch, &PColorWidget::saveColorToLibrary, hub->colorLibrary, &PColorLibrary::saveColorToLibrary);
    swatch->setColor(entryColor(e));
    swatch->setToolTip(colourName);
    QHBoxLayout *row = labelledRow(label);
    row->addWidget(swatch, 0, Qt::AlignRight);
    layout->addLayout(row);
    // colorUpdated() finds the entry to write through this link, and refreshValues() uses it to
    // reload the swatch.
    swatches.insert(swatch, e);
    connect(swatch, qOverload<const QColor &, const QString &>(&PColorWidget::colorUpdated), this,
            &PMaterialPropertiesWidget::colorUpdated);
}

void PMaterialPropertiesWidget::addTextControl(QBoxLayout *layout, const QString &label, orvRT_param_entry *e)
{
    QHBoxLayout *row = labelledRow(label);
    row->addSpacing(20);
    const QString text = QString::fromUtf8(entryText(e) ? entryText(e) : "");
    auto *edit = new QLineEdit(text);
    edit->setToolTip(text);
    row->addWidget(edit, 1);
    auto *button = new QPushButton;
    button->setFlat(true);
    button->setIcon(QIcon(QStringLiteral(":ui/project/load.png")));
    row->addWidget(button, 0, Qt::AlignRight);
    // Records whether the stored text was empty when the field was built. requestIesFile() relies
    // on this to decide if the user must be asked for a file.
    if (shaderName() == QLatin1String("orv_ies_light"))
        iesFileEmpty = text.isEmpty();
    // A stored name that does not exist as it stands, such as a bare file name, is looked up by
    // the renderer. If that fails too, the field shows the stored text unchanged.
    if (!text.isEmpty() && !QFileInfo::exists(text)) {
        char found[1024];
        const QByteArray name = text.toUtf8();
        if (orv_fpath(name.constData(), found, int(sizeof found))) {
            // Shown only: the entry keeps its text until the user changes it.
            const QString path = QDir::toNativeSeparators(QString::fromUtf8(found));
            edit->setText(path);
            edit->setToolTip(path);
        }
    }
    connect(edit, &QLineEdit::editingFinished, this, qOverload<>(&PMaterialPropertiesWidget::stringUpdateFinished));
    connect(button, &QPushButton::clicked, this, &PMaterialPropertiesWidget::fileButtonClicked);
    texts.insert(edit, e);
    fileButtons.insert(button, edit);
    // The button map is keyed by pointer and says nothing about creation order. This list keeps
    // that order, so the first file button can be found again.
    fileButtonOrder.append(button);
    layout->addLayout(row);
}

// Works only when called through a signal, since sender() is null otherwise. The cast then yields
// null and the overload below does nothing.
void PMaterialPropertiesWidget::stringUpdateFinished()
{
    stringUpdateFinished(qobject_cast<QLineEdit *>(sender()));
}

// Stores the field's text in its entry. It takes the field as an argument because
// fileButtonClicked() calls it too, and there the sender is the button.
void PMaterialPropertiesWidget::stringUpdateFinished(QLineEdit *le)
{
    orvRT_param_entry *e = texts.value(le, nullptr);
    if (!e)
        return;
    const QByteArray utf8 = le->text().toUtf8();
    // The old text is not freed: copies of the parameter list share it.
    char *copy = static_cast<char *>(orv_malloc(std::uint64_t(utf8.size()) + 1));
    if (!copy) {
        // On failure the entry keeps its previous text and no signal is sent.
        qWarning("No memory for the text of parameter %s", e->name);
        return;
    }
    // The extra byte is the zero that QByteArray keeps after its data, so the copy is terminated:
    // "a.ies" has 5 bytes and 6 are copied.
    std::memcpy(copy, utf8.constData(), std::size_t(utf8.size()) + 1);
    // Writes the pointer, not the characters, into the entry, matching what entryText() reads
    // back.
    std::memcpy(e->value, &copy, sizeof copy);
    le->setToolTip(le->text());
    // The field's address serves as an id, telling the receiver which control changed.
    emit parameterUpdated(qintptr(le));
}

void PMaterialPropertiesWidget::fileButtonClicked()
{
    QLineEdit *edit = fileButtons.value(qobject_cast<QPushButton *>(sender()), nullptr);
    if (!edit)
        return;
    PContext *hub = PContext::existingInstance();
    // The flag is raised only while the modal dialog runs, so code elsewhere can see that a file
    // dialog is open.
    if (hub)
        hub->fileDialogOpen = true;
    QString chosen;
    if (shaderName() == QLatin1String("orv_ies_light")) {
        QString folder = edit->text();
        // An IES light without a file starts at the desktop, or in the home folder if there is no
        // desktop directory. With a file set, the dialog starts from that path.
        if (folder.isEmpty()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
            if (!QFileInfo(folder).isDir())
                folder = QDir::homePath();
        }
        chosen = PModalDialogs::getOpenFileName(this, tr("Find File"), folder,
                                                tr("IES Files") + QStringLiteral(" (*.ies)"));
    } else {
        chosen = PModalDialogs::getOpenFileName(this, tr("Find File"), edit->text());
    }
    // Lowered before the test for a cancelled dialog. After the early return below it would
    // otherwise stay raised.
    if (hub)
        hub->fileDialogOpen = false;
    if (chosen.isEmpty())
        return;
    // QLineEdit does not emit editingFinished for setText(), so the new path has to be stored by
    // an explicit call.
    edit->setText(chosen);
    stringUpdateFinished(edit);
}

// Serves the plain swatches and both texture inputs, and tells them apart by sender(). Called
// directly, without a sender, it finds no entry and changes nothing.
void PMaterialPropertiesWidget::colorUpdated(QColor c, QString name)
{
    QObject *from = sender();
    if (from && from == colorMap) {
        // Only the name is stored here, and no signal is sent. textureMapUpdated() writes the
        // colour itself and reports the change.
        if (colorMapEntry && manager)
            manager->set_parameter_text(QString::fromUtf8(colorMapEntry->name), name);
        return;
    }
    if (from && from == specularMap) {
        if (specularMapEntry && manager)
            manager->set_parameter_text(QString::fromUtf8(specularMapEntry->name), name);
        return;
    }
    auto *swatch = qobject_cast<PColorWidget *>(from);
    orvRT_param_entry *e = swatches.value(swatch, nullptr);
    if (!e)
        return;
    float *rgb = e->as<float>();
    // Components are stored as fractions: a pick of 255, 128, 0 becomes 1.0, about 0.502, and 0.0.
    rgb[0] = float(c.redF());
    rgb[1] = float(c.greenF());
    rgb[2] = float(c.blueF());
    // The name is stored before the signal goes out, so a listener finds colour and name already
    // in agreement.
    if (manager)
        manager->set_parameter_text(QString::fromUtf8(e->name), name);
    emit parameterUpdated(qintptr(swatch));
}

// Copies the state of the colour input into its entry and the manager's slot. The signal is sent
// even if there was nothing to copy, with 0 in place of a widget id.
void PMaterialPropertiesWidget::textureMapUpdated()
{
    if (colorMapEntry && colorMap && manager) {
        orvMaterial_texture &slot = manager->texture(orvMaterial_manager::ColorSlot);
        // The input holds two colours. The second one counts while the slot's texture is enabled,
        // the first one otherwise, so the slot's state has to be current before this runs.
        const QColor c = slot.enabled ? colorMap->secondColor() : colorMap->firstColor();
        float *rgb = colorMapEntry->as<float>();
        rgb[0] = float(c.redF());
        rgb[1] = float(c.greenF());
        rgb[2] = float(c.blueF());
        // The check box decides whether the texture is modulated. addColorControl() reads the same
        // field back when the panel is built.
        slot.modulate = colorMap->isChecked();
    }
    emit parameterUpdated(0);
}

// The counterpart of textureMapUpdated() for the specular slot. A change to the rules in one most
// likely belongs in the other.
void PMaterialPropertiesWidget::specularMapUpdated()
{
    if (specularMapEntry && specularMap && manager) {
        orvMaterial_texture &slot = manager->texture(orvMaterial_manager::SpecularSlot);
        const QColor c = slot.enabled ? specularMap->secondColor() : specularMap->firstColor();
        float *rgb = specularMapEntry->as<float>();
        rgb[0] = float(c.redF());
        rgb[1] = float(c.greenF());
        rgb[2] = float(c.blueF());
        slot.modulate = specularMap->isChecked();
    }
    emit parameterUpdated(0);
}

// Passes on the input that sent the request, so the receiver can tell the colour map from the
// specular map. The refresh and delete slots below do the same.
void PMaterialPropertiesWidget::loadMap()
{
    emit loadTextureMap(qobject_cast<QWidget *>(sender()));
}

void PMaterialPropertiesWidget::refreshMap()
{
    emit refreshTextureMap(qobject_cast<QWidget *>(sender()));
}

void PMaterialPropertiesWidget::deleteMap()
{
    emit deleteTextureMap(qobject_cast<QWidget *>(sender()));
}

// False when the section is expanded and also when there is no section, so false does not prove
// that advanced controls exist.
bool PMaterialPropertiesWidget::isAdvancedCollapsed() const
{
    return advanced && !advanced->isExpanded();
}

// Does nothing for a shader without advanced entries, so a remembered state can be applied to any
// panel.
void PMaterialPropertiesWidget::setAdvancedCollapsed(bool collapsed)
{
    if (advanced)
        advanced->setExpanded(!collapsed);
}

// Brings the controls back in line with entries that were changed from outside. Nothing is written
// to the entries.
void PMaterialPropertiesWidget::refreshValues()
{
    for (auto it = swatches.begin(); it != swatches.end(); ++it) {
        // Keeps the swatch from reporting the new colour as a user edit, which would write it back
        // and emit parameterUpdated. The blocker ends with each pass of the loop.
        const QSignalBlocker quiet(it.key());
        it.key()->setColor(entryColor(it.value()));
        it.key()->setToolTip(manager ? manager->parameter_text(QString::fromUtf8(it.value()->name)) : QString());
    }
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const QSignalBlocker quiet(it.key());
        const char *text = entryText(it.value());
        it.key()->setText(QString::fromUtf8(text ? text : ""));
    }
    // These controls already hold a pointer to their entry, so updateValue() needs no argument.
    for (PDoubleSliderEdit *edit : floatEdits)
        edit->updateValue();
    for (PIntegerSliderEdit *edit : integerEdits)
        edit->updateValue();
    for (PCheckBox *box : checkBoxes)
        box->updateValue();
}

// Finds the box by its visible caption, so the label must be the untranslated text from the table,
// such as "Two-sided". Only the first match is changed, and an unknown label has no effect.
void PMaterialPropertiesWidget::setCheckBoxEnabled(const QString &label, bool enabled)
{
    const QString text = apiTranslate(label);
    for (PCheckBox *box : checkBoxes)
        if (box->text() == text) {
            box->setEnabled(enabled);
            return;
        }
}

// Clicking the button in code runs fileButtonClicked() with the button as sender, which that slot
// needs to find its field. It blocks until the dialog is closed.
void PMaterialPropertiesWidget::requestIesFile()
{
    if (shaderName() == QLatin1String("orv_ies_light") && iesFileEmpty && !fileButtonOrder.isEmpty())
        fileButtonOrder.first()->click();
}

void PMaterialPropertiesWidget::closeTweaker()
{
    // Handles a tweaker that is already gone. If close() itself destroys the window, the guarded
    // pointer turns null and the delete does nothing.
    if (tweaker) {
        tweaker->close();
        delete tweaker.data();
    }
}

// Closes a tweaker that is still open first, so a panel has one at most. The tweaker receives
// pointers to the three curve entries and therefore depends on the parameter list staying in
// place.
void PMaterialPropertiesWidget::colorTweakerClicked()
{
    closeTweaker();
    orvRT_param_entry *a = nullptr, *b = nullptr, *c = nullptr, *set = nullptr;
    if (parameters)
        for (orvRT_param_entry &e : *parameters) {
            if (!std::strcmp(e.name, "_A"))
                a = &e;
            else if (!std::strcmp(e.name, "_B"))
                b = &e;
            else if (!std::strcmp(e.name, "_C"))
                c = &e;
            else if (!std::strcmp(e.name, "_set"))
                set = &e;
        }
    // The first byte of this entry is set when the tweaker opens, not when its values are
    // accepted. A shader without the entry is fine.
    if (set)
        set->value[0] = 1;
    tweaker = new PPendrelColorTweaker(a, b, c, this);
    // Accepted values are reported like any other edit. Intermediate updates take the route below,
    // which updates the material without emitting parameterUpdated.
    connect(tweaker, &PPendrelColorTweaker::valuesAccepted, this, [this] { emit parameterUpdated(); });
    connect(tweaker, &PPendrelColorTweaker::valuesUpdated, this, &PMaterialPropertiesWidget::pendrelColorUpdated);
    tweaker->show();
    PPendrelColorTweaker::centerWindowOn(tweaker, this);
}

void PMaterialPropertiesWidget::pendrelColorUpdated()
{
    PContext *hub = PContext::existingInstance();
    // The context's material manager is preferred and the panel's own is the fallback. With
    // neither, the update is dropped.
    orvMaterial_manager *committer = hub && hub->materialManager ? hub->materialManager : manager;
    if (committer)
        committer->update_material();
}

// The tweaker edits this panel's entries, so it must not stay open after the panel is hidden, for
// instance when the user changes to another page.
void PMaterialPropertiesWidget::hideEvent(QHideEvent *event)
{
    closeTweaker();
    QWidget::hideEvent(event);
}
