// Registration of the "qtgui" driver: by the program for its renders, and through the entries
// an engine calls when it loads the driver as an output module.

#include "output/orvOutput_qt.h"

#include <orv/output.h>

namespace {
// Built on first use and kept to the end of the program, as the engine holds on to it.
outqt_installer* moduleInstaller()
{
    static outqt_installer installer;
    return &installer;
}

outqt_installer* programInstaller()
{
    static outqt_installer installer;
    return &installer;
}
} // namespace

extern "C" void orv_initialize(orvScene* scene)
{
    outqt_installer* installer = moduleInstaller();
    orvQt_create_application();
    orv_register_output(scene, "qtgui", installer);
    orv_register_output(scene, "glgui", installer);
}

extern "C" void shader_init() {}

void orv_register_qt_output(orvScene* scene)
{
    orv_register_output(scene, "qtgui", programInstaller());
}
