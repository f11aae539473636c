// The FTP uploader (see the header). The folder bookkeeping (current folder, depth, index)
// describes what the queued commands will have done, not the server's state at the call.
#include "vr/PVRFtpUploader.h"

#include "qt_helpers.h"

#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// Uploads an export folder over one FTP connection, or only logs in when testing. The work is a
// chain of client signals, with mode as its state: 1 walks down the remote target path one listing
// at a time, 2 lists the folders below it, 3 transfers, and 0 follows a failure. The listings fill
// remoteIndex, which later decides which folders need a mkdir. The transfer then queues its
// commands in one go, while currentFolder and depth follow the queued cd commands so that relative
// names resolve correctly. Command ids tie each reply to its listing, folder or open file.
constexpr qint64 progressIntervalMs = 500;

// Shared by the size count in start() and by the upload walk, so that the totals and the transfer
// see the same kinds of entries.
QDir::Filters exportEntries()
{
    // Hidden entries are left out, as are "." and "..".
    return QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
}
} // namespace

PVRFtpUploader::PVRFtpUploader(const PVRSettings &turntableSettings, const PVRFtpSettings &ftpSettings,
                               bool testOnlyRun, QObject *parent)
    : QObject(parent), client(std::make_unique<PFtpClient>()), turntable(turntableSettings),
      settings(ftpSettings), testOnly(testOnlyRun)
{
    // Nothing is sent yet: the owner can connect to this object's signals before it calls start().
    connect(client.get(), &PFtpClient::stateChanged, this, &PVRFtpUploader::onStateChanged);
    connect(client.get(), &PFtpClient::done, this, &PVRFtpUploader::onDone);
    connect(client.get(), &PFtpClient::listInfo, this, &PVRFtpUploader::onListInfo);
    connect(client.get(), &PFtpClient::commandFinished, this, &PVRFtpUploader::onCommandFinished);
    connect(client.get(), &PFtpClient::rawCommandReply, this, &PVRFtpUploader::onRawCommandReply);
    connect(client.get(), &PFtpClient::dataTransferProgress, this, &PVRFtpUploader::onDataTransferProgress);
}

PVRFtpUploader::~PVRFtpUploader()
{
    // The client's worker may be reading one of the files.
    client.reset();
    closePendingUploads();
}

