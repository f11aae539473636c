// Loading a converter's output, a scene file or a live-link stream into the engine scene,
// with the imported materials, the scene's unit and the fitting of camera and environment.
#include "import/orvImport_manager.h"

#include <cmath>
#include <cstring>

#include <orv/orvrender.h>

#include "PCameraContext.h"
#include "PContext.h"
#include "engine/orvRT_api.h"
#include "import/PImport_parm.h"

namespace {
constexpr const char *supportAddress = "support@prismel.example";
}

// With retained materials the listed names are looked up among the scene's materials, otherwise
// among those the file just brought. For the second case it has to run before loadResult renames
// them and empties that list. A missing list or a null name is skipped.
void orvImport_manager::markListedMaterials(orvScene *scene, bool retained)
{
    orvRT_settings item{};
    if (!api->get_realtime_settings(&item, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RENDER_LAYER_NAMES))
        return;
    char **names = static_cast<char **>(item.item_value.p);
    for (int i = 0; names && i < item.second_item_value; ++i) {
        if (!names[i])
            continue;
        if (retained) {
            if (orvMaterial *m = orv_material_find(scene, names[i], ORV_MATERIALS_ALL))
                m->flags |= 4;
        } else if (orvMaterial *m = orv_extra_material_find(scene, names[i])) {
            m->flags |= 0x24;
        }
    }
}

