/*
 * Stores a library file's path, with native separators when constructed but verbatim when set
 * later, and enters a new item in its folder's list when it has one.
 */
#include "library/PAbstractLibraryItem.h"

#include "library/PLibraryFolder.h"
#include "qt_helpers.h"

#include <QDir>

PAbstractLibraryItem::PAbstractLibraryItem(const QString &path, PLibraryFolder *folder)
    : QObject(nullptr), folder(folder), m_path(QDir::toNativeSeparators(path))
{
    if (folder)
        folder->addItem(this);
}

PAbstractLibraryItem::~PAbstractLibraryItem() = default;

QString PAbstractLibraryItem::path() const
{
    return m_path;
}

QString PAbstractLibraryItem::fileName() const
{
    return fileNameOf(m_path, true);
}

void PAbstractLibraryItem::setPath(const QString &path)
{
    m_path = path;
}