// Gives an absolute path with a slash at both ends, the form of the keys in remoteIndex. Root
// "public/www" and name "spin" give "/public/www/spin/"; an empty root gives "/spin/".
QString PVRFtpUploader::remoteTargetOf(const QString &remoteRoot, const QString &name)
{
    QString path = remoteRoot;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path += name;
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

// Checks and measures the export before connecting, so a missing folder is reported from within
// this call and no connection is opened. A test run needs no local folder and goes straight to the
// connection.
void PVRFtpUploader::start()
{
    startTime.start();
    if (!testOnly) {
        localRoot = QDir(turntable.folder + QLatin1Char('/') + turntable.name);
        if (!localRoot.exists()) {
            emit statusUpdate(DataFolderMissing);
            return;
        }
        qDebug().noquote() << "local root:" << localRoot.absolutePath();
        emit statusUpdate(LocalIndexReady);
        sentBytes = sentFiles = totalBytes = totalFiles = 0;
        // The totals are counted up front because the percentage and the remaining time need them
        // from the first progress report on.
        QDirIterator walk(localRoot.absolutePath(), exportEntries(), QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QFileInfo entry = walk.nextFileInfo();
            if (entry.isFile()) {
                ++totalFiles;
                totalBytes += entry.size();
            }
        }
        target = remoteTargetOf(settings.ftpRemoteRoot, turntable.name);
    }
    client->connectToHost(settings.ftpHost, settings.ftpPort);
}

QString PVRFtpUploader::commandName() const
{
    switch (client->currentCommand()) {
    case PFtpClient::ConnectToHost: return QStringLiteral("connect");
    case PFtpClient::Login: return QStringLiteral("login");
    case PFtpClient::Close: return QStringLiteral("close");
    case PFtpClient::List: return QStringLiteral("list");
    case PFtpClient::Cd: return QStringLiteral("cd");
    case PFtpClient::Put: return QStringLiteral("put");
    case PFtpClient::Mkdir: return QStringLiteral("mkdir");
    case PFtpClient::None: break;
    }
    return QStringLiteral("none");
}

// Reports the first failure only. One broken connection can bring several errors (a failed
// command, the closed state, the end of the queue), and the user should get one message.
void PVRFtpUploader::fail(const QString &message)
{
    if (failed)
        return;
    // Set before the signal goes out: a slot may open a message box, and errors that arrive
    // meanwhile must find the run already failed.
    failed = true;
    QString text = message;
    // The list makes sense only during the transfer, so mode is read here before it is cleared
    // below. With 15 missing files, 12 are named and the last line says "and 3 more".
    if (mode == 3 && !missingFiles.isEmpty()) {
        // What the user has to know: which part of the export is not on the server.
        constexpr int named = 12;
        QStringList lines = missingFiles.mid(0, named);
        if (missingFiles.size() > named)
            lines << tr("and %1 more").arg(missingFiles.size() - named);
        const QString heading = missingFiles.size() == 1
                                    ? tr("1 file of the export did not arrive on the server:")
                                    : tr("%1 files of the export did not arrive on the server:").arg(missingFiles.size());
        text += QStringLiteral("\n\n") + heading + QStringLiteral("\n") + lines.join(QLatin1Char('\n'));
    }
    mode = 0;
    emit uploadError(text);
}

void PVRFtpUploader::onStateChanged(int state)
{
    switch (state) {
    case PFtpClient::Unconnected:
        qDebug().noquote() << QStringLiteral("FTP - Connection closed: %1, Command: %2")
                                  .arg(client->errorString(), commandName());
        // A closed connection is a failure only while uploads are outstanding; after the last one
        // it is the normal end.
        if (!pendingUploads.isEmpty())
            fail(tr("The server closed the connection during the upload (%1).").arg(client->errorString()));
        break;
    case PFtpClient::HostLookup:
        qDebug() << "FTP - Looking up host";
        break;
    case PFtpClient::Connecting:
        qDebug() << "FTP - Connecting to host";
        emit statusUpdate(Connecting);
        break;
    case PFtpClient::Connected:
        qDebug() << "FTP - Connected!";
        emit statusUpdate(Connected);
        emit statusUpdate(Authenticating);
        // Logging in is triggered by the Connected state, and indexing by LoggedIn, so each step
        // waits for the server's answer to the one before.
        client->login(settings.ftpUsername, settings.ftpPassword);
        break;
    case PFtpClient::LoggedIn:
        qDebug() << "FTP - Logged in!";
        if (testOnly) {
            emit statusUpdate(SettingsValid);
            return;
        }
        emit statusUpdate(Authenticated);
        startIndexing();
        break;
    case PFtpClient::Closing:
        qDebug() << "FTP - Closing the FTP connection";
        break;
    default:
        qDebug() << "FTP - Unhandled state:" << state;
        break;
    }
}

// Begins the walk to the target at the server's root. For "/public/spin/" it lists "/", then
// "/public/", then "/public/spin/", as long as each next folder exists.
void PVRFtpUploader::startIndexing()
{
    emit statusUpdate(CreatingIndex);
    remoteIndex.clear();
    pendingComponents.clear();
    indexPath.clear();
    listPaths.clear();
    if (target.isEmpty()) {
        startTransfer();
        return;
    }
    mode = 1;
    pendingComponents = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    indexPath = QStringLiteral("/");
    addToIndex(indexPath);
    lastListId = client->list();
    listPaths[lastListId] = indexPath;
}

void PVRFtpUploader::onListInfo(const PFtpEntry &info)
{
    // The entry belongs to the listing that is running now, not to the last one queued, so its
    // folder is looked up by the current command's id.
    const int id = client->currentId();
    if (mode == 1) {
        addToIndex(listPaths.value(id), &info);
    } else if (mode == 2) {
        const QString path = listPaths.value(id);
        addToIndex(path, &info);
        // Queued while the parent's listing is still running, so pendingLists has grown before the
        // parent is counted down and cannot reach zero with a subfolder outstanding.
        if (info.isDir)
            listFolder(path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + info.name);
    }
}

void PVRFtpUploader::onCommandFinished(int id, bool error)
{
    if (error)
        qDebug().noquote() << "Command Finished Error: " << QStringLiteral("\"%1\"").arg(client->errorString());
    if (failed)
        return;

    // A folder or file the server refused ends the run: what is left would land in the
    // wrong place or be missing, and the page would be published broken.
    if (folderMakes.contains(id)) {
        // Checked ahead of the mode, since folders are made both at the end of the path walk and
        // during the transfer.
        const QString folder = folderMakes.take(id);
        if (error) {
            fail(tr("Could not create the folder \"%1\" on the server: %2").arg(folder, client->errorString()));
            return;
        }
    }

    switch (mode) {
    case 1:
        // Other commands, such as the cd before a listing, finish here too; only the newest
        // listing moves the walk on.
        if (id != lastListId || error)
            break;
        if (pendingComponents.isEmpty()) {
            emit statusUpdate(PostIndexing);
            mode = 2;
            listPaths.clear();
            pendingLists = 0;
            bool listed = false;
            // value() returns a copy, which matters because listFolder adds keys to remoteIndex
            // during the loop.
            for (const PFtpEntry &entry : remoteIndex.value(target)) {
                if (entry.isDir) {
                    listFolder(target + entry.name);
                    listed = true;
                }
            }
            if (!listed)
                startTransfer();
        } else {
            const QString component = pendingComponents.takeFirst();
            indexPath += component + QLatin1Char('/');
            // Answered from the listing that has just finished: it holds the entries of the parent
            // folder.
            if (folderExists(indexPath)) {
                changeInto(component);
                addToIndex(indexPath);
                lastListId = client->list();
                listPaths[lastListId] = indexPath;
            } else {
                // From the first missing component on there is nothing below to index, so the rest
                // of the path is created and the transfer starts at once.
                makeFolders(target);
                startTransfer();
            }
        }
        break;
    case 2:
        // Counts only listings, as cd commands have no entry in listPaths. Two folders, one of
        // them with a subfolder, make three listings, and the third to finish starts the transfer.
        if (listPaths.contains(id) && !error && --pendingLists == 0)
            startTransfer();
        break;
    case 3: {
        // The mkdir and cd commands of the transfer end up here as well and are passed over.
        if (!pendingUploads.contains(id))
            break;
        qDebug() << "FTP - Transfer completed" << id << error;
        // Taken out of the map before the file is deleted, so that closePendingUploads cannot
        // delete it a second time.
        const PendingUpload upload = pendingUploads.take(id);
        const QString path = upload.file->fileName();
        upload.file->close();
        delete upload.file;
        ++sentFiles;
        // A failed file stays in the list, so that fail() names it together with those still
        // waiting.
        if (!error)
            missingFiles.removeOne(upload.remotePath);
        if (error) {
            fail(tr("Could not upload \"%1\" to \"%2\": %3")
                     .arg(QDir::toNativeSeparators(path), upload.remoteFolder, client->errorString()));
            return;
        }
        progressUpdate();
        if (!pendingUploads.isEmpty())
            qDebug() << "FTP - Files remaining: " << pendingUploads.size();
        else
            finishTransfer();
        break;
    }
    default:
        break;
    }
}

void PVRFtpUploader::finishTransfer()
{
    // The end can be noticed twice, by the last upload and again by onDone when the queued cd
    // commands have run; it is announced once.
    if (finished)
        return;
    finished = true;
    const qint64 end = startTime.elapsed();
    const qint64 transfer = transferStart.isValid() ? transferStart.elapsed() : 0;
    emit onTransferComplete(formatDuration(qint32(transfer)), formatDuration(qint32(end)));
}

// Queues the whole upload in one call; the replies are handled later by onCommandFinished. Mode
// must be 3 by then, or finished uploads would not be counted.
void PVRFtpUploader::startTransfer()
{
    transferStart.start();
    lastProgressTime = 0;
    emit statusUpdate(CommencingTransfer);
    // Indexing may have left the connection deep in some listed folder, so the transfer begins
    // from level 0.
    goUpTo(0);
    qDebug() << "FTP - Beginning transfer..";
    mode = 3;
    closePendingUploads();
    missingFiles.clear();
    sentBytes = 0;
    sentFiles = 0;
    qDebug().noquote() << "FTP - Current dir: " << currentFolder;
    savedFolder = currentFolder;
    uploadFolder(localRoot.absolutePath(), target);
    changeToPath(savedFolder);
    qDebug().noquote() << "FTP - LAST PWD" << currentFolder;
}

// Enters the remote folder, queues its content recursively and leaves by one level. On return the
// connection is in the parent folder, where the caller goes on with its own files.
void PVRFtpUploader::uploadFolder(const QString &localFolder, const QString &remoteFolder)
{
    qDebug().noquote() << "FTP - Send dir:" << QStringLiteral("\"%1\"").arg(QDir(localFolder).absolutePath())
                       << ",remote dir:" << QStringLiteral("\"%1\"").arg(remoteFolder);
    makeFolders(remoteFolder);
    changeToPath(remoteFolder);
    // Folders first and the pages last: a page is on the server only once what it shows is.
    QFileInfoList entries = QDir(localFolder).entryInfoList(exportEntries(), QDir::Name);
    const auto rank = [](const QFileInfo &entry) {
        if (entry.isDir())
            return 0;
        const QString suffix = entry.suffix().toLower();
        return suffix == QLatin1String("html") || suffix == QLatin1String("htm") ? 2 : 1;
    };
    // The sort is stable, so entries of the same rank keep the name order from entryInfoList. With
    // "a.html", "b.png" and a folder "c", the order is c, b.png, a.html.
    std::stable_sort(entries.begin(), entries.end(),
                     [&rank](const QFileInfo &a, const QFileInfo &b) { return rank(a) < rank(b); });
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            uploadFolder(entry.absoluteFilePath(),
                         remoteFolder + (remoteFolder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                             entry.fileName());
        else
            uploadFile(entry.absoluteFilePath(), remoteFolder);
    }
    // Needed by the caller: put() is given a bare file name, so the files after a subfolder would
    // otherwise land inside it.
    changeInto(QStringLiteral(".."));
}

// Queues one file into the current remote folder. It is opened now and must stay open until its
// command has finished; from here on pendingUploads owns it. A file that cannot be opened is
// logged and gets no command.
void PVRFtpUploader::uploadFile(const QString &path, const QString &remoteFolder)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Could not read from file:" << path;
        delete file;
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const int id = client->put(file, name);
    const QString remotePath =
        remoteFolder + (remoteFolder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + name;
    pendingUploads.insert(id, PendingUpload{file, remoteFolder, remotePath});
    // Each file counts as missing from the moment it is queued, and its successful upload takes it
    // off the list.
    missingFiles.append(remotePath);
    qDebug().noquote() << "FTP - Send ID: " << id << ", file: " << path << ", Remote dir:" << remoteFolder;
}

// Creates the missing parts of a path and returns to the level it started from, which is 0 for an
// absolute path. Known folders get no mkdir, so a repeated call for the same path queues nothing.
void PVRFtpUploader::makeFolders(const QString &path)
{
    if (path.isEmpty() || folderExists(path))
        return;
    if (path.startsWith(QLatin1Char('/')))
        goUpTo(0);
    const int level = depth;
    QString walked = currentFolder;
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += component + QLatin1Char('/');
        if (!folderExists(walked)) {
            // The folder is indexed before the server has made it, because changeInto below
            // refuses folders that the index does not know.
            addToIndex(walked);
            qDebug().noquote() << "FTP - mkdir :" << walked;
            folderMakes.insert(client->mkdir(component), walked);
        }
        changeInto(component);
    }
    goUpTo(level);
}

