/*
 * Shows the local render queue as a tree and runs its enabled jobs one after another in child
 * processes. Two structures are kept in step: the list owns the entries, and each tree row holds
 * the path of its entry's job file, the key that ties the two together. Reading replaces the
 * entries with those of the queue file, an import appends the jobs of the render layer's list, and
 * nearly every change the user makes is written straight back. Passwords take a path of their own
 * through the credential store. Entry pointers do not outlive a re-read, so they are looked up
 * again by path.
 */
#include "render/PRenderQueueTab.h"

#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PCredentialStore.h"
#include "PLogContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_render_job.h"
#include "queue/QueueJob.h"
#include "render/PRenderNetworkTab.h"
#include "render/PRenderQueueEntry.h"
#include "vr/PVRFtp.h"
#include "vr/PVRSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QProcess>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <orv/codes.h>

#include <algorithm>

namespace {
// Passwords are written and read back under this one service name; with a different name, logins
// saved earlier would no longer be found.
const QString credentialService = QStringLiteral("Prismel 4");
// Every job file the render layer writes starts with this.
const QByteArray jobFileHeader(ORV_SCENE_MAGIC);

// Absolute paths of job files that removeOrphans must spare although no queue entry names them.
// Paths are only ever added, so a file stays protected until the program ends.
QSet<QString> &backgroundJobFiles()
{
    static QSet<QString> files;
    return files;
}

// The program runJob starts for a job; while it is empty, the running application starts itself.
QString &jobProgram()
{
    static QString path;
    return path;
}

// Cuts at the first dot, not the last: "shot.v2.ext" gives "shot". Rows show this name and
// removeOrphans matches files by it, so names that differ only after the first dot count as the
// same there.
QString baseNameOf(const QString &path)
{
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

// Expects the bare kind of an entry. A value with option bits added, such as 2 + 4 = 6 for an
// animation with video, matches no case and gives an empty text.
QString kindText(int type)
{
    switch (type) {
    case Image:
        return PRenderQueueTab::tr("Image");
    case Animation:
        return PRenderQueueTab::tr("Animation");
    case VR:
        return PRenderQueueTab::tr("PrismelVR");
    default:
        return {};
    }
}

// Does nothing while there is no log context, so callers need not check for one.
void logLine(const QString &text, int level)
{
    if (PLogContext *log = PContext::instance()->logContext)
        log->log(text, level, QDateTime::currentDateTime());
}
} // namespace

PRenderQueueTab::PRenderQueueTab()
{
    treeWidget = new QTreeWidget;
    treeWidget->setColumnCount(2);
    treeWidget->setHeaderLabels({tr("Type"), tr("Name")});
    treeWidget->setColumnWidth(0, 120);
    treeWidget->setAlternatingRowColors(true);
    treeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto button = [](const QString &text, const char *icon) {
        auto *b = new QToolButton;
        b->setText(text);
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        return b;
    };
    QToolButton *add = button(tr("Add job"), ":/ui/project/add_label.png");
    sendButton = button(tr("Send to network"), ":/ui/project/add_label.png");
    QToolButton *remove = button(tr("Delete job"), ":/ui/project/delete.png");
    QToolButton *up = button(tr("Move up"), ":/ui/project/label_up.png");
    QToolButton *down = button(tr("Move down"), ":/ui/project/label_down.png");
    const QList<QToolButton *> buttons{add, sendButton, remove, up, down};
    // All buttons get the width of the longest translated label plus a margin, so the column stays
    // even in every language.
    const QFontMetrics metrics(add->font());
    int widest = 0;
    for (QToolButton *b : buttons)
        widest = std::max(widest, metrics.horizontalAdvance(b->text()));
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch();
    for (QToolButton *b : buttons) {
        b->setFixedWidth(widest + 50);
        column->addWidget(b);
    }
    column->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(treeWidget);
    layout->addLayout(column);
    // Also switched on by the render dialog once it reaches the queue's service.
    sendButton->setEnabled(PRenderNetworkTab::isQueueInstalled());

    connect(remove, &QToolButton::clicked, this, &PRenderQueueTab::deleteAction);
    connect(up, &QToolButton::clicked, this, &PRenderQueueTab::moveUp);
    connect(down, &QToolButton::clicked, this, &PRenderQueueTab::moveDown);
    connect(add, &QToolButton::clicked, this, &PRenderQueueTab::addJob);
    connect(sendButton, &QToolButton::clicked, this, &PRenderQueueTab::addNetworkJob);
    // From here on a change to an item saves the queue. Code that alters items itself has to
    // disconnect this or block the tree's signals first.
    connect(treeWidget, &QTreeWidget::itemChanged, this, &PRenderQueueTab::itemChanged);
}

PRenderQueueTab::~PRenderQueueTab()
{
    clearList();
}

// Frees the entries but leaves the tree alone: rows hold paths, not pointers, so they stay valid
// and find their new entries through entryFor after a re-read.
void PRenderQueueTab::clearList()
{
    qDeleteAll(list);
    list.clear();
}

// Empty without a configuration; QDir then takes the working directory.
QString PRenderQueueTab::queueFolder()
{
    const PConfigurationContext *configuration = PContext::instance()->configuration;
    return configuration ? configuration->scene : QString();
}

QString PRenderQueueTab::queueFilePath() const
{
    return QDir(queueFolder()).filePath(QStringLiteral("q.xml"));
}

// Made absolute at once, because removeOrphans compares absolute paths and a relative one would
// depend on the working directory at that later time.
void PRenderQueueTab::noteBackgroundJobFile(const QString &path)
{
    backgroundJobFiles().insert(QFileInfo(path).absoluteFilePath());
}

void PRenderQueueTab::setJobProgram(const QString &path)
{
    jobProgram() = path;
}

// Loads the job file into a local engine instance of its own, so the scene in the open render
// context is not touched. Returns true only when the file parsed and holds turntable data;
// otherwise settings is left as the caller passed it.
bool readJobVRSettings(const QString &path, PVRSettings &settings)
{
    PConfigurationContext configuration(4);
    // Only read here: the user's preferences are not this object's to write back.
    configuration.setFlag(false);
    orvRT_local_api *api = orvRT_create_local_api();
    if (!api)
        return false;
    api->set_version(4, PRISMEL_VERSION_MINOR, PRISMEL_VERSION_PATCH);
    // Held in a named variable because args keeps only a pointer to these bytes, which must stay
    // alive through init and parse_scene.
    const QByteArray file = path.toUtf8();
    orvRT_init_args args{};
    args.scene_file = file.constData();
    bool found = false;
    const int initialised = api->init(&args, configuration.enginePreferences());
    // Parsing is tried only after a successful init; otherwise the init status is carried over, so
    // the one check below covers both steps and the warning shows the code of the step that
    // failed.
    const int parsed = initialised == ORV_RT_OK ? api->parse_scene(file.constData()) : initialised;
    if (parsed != ORV_RT_OK)
        qWarning() << "Could not read the turntable settings of" << path << "status" << parsed;
    if (parsed == ORV_RT_OK) {
        orvRT_settings stored{};
        if (api->get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA) &&
            stored.item_value.p) {
            // The item is reached through a pointer, so it is turned into settings while the
            // engine instance still exists.
            settings.readXml(stored);
            found = true;
        }
    }
    // The engine instance and its threads end before the object goes.
    api->cleanup();
    delete api;
    return found;
}

