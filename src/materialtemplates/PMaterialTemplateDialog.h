// The material-template editor window, which the View menu opens. The main window makes it
// once and shows it; the editing pages are not built yet, so it says so.
#pragma once

#include <QDialog>

class PMaterialTemplateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PMaterialTemplateDialog(QWidget *parent);
};
