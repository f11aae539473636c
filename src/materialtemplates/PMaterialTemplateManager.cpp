#include "materialtemplates/PMaterialTemplateManager.h"

PMaterialTemplateManager::PMaterialTemplateManager(const QList<LibraryFolderEntry> &roots)
    : QObject(nullptr), roots(roots)
{
}