// Compares the path text exactly, so two spellings of the same file do not match. The result still
// belongs to the list, and is null when no entry has the path.
PRenderQueueEntry *PRenderQueueTab::entryFor(const QString &path) const
{
    for (PRenderQueueEntry *entry : list)
        if (entry->file == path)
            return entry;
    return nullptr;
}

// Replaces the list with the content of the queue file. When the file cannot be opened, for
// example because no queue was ever saved, the list stays as it was. After a successful open, all
// earlier entry pointers are dangling.
void PRenderQueueTab::readQueue()
{
    QFile file(queueFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    clearList();
    QXmlStreamReader xml(&file);
    PCredentialStore store(credentialService);
    while (!xml.atEnd()) {
        // readQueueModel consumes a whole element up to its end, so this loop only has to find the
        // next start and skips everything between.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("model"))
            continue;
        auto *entry = new PRenderQueueEntry(QString());
        const bool named = readQueueModel(*entry, xml);
        // Drops the entry in which the document broke, one without a file name, and one whose job
        // file is gone from disk. Dropped entries also vanish from the queue file at the next
        // writeQueue. After a parse error atEnd() is true, so the loop ends, and the entries read
        // before the break stay in the list.
        if (xml.hasError() || !named || !QFileInfo::exists(entry->file)) {
            delete entry;
            continue;
        }
        // The store is asked only when the file itself gave no password and the entry has a key,
        // that is, a host.
        if (entry->vrFTPPassword.isEmpty() && !entry->ftpCredentialKey().isEmpty())
            store.readAndWait(entry->ftpCredentialKey(), &entry->vrFTPPassword, 5000);
        list << entry;
    }
    // Closed before the rename below, since some platforms refuse to rename or remove an open
    // file.
    file.close();
    if (xml.hasError()) {
        PModalDialogs::message(QMessageBox::Critical, this, tr("Error reading the queue"),
                               tr("Failed to read the queue file.\nThe queue will be reset."));
        // Kept beside the queue for a look, rather than destroyed.
        const QString bad = file.fileName() + QStringLiteral(".bad");
        // QFile::rename does not overwrite, so the copy from an earlier failure has to go first.
        // If the rename still fails, the broken file is removed, and the user is told only when
        // both fail.
        QFile::remove(bad);
        if (!QFile::rename(file.fileName(), bad) && !QFile::remove(file.fileName()))
            PModalDialogs::message(QMessageBox::Critical, this, tr("Error resetting the queue"),
                                   tr("Failed to reset the queue.\nPlease manually delete the file %1")
                                       .arg(file.fileName()));
    }
}

// An empty password is skipped rather than written, so an entry whose password could not be read
// does not wipe the stored one.
void PRenderQueueTab::storePassword(const PRenderQueueEntry &entry)
{
    const QString key = entry.ftpCredentialKey();
    if (key.isEmpty() || entry.vrFTPPassword.isEmpty())
        return;
    PCredentialStore store(credentialService);
    store.write(key, entry.vrFTPPassword);
    // The store is local to this function, so the write is waited for before the object goes.
    store.waitForWrites(5000);
}

// Saves the passwords to the credential store first, as the XML leaves them out, then writes the
// whole queue. A failure is shown to the user and returned, which lets refreshList keep the job
// list for another try.
bool PRenderQueueTab::writeQueue()
{
    for (const PRenderQueueEntry *entry : list)
        storePassword(*entry);
    // QSaveFile does not create missing folders.
    QDir().mkpath(queueFolder());
    QSaveFile file(queueFilePath());
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // The result of write needs no check: QSaveFile remembers a write error and commit then
        // fails. Until commit succeeds, the previous queue file stays untouched.
        file.write(queueFileXml(list));
        ok = file.commit();
    }
    if (!ok)
        PModalDialogs::message(QMessageBox::Critical, this, tr("Failed add to queue"),
                               tr("Failed to update the queue.\nPlease make sure there is write permissions to\n%1")
                                   .arg(queueFilePath()));
    return ok;
}

