// The icon list of the scene's materials inside PProjectMaterialView: drags scene materials
// out as decimal ids, and takes library materials (replacing the material under the drop)
// and colours (recolouring the selection) dropped on its items.
#pragma once

#include "widgets/PIconListWidget.h"

#include <QList>

class PContext;

class PProjectMaterialList : public PIconListWidget
{
    Q_OBJECT
public:
    static const char singleFormat[];
    static const char multiFormat[];
    static const char libraryMaterialFormat[];
    static const char colorFormat[];

    explicit PProjectMaterialList(QWidget *parent = nullptr);

    // The first item whose user data is the material id, or null.
    QListWidgetItem *itemForMaterial(int materialId) const;
    static int materialId(const QListWidgetItem *item);

    // What a drop of this data on that item does (the event handler's work, callable
    // without a drag session). False when the drop is refused.
    bool dropData(const QMimeData *data, QListWidgetItem *target);

    QByteArray selectionData(const QList<QListWidgetItem *> &items) override;

signals:
    void renderItems(QList<QListWidgetItem *> &items);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool dropLibraryMaterial(const QMimeData *data, QListWidgetItem *target);
    bool dropColor(const QByteArray &payload, QListWidgetItem *target);

    PContext *hub;
};