// Walks there one component at a time, since changeInto follows single steps. An unknown path
// leaves the current folder as it is.
void PVRFtpUploader::changeToPath(const QString &path)
{
    if (!folderExists(path))
        return;
    if (path.startsWith(QLatin1Char('/')))
        goUpTo(0);
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        changeInto(component);
}

// Queues one cd and updates currentFolder and depth to match. All folder changes must go through
// here, or the relative lookups and the target of put() would drift from the real folder. Going
// into an unknown folder returns false and queues nothing.
bool PVRFtpUploader::changeInto(const QString &folder)
{
    const bool up = folder == QLatin1String("..");
    if (!up && !folderExists(folder))
        return false;
    // Without its last slash the path is easy to cut or extend: "/a/b/" goes up to "/a/" and, with
    // "c", down to "/a/b/c/". The slash is put back below.
    if (currentFolder.endsWith(QLatin1Char('/')))
        currentFolder.chop(1);
    if (up) {
        --depth;
        const int slash = currentFolder.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            currentFolder.truncate(slash);
    } else {
        ++depth;
        currentFolder += QLatin1Char('/') + folder;
    }
    if (!currentFolder.endsWith(QLatin1Char('/')))
        currentFolder.append(QLatin1Char('/'));
    client->cd(folder);
    return true;
}

