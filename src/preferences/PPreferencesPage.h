// One page of the preferences dialog: it loads its controls from the configuration when it
// is built and writes them back in apply(), which the dialog calls when the user confirms.
#pragma once

#include <QString>
#include <QWidget>

class PPreferencesPage : public QWidget
{
    Q_OBJECT
public:
    PPreferencesPage() : QWidget(nullptr) {}

    virtual void apply() = 0;
    virtual void cancel() {}
    virtual QString title() const = 0;

    // Set by apply() when a stored change needs a restart and the user agreed to restart now.
    bool restartRequired = false;
};
