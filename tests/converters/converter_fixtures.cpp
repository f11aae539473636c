/*
 * Builds each test model from scratch inside the folder it is given. The OBJ and STL files are
 * composed by hand from one shared table of cube corners and faces, the exported formats come from
 * Assimp reading that OBJ back, and the STEP and IGES files come from Open CASCADE shapes placed
 * in a document. An export first writes the OBJ with its material file and texture, so those stay
 * in the folder beside the result. A failing step ends the fixture with an empty path.
 */
#include "converter_fixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cstring>

#include <assimp/Exporter.hpp>
#include <assimp/cexport.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBndLib.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Pln.hxx>

#include <array>
#include <cmath>
#include <vector>

namespace fixtures {

namespace {

// Replaces an existing file; a short byte count is a failure just as a failed open is.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The cube's corner i sits at (1, 2, 3) + the bits of i; each face as a quad of corners.
std::array<double, 3> corner(int i) { return {1.0 + (i & 1), 2.0 + ((i >> 1) & 1), 3.0 + ((i >> 2) & 1)}; }
// The face at y = 3. Corner 6 has bits 110, so it is (1, 3, 4). The order 2, 6, 7 turns
// counter-clockwise seen from outside, which puts the normal along +y.
const int topFace[4] = {2, 6, 7, 3};
// These wind outwards too. The first is the bottom, at y = 2, and its place matters: cubeObj gives
// entry 0 the red material and the other four the blue one.
const int otherFaces[5][4] = {{0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}, {1, 3, 7, 5}, {0, 4, 6, 2}};

// Cuts each quad along the diagonal from its first to its third corner and keeps the winding: the
// top becomes 2, 6, 7 and 2, 7, 3. Six faces give twelve triangles.
std::vector<std::array<int, 3>> cubeTriangles()
{
    std::vector<std::array<int, 3>> t;
    auto quad = [&](const int *q) {
        t.push_back({q[0], q[1], q[2]});
        t.push_back({q[0], q[2], q[3]});
    };
    quad(topFace);
    for (const auto &f : otherFaces)
        quad(f);
    return t;
}

// Message_Printer is the base class of the printers, so naming it removes all of them and keeps
// transfer messages out of the test output.
struct QuietMessages {
    QuietMessages() { Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer)); }
};

Handle(TDocStd_Document) newDocument()
{
    // A function static, so the printers go once, when the first document is made.
    static QuietMessages quiet;
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    return doc;
}

// The colour and name modes are set before Transfer, because that is the call that reads the
// document; Write only puts the result on disk.
bool writeStep(const Handle(TDocStd_Document) &doc, const QString &path)
{
    STEPCAFControl_Writer writer;
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    return writer.Transfer(doc, STEPControl_AsIs) && writer.Write(QFile::encodeName(path).constData()) == IFSelect_RetDone;
}

} // namespace

