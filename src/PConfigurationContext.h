// The program's preferences: a plain record with public fields that the subsystems read and
// write directly. This holds the locations and the fields the hub and start-up use; the
// rest of the record and its XML file "prismel%1.xml" join it later.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One configured library folder.
struct LibraryFolderEntry
{
    QString path; // native separators
    bool readOnly = false;
    bool isDefault = false;
};

class PConfigurationContext : public QObject
{
    Q_OBJECT
public:
    explicit PConfigurationContext(int majorVersion);

    void setFlag(bool saveOnDestroy) { save_on_destroy = saveOnDestroy; }

    // Locations and state.
    QString configuration_file;
    int major_version;
    bool save_on_destroy = true;
    QString program_folder;
    QString resources_folder;
    QString plugin_folder;

    // Folders.
    QString screenshot;
    QList<LibraryFolderEntry> material_folders;
    QList<LibraryFolderEntry> environment_folders;
    QList<LibraryFolderEntry> texture_folders;
    QList<LibraryFolderEntry> backplate_folders;
    QList<LibraryFolderEntry> color_folders;
    QList<LibraryFolderEntry> material_template_folders;

    // Misc.
    QString material_hdr_image = QStringLiteral("Materials 2k.hdr");
    QString icc_color_profile;
    int render_threads = 0;
    int cores_to_use;
    bool enable_color_management = false;
    bool stereo_rendering = false;
    float stereo_eye_distance = 0.1f;

private:
    void resolveConfigurationFile();
    void addStandardFolder(QList<LibraryFolderEntry> &list, const QString &name);
};
