// The project dock: the Scene, Material, Environment, Camera and Settings pages in one tabbed
// window. Made by the main window; the pages fill themselves in as their parts arrive.
#pragma once

#include "widgets/PDockWidget.h"

class PContext;
class QTabWidget;

class PProjectWindow : public PDockWidget
{
    Q_OBJECT
public:
    enum Page { ScenePage = 1, MaterialPage, EnvironmentPage, CameraPage, SettingsPage };

    PProjectWindow(PContext *hub, QWidget *parent);

    // Pages 1 to 5 select that page first; any other value shows the current one.
    void open(int page);
    int currentPage() const;
    void refreshSceneInformation();
    // Floating geometry as the configuration keeps it (settings_position, settings_size).
    void restoreSettings();
    void storeSettings();

private:
    PContext *hub;
    QTabWidget *pages = nullptr;
};
