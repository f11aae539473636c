// The "Color Management" preferences page: display colour management on or off, the
// display's ICC profile with a report on whether it can be used, and the gamma switches of
// the colour dialog and the colour library.
#pragma once

#include "preferences/PPreferencesPage.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QTextEdit;

class PColorManagementPage : public PPreferencesPage
{
    Q_OBJECT
public:
    PColorManagementPage();

    void apply() override;
    QString title() const override { return tr("Color Management"); }

public slots:
    void fileBrowseClicked();

private:
    QString reportFor(const QString &path) const;

    QGroupBox *enable = nullptr;
    QLineEdit *profilePath = nullptr;
    QTextEdit *report = nullptr;
    QCheckBox *dialogGamma = nullptr;
    QCheckBox *libraryGamma = nullptr;
};
