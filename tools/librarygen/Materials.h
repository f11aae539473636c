// The starter materials: physically plausible definitions in the engine's material text,
// brought into a render API's scene through the program's material file reader, given a
// thumbnail by the material preview and written as library files (".mtl" version 3 with the
// thumbnail block). Also the starter material template, whose rules name some of them.
#pragma once

#include <QByteArray>
#include <QString>

class QImage;

#include <vector>

class orvRT_api;

namespace librarygen {

struct StarterMaterial
{
    QString folder; // below Materials
    QString name;
    QByteArray shaders; // the body of the material's definition
};

std::vector<StarterMaterial> starterMaterials();

struct RenderSetup
{
    QString startupScene;    // the scene the materials API starts on
    QString environment;     // the HDR image the previews are lit by
    QString textureFolder;   // where the materials' images are found
    int threads = 0;         // render threads; 0: one per core
    int supersampling = 1;   // previews rendered this many times larger on each side, averaged down
    double grainLimit = 1.0; // grain (8-bit levels, thumbnailGrain) above which a preview gets more samples
};

// Writes every material into "<libraryFolder>/Materials/<folder>/<name>.mtl" with its
// thumbnail rendered at thumbnailSize; false with the reason in error.
// The noise of a thumbnail in 8-bit levels of luminance, measured where its shading is smooth.
double thumbnailGrain(const QImage &image);

bool writeMaterials(const QString &libraryFolder, const RenderSetup &setup, int thumbnailSize, QString &error);

// Writes the template "<libraryFolder>/MaterialTemplates/<name>/<name>.pmt" beside copies of
// the material files its rules name (taken from the library's Materials folder).
bool writeMaterialTemplate(const QString &libraryFolder, QString &error);

} // namespace librarygen