// Only goes up; at or above the wanted level it does nothing.
void PVRFtpUploader::goUpTo(int level)
{
    while (depth > level)
        changeInto(QStringLiteral(".."));
}

// The listing is queued without a path and shows the current folder, so the cd commands must come
// first. Indexing the path before that lets changeToPath accept it.
void PVRFtpUploader::listFolder(const QString &path)
{
    addToIndex(path);
    changeToPath(path);
    ++pendingLists;
    lastListId = client->list();
    listPaths[lastListId] = path;
}

// Answers from the index alone, without asking the server. A folder is known if it has a key of
// its own or if its parent's entries name it as a folder.
bool PVRFtpUploader::folderExists(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QString slash = QStringLiteral("/");
    if (remoteIndex.contains(path) || remoteIndex.contains(path + slash))
        return true;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (!absolute && (remoteIndex.contains(currentFolder + path) || remoteIndex.contains(currentFolder + path + slash)))
        return true;
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return false;
    const QString last = components.takeLast();
    QString parent = absolute ? slash : currentFolder;
    for (const QString &component : components)
        parent += component + slash;
    const auto found = remoteIndex.constFind(parent);
    if (found == remoteIndex.constEnd())
        return false;
    // "/a/b" without a key of its own is found here if "/a/" lists a folder "b"; a plain file
    // named "b" does not count.
    for (const PFtpEntry &entry : *found) {
        if (entry.isDir && entry.name == last)
            return true;
    }
    return false;
}