// Appends one entry for each path in the job list, filled from the scene and render job now in the
// render context. It changes only the list in memory; the caller has to write the queue. Without a
// context or a ready engine, the parts that depend on them keep their defaults.
void PRenderQueueTab::importJobList(const QString &path)
{
    const QStringList files = readJobListPaths(path);
    if (files.isEmpty())
        return;
    PContext *hub = PContext::instance();
    PRenderContext *context = hub->renderContext;
    const orvRT_render_job *job = context ? context->renderJob : nullptr;
    orvRT_api *api = context && context->apiReady() ? context->generalApi : nullptr;
    const PConfigurationContext *configuration = hub->configuration;

    // The list was written for the scene just queued: every line takes its settings.
    PVRSettings turntable;
    bool isTurntable = false;
    QStringList textures;
    if (api) {
        orvRT_settings stored{};
        if (api->get_realtime_settings(&stored, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_TURNTABLE_DATA) &&
            stored.item_value.p) {
            turntable.readXml(stored);
            isTurntable = turntable.vr_enabled;
        }
        // The names are copied into QStrings before the engine's list is cleared; null names are
        // skipped and a texture used twice is listed once.
        orvRT_name_list names;
        api->get_texture_list(&names, false);
        for (int i = 0; i < names.count; ++i)
            if (names.names[i])
                textures << QString::fromUtf8(names.names[i]);
        orvRT_name_list_clear(&names);
        textures.removeDuplicates();
    }

    for (const QString &jobFile : files) {
        auto *entry = new PRenderQueueEntry(jobFile);
        entry->turntable_frames = -1;
        if (isTurntable) {
            // With folder "/out" and name "car" this is "/out/car.png". A turntable uses the same
            // path for both outputs.
            const QString result = QDir(turntable.folder).absoluteFilePath(turntable.name + QStringLiteral(".png"));
            entry->output = result;
            entry->video_output = result;
            // The login is taken as a whole from one source: the scene's if it names a host,
            // otherwise the preferences'. Fields of the two are never mixed, since a password
            // belongs to its own host and user.
            if (!turntable.ftpHost.isEmpty()) {
                entry->vrFTPHost = turntable.ftpHost;
                entry->vrFTPPort = QString::number(turntable.ftpPort);
                entry->vrFTPUsername = turntable.ftpUsername;
                entry->vrFTPPassword = turntable.ftpPassword;
                entry->vrFTPRemoteRoot = turntable.ftpRemoteRoot;
                qDebug() << "loaded ftp settings from BIP:" << entry->vrFTPHost;
            } else if (configuration && !configuration->ftpHost.isEmpty()) {
                entry->vrFTPHost = configuration->ftpHost;
                entry->vrFTPPort = QString::number(configuration->ftpPort);
                entry->vrFTPUsername = configuration->ftpUsername;
                entry->vrFTPPassword = configuration->ftpPassword;
                entry->vrFTPRemoteRoot = configuration->ftpRemoteRoot;
                qDebug() << "loaded ftp settings from preferences:" << entry->vrFTPHost;
            }
            entry->type = VR;
            // Both ends count: frames 10 to 19 are 19 - 10 + 1 = 10 frames. -1 stands for unknown
            // when there is no render job.
            entry->total_frames = job ? job->last_frame - job->first_frame + 1 : -1;
            entry->create_video = false;
            entry->save_frames = true;
        } else if (job) {
            const QString outputFolder = QString::fromStdString(job->output_folder);
            QString folder = outputFolder;
            // Cuts off the last part of the folder, whichever separator it uses, so a video goes
            // beside the frame folder: "/renders/shots" gives "/renders". A path without a
            // separator is kept whole, and "/shots" leaves nothing, hence the empty check below.
            const int cut = std::max(folder.lastIndexOf(QLatin1Char('/')), folder.lastIndexOf(QLatin1Char('\\')));
            if (cut >= 0)
                folder.truncate(cut);
            entry->output = QDir(outputFolder).filePath(QString::fromStdString(job->output_file));
            entry->video_output = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
            entry->type = job->animation ? Animation : Image;
            // A still counts as one frame, and the two options below are set only for animations.
            entry->total_frames = job->animation ? job->last_frame - job->first_frame + 1 : 1;
            entry->create_video = job->animation && job->create_video;
            entry->save_frames = job->animation && job->save_frames;
        }
        // Applies to turntables as well. networkJobsFromSelection refuses entries with this set.
        if (job)
            entry->use_max_time = job->max_time > 0;
        entry->textures = textures;
        if (entry->file.isEmpty()) {
            delete entry;
            continue;
        }
        list << entry;
    }
}

