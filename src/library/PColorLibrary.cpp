#include "library/PColorLibrary.h"

PColorLibrary::PColorLibrary(const QList<LibraryFolderEntry> &folders) : QObject(nullptr), folders(folders) {}
