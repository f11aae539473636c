// The "Scene" page of the properties tab, shown while nothing is selected: the scene file's
// name (editable: renames the file on disk), its units and its counts of parts and triangles.
#pragma once

#include <QWidget>

#include <functional>

class PContext;
class QLabel;
class QLineEdit;

class PModelProperties : public QWidget
{
    Q_OBJECT
public:
    explicit PModelProperties(PContext *hub, QWidget *parent = nullptr);

    void refresh();

    // The text shown for a unit factor (scene units per metre).
    static QString unitText(double factor);

    // Whether a folder takes a renamed file; tests replace it, as permissions do not bind
    // every user. An empty function brings the file system's answer back.
    using WritableCheck = std::function<bool(const QString &folder)>;
    static void setWritableCheck(WritableCheck check);

    QLineEdit *nameEdit() const { return edit; }
    QLabel *trianglesLabel() const { return triangles; }
    QLabel *partsLabel() const { return parts; }
    QLabel *unitsLabel() const { return units; }

public slots:
    void nameEditingFinished();
    void showFileName();

private:
    // Shows the current file name again and says why the name was not taken.
    void refuse(const QString &message);

    PContext *hub;
    QLineEdit *edit;
    QLabel *triangles;
    QLabel *parts;
    QLabel *units;
};
