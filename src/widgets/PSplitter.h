// A vertical splitter with the program's handle pictures.
#pragma once

#include <QSplitter>

class PSplitter : public QSplitter
{
    Q_OBJECT
public:
    PSplitter();
};
