// The "Interface" preferences page: language, theme, the view's background brightness,
// interface switches and the 3D mouse. The theme takes effect the moment it is picked.
#pragma once

#include "preferences/PPreferencesPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;

class PInterfacePage : public PPreferencesPage
{
    Q_OBJECT
public:
    PInterfacePage();

    void apply() override;
    QString title() const override { return tr("Interface"); }

    static const QString darkStyleSheet;

public slots:
    void languageSelected(const QString &text);
    void themeSelected(int index);

private:
    QString language;
    float sensitivity = 0.5f;

    QComboBox *languages = nullptr;
    QComboBox *themes = nullptr;
    QComboBox *brightness = nullptr;
    QCheckBox *objectHighlight = nullptr;
    QCheckBox *slowHighlight = nullptr;
    QCheckBox *oldPaste = nullptr;
    QCheckBox *undoCamera = nullptr;
    QCheckBox *reverseScrolling = nullptr;
    QCheckBox *submenus = nullptr;
    QCheckBox *projectMaterials = nullptr;
    QCheckBox *experimental = nullptr;
    QGroupBox *mouseGroup = nullptr;
    QCheckBox *majorAxis = nullptr;
    QCheckBox *invertAxis = nullptr;
};
