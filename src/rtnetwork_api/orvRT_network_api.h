// The render API during a real-time network session: state changes go to the render slaves
// first and then to the wrapped local API, so the program's own scene stays in step; frames,
// frame rate and paused state come from the session master while it listens.
#pragma once

#include "engine/PCameraRecord.h"
#include "engine/orvRT_api_base.h"
#include "engine/orvRT_local_api.h"

#include <QObject>

#include <map>
#include <string>

class RTNetwork;

class orvRT_network_api : public QObject, public orvRT_api_base {
    Q_OBJECT
public:
    // Neither the master nor the wrapped API is owned.
    orvRT_network_api(RTNetwork* network, orvRT_api* local);
    ~orvRT_network_api() override;

    int init(const orvRT_init_args* args, orvRT_preferences* preferences) override;
    // The session's copy of the record init was given (texts included): the slaves render
    // with 8 threads each, whatever the master's record asked for.
    const orvRT_init_args& sessionArgs() const { return args; }
    bool start_rendering() override;
    void stop_rendering() override;
    void pause(bool on, bool wait) override;
    bool is_paused() override;
    unsigned char* get_display_frame(bool consume) override;
    float* get_float_frame(bool consume) override;
    float get_fps() override;
    bool get_frame_size(int* width, int* height) override;
    bool set_environment_image(const char* path, bool reload) override;
    void set_environment_transform(const orvMatrix& matrix, bool preview) override;
    void reload_environment() override;
    void refresh_environment() override;
    bool set_realtime_settings(const orvRT_settings* settings, int mask, int item) override;
    void set_resolution(int width, int height) override;
    bool get_camera(const char* name, PCameraRecord* record) override;
    void set_camera(const char* name, const PCameraRecord* record, int copy_environment) override;
    bool set_active_camera(const PCameraRecord* record) override;
    bool use_camera(const char* name) override;
    bool save_camera(const char* name) override;
    bool remove_camera(const char* name) override;
    orvCamera* get_active_camera() override;
    bool set_camera_environment(const char* name, bool own) override;
    bool hide_object(int object_id) override;
    bool show_object(int object_id) override;
    bool remove_object(int object_id) override;
    bool restore_object(int object_id) override;
    bool get_object_center(int object_id, double* centre) override;
    bool get_object_bounds(int object_id, double* minimum, double* maximum) override;

private:
    bool listening() const;
    bool broadcastObject(int type, int objectId);

    RTNetwork* network;
    std::map<std::string, PCameraRecord> cameras;
    orvRT_init_args args{};
    std::string programPath, sceneFile;
};
