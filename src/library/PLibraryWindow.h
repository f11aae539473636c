// The library dock: materials, colours, environments, backplates, textures and renderings,
// one tab each. Made by the main window; each library page keeps its icon size and splitter
// sizes in the configuration, and scene materials sent from the view land in the materials tab.
#pragma once

#include "widgets/PDockWidget.h"

#include <QList>

class PConfigurationContext;
class PContext;
class PLibraryPage;
class PResizableTabWidget;

class PLibraryWindow : public PDockWidget
{
    Q_OBJECT
public:
    enum Page { MaterialsPage = 1, ColorsPage, EnvironmentsPage, BackplatesPage, TexturesPage, RenderingsPage };
    // The size a floating dock takes when no geometry was kept.
    static constexpr int defaultWidth = 391;
    static constexpr int defaultHeight = 700;

    explicit PLibraryWindow(QWidget *parent);
    ~PLibraryWindow() override;

    // Pages 1 to 6 select that page first; any other value keeps the current one.
    void open(int page);
    int currentPage() const;
    // The geometry kept under "PLibraryWindow.geometry", or 391 x 700 without one; true when
    // a kept geometry was restored.
    bool restoreGeometry(QWidget *window = nullptr);
    using QWidget::restoreGeometry;
    // Writes the geometry to "PLibraryWindow.geometry", docked or floating; a dock still
    // awaiting its first place has none to write.
    void storeGeometry();

    PResizableTabWidget *tabs() const { return tabWidget; }
    // The library page of a tab number (1, 3 to 6); null for the Colors tab and others.
    PLibraryPage *libraryPage(int page) const;
    QWidget *colorPage() const { return colors; }

private slots:
    void onIconSize(int value);
    void onSplitterSizes(QList<int> sl);
    void addMaterial(QList<int> idList);
    void showColorPage();

private:
    // The configuration fields of the page that sent a signal; null for any other sender.
    int *iconSizeField(const QObject *page) const;
    QList<int> *splitterField(const QObject *page) const;

    PContext *hub;
    PResizableTabWidget *tabWidget = nullptr;
    PLibraryPage *materials = nullptr;
    QWidget *colors = nullptr;
    PLibraryPage *environments = nullptr;
    PLibraryPage *backplates = nullptr;
    PLibraryPage *textures = nullptr;
    PLibraryPage *renderings = nullptr;
};
