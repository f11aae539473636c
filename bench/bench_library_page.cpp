// Filling a library page: the median time for 5000 library items to arrive in one batch and
// become icon-list entries, as on the first load of a large library.
#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PLibraryFolder.h"
#include "library/PLibraryPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int repetitions = 5;

// The items return copies of one pixmap. QPixmap shares its data between copies, so 5000 items
// need one pixel buffer, and the size asked for in displayThumbnail is ignored.
class Item : public PAbstractLibraryItem
{
public:
    Item(const QString &path, PLibraryFolder *folder, const QPixmap &picture)
        : PAbstractLibraryItem(path, folder), picture(picture) {}
    QPixmap displayThumbnail(float, float) override { return picture; }
    QPixmap pixmap() const override { return picture; }
    QString toolTip() const override { return path(); }
    QString name() const override { return QFileInfo(path()).fileName(); }
    QString identifier() const override { return path(); }

private:
    QPixmap picture;
};

// A library with nothing behind it: loading only sets the loaded flag, and the other operations do
// nothing or report false.
class Library : public PAbstractLibrary
{
public:
    using PAbstractLibrary::PAbstractLibrary;
    void loadLibrary() override { loaded.store(true); }
    void scanForUpdates(PLibraryFolder *) override {}
    void moveItems(PLibraryFolder *, QStringList) override {}
    bool renameItem(PAbstractLibraryItem *, const QString &) override { return false; }
    bool exportItems(const QList<PAbstractLibraryItem *> &, QWidget *) override { return false; }
    bool importFiles(QWidget *, QStringList, PLibraryFolder *) override { return false; }
};

// Takes a copy, so sorting leaves the caller's list in its order. For an even count it gives the
// upper middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions=", 24) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 24));
    // Replaces a platform set by the caller, so no display is needed. It must precede
    // QApplication, and the pixmap below must follow it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QPixmap picture(128, 64);
    picture.fill(Qt::darkCyan);
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        auto *root = new PLibraryFolder(QStringLiteral("/library"), false, false);
        Library library({root});
        QList<PAbstractLibraryItem *> items;
        // The paths are plain strings; the item class takes names from them and never opens a
        // file.
        for (int i = 0; i < 5000; ++i)
            items << new Item(QStringLiteral("/library/item%1.hdr").arg(i), root, picture);
        PLibraryPage page(&library, QString::fromLatin1(PLibraryMime::hdriData),
                          QString::fromLatin1(PLibraryMime::multiHdriData), 2.0f, EnvironmentsKind);
        // Started once the items and the page exist, so that only the filling is timed.
        QElapsedTimer clock;
        clock.start();
        page.updateImageList(items);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // No events are processed in between, so this also shows that the entries exist as soon as
        // the call returns.
        if (page.iconList()->count() != 5000) {
            std::printf("library page: entries missing\n");
            return 1;
        }
    }
    std::printf("library page: 5000 entries added: %.0f ms\n", median(times));
    return 0;
}
