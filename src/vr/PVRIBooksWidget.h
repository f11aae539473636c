// The iBooks widget bundle of a turntable export (a ".wdgt" folder beside the export) and
// the notice on how to use it.
#pragma once

#include <QDialog>
#include <QString>

class PVRSettings;

class PVRIBooksWidgetWriter
{
public:
    explicit PVRIBooksWidgetWriter(const PVRSettings &settings);
    // True when the bundle was written.
    bool write();
    // The first frame image below folder (its own files first, then its sub-folders).
    QString findFirstImage(const QString &folder) const;
    // The bundle identifier made of the export name (letters and "-" only).
    static QString cleanIdentifier(const QString &name);

    // The property-list template; tests point it elsewhere.
    QString templatePath = QStringLiteral(":/res/VR/IBooksWidget/Info.plist");

private:
    const PVRSettings &settings;
};

class PVRIBooksWidgetDialog : public QDialog
{
    Q_OBJECT
public:
    PVRIBooksWidgetDialog(PVRSettings &settings, QWidget *parent = nullptr);

public slots:
    void onDontShowToggled(bool toggled);

private:
    PVRSettings &settings;
};