// Brings list and tree in line with the files on disk. The queue file is read first and the job
// list appended after it, so that the write that follows holds both old and new jobs.
void PRenderQueueTab::refreshList(bool import)
{
    readQueue();
    const QString jobList = QDir(queueFolder()).filePath(QStringLiteral("q.ext"));
    if (import && QFileInfo::exists(jobList)) {
        importJobList(jobList);
        // The list is only gone once its jobs are safely in the queue file.
        if (writeQueue())
            QFile::remove(jobList);
    }
    // Nothing done to the rows while the tree is rebuilt may reach itemChanged, which would write
    // the queue each time.
    disconnect(treeWidget, &QTreeWidget::itemChanged, this, &PRenderQueueTab::itemChanged);
    PPixmapCache *cache = PContext::instance()->pixmapCache;
    for (const PRenderQueueEntry *entry : std::as_const(list)) {
        bool shown = false;
        // Entries that already have a row are skipped, so existing rows keep their selection and
        // place and new ones are added at the end.
        for (int row = 0; row < treeWidget->topLevelItemCount() && !shown; ++row)
            shown = treeWidget->topLevelItem(row)->data(1, Qt::UserRole).toString() == entry->file;
        if (shown)
            continue;
        auto *item = new QTreeWidgetItem;
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, entry->enabled ? Qt::Checked : Qt::Unchecked);
        item->setText(0, kindText(entry->type));
        item->setText(1, baseNameOf(entry->file));
        item->setData(1, Qt::UserRole, entry->file);
        // The cache is tried first to spare opening the job file. A preview read from the file is
        // put into the cache under the job's path, the same path the tooltip's image source uses.
        QPixmap preview = cache ? cache->pixmap(entry->file) : QPixmap();
        if (preview.isNull()) {
            const QImage icon = readJobIcon(entry->file);
            if (!icon.isNull()) {
                preview = QPixmap::fromImage(icon);
                if (cache)
                    cache->insertIfAbsent(entry->file, preview);
            }
        }
        if (!preview.isNull()) {
            const QFileInfo info(entry->file);
            // The tooltip is rich text, so path and name are escaped; a "&" or "<" in a file name
            // would otherwise break the markup.
            const QString tip = QStringLiteral("<center><br><img src='PCACHE:") + entry->file.toHtmlEscaped()
                                + QStringLiteral("'/><br><b>") + info.fileName().toHtmlEscaped()
                                + QStringLiteral("</b><br>") + tr("Last modified") + QStringLiteral(": ")
                                + info.lastModified().toString(Qt::TextDate) + QStringLiteral("<br></center>");
            item->setToolTip(0, tip);
            item->setToolTip(1, tip);
            item->setIcon(0, QIcon(preview));
        } else {
            item->setToolTip(0, entry->file);
            item->setToolTip(1, entry->file);
        }
        treeWidget->addTopLevelItem(item);
    }
    connect(treeWidget, &QTreeWidget::itemChanged, this, &PRenderQueueTab::itemChanged);
    // Removes rows whose entry is gone. Goes from the bottom up because deleting a row shifts the
    // ones below it: after row 2 goes, row 1 is still row 1.
    for (int row = treeWidget->topLevelItemCount() - 1; row >= 0; --row)
        if (!entryFor(treeWidget->topLevelItem(row)->data(1, Qt::UserRole).toString()))
            delete treeWidget->topLevelItem(row);
}

