// A library material as the program holds one: read from its file into the materials scene
// and handed to the loaded scene under its name, as after a scene load. The two scenes number
// their materials apart; here the materials scene's number always names another material of
// the loaded scene, so that a reader taking it for the loaded scene's picks the wrong one.
#pragma once

#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"

#include <orv/codes.h>
#include <orv/material.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>

struct LibraryMaterial {
    int libraryId = -1; // what the library's drag carries
    int sceneCopy = -1; // the loaded scene's copy; -1 when not handed over
};

// The payload of a library drag: one string in the 4.8 stream form.
inline QByteArray libraryPayload(int id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << QString::number(id);
    return bytes;
}

// The "diffuse" colour of a diffuse material; false when it has none.
inline bool diffuseOf(const orvMaterial *material, float rgb[3])
{
    if (!material || !material->shader)
        return false;
    const char *name = nullptr;
    int offset = 0, size = 0;
    for (int i = 0; orv_shader_parameter_data(material->shader, i, &name, nullptr, &offset, &size, nullptr); ++i) {
        if (name && std::strcmp(name, "diffuse") == 0 && size >= int(3 * sizeof(float))) {
            std::memcpy(rgb, reinterpret_cast<const unsigned char *>(material->shader) + offset, 3 * sizeof(float));
            return true;
        }
    }
    return false;
}

// Whether the material is a copy of the library material `name` with diffuse colour rgb: the
// name itself or a numbered copy of it ("name #1").
inline bool isLibraryCopy(const orvMaterial *material, const QString &name, const float rgb[3])
{
    float found[3] = {-1, -1, -1};
    if (!material || !material->name || !diffuseOf(material, found))
        return false;
    const QString actual = QString::fromUtf8(material->name);
    if (actual != name && !actual.startsWith(name + QStringLiteral(" #")))
        return false;
    for (int k = 0; k < 3; ++k)
        if (qAbs(found[k] - rgb[k]) > 1e-6f)
            return false;
    return true;
}

// Writes `name`.mtl into folder, reads it into materials' scene and, with handOver, gives
// general's scene its copy. Before that general's scene gets plain materials until the
// library's number names one of them.
inline LibraryMaterial addLibraryMaterial(orvRT_api *materials, orvRT_api *general, const QString &folder,
                                          const QString &name, const float rgb[3], bool handOver = true)
{
    LibraryMaterial made;
    const QString path = QDir(folder).filePath(name + QStringLiteral(".mtl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return made;
    file.write("//--orv:mat:4--\n#define material \"" + name.toUtf8() + "\" 0 {\n  #define shader \"\" \"orv_diffuse\" { " +
               QStringLiteral("\"diffuse\" rgb %1 %2 %3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]).toUtf8() +
               " }\n  shader #1\n}\n");
    file.close();
    orvRT_material_file *read = materials->read_material_file(QFile::encodeName(path).constData());
    if (!read || !read->first || !read->first->material)
        return made;
    const int libraryId = read->first->material->id;

    materials->lock_scene();
    general->lock_scene();
    orvScene *scene = general->get_scene();
    orvMaterial *plain = orv_number_of_materials(scene) > 0 ? orv_material_from_index(scene, 0) : nullptr;
    for (int n = 0; plain && !orv_material_get(scene, libraryId) && n < 10000; ++n) {
        // Unused and unmarked: no list of the scene's materials shows it.
        if (orvMaterial *filler = orv_material_clone(scene, plain, QStringLiteral("Plain %1").arg(n).toUtf8().constData(),
                                                     ORV_MATERIALS_PROJECT))
            filler->flags = 0;
    }
    const orvMaterial *taken = orv_material_get(scene, libraryId);
    if (taken && taken->name && QString::fromUtf8(taken->name) != name) {
        made.libraryId = libraryId;
        if (handOver) {
            orv_material_library_add(scene, orv_material_library_get(materials->get_scene()));
            const orvMaterial *copy = orv_material_find(scene, name.toUtf8().constData(), ORV_MATERIALS_LIBRARY);
            made.sceneCopy = copy ? copy->id : -1;
        }
    }
    general->unlock_scene();
    materials->unlock_scene();
    return made;
}
