// The colour picker a swatch or the colour library opens: a viewer of the new and the first
// colour, two spectrum views, six colour-model panels, the saved swatches and an eye dropper,
// all kept on one current colour. It also holds the display gamma every colour widget paints
// with; the configuration sets the gamma switch at start.
#pragma once

#include "PColor.h"

#include <QDialog>

class QComboBox;
class QStackedWidget;
class QToolButton;
class PColorSwatchLibrary;
class PColorViewer;

class PColorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PColorDialog(const PColor &colour = PColor(), QWidget *parent = nullptr, bool withButtons = true,
                          bool kelvinMode = false, bool withSaveButton = false);
    ~PColorDialog() override;

    // Class-wide, like the scene's display gamma it follows. Ignored (with a warning)
    // unless positive: the reciprocal is kept beside it.
    static void setDisplayGamma(float gamma);
    static float displayGamma();
    static float inverseDisplayGamma();

    static void setGammaCorrection(bool enabled);
    static bool gammaCorrection();

    PColor currentColor() const { return m_current; }
    PColor initialColor() const { return m_initial; }
    PColorViewer *viewer() const { return m_viewer; }
    QComboBox *modelCombo() const { return m_modelCombo; }
    QComboBox *spectrumCombo() const { return m_spectrumCombo; }
    QStackedWidget *spectrumStack() const { return m_spectrumStack; }
    QStackedWidget *modelStack() const { return m_modelStack; }
    QToolButton *eyeDropperButton() const { return m_eyeDropperButton; }
    QToolButton *saveButton() const { return m_saveButton; }
    PColorSwatchLibrary *swatches() const { return m_swatches; }

signals:
    void colorChanged(const PColor &colour, bool cancelled);
    void saveColorToLibrary(const PColor &colour);

public slots:
    void setColor(const PColor &colour);
    void setColorNoSignal(const PColor &colour);
    void accept() override;
    void reject() override;

private slots:
    void saveCurrentColorToLibrary();
    void pickMode();
    void saveSettings(int index);
    void doubleClick(const PColor &colour);

private:
    void setPages(const PColor &colour, const QObject *except);

    PColor m_current;
    PColor m_initial;
    PColorViewer *m_viewer;
    QComboBox *m_modelCombo;
    QComboBox *m_spectrumCombo;
    QStackedWidget *m_spectrumStack;
    QStackedWidget *m_modelStack;
    QToolButton *m_eyeDropperButton;
    QToolButton *m_saveButton = nullptr;
    PColorSwatchLibrary *m_swatches;
};
