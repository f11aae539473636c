// The revision manager: lists the numbered revisions saved beside the scene file (car.bip.7
// beside car.bip) with their dates and embedded previews, reverts the scene file to one of
// them or deletes them all. Also the listing of revision files and the embedded-preview
// reader that saving, pruning and the recent-files menu use.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>

class PContext;
class QLabel;
class QListWidget;
class QPushButton;

// The revision file names (no folder) of a scene file, lowest revision number first.
QStringList revisionFiles(const QString &scenePath);
// The revision number of a name from revisionFiles, or -1.
int revisionNumber(const QString &scenePath, const QString &revisionName);
// The preview embedded in a scene file's "icon" line within its first ten lines; null
// without one.
QPixmap revisionPreview(const QString &path);
// Deletes the oldest revisions of a scene file until at most keep are left, never the file
// named in spare; a revision that cannot be deleted is logged and passed over.
void pruneRevisions(const QString &scenePath, int keep, const QString &spare = {});

class PRevisionManager : public QDialog
{
    Q_OBJECT
public:
    // The hub gives the scene file and its render API the next revision number.
    explicit PRevisionManager(QWidget *parent, PContext *hub = nullptr);

    // Makes the current scene file the next revision and copies the selected revision over
    // it. The new next revision number, or -1 when nothing is selected or a file step
    // failed (the scene file is then as it was).
    int revertToSelected();

    QListWidget *revisionList() const { return list; }
    QLabel *previewLabel() const { return preview; }
    QPushButton *revertButton() const { return revert; }

public slots:
    void accept() override;
    void populateRevisions();
    void selectionChanged();
    void deleteAllRevisions();

private:
    QString scenePath() const;
    int nextRevision() const;

    PContext *hub;
    QListWidget *list = nullptr;
    QLabel *preview = nullptr;
    QPushButton *revert = nullptr;
};

class orvRT_api;
// The scene's next revision number as the render API keeps it with the scene (0 without one).
int sceneRevisionCounter(orvRT_api *api);
void setSceneRevisionCounter(orvRT_api *api, int next);
