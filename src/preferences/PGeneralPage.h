// The "General" preferences page: real-time pause, render threads, screenshot format and
// quality, the material preview environment, backups of scene files and two switches.
#pragma once

#include "preferences/PPreferencesPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

class PGeneralPage : public PPreferencesPage
{
    Q_OBJECT
public:
    PGeneralPage();

    void apply() override;
    QString title() const override { return tr("General"); }

    // The thread count the cores list is built for; 0 brings back the machine's own.
    static void setIdealThreadCount(int count);

public slots:
    void fileBrowseClicked();
    void formatActivated(const QString &text);
    void compressionSliderChanged(int value);
    void compressionEditChanged();

private:
    static int idealThreadCount();

    QCheckBox *adjustAspect = nullptr;
    QCheckBox *autoUpdate = nullptr;
    QComboBox *pause = nullptr;
    QLabel *coresLabel = nullptr;
    QComboBox *cores = nullptr;
    QComboBox *format = nullptr;
    QSlider *qualitySlider = nullptr;
    QLineEdit *qualityEdit = nullptr;
    QCheckBox *promptFilename = nullptr;
    QCheckBox *saveCamera = nullptr;
    QLineEdit *environmentPath = nullptr;
    QCheckBox *backups = nullptr;
    QSpinBox *backupDepth = nullptr;
};
