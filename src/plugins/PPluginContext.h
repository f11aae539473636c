// The plug-in host: knows the plug-in folders ("32" and "64" below the configured plug-in
// folder) and loads the plug-in libraries it finds there.
#pragma once

#include <QDir>
#include <QWidget>

class PContext;

class PPluginContext : public QWidget
{
    Q_OBJECT
public:
    explicit PPluginContext(PContext *hub);

    void loadPlugins();

private:
    PContext *hub;
    QDir baseFolder;
    QDir folder32;
    QDir folder64;
    int pointerWidth;
};