// Leaves a waiting job list where it is; only showEvent imports it.
void PRenderQueueTab::updateList()
{
    qDebug("updateList");
    refreshList(false);
}

void PRenderQueueTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // An unimported job list holds queued jobs: take them in rather than lose them.
    refreshList(true);
    // Must follow the import: orphans are judged by the list, and a job still named only in the
    // job list would be taken for one and deleted.
    removeOrphans();
}

// Deletes job files in the queue folder that nothing refers to. A file goes only if it is not the
// job list, shares no base name with an entry, was not noted as a background job and starts with
// the scene header.
void PRenderQueueTab::removeOrphans()
{
    QSet<QString> queued;
    for (const PRenderQueueEntry *entry : std::as_const(list))
        queued << baseNameOf(entry->file);
    const QDir folder(queueFolder());
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.ext")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : files) {
        if (info.fileName() == QLatin1String("q.ext") || queued.contains(baseNameOf(info.fileName())))
            continue;
        if (backgroundJobFiles().contains(info.absoluteFilePath()))
            continue;
        QFile file(info.absoluteFilePath());
        // The header test keeps files of other origin that merely share the suffix. A file that
        // cannot be opened or is shorter than the header is left alone too.
        if (!file.open(QIODevice::ReadOnly) || !file.read(jobFileHeader.size()).startsWith(jobFileHeader))
            continue;
        file.close();
        QFile::remove(info.absoluteFilePath());
    }
}

namespace {
// The turntable's loading icon travels with a job only when it is a picture the web output
// can show. The default icon is compiled into every program (a ":/" resource): no file to send.
bool isLoadingIcon(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')))
        return false;
    QImageReader reader(path);
    // The suffix is ignored and the content decides: a GIF named "icon.png" is refused. The
    // picture is also decoded in full below, so a damaged file with a good header does not pass.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    return (format == "jpeg" || format == "png") && !reader.read().isNull();
}
} // namespace

