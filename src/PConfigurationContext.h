// The program's preferences: a plain record with public fields that the subsystems read and
// write directly, kept in the XML file "prismel%1.xml" in the resources folder. It also
// builds, once, the render layer's preferences record handed to every render API object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include "libs/utility/PFolderPath.h"

class PCredentialStore;
class QXmlStreamReader;
class QXmlStreamWriter;
struct orvRT_preferences;

// One configured library folder.
struct LibraryFolderEntry
{
    QString path; // native separators
    bool readOnly = false;
    bool isDefault = false;

    bool operator==(const LibraryFolderEntry &) const = default;
};

// The path of the first entry marked default (or of the first entry when none is marked
// or the marked one is empty); empty for an empty list.
QString defaultFolderOf(const QList<LibraryFolderEntry> &list);
// Depth-first search of folder for an entry called name; on success name becomes its full path.
bool findFileRecursive(QString &name, const QString &folder);

class PConfigurationContext : public QObject
{
    Q_OBJECT
public:
    explicit PConfigurationContext(int majorVersion);
    ~PConfigurationContext() override;

    void setFlag(bool saveOnDestroy) { save_on_destroy = saveOnDestroy; }
    bool load();
    bool save();
    void resetFtpSettings();
    orvRT_preferences *enginePreferences();

    QString defaultMaterialFolder() const { return defaultFolderOf(material_folders); }
    QString defaultEnvironmentFolder() const { return defaultFolderOf(environment_folders); }
    QString defaultTextureFolder() const { return defaultFolderOf(texture_folders); }
    QString defaultBackplateFolder() const { return defaultFolderOf(backplate_folders); }
    QString defaultColorFolder() const { return defaultFolderOf(color_folders); }
    QString defaultMaterialTemplateFolder() const { return defaultFolderOf(material_template_folders); }
    static void makeDefaultFolder(QList<LibraryFolderEntry> &list, const QString &path);
    // Codes of the standard folders whose defaults do not exist on disk (0 screenshot,
    // 1 backplate, 2 texture, 3 environment, 4 scene, 5 material, 6 animation, 7 colour,
    // 8 material template).
    QList<int> setDefaultFolders();
    // The default folder names under the resources folder, in the order setDefaultFolders
    // checks them.
    static QStringList defaultFolderNames();
    QString findInFolders(const QString &path) const;

    // The file in use: the user's file in the resources folder; a copy beside the program
    // only seeds a missing one (and is used itself when it cannot be copied).
    static QString chooseConfigurationFile(const QString &inResources, const QString &inProgram);
    // cores_to_use as read from the file, bounded by the machine's thread count.
    static int boundedCores(int value, int idealThreads);

    // True while a password is being fetched from the credential store (tests wait on it).
    bool passwordsPending() const { return pendingReads > 0; }
    // True once the store has taken every password the file held in the clear.
    bool plainPasswordsMoved() const { return plainPasswords.isEmpty(); }

signals:
    // A password cannot be kept on this machine (no credential store, or the store refused
    // it): it lives for this run only. Said once per run.
    void passwordsCannotBeKept();

public:
    // Locations and state.
    orvRT_preferences *engine_preferences = nullptr;
    QString configuration_file;
    int major_version;
    bool save_on_destroy = true;
    QString program_folder;
    QString resources_folder;
    QString plugin_folder;
    // The configuration file existed at start: false on a first start in this resources folder.
    bool configuration_found = false;
    // Why the resources folder that was named cannot be used; empty when it can. Then nothing
    // was read, nothing is saved, and the program must not start.
    QString resources_error;

    // Folders.
    QString screenshot;
    QString scene;
    QString last_open;
    QString last_import;
    QString last_environment;
    QString last_backplate;
    QString last_texture;
    QString animation;
    QList<LibraryFolderEntry> material_folders;
    QList<LibraryFolderEntry> environment_folders;
    QList<LibraryFolderEntry> texture_folders;
    QList<LibraryFolderEntry> backplate_folders;
    QList<LibraryFolderEntry> color_folders;
    QList<LibraryFolderEntry> material_template_folders;