// Reads the stream into the scene and returns false after undoing the import if the read, the
// converter or the content failed. The builder's mode is set before the read and put back to 0 on
// both ways out after it. The scene is locked on entry: the steps near the end that need it
// unlocked lock it again.
bool orvImport_manager::loadResult(const char *name, FILE *stream)
{
    PImport_parm &p = *parm;
    orvScene *scene = api->get_scene();
    orvRender *render = orv_get_scene_render(scene);
    if (!render)
        return false;
    orvScene_api *builder = render->builder();
    orvOptions *options = render->options();
    const bool retained = p.retain_materials || p.update_geometry;
    orvRT_settings unitItem{};
    // Taken before the read, which may overwrite both. An import into an existing scene puts them
    // back below.
    api->get_realtime_settings(&unitItem, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE);
    const float unitBefore = unitItem.item_value.f;
    const float scaleBefore = options ? options->scene_scale : 0.0f;
    // Leftovers of an earlier import would otherwise be renamed and added along with this file's
    // materials.
    orv_extra_materials_clear(scene);

    int bits = 0x116620;
    // Overwrites the caller's parameters themselves, not copies, so the later steps also see the
    // original size, no centring and the retained materials.
    if (p.update_geometry) {
        p.size_mode = PImport_parm::KeepOriginal;
        p.center = p.snap_to_ground = false;
        p.retain_materials = true;
        bits = p.merge_flag2 ? 0x1C7620 : 0x147620;
    }
    // One of the two bits is set in either case. A plain import with cameras and without retained
    // materials ends up with 0x116620, 0x8000 and 0x800, together 0x11EE20.
    bits |= p.import_cameras ? 0x8000 : 0x40;
    orvCamera *lastCamera = nullptr;
    // Found before the read, while the list holds only the scene's own cameras, and handed to
    // postProcess. It stays null when the scene has none.
    if (p.import_cameras) {
        lastCamera = orv_camera_get(scene);
        while (lastCamera && lastCamera->next)
            lastCamera = lastCamera->next;
    }
    if (retained) {
        int count = 0;
        // A flat array of name pairs: a count of 2 means four entries, read at i = 0 and 2. The
        // mapping has to be in place before the read and is emptied right after it.
        char **pairs = api->get_material_mapping(&count);
        orv_material_mapping_clear(scene);
        for (int i = 0; pairs && i + 1 < 2 * count; i += 2)
            orv_material_mapping_add(scene, pairs[i], pairs[i + 1]);
        orvRT_name_list sources, targets;
        api->get_material_mapping_lists(&sources, &targets);
        // Entries belong together by index; the shorter list sets the end, so a name without a
        // partner is left out.
        for (int i = 0; i < sources.count && i < targets.count; ++i)
            orv_material_mapping_add(scene, sources.names[i], targets.names[i]);
        orvRT_name_list_clear(&sources);
        orvRT_name_list_clear(&targets);
        bits |= 0x1000;
    } else {
        bits |= 0x800;
    }
    builder->set_mode(bits, -1);

    if (p.new_scene || p.live_link) {
        orv_remove_no_load_shared_library(scene, "orvrtopt.so");
        // Done before the read, so that a record found afterwards came with this file and not from
        // an earlier import. The other branch keeps the library out, and the scene's realtime
        // options stay as they are.
        orvRT_settings reset{};
        reset.import_flags[4] = p.center;
        reset.import_flags[5] = p.snap_to_ground;
        api->set_realtime_settings(&reset, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_RESET_IMPORT);
    } else {
        orv_no_load_shared_library(scene, "orvrtopt.so");
    }

    // A cancelled converter leaves a cut stream that may still parse: it is not a result.
    const bool read = (p.live_link ? receiveLiveLink(builder) : render->read(name, stream))
                      && !isCancelled.load(std::memory_order_acquire);
    orv_material_mapping_clear(scene);
    // The stream has ended; only a converter that ended well has delivered all of it. One
    // that refused or crashed after half its output is a failure, whatever was parsed.
    const ConverterEnd converter = awaitConverter();
    const bool converterFailed = converter == ConverterFailed;

    orvGroup *group = orv_scene_hierarchy_last_import(scene);
    bool empty = false;
    if (converter == ConverterFoundNothing) {
        empty = true;
    } else if (!type.scene) {
        // Stays true when the read left no import group at all. Scene files skip this test: one
        // with only lights or settings is a valid result.
        empty = true;
        for (orvGroup *g = group; g; ) {
            if (!g->is_empty()) {
                empty = false;
                break;
            }
            orvGroup *child = nullptr;
            for (orvGroup_item *i = g->items; i && !child; i = i->next)
                child = i->group();
            g = child;
        }
    }
    // From here nothing of the import is kept. confirmClearing has not run yet, so a scene that
    // was set aside is still there.
    if (!read || empty || converterFailed) {
        const char *engineError = orv_error_get(scene);
        if (converterFailed) {
            // The converter's own reason is already the error.
        } else if (engineError && *engineError) {
            setError(QString::fromUtf8(engineError));
            orv_error("%s\n", engineError);
        }
        if (empty && !converterFailed) {
            const QString hint = type.rhino
                ? tr(" does not contain 3d geometry.\nInside Rhino, please select View/Shaded prior to saving it.\nFor additional help please contact ")
                : tr(" does not contain 3d geometry.\nYou may need to export polygonal data from your modeling system.\nFor additional help please contact ");
            QString text = QString::fromUtf8(name) + hint + QString::fromUtf8(supportAddress);
            if (!nothingFoundReason.isEmpty())
                text += QStringLiteral("\n\n") + nothingFoundReason;
            setError(text);
        } else if (!p.live_link && !converterFailed) {
            setError(tr("Failed reading ") + QString::fromUtf8(name));
        }
        // A stopped read is a cancel, whatever the parser made of its cut stream.
        if (api->stop_requested() || isCancelled.load(std::memory_order_acquire)) {
            setError(tr("Import cancelled"));
            isCancelled.store(true, std::memory_order_release);
        }
        orv_extra_materials_clear(scene);
        builder->end_failed_import(1);
        builder->set_mode(0, -1);
        api->stop_request_clear();
        return false;
    }

    confirmClearing(scene);
    // A camera name from an earlier import must not be used at the end of this one; only
    // restoreImportRecord sets it anew.
    storedCamera.clear();
    // Only a file whose realtime options were read can have brought a record; otherwise the
    // record is the scene's own, left from an earlier import.
    if (type.scene && (p.new_scene || p.live_link))
        restoreImportRecord();
    markListedMaterials(scene, p.retain_materials);
    if (!p.retain_materials) {
        int count = 0;
        orvMaterial **extra = orv_extra_materials_get(scene, &count);
        for (int i = 0; extra && i < count; ++i) {
            QByteArray unique;
            // A copy of the file's own name, because the rename below may replace the string it
            // came from. It becomes the left side of the mapping, with the new name on the right.
            const QByteArray imported(extra[i]->name ? extra[i]->name : "");
            uniqueMaterialName(scene, extra[i]->name, unique);
            orv_material_rename(scene, extra[i], unique.constData());
            orv_material_add(scene, extra[i]);
            // The scene keeps which material each of the file's names became: templates made
            // from the scene and later imports of the model read it.
            if (!imported.isEmpty() && !unique.isEmpty() &&
                !api->add_material_mapping(imported.constData(), unique.constData()))
                orv_warning("Out of memory recording the material mapping\n");
        }
        orv_extra_materials_clear(scene);
    }

    orvRT_settings unit{};
    // A new scene takes its unit from the parameters or else from the file: a unit_scale of 0.001
    // gives 1000, while 0 or less falls back to what the read brought. Automatic sizing overrides
    // both with 0. The size mode tested here may already be the one from the file's import record.
    if (p.new_scene) {
        float u;
        if (p.unit_scale > 0.0f) {
            u = 1.0f / p.unit_scale;
        } else {
            orvRT_settings fileUnit{};
            api->get_realtime_settings(&fileUnit, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE);
            u = fileUnit.item_value.f;
        }
        if (p.size_mode == PImport_parm::Automatic) {
            u = 0.0f;
            if (options)
                options->scene_unit = 0.0f;
        }
        unit.item_value.f = u;
        api->set_realtime_settings(&unit, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE_QUIET);
    } else {
        // An import into an existing scene must not change its unit, whatever the stream carried.
        unit.item_value.f = unitBefore;
        api->set_realtime_settings(&unit, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE_QUIET);
        if (options)
            options->scene_scale = scaleBefore;
    }

    builder->finish();
    if (group) {
        // Works on a finished import and changes it, so the builder has to finish a second time
        // afterwards.
        postProcess(scene, group, lastCamera);
        builder->finish();
        if (!type.scene && p.path) {
            // The group owns this string, which is why the old one is freed and the path
            // duplicated. Scene files keep what they brought.
            std::free(group->source_file);
            group->source_file = strdup(p.path);
        }
    }
    // A stop asked for after the read is too late to cancel; left standing, it could stop the
    // update that follows.
    api->stop_request_clear();
    render->update(64);
    builder->set_mode(0, -1);

    if (group && (p.adjust_camera || p.adjust_environment)) {
        api->unlock_scene();
        // The box starts inside out and spans the whole hierarchy, not just the new group. With
        // nothing to measure, min stays above max and the camera is left alone.
        double min[3] = {1e20, 1e20, 1e20}, max[3] = {-1e20, -1e20, -1e20};
        boundsOf(orv_scene_hierarchy_get(scene), orvMatrix(), min, max, true, false);
        if (p.adjust_camera && hub && hub->cameraContext && min[0] <= max[0])
            hub->cameraContext->fitBox({min[0], min[1], min[2]}, {max[0], max[1], max[2]}, true);
        if (p.adjust_environment && p.new_scene && !p.add_to_scene) {
            orvRT_settings env{};
            float sceneScale;
            orvRT_settings u{};
            api->get_realtime_settings(&u, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE);
            if (p.size_mode == PImport_parm::KeepOriginal) {
                // The distance from the origin to the farther of the two box corners. For min (-1,
                // -2, 0) and max (3, 4, 0) it is 5, which gives an environment of 100, a ground of
                // 50 and, without a known unit, a scene scale of 10.
                const double r = std::max(std::sqrt(min[0] * min[0] + min[1] * min[1] + min[2] * min[2]),
                                          std::sqrt(max[0] * max[0] + max[1] * max[1] + max[2] * max[2]));
                double size = 0.0, ground = 0.0;
                environmentSizes(r, size, ground);
                env.environment_size = float(size);
                env.ground_size = float(ground);
                sceneScale = u.item_value.f > 0.0f ? u.item_value.f * 0.1f : float(size / 10.0);
            } else {
                env.environment_size = env.ground_size = 25.0f;
                sceneScale = u.item_value.f > 0.0f ? u.item_value.f * 0.1f : 1.0f;
            }
            api->set_realtime_settings(&env, int(ORV_RT_SET_ENVIRONMENT_SIZE | ORV_RT_SET_GROUND_SIZE), 0);
            if (options)
                options->scene_scale = sceneScale;
        }
        api->lock_scene();
    }
    // After the fitting, so that the camera is in its final place when it is saved under the
    // record's name.
    if (!storedCamera.isEmpty() && hub && hub->cameraContext) {
        api->unlock_scene();
        hub->cameraContext->saveCameraAs(QString::fromUtf8(storedCamera));
        api->lock_scene();
    }
    return read;
}