// Builds network jobs from the selected rows, in memory only; queue and files are not changed.
// Entries in maximum time mode are reported to the user and left out, so the result can be shorter
// than the selection or empty.
QList<QueueJobExtended> PRenderQueueTab::networkJobsFromSelection()
{
    QList<QueueJobExtended> jobs;
    const PRenderContext *render = PContext::instance()->renderContext;
    const QString loadingIcon = render ? render->turntableSettings.loadingIcon : QString();
    const QString version =
        QStringLiteral("%1.%2.%3").arg(4).arg(PRISMEL_VERSION_MINOR).arg(PRISMEL_VERSION_PATCH);
    for (QTreeWidgetItem *item : treeWidget->selectedItems()) {
        const QString path = item->data(1, Qt::UserRole).toString();
        for (const PRenderQueueEntry *entry : std::as_const(list)) {
            if (entry->file != path)
                continue;
            if (entry->use_max_time) {
                PModalDialogs::message(QMessageBox::Warning, this, tr("Incompatible Mode"),
                                       tr("Job \"%1\" cannot be sent to network rendering because it is in maximum "
                                          "time mode and maximum time mode can only be rendered locally.")
                                           .arg(entry->output));
                // selectedItems() returned its own list, so deselecting here does not disturb the
                // loop. The row ends up unselected, so a removeSelectedJobs that follows does not
                // take it out of the queue.
                item->setSelected(false);
                continue;
            }
            QueueJobExtended job;
            job.file = entry->file;
            job.output = entry->output;
            job.video_output = entry->video_output;
            job.textures = entry->textures;
            job.total_frames = entry->total_frames;
            job.vrFTPHost = entry->vrFTPHost;
            job.vrFTPPort = entry->vrFTPPort;
            job.vrFTPRemoteRoot = entry->vrFTPRemoteRoot;
            job.vrFTPUsername = entry->vrFTPUsername;
            // No password: the render the queue starts deploys with the login it reads from
            // the credential store itself, so the secret never leaves this program.
            job.version = version;
            job.type = entry->type;
            // The options are added to the kind as bits: an animation with video and frames
            // becomes 2 + 4 + 8 = 14, a turntable 16 + 8 = 24.
            if (entry->type == Animation) {
                if (entry->create_video)
                    job.type |= CreateVideo;
                if (entry->save_frames)
                    job.type |= SaveFrames;
            } else if (entry->type == VR) {
                job.type |= SaveFrames;
                if (isLoadingIcon(loadingIcon))
                    job.textures << loadingIcon;
            }
            jobs << job;
        }
    }
    return jobs;
}

// Takes the selected jobs out of the queue but, unlike deleteAction, leaves their files on disk. A
// file still needed afterwards has to be noted with noteBackgroundJobFile, or the next
// removeOrphans may delete it.
void PRenderQueueTab::removeSelectedJobs()
{
    for (QTreeWidgetItem *item : treeWidget->selectedItems()) {
        if (PRenderQueueEntry *entry = entryFor(item->data(1, Qt::UserRole).toString())) {
            list.removeOne(entry);
            delete entry;
        }
        delete item;
    }
    writeQueue();
}

// refreshList adds new rows at the end, so after an import this is the job added last. An empty
// tree just ends up with no selection.
void PRenderQueueTab::selectLastJob()
{
    treeWidget->clearSelection();
    if (const int count = treeWidget->topLevelItemCount())
        treeWidget->topLevelItem(count - 1)->setSelected(true);
}

void PRenderQueueTab::setSendToNetworkEnabled(bool on)
{
    sendButton->setEnabled(on);
}

// Copies the check mark into the entry and saves. The signal does not tell what changed, so any
// edit of a row, not just a click on its box, leads to a write.
void PRenderQueueTab::itemChanged(QTreeWidgetItem *item, int)
{
    if (PRenderQueueEntry *entry = entryFor(item->data(1, Qt::UserRole).toString()))
        entry->enabled = item->checkState(0) == Qt::Checked;
    writeQueue();
}

void PRenderQueueTab::moveUp()
{
    move(-1);
}

void PRenderQueueTab::moveDown()
{
    move(1);
}

