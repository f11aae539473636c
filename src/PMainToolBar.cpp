/*
 * Builds a toolbar whose buttons pass clicks on as signals and whose right-click menu changes its
 * own look. One table in the constructor ties each button's icon and text to the signal it emits.
 * State comes back the other way through the opened and closed slots, which set the check marks.
 * Icon size and text display are read from the configuration when the bar is built, and the menu
 * updates the bar and the configuration together.
 */
#include "PMainToolBar.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PModalDialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

PMainToolBar::PMainToolBar(PContext *hub) : QToolBar(nullptr), hub(hub)
{
    // Neither pointer is checked, so the hub must already have its configuration when the toolbar
    // is built.
    PConfigurationContext *config = hub->configuration;
    setIconSize(QSize(config->toolbar_size, config->toolbar_size));
    setAllowedAreas(Qt::AllToolBarAreas);
    setToolButtonStyle(config->toolbar_show_text ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);

    leading = new QWidget(this);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(leading);

    struct Button
    {
        const char *icon;
        const char *text;
        void (PMainToolBar::*signal)();
        bool checkable;
    };
    // The position in this table becomes the index in buttons, so Render has to stay at 5 for
    // renderButton to return it. QT_TR_NOOP only marks a text for translation; tr looks it up in
    // the loop.
    const Button table[] = {
        {":/ui/toolbar/import.png", QT_TR_NOOP("Import"), &PMainToolBar::import, false},
        {":/ui/toolbar/library.png", QT_TR_NOOP("Library"), &PMainToolBar::toggleLibrary, true},
        {":/ui/toolbar/project.png", QT_TR_NOOP("Project"), &PMainToolBar::toggleProject, true},
        {":/ui/toolbar/timeline.png", QT_TR_NOOP("Animation"), &PMainToolBar::toggleTimeline, true},
        {":/ui/toolbar/screenshot.png", QT_TR_NOOP("Screenshot"), &PMainToolBar::screenshot, false},
        {":/ui/toolbar/render.png", QT_TR_NOOP("Render"), &PMainToolBar::render, false},
        {":/ui/toolbar/vr.png", QT_TR_NOOP("PrismelVR"), &PMainToolBar::vr, false},
    };
    for (int i = 0; i < 7; ++i) {
        QAction *action = addAction(QIcon(QString::fromLatin1(table[i].icon)), tr(table[i].text));
        action->setCheckable(table[i].checkable);
        // triggered follows a click but not setChecked, so a dock reporting its state through
        // libraryOpened does not set off toggleLibrary again.
        connect(action, &QAction::triggered, this, table[i].signal);
        buttons[i] = action;
    }

    trailing = new QWidget(this);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(trailing);
    connect(this, &QToolBar::orientationChanged, this, &PMainToolBar::orientationInput);
}

void PMainToolBar::libraryOpened() { libraryButton()->setChecked(true); }
void PMainToolBar::libraryClosed() { libraryButton()->setChecked(false); }
void PMainToolBar::projectOpened() { projectButton()->setChecked(true); }
void PMainToolBar::projectClosed() { projectButton()->setChecked(false); }
void PMainToolBar::timelineOpened() { animationButton()->setChecked(true); }
void PMainToolBar::timelineClosed() { animationButton()->setChecked(false); }

void PMainToolBar::orientationInput(Qt::Orientation orientation)
{
    // The spacers stretch along the bar, so the buttons stay centred either way.
    for (QWidget *spacer : {leading, trailing}) {
        if (orientation == Qt::Horizontal)
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
}

void PMainToolBar::contextMenuEvent(QContextMenuEvent *event)
{
    PConfigurationContext *config = hub->configuration;
    QMenu menu(this);
    // Runs parallel to sizeActions: Medium at index 1 means 32 pixels. A configured size outside
    // these three leaves all of them unchecked.
    const int sizes[] = {16, 32, 48};
    QAction *sizeActions[3] = {menu.addAction(tr("Small")), menu.addAction(tr("Medium")), menu.addAction(tr("Large"))};
    for (int i = 0; i < 3; ++i) {
        sizeActions[i]->setCheckable(true);
        sizeActions[i]->setChecked(config->toolbar_size == sizes[i]);
    }
    const bool iconsOnly = toolButtonStyle() == Qt::ToolButtonIconOnly;
    QAction *textAction = menu.addAction(iconsOnly ? tr("Show text") : tr("Hide text"));
    textAction->setCheckable(true);
    textAction->setChecked(config->toolbar_show_text);

    // A dismissed menu returns null, which matches none of the actions, so nothing changes.
    QAction *chosen = PModalDialogs::exec(menu, event->globalPos());
    for (int i = 0; i < 3; ++i) {
        if (chosen == sizeActions[i]) {
            setIconSize(QSize(sizes[i], sizes[i]));
            config->toolbar_size = sizes[i];
        }
    }
    // iconsOnly is the state before the choice, so it is also the new value for showing text: true
    // turns the text on and stores true.
    if (chosen == textAction) {
        setToolButtonStyle(iconsOnly ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        config->toolbar_show_text = iconsOnly;
    }
    event->accept();
}
