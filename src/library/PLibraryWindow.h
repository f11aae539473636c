// The library dock: materials, colours, environments, backplates, textures and renderings,
// one tab each. Made by the main window.
#pragma once

#include "widgets/PDockWidget.h"

#include <QList>

class PConfigurationContext;
class PLibraryPage;
class PResizableTabWidget;

class PLibraryWindow : public PDockWidget
{
    Q_OBJECT
public:
    enum Page { MaterialsPage = 1, ColorsPage, EnvironmentsPage, BackplatesPage, TexturesPage, RenderingsPage };

    explicit PLibraryWindow(QWidget *parent);

    // Pages 1 to 6 select that page first; any other number keeps the current one.
    void open(int page);
    int currentPage() const;
    // Floating geometry as the configuration keeps it (library_position, library_size);
    // 391 x 700 when nothing is stored.
    void restoreGeometry();
    void storeGeometry();

    // The library page of a tab number, null for the colour tab and numbers outside 1 to 6.
    PLibraryPage *libraryPage(int page) const;

public slots:
    void addMaterial(QList<int> idList);

private slots:
    void onIconSize(int value);
    void onSplitterSizes(QList<int> sl);

private:
    PConfigurationContext *configuration() const;
    void showAndRaise();
    int *iconSizeField(const PLibraryPage *page) const;
    QList<int> *splitterField(const PLibraryPage *page) const;

    PResizableTabWidget *pages = nullptr;
    PLibraryPage *materialsPage = nullptr;
    PLibraryPage *environmentsPage = nullptr;
    PLibraryPage *backplatesPage = nullptr;
    PLibraryPage *texturesPage = nullptr;
    PLibraryPage *renderingsPage = nullptr;
    QWidget *colorPage = nullptr;
};
