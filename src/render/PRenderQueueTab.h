// The "Queue" page of the render dialog: the local render queue as a list with a check box,
// kind and preview per job; reordering, deleting, and processing every enabled job in a
// child process of the program. "q.xml" is the reference: re-read before each refresh and
// before processing, written after each change.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class PRenderQueueEntry;
struct QueueJobExtended;
class PVRSettings;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The turntable settings a job file's scene carries, read through a render API object of
// its own; false when the file has none or cannot be parsed.
bool readJobVRSettings(const QString &path, PVRSettings &settings);

class PRenderQueueTab : public QWidget
{
    Q_OBJECT
public:
    PRenderQueueTab();
    ~PRenderQueueTab() override;

    // The configuration's scene folder, where the queue lives.
    static QString queueFolder();
    QString queueFilePath() const;

    void readQueue();
    bool writeQueue();
    void importJobList(const QString &path);
    void refreshList(bool import);
    // A job file handed to a background render of this run: never an orphan.
    static void noteBackgroundJobFile(const QString &path);
    // The program the jobs run in: this one unless set (an empty path brings it back).
    static void setJobProgram(const QString &path);

    // One description per selected job that may go to the network queue; a job in the
    // maximum time mode is refused with a message and deselected.
    QList<QueueJobExtended> networkJobsFromSelection();
    // After the network queue accepted them; their job files stay for the orphan clean-up.
    void removeSelectedJobs();
    void selectLastJob();
    void setSendToNetworkEnabled(bool on);
    QToolButton *sendToNetworkButton() const { return sendButton; }

    const QList<PRenderQueueEntry *> &entries() const { return list; }
    QTreeWidget *tree() const { return treeWidget; }

    // True while processAction runs its jobs.
    bool isProcessing() const { return processing; }
    // Ends processing as a confirmed cancel does, without asking: the running child is
    // killed and its job stays queued. Processing returns a moment later.
    void stopProcessing();

signals:
    void addJob();
    void addNetworkJob();
    // processAction has returned its last job and written the queue.
    void processingFinished();

public slots:
    void processAction();
    void itemChanged(QTreeWidgetItem *item, int column);
    void deleteAction();
    void moveUp();
    void moveDown();
    void updateList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void clearList();
    void removeOrphans();
    void move(int step);
    PRenderQueueEntry *entryFor(const QString &path) const;
    void storePassword(const PRenderQueueEntry &entry);
    // Runs the job's child; 0 when it ended normally with code 0, -1 when cancelled.
    int runJob(const PRenderQueueEntry &entry, class QProgressDialog *&progress, int done);
    void deployTurntable(const PVRSettings &turntable);

    QList<PRenderQueueEntry *> list;
    QTreeWidget *treeWidget = nullptr;
    QToolButton *sendButton = nullptr;
    bool processing = false;
    bool stopRequested = false;
};
