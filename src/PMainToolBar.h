// The main window's toolbar: seven large buttons (Import, Library, Project, Animation,
// Screenshot, Render, PrismelVR) centred between two spacers. It only emits; the main window
// does the work. Library, Project and Animation mirror their docks; a right-click chooses the
// icon size and whether texts show, both kept in the configuration.
#pragma once

#include <QToolBar>

class PContext;
class QAction;

class PMainToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit PMainToolBar(PContext *hub);

    QAction *importButton() const { return buttons[0]; }
    QAction *libraryButton() const { return buttons[1]; }
    QAction *projectButton() const { return buttons[2]; }
    QAction *animationButton() const { return buttons[3]; }
    QAction *screenshotButton() const { return buttons[4]; }
    QAction *renderButton() const { return buttons[5]; }
    QAction *vrButton() const { return buttons[6]; }
    QWidget *leadingSpacer() const { return leading; }
    QWidget *trailingSpacer() const { return trailing; }

signals:
    void screenshot();
    void toggleLibrary();
    void toggleProject();
    void toggleTimeline();
    void import();
    void render();
    void vr();

public slots:
    void libraryOpened();
    void libraryClosed();
    void projectOpened();
    void projectClosed();
    void timelineOpened();
    void timelineClosed();
    void orientationInput(Qt::Orientation orientation);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PContext *hub;
    QWidget *leading = nullptr;
    QWidget *trailing = nullptr;
    QAction *buttons[7] = {};
};
