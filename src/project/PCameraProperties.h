// The "Camera" page of the properties tab for one camera node of the scene tree: renames the
// camera, makes it the active one, deletes it, or opens it on the camera page.
#pragma once

#include <QWidget>

class PContext;
class PNode;
class QLabel;
class QLineEdit;
class QToolButton;

class PCameraProperties : public QWidget
{
    Q_OBJECT
public:
    explicit PCameraProperties(PContext *hub, QWidget *parent = nullptr);

    void setCamera(PNode *camera);
    PNode *camera() const { return node; }

    QLineEdit *nameEdit() const { return edit; }
    QToolButton *makeActiveButton() const { return activeButton; }
    QToolButton *deleteButton() const { return removeButton; }
    QToolButton *settingsButton() const { return editButton; }

signals:
    void showModelProperties();

public slots:
    void nameEditingFinished();
    void makeActive();
    void deleteCamera();
    void editCamera();

private:
    PContext *hub;
    PNode *node = nullptr;
    QLabel *nameLabel;
    QLineEdit *edit;
    QToolButton *activeButton;
    QToolButton *removeButton;
    QToolButton *editButton;
};
