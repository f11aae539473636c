// Running a converter program as the import does, and reading its scene text back through
// the engine into a scene of its own.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <QStringList>

#include <orv/orvrender.h>

struct ConverterRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out, err;
};

inline QString converterProgram(const char *name)
{
    return QStringLiteral(PRISMEL_BINARY_DIR "/bin/") + QString::fromLatin1(name);
}

// marker, input, output, fourth argument, then the flags.
inline ConverterRun runConverter(const char *program, const QString &input, const QString &output,
                                 const QString &fourth, const QStringList &flags = {}, int timeoutMs = 60000)
{
    QProcess p;
    p.start(converterProgram(program), QStringList{QStringLiteral("-OrvaneBIP *\\n"), input, output, fourth} + flags);
    ConverterRun r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    r.finished = p.waitForFinished(timeoutMs * PRISMEL_TEST_TIME_SCALE);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// What a scene text holds, as the engine reads it.
struct ParsedScene {
    bool parsed = false;
    int triangles = 0;
    int vertices = 0;
    int objects = 0;
    QStringList materials;             // every distinct material name
    QStringList groups;                // the file group's sub-groups, in order
    QList<QStringList> groupObjects;   // the object names of each sub-group
    QStringList fileObjects;           // the objects directly in the file group
    bool normals = true;               // every object has a normal per vertex
    double worstNormalError = 0.0;     // the largest | |n| - 1 | over all normals
    double widestNormalAngle = 0.0;    // degrees, the largest between a normal and a facet using it
    bool importRecord = false;         // the realtime options carry a stored import record
    QMap<QString, int> trianglesOf;    // triangles per material name
};

inline void walkGroup(orvGroup *g, ParsedScene &s, QStringList *objectsOut, int depth)
{
    for (orvGroup_item *i = g ? g->items : nullptr; i; i = i->next) {
        if (orvGroup *child = i->group()) {
            if (depth == 1) {
                s.groups << QString::fromUtf8(child->name);
                s.groupObjects << QStringList();
                walkGroup(child, s, &s.groupObjects.last(), depth + 1);
            } else {
                walkGroup(child, s, objectsOut, depth + 1);
            }
        } else if (orvObject *o = i->object()) {
            ++s.objects;
            s.triangles += o->triangle_count();
            if (objectsOut)
                *objectsOut << QString::fromUtf8(o->name);
            else if (depth == 1)
                s.fileObjects << QString::fromUtf8(o->name);
            for (int m = 0; m < o->material_count; ++m) {
                const QString name = QString::fromUtf8(o->materials[m]->name);
                if (!s.materials.contains(name))
                    s.materials << name;
            }
            orvMesh_arrays a;
            const bool arrays = o->mesh_arrays(&a);
            if (arrays)
                s.vertices += a.vertex_count;
            for (int t = 0; arrays && t < a.triangle_count; ++t) {
                const int m = a.shader_index ? a.shader_index[t] : 0;
                if (m >= 0 && m < o->material_count)
                    ++s.trianglesOf[QString::fromUtf8(o->materials[m]->name)];
            }
            if (arrays && a.normals) {
                for (int v = 0; v < a.vertex_count; ++v) {
                    const float *n = a.normals + 3 * v;
                    s.worstNormalError = std::max(s.worstNormalError,
                                                  std::abs(std::sqrt(double(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])) - 1.0));
                }
                for (int t = 0; t < a.triangle_count; ++t) {
                    const unsigned *c = a.triangles + 3 * t;
                    const float *p0 = a.vertices + 3 * c[0], *p1 = a.vertices + 3 * c[1], *p2 = a.vertices + 3 * c[2];
                    const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                    const double w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                    const double g[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
                    const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                    for (int k = 0; k < 3 && gl > 0.0; ++k) {
                        const float *n = a.normals + 3 * c[k];
                        const double nl = std::sqrt(double(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
                        const double cosine = (g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) / (gl * nl);
                        s.widestNormalAngle = std::max(s.widestNormalAngle, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / M_PI);
                    }
                }
            } else {
                s.normals = false;
            }
        }
    }
}

inline ParsedScene parseSceneText(const QByteArray &text)
{
    ParsedScene s;
    orvEngine *engine = orv_init(0);
    if (!engine)
        return s;
    orvScene *scene = orv_engine_scene(engine);
    orvScene_api *api = orv_scene_api_live(scene);
    s.parsed = orv_scene_text_parse_buffer(scene, "converted.bip", text.constData(), std::size_t(text.size()), api)
               && api->finish() == 0;
    if (s.parsed) {
        // The root holds the file's group; its sub-groups are the parts.
        orvGroup *root = orv_scene_hierarchy_get(scene);
        for (orvGroup_item *i = root ? root->items : nullptr; i; i = i->next)
            if (orvGroup *file = i->group())
                walkGroup(file, s, nullptr, 1);
        s.materials.sort();
        if (orvRT_opt *options = orv_rt_opt_get(scene))
            s.importRecord = options->import_record[1] != 0;
    }
    orv_exit(engine, 0);
    return s;
}
