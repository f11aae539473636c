// What the render layer needs of the program, handed to it at start: the display colour
// transform of the hub's colour management and the program's way of asking modal questions.
// The render layer links nothing of the program, so the program installs these itself.
#pragma once

// Installs the hooks; the application object's constructor calls it once.
void installRenderLayerHooks();
// Takes them out again (the render layer then shows colours unchanged and runs its boxes).
void removeRenderLayerHooks();
