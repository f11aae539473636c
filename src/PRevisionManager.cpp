// The revision manager and the revision files beside a scene file: listing by number,
// pruning, the embedded preview and the revert that makes the current file a revision too.
#include "PRevisionManager.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "qt_helpers.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Returns bare names in ascending order of number, because QMap iterates by key: a.9 comes before
// a.10. pruneRevisions takes from the front and revertToSelected from the back, so this order must
// stay.
QStringList revisionFiles(const QString &scenePath)
{
    const QFileInfo scene(scenePath);
    const QString name = scene.fileName();
    if (name.isEmpty())
        return {};
    // Filtered by hand: a wildcard would read brackets in the scene's own name as a pattern.
    const QDir folder = scene.absoluteDir();
    // Oldest first, so when two names give one number, such as a.7 and a.07, the later modified
    // file replaces the other in the map.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                     QDir::Time | QDir::Reversed);
    QMap<int, QString> byNumber;
    for (const QFileInfo &file : files) {
        const int number = revisionNumber(scenePath, file.fileName());
        if (number >= 0)
            byNumber.insert(number, file.fileName());
    }
    return byNumber.values();
}

// Gives -1 for a name that is no revision of the scene. For room.bip, room.bip.12 gives 12, while
// room.bip.12.bak fails at the dot after 12.
int revisionNumber(const QString &scenePath, const QString &revisionName)
{
    const QString prefix = QFileInfo(scenePath).fileName() + QLatin1Char('.');
    // An empty scene name would leave only the dot, matching every name that begins with one.
    if (prefix.size() < 2 || !revisionName.startsWith(prefix))
        return -1;
    const QString rest = revisionName.mid(prefix.size());
    // Digits only: "+3", " 3" or "bak" are not revision numbers.
    for (const QChar c : rest)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    bool ok = false;
    // An empty rest or digits beyond the range of int also fail here; leading zeros pass, so 007
    // gives 7.
    const int number = rest.toInt(&ok, 10);
    return ok ? number : -1;
}

QPixmap revisionPreview(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    for (int n = 0; n < 10 && !file.atEnd(); ++n) {
        const QByteArray line = file.readLine(1 << 26);
        if (!line.startsWith("icon"))
            continue;
        // The scene writer puts "icon b" and the hexadecimal bytes; other text is no data.
        QByteArray hex = line.mid(4).trimmed();
        if (hex.startsWith('b'))
            hex.remove(0, 1);
        // Both cuts come before decoding: fromHex skips foreign characters, but the marker b and
        // the letters a to f in a comment would count as digits.
        const qsizetype comment = hex.indexOf("//");
        if (comment >= 0)
            hex.truncate(comment);
        QByteArray bytes = QByteArray::fromHex(hex);
        // The first decoded byte must be the character 0 and is dropped: b30ffd8 loses its b,
        // decodes to 30 ff d8, and ff d8 goes to loadFromData.
        if (bytes.isEmpty() || bytes.at(0) != '0')
            return QPixmap();
        bytes.remove(0, 1);
        QPixmap pixmap;
        if (!pixmap.loadFromData(bytes))
            return QPixmap();
        return pixmap;
    }
    return QPixmap();
}

// Deletes the lowest numbers first, with spare exempt but holding one of the places. With eight
// revisions, keep 5 and one of them spared, seven stay in the list, keep becomes 4 and three are
// deleted, which leaves five files.
void pruneRevisions(const QString &scenePath, int keep, const QString &spare)
{
    const QDir folder = QFileInfo(scenePath).absoluteDir();
    QStringList revisions = revisionFiles(scenePath);
    const QString spared = spare.isEmpty() ? QString() : QFileInfo(spare).fileName();
    revisions.removeAll(spared);
    keep = qMax(0, keep - (spared.isEmpty() ? 0 : 1));
    // takeFirst shortens the list even when the removal fails, so such a file is logged and passed
    // over and the loop still ends.
    while (revisions.size() > keep) {
        const QString path = folder.absoluteFilePath(revisions.takeFirst());
        if (!QFile::remove(path))
            qWarning().noquote() << "Failed to remove revision: " + QDir::toNativeSeparators(path);
    }
}

// The result is the number meant for the next revision; it is 0 without an API, when the read
// fails or for a negative value.
int sceneRevisionCounter(orvRT_api *api)
{
    orvRT_settings settings{};
    if (!api || !api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_REVISION))
        return 0;
    return qMax(0, settings.item_value.i);
}

void setSceneRevisionCounter(orvRT_api *api, int next)
{
    if (!api)
        return;
    orvRT_settings settings{};
    settings.item_value.i = next;
    api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_REVISION);
}

// ---- the dialog --------------------------------------------------------------------------------

PRevisionManager::PRevisionManager(QWidget *parent, PContext *context)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      hub(context ? context : PContext::instance())
{
    setWindowTitle(tr("Revision Manager"));

    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Revision list"), this));
    list = new QListWidget(this);
    list->setMinimumWidth(200);
    left->addWidget(list);
    connect(list, &QListWidget::itemSelectionChanged, this, &PRevisionManager::selectionChanged);

    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Preview revision"), this));
    preview = new QLabel(this);
    QPixmap empty(256, 256);
    empty.fill(Qt::transparent);
    preview->setPixmap(empty);
    right->addWidget(preview);
    right->addStretch();

    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto *row = new QHBoxLayout;
    auto *deleteButton = new QPushButton(tr("Delete old revisions"), this);
    connect(deleteButton, &QPushButton::clicked, this, &PRevisionManager::deleteAllRevisions);
    row->addWidget(deleteButton);
    row->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &PRevisionManager::reject);
    row->addWidget(cancel);
    revert = new QPushButton(tr("Revert to selected version"), this);
    revert->setEnabled(false);
    connect(revert, &QPushButton::clicked, this, &PRevisionManager::accept);
    row->addWidget(revert);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(row);

    // Filled from the event loop, after construction, because populateRevisions may show a message
    // and reject the dialog.
    QTimer::singleShot(10, this, &PRevisionManager::populateRevisions);
}

