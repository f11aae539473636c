// The small dialog that asks what an image dropped on a part becomes on the part's material
// (colour, bump, specular or opacity texture, or a new label); hovering a choice previews it
// at once. Opened by the main window's drop handling.
#pragma once

#include <QDialog>
#include <QString>
#include <QToolButton>

class PContext;
class orvMaterial_texture;

// Reports the pointer hovering it as keyboard focus, so a choice previews while hovered.
class ToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ToolButton(QWidget *parent = nullptr) : QToolButton(parent) {}

signals:
    void focusEnter();
    void focusLeave();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool reportedFocus = false;
};

class PDragAndDropDialog : public QDialog
{
    Q_OBJECT
public:
    enum MapType { Color = 0, Bump = 1, Specular = 2, Opacity = 3, AddLabel = 4, Cancelled = 5 };

    PDragAndDropDialog(const QString &imagePath, int dropX, int dropY, PContext *hub, QWidget *parent = nullptr);

    // The material manager's undo step, and whether it really was recorded: without an open
    // material nothing is, and only recorded steps may be undone again.
    static bool pushRecordedStep(PContext *hub);
    // Puts the image into a texture slot of the edited material as an image texture.
    static void loadIntoSlot(PContext *hub, orvMaterial_texture &slot, const QString &path);
    // A new label with the image at the front of the edited material's labels, placed at the
    // view pixel, after an undo step (whether it was recorded goes to `recorded`); null, with
    // nothing changed, when the engine cannot load the image.
    static orvMaterial_texture *addLabel(PContext *hub, const QString &path, int x, int y, bool sizeFromImage,
                                         bool *recorded);

    int type = Color;
    int previewCount = 0;
    // Only a marker once the preview is undone (the label list it pointed into is gone): the
    // label preview runs once per dialog.
    const orvMaterial_texture *previewLabel = nullptr;

public slots:
    void onClicked(bool checked);
    void onFocusEnter();
    void onFocusLeave();
    void reject() override;

private:
    void undoPreviews();
    static int typeOf(const QString &text);

    PContext *hub;
    QString imagePath;
    int dropX;
    int dropY;
};
