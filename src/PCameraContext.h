// The camera controller: orbit state, projection and the mouse navigation of the active
// camera. Lives until the program ends.
#pragma once

#include <QObject>

class PContext;

class PCameraContext : public QObject
{
    Q_OBJECT
public:
    explicit PCameraContext(PContext *hub);

private:
    PContext *hub;
};
