// The program's application object: remembers the file named by the system's last
// file-open event.
#pragma once

#include <QApplication>
#include <QString>

class PApplication : public QApplication
{
    Q_OBJECT
public:
    PApplication(int &argc, char **argv);

    QString fileOpenPath;

protected:
    bool event(QEvent *event) override;
};
