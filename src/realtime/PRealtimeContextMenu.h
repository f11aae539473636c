// The real-time view's context menu: material, move, visibility, camera and delete commands
// for the part under the mouse and for the selection. Made on the stack for one right click;
// every command picks again at the clicked pixel when it runs. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

#include <orv/types.h>

class PContext;
class QAction;
class QMenu;

class PRealtimeContextMenu : public QObject
{
    Q_OBJECT
public:
    // One line of the menu: a command, or a separator (empty text). `group` names the
    // submenu the line sits in, empty for the menu itself.
    struct Entry
    {
        QString group;
        QString text;
        const char *slot = nullptr; // SLOT() signature; null for a separator
        bool isSeparator() const { return text.isEmpty(); }
    };

    explicit PRealtimeContextMenu(PContext *hub);

    // The menu for a click at the pixel, as it would be shown.
    QList<Entry> entries(QPoint point);
    // Builds the menu and runs it at the cursor.
    void exec(QPoint point);
    // How the menu is run; tests replace it so that nothing waits for a click. The runner
    // returns the chosen action or null.
    using MenuRunner = std::function<QAction *(QMenu *menu)>;
    static void setMenuRunner(MenuRunner runner);

    // The box of the model that holds the engine object: the nearest enclosing group marked
    // 0x10, else 4, else the object's own box. False when the object is unknown.
    static bool modelBox(PContext *hub, int objectId, orvVector &min, orvVector &max);

public slots:
    void editMaterial();
    void copyMaterial();
    void pasteMaterial();
    void unlinkMaterial();
    void linkMaterial();
    void addMaterialToLibrary();
    void hideObject();
    void unhideLastHide();
    void delete_object();
    void select_material();
    void select_object();
    void move_part();
    void move_object();
    void move_selection();
    void showAllObjects();
    void object_center_and_fit();
    void pick_pivot_object_center();
    void pick_pivot();
    void showOnly();
    void showInSceneTree();
    void showSelectionInSceneTree();
    void refresh_render();
    void import_linked();
    void add_object_to_render_layer();
    void add_rounded_edges();
    void dummy();

private:
    bool repick(int &objectId, int &materialId) const;
    bool selectionShown() const;
    void assignSelected(bool copy);
    void buildMenu(QMenu &menu, const QList<Entry> &list);

    PContext *hub;
    int x = 0;
    int y = 0;
};
