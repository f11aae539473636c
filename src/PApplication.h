// The program's application object: remembers the file named by the system's last
// file-open event. Made once by main, for the main window and the windowless render alike.
#pragma once

#include <QApplication>
#include <QString>

class PApplication : public QApplication
{
    Q_OBJECT
public:
    // Also hands the render layer what it needs of the program (PRenderLayerHooks.h).
    PApplication(int &argc, char **argv);
    ~PApplication() override;

    QString fileOpenPath;

protected:
    bool event(QEvent *event) override;
};