// The import has arrived whole and the converter ended well: the scene it replaces goes.
void orvImport_manager::confirmClearing(orvScene *scene)
{
    // Resetting the flag makes a second call harmless.
    if (!sceneSetAside)
        return;
    orv_clear_scene_confirm(scene);
    sceneSetAside = false;
}

void orvImport_manager::restoreImportRecord()
{
    // Replaces the caller's choices in the shared parameters, so it has to run before loadResult
    // works out the unit, the placing and the fitting. Without a record, marked by the first flag,
    // everything stays as chosen.
    PImport_parm &p = *parm;
    orvRT_settings record{};
    if (!api->get_realtime_settings(&record, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_IMPORT_PARAMETERS) || !record.import_flags[0])
        return;
    p.merge_flag1 = record.import_flags[1];
    p.merge_flag2 = record.import_flags[2];
    // An axis outside 0 to 5 is ignored, and the caller's choice stands.
    if (record.import_value4 >= 0 && record.import_value4 <= 5)
        p.up_axis = record.import_value4;
    p.size_mode = record.import_flags[3] ? PImport_parm::KeepOriginal
                  : p.update_geometry    ? PImport_parm::SameScaleAsLastImport
                                         : PImport_parm::Automatic;
    p.center = record.import_flags[4];
    p.snap_to_ground = record.import_flags[5];
    if (const char *camera = static_cast<const char *>(record.item_value.p))
        storedCamera = camera;
    storedWidth = record.import_value5;
    storedHeight = record.import_value6;
    storedGamma = record.import_value3;
    // A record without a frame rate leaves the scene's: a rate of 0 would stop every animation.
    if (record.frame_rate > 0.0f) {
        orvRT_settings rate{};
        rate.frame_rate = record.frame_rate;
        api->set_realtime_settings(&rate, int(ORV_RT_SET_FRAME_RATE), 0);
    }
}

// Turns a radius into round sizes for environment and ground, about ten and five times as large. A
// radius of 0 or less gives 0 for both.
void orvImport_manager::environmentSizes(double r, double &size, double &ground)
{
    size = ground = 0.0;
    if (r <= 0.0)
        return;
    if (r < 10.0) {
        double m = 1.0;
        // Shrinks by tens while the radius still fits, at most three times: 0.05 passes 1 and 0.1
        // and stops at m = 0.01, giving sizes 1 and 0.5. The smallest possible results are 0.1 and
        // 0.05.
        for (int i = 0; i < 3 && r <= m; ++i)
            m *= 0.1;
        size = 100.0 * m;
        ground = 50.0 * m;
        return;
    }
    // Rounds down to whole tens: 27.36 gives 273, then 27, so 270; for the ground 136, then 13, so
    // 130. At exactly 10 the results are 100 and 50, the same as just below it.
    size = 10.0 * std::trunc(std::trunc(10.0 * r) / 10.0);
    ground = 10.0 * std::trunc(std::trunc(5.0 * r) / 10.0);
}