QString cubeObj(const QString &folder)
{
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    if (!red.save(folder + QStringLiteral("/red.png")))
        return {};
    // Red has both a colour and a texture, Blue a colour alone. The texture is named without a
    // folder, so it is looked for beside the material file.
    QByteArray mtl = "newmtl Red\nKd 0.8 0.1 0.1\nmap_Kd red.png\n\nnewmtl Blue\nKd 0.1 0.2 0.8\n";
    QByteArray obj = "mtllib cube.mtl\n";
    for (int i = 0; i < 8; ++i) {
        const auto c = corner(i);
        obj += "v " + QByteArray::number(c[0]) + ' ' + QByteArray::number(c[1]) + ' ' + QByteArray::number(c[2]) + '\n';
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    auto face = [](const int *q) {
        QByteArray f = "f";
        // OBJ counts from 1, so both indices are raised by one: the top face becomes "f 3/1 7/2
        // 8/3 4/4". Every face uses the same four texture coordinates.
        for (int k = 0; k < 4; ++k)
            f += ' ' + QByteArray::number(q[k] + 1) + '/' + QByteArray::number(k + 1);
        return f + '\n';
    };
    obj += "o Top\nusemtl Red\n" + face(topFace);
    // Body starts with one red face and then switches to blue, so a single object wears two
    // materials.
    obj += "o Body\nusemtl Red\n" + face(otherFaces[0]) + "usemtl Blue\n";
    for (int i = 1; i < 5; ++i)
        obj += face(otherFaces[i]);
    const QString path = folder + QStringLiteral("/cube.obj");
    return write(folder + QStringLiteral("/cube.mtl"), mtl) && write(path, obj) ? path : QString();
}

// Vertices without any "f" line: the file is readable but holds no surface.
QString objWithoutFaces(const QString &folder)
{
    const QString path = folder + QStringLiteral("/points.obj");
    return write(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\n") ? path : QString();
}

QString stlAscii(const QString &folder)
{
    QByteArray text = "solid cube\n";
    for (const auto &t : cubeTriangles()) {
        // A zero normal leaves it to the reader to work out the direction from the vertex order.
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (int k : t) {
            const auto c = corner(k);
            text += "      vertex " + QByteArray::number(c[0]) + ' ' + QByteArray::number(c[1]) + ' '
                    + QByteArray::number(c[2]) + '\n';
        }
        text += "    endloop\n  endfacet\n";
    }
    text += "endsolid cube\n";
    const QString path = folder + QStringLiteral("/ascii.stl");
    return write(path, text) ? path : QString();
}

QString stlBinary(const QString &folder)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream would otherwise write big-endian, and floats as 8-byte doubles; binary STL needs
    // little-endian 4-byte floats.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    // Written raw, since the stream operator would put a length before the bytes. Spaces also keep
    // the header from starting with "solid", the mark of an ASCII file.
    const QByteArray header(80, ' ');
    out.writeRawData(header.constData(), header.size());
    const auto triangles = cubeTriangles();
    out << quint32(triangles.size());
    for (const auto &t : triangles) {
        out << 0.0f << 0.0f << 0.0f;
        for (int k : t) {
            const auto c = corner(k);
            out << float(c[0]) << float(c[1]) << float(c[2]);
        }
        // The attribute count closes a 50-byte record: twelve floats and these two bytes. The
        // whole file is 80 + 4 + 12 * 50 = 684 bytes.
        out << quint16(0);
    }
    const QString path = folder + QStringLiteral("/binary.stl");
    return write(path, bytes) ? path : QString();
}

// The format is Assimp's exporter id and the extension only names the file, so the two may differ.
// The importer owns the scene and has to live until the export is done.
QString exported(const QString &folder, const char *format, const char *extension)
{
    const QString source = cubeObj(folder);
    if (source.isEmpty())
        return {};
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(QFile::encodeName(source).constData(), aiProcess_Triangulate);
    if (!scene)
        return {};
    const QString path = folder + QStringLiteral("/cube.") + QString::fromLatin1(extension);
    Assimp::Exporter exporter;
    if (exporter.Export(scene, format, QFile::encodeName(path).constData()) != AI_SUCCESS)
        return {};
    return path;
}

QString exportedWithTexture(const QString &folder, const char *format, const char *extension,
                            const QByteArray &textureName, bool embedded, const QByteArray &embeddedBytes)
{
    const QString source = cubeObj(folder);
    if (source.isEmpty())
        return {};
    Assimp::Importer importer;
    const aiScene *read = importer.ReadFile(QFile::encodeName(source).constData(), aiProcess_Triangulate);
    if (!read)
        return {};
    // The importer's scene is const and stays its own, so the material and texture changes go into
    // a deep copy, which aiFreeScene releases.
    aiScene *scene = nullptr;
    aiCopyScene(read, &scene);
    if (!scene)
        return {};
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        if (scene->mMaterials[i]->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name != aiString("Red"))
            continue;
        // "*0" is Assimp's way of naming embedded texture 0, the one added below. AddProperty
        // replaces the texture path already stored under this key.
        const aiString map(embedded ? std::string("*0") : textureName.toStdString());
        scene->mMaterials[i]->AddProperty(&map, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    if (embedded) {
        QFile png(folder + QStringLiteral("/red.png"));
        if (embeddedBytes.isEmpty() && !png.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = embeddedBytes.isEmpty() ? png.readAll() : embeddedBytes;
        auto *texture = new aiTexture;
        texture->mWidth = unsigned(bytes.size());
        // Height 0 tells Assimp that the data is a compressed image file, and the width then holds
        // its size in bytes rather than pixels.
        texture->mHeight = 0;
        std::strcpy(texture->achFormatHint, "png");
        texture->mFilename = aiString(textureName.toStdString());
        texture->pcData = reinterpret_cast<aiTexel *>(new unsigned char[bytes.size()]);
        std::memcpy(texture->pcData, bytes.constData(), std::size_t(bytes.size()));
        scene->mNumTextures = 1;
        scene->mTextures = new aiTexture *[1]{texture};
    }
    const QString path = folder + QStringLiteral("/cube.") + QString::fromLatin1(extension);
    Assimp::Exporter exporter;
    // The result is kept so that the copy can be freed on success and failure alike.
    const bool ok = exporter.Export(scene, format, QFile::encodeName(path).constData()) == AI_SUCCESS;
    aiFreeScene(scene);
    return ok ? path : QString();
}

// The scene's destructor deletes its nodes, meshes, materials and cameras, so all of them are
// allocated with new.
QString colladaWithCamera(const QString &folder)
{
    aiScene scene;
    scene.mRootNode = new aiNode("Root");
    auto *part = new aiNode("Part");
    auto *shot = new aiNode("Shot");
    aiMatrix4x4 turn, move;
    aiMatrix4x4::RotationY(float(M_PI / 2), turn);
    aiMatrix4x4::Translation(aiVector3D(0, 1, 10), move);
    // The turn applies first, then the move. The other way round, the position (0, 1, 10) would
    // itself be turned, to (10, 1, 0).
    shot->mTransformation = move * turn;
    part->mParent = shot->mParent = scene.mRootNode;
    scene.mRootNode->addChildren(2, std::array<aiNode *, 2>{part, shot}.data());
    part->mNumMeshes = 1;
    part->mMeshes = new unsigned[1]{0};

    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial *[1]{new aiMaterial};
    const aiString name("Grey");
    scene.mMaterials[0]->AddProperty(&name, AI_MATKEY_NAME);
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh *[1]{new aiMesh};
    aiMesh *mesh = scene.mMeshes[0];
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};

    scene.mNumCameras = 1;
    scene.mCameras = new aiCamera *[1]{new aiCamera};
    aiCamera *camera = scene.mCameras[0];
    // Assimp ties a camera to the node of the same name; the node "Shot" supplies its position and
    // turn.
    camera->mName = aiString("Shot");
    camera->mHorizontalFOV = float(30.0 * M_PI / 180.0); // half the angle
    camera->mAspect = 1.0f;
    camera->mLookAt = aiVector3D(0, 0, -1);
    camera->mUp = aiVector3D(0, 1, 0);
    const QString path = folder + QStringLiteral("/camera.dae");
    Assimp::Exporter exporter;
    return exporter.Export(&scene, "collada", QFile::encodeName(path).constData()) == AI_SUCCESS ? path : QString();
}

QString stepBox(const QString &folder)
{
    Handle(TDocStd_Document) doc = newDocument();
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape();
    const TDF_Label label = shapes->AddShape(box, false);
    TDataStd_Name::Set(label, "Box");
    for (TopExp_Explorer faces(box, TopAbs_FACE); faces.More(); faces.Next()) {
        // Bounds include a small tolerance, so the top face starts slightly below 20. The test
        // against 19.9 allows for that, while the other faces start near 0.
        Bnd_Box bounds;
        BRepBndLib::Add(faces.Current(), bounds);
        double x0, y0, z0, x1, y1, z1;
        bounds.Get(x0, y0, z0, x1, y1, z1);
        if (y0 > 19.9) {
            // The face needs a label of its own under the box, or the colour would have nothing to
            // hang on but the whole shape.
            const TDF_Label top = shapes->AddSubShape(label, faces.Current());
            colours->SetColor(top, Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
        }
    }
    const QString path = folder + QStringLiteral("/box.step");
    return writeStep(doc, path) ? path : QString();
}

QString igesFace(const QString &folder)
{
    Handle(TDocStd_Document) doc = newDocument();
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    // A bounded piece of the XY plane, u from 0 to 10 and v from 0 to 5: an open surface, not a
    // solid.
    const TopoDS_Shape face = BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 0.0, 10.0, 0.0, 5.0).Face();
    const TDF_Label label = shapes->AddShape(face, false);
    TDataStd_Name::Set(label, "Plate");
    const QString path = folder + QStringLiteral("/face.igs");
    IGESCAFControl_Writer writer;
    writer.SetColorMode(true);
    writer.SetNameMode(true);
    // The IGES writer's Write returns a bool, unlike the STEP writer's status, so writeStep cannot
    // serve here.
    return writer.Transfer(doc) && writer.Write(QFile::encodeName(path).constData()) ? path : QString();
}

// No colour is set, and the file takes the shorter .stp ending where the box uses .step.
QString stepCylinder(const QString &folder)
{
    Handle(TDocStd_Document) doc = newDocument();
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const TDF_Label label = shapes->AddShape(BRepPrimAPI_MakeCylinder(5.0, 20.0).Shape(), false);
    TDataStd_Name::Set(label, "Cylinder");
    const QString path = folder + QStringLiteral("/cylinder.stp");
    return writeStep(doc, path) ? path : QString();
}

} // namespace fixtures