    // User interface.
    bool show_advanced_materials = false;
    bool show_toolbar = true;
    bool show_opengl_preview = true;
    bool disable_object_moving = false;
    bool space_navigator_major_axis = true;
    bool space_navigator_model_mode = false;
    bool stretch_toolbar = false;
    bool auto_toolbar = false;
    bool show_welcome_window = true;
    bool toolbar_show_text = true;
    bool undo_camera_movements = false;
    bool ignore_material_library_incompatibility = false;
    bool reverse_scrolling_camera_distance = false;
    bool enable_window_docking = true;
    bool enable_slider_compression = false;
    bool enable_headsup_display = false;
    bool enable_coordinate_legend = false;
    bool default_keep_aspect_ratio = false;
    bool default_lock_resolution = false;
    bool use_slow_object_highlight = false;
    bool warning_change_scene_hierarchy = true;
    bool enable_realtime_submenus = false;
    bool show_project_material_view_in_material_edit_tab = true;
    int default_width = 800;
    int default_height = 450;
    int material_icon_size = 64;
    int environment_icon_size = 64;
    int backplate_icon_size = 64;
    int texture_icon_size = 64;
    int screenshot_icon_size = 64;
    int inproject_icon_size = 64;
    int toolbar_size = 32;
    int toolbar_placement = 3; // 0 left, 1 right, 2 top, 3 bottom
    int color_icon_size = 64;
    int background_brightness = 0;
    int filter_state = 3;
    QStringList recent_files;
    QString language;
    QString title;
    QString stylesheet;
    float space_navigator_sensitivity = 0.5f;
    QPoint library_position{0, 0};
    QPoint mainwindow_position{0, 0};
    QPoint settings_position{0, 0};
    QPoint preference_position{0, 0};
    QSize library_size{-1, -1}; // -1: not set
    QSize settings_size{-1, -1};
    QList<int> material_library_sizes{100, 200};
    QList<int> environment_library_sizes{100, 200};
    QList<int> backplate_library_sizes{100, 200};
    QList<int> texture_library_sizes{100, 200};
    QList<int> screenshot_library_sizes{100, 200};

    // Misc.
    QString startup_hdr;
    QString network_master;
    QString material_hdr_image = QStringLiteral("Materials 2k.hdr");
    QString icc_color_profile;
    float max_preview_time = 2.5f;
    int screenshot_number = 0;
    int pause_after_seconds = 0;
    int aggressive_scheduler = 64;
    int render_threads = 0;
    int next_update_check = 0;
    int beta_updates = 0;
    int render_dpi = 300;
    int screenshot_format = 0; // 0 JPEG, 1 PNG
    int screenshot_compression = 99;
    int max_preview_frames = 8;
    int max_preview_mode = 1;
    int cores_to_use;
    bool adjust_aspect_ratio_to_backplate = true;
    bool screenshot_save_camera = true;
    bool screenshot_prompt_filename = false;
    bool enable_auto_update = true;
    bool experimental = false;
    bool experimental_features = false;
    bool enable_gpu = true;
    bool old_style_material_paste = false;
    bool color_gamma_correction = true;
    bool color_library_gamma_correction = true;
    bool show_light_sources = true;
    bool enable_live_linking = true;
    bool use_gloss_instead_of_roughness = false;
    bool enable_color_management = false;
    bool stereo_mode_enable = false;
    bool stereo_rendering = false;
    float stereo_eye_distance = 0.1f;
    bool enable_backup_versions = false;
    bool link_duplicate_materials = false;
    QString ftpHost;
    quint16 ftpPort = 21;
    QString ftpRemoteRoot = QStringLiteral("/");
    QString ftpUsername;
    QString ftpPassword; // plain in memory only; kept in the credential store
    bool ftpConfirm = true;
    bool ftpGenTag = true;