// Moves the selected rows by one place, -1 up or 1 down, then reorders the list to match the tree
// and saves, since jobs run in list order.
void PRenderQueueTab::move(int step)
{
    if (treeWidget->topLevelItemCount() < 2)
        return;
    QList<QTreeWidgetItem *> selected = treeWidget->selectedItems();
    // The row nearest the target end goes first. With A B C and B, C selected, moving up B then C
    // gives B C A; starting with C would give A C B and then A B C again, no move at all.
    std::sort(selected.begin(), selected.end(), [this, step](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        const int ia = treeWidget->indexOfTopLevelItem(a), ib = treeWidget->indexOfTopLevelItem(b);
        return step < 0 ? ia < ib : ia > ib;
    });
    disconnect(treeWidget, &QTreeWidget::itemChanged, this, &PRenderQueueTab::itemChanged);
    for (QTreeWidgetItem *item : std::as_const(selected)) {
        const int row = treeWidget->indexOfTopLevelItem(item);
        const int target = row + step;
        if (target < 0 || target >= treeWidget->topLevelItemCount())
            continue;
        // takeTopLevelItem hands the item over without deleting it. The target needs no correction
        // for the gap: moving row 1 of A B C down leaves A C, and inserting at 2 gives A C B.
        treeWidget->takeTopLevelItem(row);
        treeWidget->insertTopLevelItem(target, item);
    }
    // An item taken out of the tree loses its selection, so it is set again; the user can then
    // press the button repeatedly.
    treeWidget->clearSelection();
    for (QTreeWidgetItem *item : std::as_const(selected))
        item->setSelected(true);
    connect(treeWidget, &QTreeWidget::itemChanged, this, &PRenderQueueTab::itemChanged);
    QList<PRenderQueueEntry *> ordered;
    for (int row = 0; row < treeWidget->topLevelItemCount(); ++row)
        if (PRenderQueueEntry *entry = entryFor(treeWidget->topLevelItem(row)->data(1, Qt::UserRole).toString()))
            ordered << entry;
    // Entries no item shows keep their place at the end rather than leak.
    for (PRenderQueueEntry *entry : std::as_const(list))
        if (!ordered.contains(entry))
            ordered << entry;
    list = ordered;
    writeQueue();
}

// Deletes the job files as well as the entries, so it asks first, with No as the default. A file
// that is already gone is not an error.
void PRenderQueueTab::deleteAction()
{
    const QList<QTreeWidgetItem *> selected = treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Delete job?"),
                               tr("Are you sure you want to delete the selected jobs?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    for (QTreeWidgetItem *item : selected) {
        const QString path = item->data(1, Qt::UserRole).toString();
        if (QFileInfo::exists(path) && !QFile::remove(path))
            PModalDialogs::message(QMessageBox::Critical, this, tr("Failed to delete"),
                                   tr("Failed to delete file.\nPlease make sure there is write permissions to\n%1")
                                       .arg(queueFolder()));
        if (PRenderQueueEntry *entry = entryFor(path)) {
            list.removeOne(entry);
            delete entry;
        }
        delete item;
    }
    writeQueue();
}

