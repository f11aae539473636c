// A render slave for the session tests: a process of its own that connects to the master
// given on its command line and renders its band of the start-up scene with a local render
// API, as the program's slaves do.
//   rt_test_slave <host> <port> <token> <slave id> <work folder> <render threads>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>

#include <orv/orvrender.h>

#include "../common/api_startup_folders.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"
#include "rtnetwork_api/RTRenderSlave.h"
#include "rtnetwork_common/RTSlaveLink.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: rt_test_slave host port token id folder threads\n");
        return 2;
    }
    ApiStartupFolders folders;
    if (!folders.prepare("<renderthreads>" + args[6].toLatin1() + "</renderthreads>\n"))
        return 3;
    orvRT_local_api api;
    QByteArray scene;
    auto loader = [&](const QString& path) {
        scene = QFile::encodeName(path);
        orvRT_init_args a = folders.initArgs(scene);
        if (api.init(&a, nullptr) != ORV_RT_OK || api.parse_scene(nullptr) != ORV_RT_OK ||
            api.setup(true) != ORV_RT_OK || !api.realtime_renderer())
            return false;
        if (orv_get_image_sampler(api.get_scene()) != api.realtime_renderer()->sampler &&
            !orv_use_renderer(api.get_scene(), "rtrt_fast"))
            return false;
        return api.start_rendering();
    };
    RTSlaveLink link(args[4].toLongLong(), args[3].toULongLong());
    RTRenderSlave slave(&link, &api, args[5], loader);
    QObject::connect(&slave, &RTRenderSlave::finished, &app, &QCoreApplication::quit);
    link.connectTo(args[1], quint16(args[2].toUInt()));
    const int status = app.exec();
    api.stop_rendering();
    api.cleanup();
    return status;
}
