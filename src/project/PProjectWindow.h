// The project dock: the Scene, Material, Environment, Camera and Settings pages in one tabbed
// window. Made by the main window; it holds no scene state of its own, it only builds the
// pages, wires them to each other and to the hub, and keeps its geometry between runs.
#pragma once

#include "widgets/PDockWidget.h"

class PCameraPage;
class PContext;
class PEnvironmentPage;
class PMaterialEditPage;
class PNode;
class PProjectMaterialModel;
class PResizableTabWidget;
class PScenePage;
class PSettingsPage;

class PProjectWindow : public PDockWidget
{
    Q_OBJECT
public:
    enum Page { ScenePage = 1, MaterialPage, EnvironmentPage, CameraPage, SettingsPage };
    // The size a floating dock takes when no geometry was kept.
    static constexpr int defaultWidth = 339;
    static constexpr int defaultHeight = 700;

    PProjectWindow(PContext *hub, QWidget *parent);
    ~PProjectWindow() override;

    int currentPage() const;
    PResizableTabWidget *tabs() const { return tabWidget; }
    PScenePage *scenePage() const { return scene; }
    PMaterialEditPage *materialPage() const { return material; }
    PEnvironmentPage *environmentPage() const { return environment; }
    PCameraPage *cameraPage() const { return camera; }
    PSettingsPage *settingsPage() const { return settings; }
    PProjectMaterialModel *materialModel() const { return materials; }

    // The floating geometry from "PProjectWindow.geometry", or 339 x 700 without one; true
    // when a kept geometry was restored.
    bool restoreSettings();
    // Writes the geometry to "PProjectWindow.geometry", docked or floating; a dock still
    // awaiting its first place has none to write.
    void storeSettings();

public slots:
    // Pages 1 to 5 select that page first; any other value keeps the current one. Always
    // shows and raises the dock and emits opened().
    void open(int page = 0);
    // Steps the Camera page to the next saved camera; the dock is neither shown nor raised.
    void nextCamera();
    void refreshSceneInformation();

private slots:
    void showScenePage();
    void showMaterialPage();
    void editCamera(PNode *node);

private:
    PContext *hub;
    PResizableTabWidget *tabWidget = nullptr;
    PScenePage *scene = nullptr;
    PMaterialEditPage *material = nullptr;
    PEnvironmentPage *environment = nullptr;
    PCameraPage *camera = nullptr;
    PSettingsPage *settings = nullptr;
    // Shared by the scene and material pages; lives until the program ends, since its
    // thumbnail worker stops itself when the render API shuts down.
    PProjectMaterialModel *materials = nullptr;
};