QString PRevisionManager::scenePath() const
{
    return hub ? QFileInfo(hub->fileName).absoluteFilePath() : QString();
}

int PRevisionManager::nextRevision() const
{
    return hub && hub->renderContext ? sceneRevisionCounter(hub->renderContext->generalApi) : 0;
}

void PRevisionManager::populateRevisions()
{
    list->clear();
    const QString scene = scenePath();
    const QStringList revisions = hub && !hub->fileName.isEmpty() ? revisionFiles(scene) : QStringList();
    if (revisions.isEmpty()) {
        PModalDialogs::message(QMessageBox::Information, this, tr("Revisions"), tr("No revisions available."));
        reject();
        return;
    }
    const QDir folder = QFileInfo(scene).absoluteDir();
    const QString sceneName = QFileInfo(scene).fileName();
    for (const QString &name : revisions) {
        const QFileInfo file(folder.absoluteFilePath(name));
        auto *item = new QListWidgetItem(sceneName + QStringLiteral(",  ") +
                                             tr("Revision %1").arg(revisionNumber(scene, name)) +
                                             QStringLiteral(",  ") +
                                             file.lastModified().toString(QStringLiteral("hh:mm dd-MMM-yyyy")),
                                         list);
        // The preview and the revert read the path from here; the label is for display only.
        item->setData(Qt::UserRole, file.absoluteFilePath());
    }
    // The scene file itself must stay the last row: accept knows it by that position,
    // revertToSelected by its path.
    auto *latest = new QListWidgetItem(tr("Latest revision"), list);
    latest->setData(Qt::UserRole, scene);
    // Selecting it runs selectionChanged, which shows its preview and enables the revert button.
    list->setCurrentItem(latest);
}

void PRevisionManager::selectionChanged()
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    revert->setEnabled(true);
    const QPixmap picture = revisionPreview(selected.first()->data(Qt::UserRole).toString());
    if (picture.isNull()) {
        QPixmap empty(256, 256);
        empty.fill(Qt::transparent);
        preview->setPixmap(empty);
    } else {
        preview->setPixmap(picture);
    }
}

// Only decides how the dialog closes; the files change in revertToSelected.
void PRevisionManager::accept()
{
    if (list->selectedItems().isEmpty()) {
        PModalDialogs::message(QMessageBox::Warning, this, tr("Revisions"),
                               tr("Please select a revision to revert to."));
        return;
    }
    // The last row is the current scene, so there is nothing to revert and the dialog ends as
    // cancelled. With three revisions the list has four rows, and row 3 is that one.
    if (list->currentRow() == list->count() - 1)
        QDialog::reject();
    else
        QDialog::accept();
}

void PRevisionManager::deleteAllRevisions()
{
    const QMessageBox::StandardButton answer =
        PModalDialogs::message(QMessageBox::Warning, this, tr("Revisions"),
                               tr("Delete all old revisions and only keep the latest?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const QString scene = scenePath();
    const QDir folder = QFileInfo(scene).absoluteDir();
    for (const QString &name : revisionFiles(scene)) {
        const QString path = folder.absoluteFilePath(name);
        if (!QFile::remove(path))
            qDebug().noquote() << "Could not delete revision: " + path;
    }
    // The rows now name deleted files, so the dialog closes as cancelled instead of offering them.
    reject();
}

// Turns the current scene into a new revision and copies the selected one into its place; returns
// the next counter value, which it does not store itself, or -1 when no revert took place. With
// revisions 1 to 4, counter 5 and 2 selected, the scene becomes revision 5, revision 2 is copied
// to the scene's name and 6 is returned.
int PRevisionManager::revertToSelected()
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (selected.isEmpty() || !hub)
        return -1;
    const QString source = selected.first()->data(Qt::UserRole).toString();
    const QString scene = scenePath();
    if (source.isEmpty() || QFileInfo(source).absoluteFilePath() == scene)
        return -1;
    int next = nextRevision();
    // A counter behind the files on disk would make the rename fail on an existing revision.
    const QStringList existing = revisionFiles(scene);
    // The last name carries the highest number: files up to 7 with a counter of 3 give 8.
    if (!existing.isEmpty())
        next = qMax(next, revisionNumber(scene, existing.last()) + 1);
    const QString kept = scene + QLatin1Char('.') + QString::number(next);
    // The rename comes first, as it both keeps the current state and frees the scene's name for
    // the copy.
    if (!QFile::rename(scene, kept)) {
        qDebug().noquote() << "Could not rename " + scene + " to " + kept;
        return -1;
    }
    if (!copyFile(source, scene, false)) {
        qDebug().noquote() << "Could not copy " + source + " to " + scene;
        // Without the copy the scene file would be gone: the current state goes back in place.
        if (!QFile::rename(kept, scene))
            qWarning().noquote() << "Could not rename " + kept + " back to " + scene;
        return -1;
    }
    return next + 1;
}
