// Small models for the converter tests, written by the tests themselves: a cube OBJ in two
// objects with two materials and a texture, ASCII and binary STL, 3DS, FBX and Collada
// exported from that cube, a STEP box with one coloured face, an IGES face and a STEP
// cylinder.
#pragma once

#include <QByteArray>
#include <QString>

namespace fixtures {

// Each writes the file (and what it refers to) into the folder and returns its path, or an
// empty text when it could not be written.
QString cubeObj(const QString &folder);        // 1 x 1 x 1 from (1, 2, 3); objects Top and Body
QString objWithoutFaces(const QString &folder);
QString stlAscii(const QString &folder);       // the same cube
QString stlBinary(const QString &folder);
// "3ds", "fbx" or "collada": the cube OBJ read and written again by the exporter.
QString exported(const QString &folder, const char *format, const char *extension);
// The same, with the red material's texture named as given ("red.png" stays where the cube
// OBJ put it: the test moves it where the name should find it). embedded: the texture's
// bytes (red.png's, or the image file given) go into the file instead, under the name given.
QString exportedWithTexture(const QString &folder, const char *format, const char *extension,
                            const QByteArray &textureName, bool embedded = false,
                            const QByteArray &embeddedBytes = {});
QString stepBox(const QString &folder);        // 10 x 20 x 30, its top face red
QString igesFace(const QString &folder);       // a flat 10 x 5 face
QString stepCylinder(const QString &folder);   // radius 5, height 20
// A Collada file with one triangle and the camera "Shot" at (0, 1, 10), turned a quarter
// about y so that it looks down -x, with a 60 degree field of view.
QString colladaWithCamera(const QString &folder);

} // namespace fixtures