// Renders one job in a child process and waits for it. Returns the child's exit code, 1 if it
// could not be started, -1 if the user stopped the queue, or -2 if the child crashed; 0 alone
// means success. progress is a reference because the dialog may be replaced here, and the caller
// has to go on with the new one.
int PRenderQueueTab::runJob(const PRenderQueueEntry &entry, QProgressDialog *&progress, int done)
{
    QProcess child;
    // Nobody reads the child's output; sent to the null device, it does not pile up in memory
    // during a long render.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    const QString program = jobProgram().isEmpty() ? QCoreApplication::applicationFilePath() : jobProgram();
    child.start(program,
                {QStringLiteral("-render"), QStringLiteral("-remove"), entry.file});
    if (!child.waitForStarted(30000))
        return 1;
    bool cancelled = false;
    while (child.state() != QProcess::NotRunning) {
        // Wakes at the child's end or every 100 ms to look at the cancel button.
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        connect(&child, &QProcess::finished, &wait, &QEventLoop::quit);
        // Checked again so that no loop is entered for a child that has already ended; otherwise
        // the timer bounds the wait. The local loop keeps the window and its cancel button
        // responding.
        if (child.state() != QProcess::NotRunning)
            wait.exec();
        if (!progress->wasCanceled())
            continue;
        if (PModalDialogs::message(QMessageBox::Warning, this, tr("Cancel render queue"),
                                   tr("Do you wish to cancel the processing of the render queue?"),
                                   QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes) {
            cancelled = true;
            child.kill();
            // The child has to be gone before the QProcess object is destroyed at the end of this
            // function.
            child.waitForFinished(30000);
            break;
        }
        const int maximum = progress->maximum();
        // The user chose to go on, but the old dialog would keep reporting that it was cancelled
        // and the question would return at each turn. A new one with the same range takes its
        // place.
        delete progress;
        progress = new QProgressDialog(tr("Render queue"), tr("Stop render queue processing"), 0, maximum, this);
        progress->setWindowModality(Qt::WindowModal);
        // One behind the jobs done: before the first has finished it shows nothing.
        progress->setValue(done - 1);
        progress->show();
    }
    if (cancelled || progress->wasCanceled())
        return -1;
    if (child.exitStatus() != QProcess::NormalExit)
        return -2;
    return child.exitCode();
}

// Uploads a finished turntable when its settings hold a usable FTP login. The outcome is only
// logged: a failed upload does not put the job back into the queue.
void PRenderQueueTab::deployTurntable(const PVRSettings &turntable)
{
    PVRFtp ftp(turntable, this);
    if (!ftp.isConfigured())
        return;
    PVRFtpSettings settings;
    loadVRFtpSettings(settings, turntable);
    // Nobody is asked while the queue runs: no confirmation, no tag box.
    const bool deployed = ftp.deployWithSettings(settings, true);
    logLine(deployed ? tr("Queue VR FTP deployment successful") : tr("Queue VR FTP deployment failed"),
            LogEntry::Information);
}

// Runs the enabled jobs in order. Finished ones leave the queue, failed ones stay but are switched
// off, and the one running at a cancel stays enabled for the next run. The render in the main
// window is paused meanwhile, and its earlier state is restored at the end.
void PRenderQueueTab::processAction()
{
    PRenderContext *context = PContext::instance()->renderContext;
    const bool wasPaused = context && context->paused;
    if (context)
        context->setPaused(true);
    readQueue();
    auto *progress = new QProgressDialog(tr("Render queue"), tr("Stop render queue processing"), 0,
                                         int(list.size()), this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setFixedWidth(300);
    progress->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    progress->setValue(0);
    progress->show();
    int done = 0;
    // The index moves on only past entries that stay. With A B C, once A succeeds and is removed,
    // B stands at index 0 and is next.
    for (int index = 0; index < list.size();) {
        PRenderQueueEntry *entry = list.at(index);
        if (!entry->enabled) {
            progress->setValue(done);
            QCoreApplication::processEvents();
            ++index;
            continue;
        }
        PVRSettings turntable;
        // Read before the render, so that the upload afterwards does not depend on the job file
        // still being there.
        const bool hasTurntable = readJobVRSettings(entry->file, turntable);
        const int result = runJob(*entry, progress, done);
        if (result == -1)
            break;
        ++done;
        progress->setValue(done);
        QCoreApplication::processEvents();
        if (progress->wasCanceled())
            break;
        if (result != 0) {
            // The job stays queued, switched off, so that nothing is lost and the rest run.
            logLine(tr("Queue job %1 failed with exit code %2").arg(entry->file).arg(result), LogEntry::Warning);
            entry->enabled = false;
            for (int row = 0; row < treeWidget->topLevelItemCount(); ++row) {
                QTreeWidgetItem *item = treeWidget->topLevelItem(row);
                if (item->data(1, Qt::UserRole).toString() == entry->file) {
                    // Without this, the new check state would call itemChanged and write the queue
                    // in the middle of the run; the state is saved by the one write at the end.
                    QSignalBlocker quiet(treeWidget);
                    item->setCheckState(0, Qt::Unchecked);
                }
            }
            ++index;
            continue;
        }
        for (int row = treeWidget->topLevelItemCount() - 1; row >= 0; --row) {
            QTreeWidgetItem *item = treeWidget->topLevelItem(row);
            if (item->data(1, Qt::UserRole).toString() == entry->file) {
                logLine(tr("Queue result saved to: %1").arg(entry->output), LogEntry::Information);
                delete item;
                break;
            }
        }
        // Works on the copy read before the render, so it needs neither the job file nor the row
        // just deleted.
        if (hasTurntable)
            deployTurntable(turntable);
        // Entry and list position go together; the entry was needed until here for its paths.
        list.removeAt(index);
        delete entry;
    }
    delete progress;
    // Runs after a cancel too, so jobs already finished do not come back at the next read.
    writeQueue();
    if (context)
        context->setPaused(wasPaused);
}
