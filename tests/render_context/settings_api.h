// A local render API whose real-time settings, environment, backplate, pause and resolution
// live in memory, applied at once as the render thread would apply them between frames.
// Everything else (init, scene files, setup) is the real engine.
#pragma once

#include "engine/orvRT_local_api.h"

#include <QByteArray>

#include <cstring>
#include <utility>
#include <vector>

class SettingsApi : public orvRT_local_api
{
public:
    static inline int destroyed = 0;
    ~SettingsApi() override { ++destroyed; }

    orvRT_settings state{};
    orvMatrix environment; // as shown
    orvMatrix committed;
    bool hasEnvironmentTransform = true;
    QByteArray environmentImage = "studio.hdr";
    QByteArray backplateImage;
    bool refuseImages = false;
    bool engineIsPaused = false;
    int syncs = 0, writes = 0;
    int resolutionWidth = 0, resolutionHeight = 0;

    bool get_realtime_settings(orvRT_settings *s, int mask, int item) override
    {
        copyFields(state, *s, mask);
        if (unsigned(mask) & ORV_RT_SET_ITEM) {
            if (item == ORV_RT_ITEM_STEREO) s->stereo = stereo ? 1 : 0;
            if (item == ORV_RT_ITEM_EYE_SEPARATION) s->item_value.f = eyeDistance;
            if (item == ORV_RT_ITEM_FOCUSED_CAUSTICS) s->item_value.i = focusedCaustics ? 1 : 0;
        }
        return true;
    }
    bool set_realtime_settings(const orvRT_settings *s, int mask, int item) override
    {
        ++writes;
        copyFields(*s, state, mask);
        if (unsigned(mask) & ORV_RT_SET_ITEM) {
            if (item == ORV_RT_ITEM_STEREO) stereo = s->stereo != 0;
            if (item == ORV_RT_ITEM_EYE_SEPARATION) eyeDistance = s->item_value.f;
            if (item == ORV_RT_ITEM_FOCUSED_CAUSTICS) focusedCaustics = s->item_value.i != 0;
        }
        return true;
    }
    // The single items, each in its own place.
    bool stereo = false;
    float eyeDistance = 0.0f;
    bool focusedCaustics = false;
    // No render thread here: the material-preview API counts as started.
    bool start_rendering() override { return true; }
    // With deferTransforms a rotation waits, as on the engine, for the render thread: sync
    // applies what is queued; with threadRuns false there is no thread to wait for.
    bool deferTransforms = false, threadRuns = true;
    std::vector<std::pair<orvMatrix, bool>> queuedTransforms;
    bool sync() override
    {
        ++syncs;
        if (!threadRuns) return false;
        for (const auto &[m, preview] : queuedTransforms) applyTransform(m, preview);
        queuedTransforms.clear();
        return true;
    }
    void pause(bool on, bool) override { engineIsPaused = on; }
    bool is_paused() override { return engineIsPaused; }
    void set_resolution(int w, int h) override { resolutionWidth = w; resolutionHeight = h; }
    void get_resolution(int *w, int *h) override { *w = resolutionWidth; *h = resolutionHeight; }
    bool set_environment_image(const char *path, bool) override
    {
        if (refuseImages) return false;
        environmentImage = path;
        return true;
    }
    const char *get_environment_image() override { return environmentImage.constData(); }
    // Like the engine: a rotation applies on top of the committed one; a preview shows it
    // without committing.
    void set_environment_transform(const orvMatrix &m, bool preview) override
    {
        if (deferTransforms)
            queuedTransforms.emplace_back(m, preview);
        else
            applyTransform(m, preview);
    }
    void applyTransform(const orvMatrix &m, bool preview)
    {
        environment = committed * m;
        if (!preview)
            committed = environment;
    }
    bool get_environment_transform(orvMatrix *m) override
    {
        if (!hasEnvironmentTransform) return false;
        *m = environment;
        return true;
    }
    bool set_backplate_image(const char *path) override
    {
        if (refuseImages) return false;
        backplateImage = path;
        return true;
    }
    const char *get_backplate_image() override { return backplateImage.constData(); }

private:
    static void copyFields(const orvRT_settings &from, orvRT_settings &to, int mask)
    {
        const unsigned bits = unsigned(mask);
        if (bits & ORV_RT_SET_DISPLAY) { to.brightness = from.brightness; to.gamma = from.gamma; }
        if (bits & ORV_RT_SET_RAY_BOUNCES) to.ray_bounces = from.ray_bounces;
        if (bits & ORV_RT_SET_GROUND_SHADOWS) to.ground_shadows = from.ground_shadows;
        if (bits & ORV_RT_SET_GROUND_REFLECTIONS) to.ground_reflections = from.ground_reflections;
        if (bits & ORV_RT_SET_FLATTEN_GROUND) to.flatten_ground = from.flatten_ground;
        if (bits & ORV_RT_SET_ENVIRONMENT_VISIBLE) to.environment_visible = from.environment_visible;
        if (bits & ORV_RT_SET_ENVIRONMENT_BRIGHTNESS) to.environment_brightness = from.environment_brightness;
        if (bits & ORV_RT_SET_SHARP_SHADOWS) to.sharp_shadows = from.sharp_shadows;
        if (bits & ORV_RT_SET_DETAILED_INDIRECT) to.detailed_indirect = from.detailed_indirect;
        if (bits & ORV_RT_SET_FAST_UPDATES) to.fast_updates = from.fast_updates;
        if (bits & ORV_RT_SET_GROUND_INDIRECT) to.ground_indirect = from.ground_indirect;
        if (bits & ORV_RT_SET_BACKPLATE_VISIBLE) to.backplate_visible = from.backplate_visible;
    }
};
