// The starter colour library: one group file of named colours in sub-groups, written with the
// colour library's own writer.
#pragma once

#include <QString>

namespace librarygen {

// Writes "<folder>/Prismel Colours.pcl"; false with the reason in error on failure.
bool writeColorLibrary(const QString &folder, QString &error);

} // namespace librarygen
