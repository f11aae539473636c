// One file of an asset library: its path and the folder that lists (and owns) it. The image
// and material libraries derive their items from it; the pages and the folder tree see only
// this interface.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

class PLibraryFolder;

class PAbstractLibraryItem : public QObject
{
    Q_OBJECT
public:
    // Joins folder's item list when a folder is given.
    PAbstractLibraryItem(const QString &path, PLibraryFolder *folder);
    ~PAbstractLibraryItem() override;

    // The thumbnail with the display gamma and exposure of a high-dynamic-range image (1 and
    // 1 give the neutral view); items without such data return pixmap().
    virtual QPixmap displayThumbnail(float gamma, float exposure) = 0;
    virtual QPixmap pixmap() const = 0;
    virtual QString toolTip() const = 0;
    virtual QString name() const = 0;
    // What stands for the item in drag payloads and moves: a path or a material id.
    virtual QString identifier() const = 0;
    virtual QString path() const;
    // The last component of the path with every suffix it has.
    virtual QString fileName() const;
    // Takes the text as it is.
    virtual void setPath(const QString &path);

    bool hasThumbnail = false;
    PLibraryFolder *folder = nullptr;

private:
    QString m_path;
};
