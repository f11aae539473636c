// The start-up scene: the engine loads "startup.bip" first. It is copied from the
// resources beside the program, or into the user's data folder when the program's folder
// cannot be written (an installed program).
#pragma once

#include <QString>

// Returns the folder that holds "startup.bip" afterwards, or an empty text when the copy
// failed (the render context reports the missing scene later). An existing file is never
// overwritten.
QString installStartupScene(const QString &programFolder, const QString &userDataFolder);
