// The import manager: runs the converter program of a 3D format and loads its result.
#pragma once

#include <QObject>

class PContext;

class orvImport_manager : public QObject
{
    Q_OBJECT
public:
    explicit orvImport_manager(PContext *hub);

private:
    PContext *hub;
};