void PVRFtpUploader::addToIndex(const QString &path, const PFtpEntry *entry)
{
    QString key = path;
    if (!key.endsWith(QLatin1Char('/')))
        key.append(QLatin1Char('/'));
    // The key is created even without an entry, which is how a folder is marked as existing while
    // it is empty or not yet listed.
    QList<PFtpEntry> &entries = remoteIndex[key];
    if (entry && !entries.contains(*entry))
        entries.append(*entry);
}

void PVRFtpUploader::onDataTransferProgress(qint64 done, qint64)
{
    if (done == 0)
        currentFileCount = 0;
    // The client reports the bytes of the current file so far, so only the growth is added.
    // Reports of 0, 400 and 1000 add 0, 400 and 600, and the 0 of the next file starts over.
    sentBytes += done - currentFileCount;
    currentFileCount = done;
    progressUpdate();
}

void PVRFtpUploader::progressUpdate()
{
    const qint64 elapsed = transferElapsed();
    // Lets a report through at most every 500 ms, as progress signals can come in quick
    // succession. The last report can therefore stay below 100 percent; completion has its own
    // signal.
    if (elapsed < lastProgressTime + progressIntervalMs)
        return;
    lastProgressTime = elapsed;
    // An export of empty files has no bytes to divide by and sends no percentage.
    if (totalBytes > 0)
        emit onProgress(double(sentBytes) / double(totalBytes) * 100.0);
}

void PVRFtpUploader::onDone(bool error)
{
    if (!error) {
        qDebug() << "FTP - Upload done";
        // An export without a readable file has no upload to finish: the end of the queue
        // ends the transfer.
        if (mode == 3 && pendingUploads.isEmpty() && !failed && !client->hasPendingCommands())
            finishTransfer();
        return;
    }
    qDebug().noquote() << QStringLiteral("FTP - Error (%1):").arg(int(client->error())) << client->errorString();
    fail(client->errorString());
}

void PVRFtpUploader::onRawCommandReply(int replyCode, const QString &detail)
{
    qDebug().noquote() << "FTP - Raw" << replyCode << detail;
}

// Closes and frees the files whose uploads have not finished. The client must no longer be reading
// them, which is why the destructor ends it first.
void PVRFtpUploader::closePendingUploads()
{
    for (const PendingUpload &upload : std::as_const(pendingUploads)) {
        upload.file->close();
        delete upload.file;
    }
    pendingUploads.clear();
}