    // Network.
    QString proxy_host;
    int proxy_port = -1;
    int proxy_type = -1; // 0 none, 1 automatic, 2 HTTP, 3 SOCKS v5; -1 not set
    QString proxy_username;
    QString proxy_password; // plain in memory only; kept in the credential store
    bool enable_proxy_authentication = false;
    QString network_queue_location;

    // Import.
    int up_vector = 1;
    // CAD and drawing formats are written Z up.
    int step_up_vector = 2;
    int iges_up_vector = 2;
    int proe_up_vector = 2;
    int fbx_up_vector = 1;
    int dwg_up_vector = 2;
    int sketchup_up_vector = 2;
    int rhino_up_vector = 2;
    int maya_up_vector = 1; // for the run only
    int alias_up_vector = 2;
    int alias_group_by = 0;
    int geometry_scale = 0;
    int geometry_unit = 0;
    int obj_group_by = 0;
    int import_action = 1;
    float tessellation_quality = 0.2f;
    float step_tessellation_quality = 0.2f;
    float iges_tessellation_quality = 0.2f;
    float proe_tessellation_quality = 0.2f;
    float alias_tessellation_quality = 0.2f;
    float maya_tessellation_quality = 0.2f;
    bool step_use_old_importer = false;
    bool iges_use_old_importer = false;
    bool alias_accurate_tessellation = false;
    bool datakit_accurate_tessellation = false;
    bool center_model = true;
    bool snap_to_ground = true;
    bool sld_use_new_importer = false;
    bool solidedge_use_new_importer = false;
    bool keep_separate_parts = false;
    bool show_import_settings = false;
    bool adjust_camera = true;
    bool retain_materials = true;
    bool alias_separate_materials = false;
    bool obj_compute_normals = true;

    // Plug-ins.
    QMap<QString, bool> plugin_enabled;
    QMap<QString, QByteArray> plugin_config;

    // For the run only.
    int max_revisions = 5;

private:
    void resolveConfigurationFile();
    void addStandardFolder(QList<LibraryFolderEntry> &list, const QString &name);
    QString inResources(const QString &name) const;
    void buildEnginePreferences();

    bool readFolders(QXmlStreamReader &xml);
    bool readUserInterface(QXmlStreamReader &xml);
    bool readMisc(QXmlStreamReader &xml);
    bool readNetwork(QXmlStreamReader &xml);
    bool readImport(QXmlStreamReader &xml);
    bool readPlugins(QXmlStreamReader &xml);
    void writeFolders(QXmlStreamWriter &xml);
    void writeUserInterface(QXmlStreamWriter &xml);
    void writeMisc(QXmlStreamWriter &xml);
    void writeNetwork(QXmlStreamWriter &xml);
    void writeImport(QXmlStreamWriter &xml);
    void writePlugins(QXmlStreamWriter &xml);

    // Passwords live in the platform's credential store; the file only says so.
    void readPassword(QXmlStreamReader &xml, const QString &key, QString &field);
    void writePassword(QXmlStreamWriter &xml, const QString &element, const QString &key, const QString &field);
    void fetchPassword(const QString &key, QString *field);
    void storePassword(const QString &key, const QString &value);
    void waitForPasswordJobs();
    QString keychainService() const;
    PCredentialStore *credentialStore();
    QString credentialKey(const QString &key) const;

    PCredentialStore *credentials = nullptr; // made on first use, a child of this object
    QMap<QString, QString> storedPasswords; // what the credential store holds, per key
    // Passwords the file held in the clear, per key: written back as they were until the
    // store has taken them, so that none is lost on a machine without a store.
    QMap<QString, QString> plainPasswords;
    bool cannotKeepSaid = false;
    bool plainMovedSinceSave = false;
    // The document being saved holds a password in the clear: its file is for the owner only.
    bool savingClearPassword = false;
    void sayCannotKeep();
    // A damaged file that could not be copied aside is never written over.
    bool keep_damaged_file = false;
    bool keepDamagedCopy();
    QMap<QString, bool> readPending;        // per key: a fetch has not answered yet
    int pendingReads = 0;
};
