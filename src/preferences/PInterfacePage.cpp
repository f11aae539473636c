// The "Interface" preferences page: language, theme, the view's background brightness,
// interface switches and the 3D mouse. The theme takes effect the moment it is picked.
#include "preferences/PInterfacePage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"
#include "realtime/space_navigator_device.h"
#include "widgets/PDoubleSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

const QString PInterfacePage::darkStyleSheet = QStringLiteral(":/res/prismel_dark.style");

namespace {
// The language table's English row, chosen when the stored key names no language.
constexpr int englishRow = 2;

QCheckBox *checkBox(const QString &text, bool checked, QVBoxLayout *layout)
{
    auto *box = new QCheckBox(text);
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
}

QHBoxLayout *labelledRow(const QString &label, QWidget *control)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(control);
    row->addStretch();
    return row;
}
} // namespace

PInterfacePage::PInterfacePage()
{
    PContext *hub = PContext::instance();
    PConfigurationContext *config = hub->configuration;
    sensitivity = config->space_navigator_sensitivity;

    auto *group = new QGroupBox(tr("Interface"));
    auto *groupLayout = new QVBoxLayout(group);

    languages = new QComboBox;
    int languageRow = -1;
    for (int i = 0; i < hub->languages.size(); ++i) {
        languages->addItem(hub->languages[i].englishName);
        if (languageRow < 0 && !config->language.isEmpty() && hub->languages[i].key == config->language)
            languageRow = i;
    }
    if (languageRow < 0 && englishRow < hub->languages.size()) {
        languageRow = englishRow;
        language = hub->languages[englishRow].key;
    } else if (languageRow >= 0) {
        language = hub->languages[languageRow].key;
    }
    languages->setCurrentIndex(languageRow);

    themes = new QComboBox;
    themes->addItem(tr("Light"), QString());
    themes->addItem(tr("Dark"), darkStyleSheet);
    int themeRow = -1;
    for (int i = 0; i < themes->count(); ++i)
        if (themes->itemData(i).toString() == config->stylesheet) {
            themeRow = i;
            break;
        }
    if (themeRow < 0) {
        themes->addItem(tr("Custom"));
        themeRow = themes->count() - 1;
    }
    themes->setCurrentIndex(themeRow);

    brightness = new QComboBox;
    const QStringList levels = {tr("Brightest"), tr("Brighter"), tr("Bright"), tr("Normal"),
                                tr("Dark"),      tr("Darker"),   tr("Darkest")};
    for (int i = 0; i < levels.size(); ++i)
        brightness->addItem(levels[i], i - 3);
    brightness->setCurrentIndex(qMax(0, brightness->findData(config->background_brightness)));

    groupLayout->addLayout(labelledRow(tr("Language"), languages));
    groupLayout->addLayout(labelledRow(tr("Theme"), themes));
    groupLayout->addLayout(labelledRow(tr("Background brightness"), brightness));
    objectHighlight = checkBox(tr("Object highlight"), config->show_opengl_preview, groupLayout);
    objectHighlight->setToolTip(tr("Disable this feature on slower systems"));
    slowHighlight = checkBox(tr("Use CPU for selection outlines"), config->use_slow_object_highlight, groupLayout);
    slowHighlight->setToolTip(tr("Enable this if object highlight is instable on your GPU."));
    oldPaste = checkBox(tr("Prismel 2 style material paste/link"), config->old_style_material_paste, groupLayout);
    undoCamera = checkBox(tr("Include camera movements in the undo stack"), config->undo_camera_movements,
                          groupLayout);
    reverseScrolling = checkBox(tr("Reverse camera distance scrolling"), config->reverse_scrolling_camera_distance,
                                groupLayout);
    submenus = checkBox(tr("Enable sub menus in the realtime view"), config->enable_realtime_submenus, groupLayout);
    projectMaterials = checkBox(tr("Show project materials view in material edit tab"),
                                config->show_project_material_view_in_material_edit_tab, groupLayout);
    experimental = checkBox(tr("Experimental features"), config->experimental_features, groupLayout);

    mouseGroup = new QGroupBox(tr("3D Mouse Settings"));
    auto *mouseLayout = new QVBoxLayout(mouseGroup);
    auto *sensitivityRow = new QHBoxLayout;
    sensitivityRow->addWidget(new QLabel(tr("3D mouse sensitivity")));
    sensitivityRow->addSpacing(10);
    sensitivityRow->addWidget(new QLabel(tr("Low")));
    sensitivityRow->addWidget(new PDoubleSlider(nullptr, 0.0, 1.0, &sensitivity));
    sensitivityRow->addWidget(new QLabel(tr("High")));
    sensitivityRow->addStretch();
    mouseLayout->addLayout(sensitivityRow);
    majorAxis = checkBox(tr("Restrict to dominant axis"), config->space_navigator_major_axis, mouseLayout);
    invertAxis = checkBox(tr("Invert Axis"), config->space_navigator_model_mode, mouseLayout);
    mouseGroup->setEnabled(space_navigator_device::isDeviceConnected());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(mouseGroup);
    layout->addStretch();

    connect(languages, &QComboBox::textActivated, this, &PInterfacePage::languageSelected);
    connect(themes, &QComboBox::activated, this, &PInterfacePage::themeSelected);
}

void PInterfacePage::languageSelected(const QString &text)
{
    for (const PLanguageEntry &entry : PContext::instance()->languages)
        if (entry.englishName == text) {
            language = entry.key;
            break;
        }
    PModalDialogs::message(QMessageBox::Information, this, tr("Language change"),
                           tr("Please restart Prismel to change to language."), QMessageBox::Ok);
}

void PInterfacePage::themeSelected(int index)
{
    const QString path = themes->itemData(index).toString();
    QString styleSheet;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            styleSheet = QString::fromUtf8(file.readAll());
    }
    PContext::instance()->configuration->stylesheet = path;
    qApp->setStyleSheet(styleSheet);
}

void PInterfacePage::apply()
{
    PConfigurationContext *config = PContext::instance()->configuration;
    config->show_opengl_preview = objectHighlight->isChecked();
    config->use_slow_object_highlight = slowHighlight->isChecked();
    config->space_navigator_major_axis = majorAxis->isChecked();
    config->space_navigator_model_mode = invertAxis->isChecked();
    config->space_navigator_sensitivity = sensitivity;
    config->language = language;
    config->old_style_material_paste = oldPaste->isChecked();
    config->undo_camera_movements = undoCamera->isChecked();
    config->background_brightness = brightness->currentData().toInt();
    config->reverse_scrolling_camera_distance = reverseScrolling->isChecked();
    config->enable_realtime_submenus = submenus->isChecked();
    config->show_project_material_view_in_material_edit_tab = projectMaterials->isChecked();

    if (experimental->isChecked() != config->experimental_features) {
        const QMessageBox::StandardButton answer = PModalDialogs::message(
            QMessageBox::Warning, this, tr("Restart"),
            tr("Changes to preferences are not updated until Prismel is restarted.") + QLatin1Char('\n') +
                tr("Would you like to restart now?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        restartRequired = answer == QMessageBox::Yes;
    }
    config->experimental_features = experimental->isChecked();
}
