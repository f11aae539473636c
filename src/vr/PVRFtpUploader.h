// Publishes one turntable export folder on an FTP server: logs in, learns which folders of
// the target path exist, makes the missing ones and uploads the export tree file by file,
// reporting its progress. The deployment dialog owns it and shows what it reports.
#pragma once

#include "libs/vr/PFtpClient.h"
#include "vr/PVRSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

// One set of deployment settings.
struct PVRFtpSettings
{
    QString ftpHost;
    QString ftpUsername;
    QString ftpPassword;
    QString ftpRemoteRoot = QStringLiteral("/");
    quint16 ftpPort = 21;
    bool ftpConfirm = true;
    bool ftpGenTag = true;
};

class PVRFtpUploader : public QObject
{
    Q_OBJECT
public:
    enum VRFtpState {
        DataFolderMissing = 0,
        CreatingIndex = 1,
        PostIndexing = 2,
        SettingsValid = 4,
        Connected = 5,
        Authenticated = 6,
        Authenticating = 7,
        Connecting = 8,
        LocalIndexReady = 9,
        CommencingTransfer = 10,
    };
    Q_ENUM(VRFtpState)

    PVRFtpUploader(const PVRSettings &turntable, const PVRFtpSettings &settings, bool testOnly,
                   QObject *parent = nullptr);
    // Ends the connection (and any transfer) before the files it reads are closed.
    ~PVRFtpUploader() override;

    void start();

    qint64 bytesSent() const { return sentBytes; }
    qint64 filesSent() const { return sentFiles; }
    qint64 bytesTotal() const { return totalBytes; }
    qint64 filesTotal() const { return totalFiles; }
    // Milliseconds since the transfer began.
    qint64 transferElapsed() const { return transferStart.isValid() ? transferStart.elapsed() : 0; }
    QString localFolder() const { return localRoot.absolutePath(); }
    QString remoteTarget() const { return target; }
    // The export's folder on the server: ("/", N) gives "/N/", ("www", N) gives "/www/N/".
    static QString remoteTargetOf(const QString &remoteRoot, const QString &name);

signals:
    void statusUpdate(PVRFtpUploader::VRFtpState state);
    void uploadError(QString message);
    void onProgress(double progress);
    void onTransferComplete(QString elapsed, QString total);

private slots:
    void onStateChanged(int state);
    void onDone(bool error);
    void onListInfo(const PFtpEntry &info);
    void onCommandFinished(int id, bool error);
    void onRawCommandReply(int replyCode, const QString &detail);
    void onDataTransferProgress(qint64 done, qint64 total);

private:
    struct PendingUpload
    {
        QFile *file = nullptr;
        QString remoteFolder;
        QString remotePath;
    };

    void startIndexing();
    void startTransfer();
    void uploadFolder(const QString &localFolder, const QString &remoteFolder);
    void uploadFile(const QString &path, const QString &remoteFolder);
    void makeFolders(const QString &path);
    void changeToPath(const QString &path);
    bool changeInto(const QString &folder);
    void goUpTo(int level);
    void listFolder(const QString &path);
    bool folderExists(const QString &path) const;
    void addToIndex(const QString &path, const PFtpEntry *entry = nullptr);
    void progressUpdate();
    void finishTransfer();
    void closePendingUploads();
    // The first error of a run ends it; later ones only echo it.
    void fail(const QString &message);
    QString commandName() const;

    int mode = 0;
    std::unique_ptr<PFtpClient> client;
    PVRSettings turntable;
    PVRFtpSettings settings;
    QMap<QString, QList<PFtpEntry>> remoteIndex;
    QString indexPath;
    QStringList pendingComponents;
    int lastListId = 0;
    int pendingLists = 0;
    QMap<int, QString> listPaths;
    QMap<int, PendingUpload> pendingUploads;
    // Server paths of the files queued in this transfer that have not arrived whole, in order.
    QStringList missingFiles;
    QMap<int, QString> folderMakes; // mkdir command id to the folder it makes
    qint64 sentBytes = 0;
    qint64 sentFiles = 0;
    qint64 totalBytes = 0;
    qint64 totalFiles = 0;
    QDir localRoot;
    QString target;
    QString currentFolder = QStringLiteral("/");
    QString savedFolder;
    int depth = 0;
    bool testOnly;
    QElapsedTimer startTime;
    QElapsedTimer transferStart;
    qint64 lastProgressTime = 0;
    qint64 currentFileCount = 0;
    bool failed = false;
    bool finished = false;
};
