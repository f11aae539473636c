// The library dock: materials, colours, environments, backplates, textures and renderings,
// one tab each. Made by the main window; the tabs fill themselves in as their parts arrive.
#pragma once

#include "widgets/PDockWidget.h"

class PConfigurationContext;
class QTabWidget;

class PLibraryWindow : public PDockWidget
{
    Q_OBJECT
public:
    enum Page { MaterialsPage = 1, ColorsPage, EnvironmentsPage, BackplatesPage, TexturesPage, RenderingsPage };

    explicit PLibraryWindow(QWidget *parent);

    // Pages 1 to 6 select that page first; 0 only shows the dock.
    void open(int page);
    int currentPage() const;
    // Floating geometry as the configuration keeps it (library_position, library_size).
    void restoreGeometry();
    void storeGeometry();

private:
    PConfigurationContext *configuration() const;

    QTabWidget *pages = nullptr;
};
