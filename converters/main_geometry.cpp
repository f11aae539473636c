// The CAD converter program: STEP and IGES through an XCAF document, so that the file's
// assembly names become groups and its colours materials; shapes are meshed with a
// deflection that follows the tessellation quality. The other CAD formats that the import
// sends here are refused as unsupported.
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "converter_main.h"
#include "scene_writer.h"

namespace {

using namespace conv;

// The last bytes of the file, for the format's end marker.
std::string tailOf(const std::string &path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    // A file shorter than the requested tail is read from its start: with 512 bytes asked for, a
    // 2000-byte file is read from offset 1488 and a 200-byte file from 0.
    const std::streamoff from = size > std::streamoff(bytes) ? size - std::streamoff(bytes) : 0;
    in.seekg(from);
    std::string tail(std::size_t(size - from), '\0');
    in.read(tail.data(), std::streamsize(tail.size()));
    return tail;
}

std::string trimmedEnd(std::string s)
{
    // strchr also matches the string's own terminator, so trailing NUL bytes are cut along with
    // blanks and line ends.
    while (!s.empty() && std::strchr(" \t\r\n", s.back()))
        s.pop_back();
    return s;
}

// A STEP file ends with its closing keyword and an IGES file with its terminate section:
// without them the file was cut short, whatever the reader makes of the rest.
void checkComplete(const std::string &path, bool step)
{
    const std::string tail = trimmedEnd(tailOf(path, 512));
    if (step) {
        const std::string end = "END-ISO-10303-21;";
        if (tail.size() < end.size() || tail.compare(tail.size() - end.size(), end.size(), end) != 0)
            failInput("Cannot read \"" + path + "\": the STEP file is incomplete (no END-ISO-10303-21)");
        return;
    }
    const std::size_t start = tail.find_last_of('\n');
    std::string last = start == std::string::npos ? tail : tail.substr(start + 1);
    if (!last.empty() && last.back() == '\r')
        last.pop_back();
    // IGES lines have fixed columns with the section letter in column 73, which is index 72 here.
    // The length test comes first, so a short last line is refused without being read past its
    // end.
    if (last.size() < 73 || last[72] != 'T')
        failInput("Cannot read \"" + path + "\": the IGES file is incomplete (no terminate section)");
}

// Gives an empty string for a label without a name; label() then falls back to another name or a
// numbered one. The text is copied into the result before the temporary that holds it goes away.
std::string labelName(const TDF_Label &label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name))
        return {};
    return TCollection_AsciiString(name->Get()).ToCString();
}

// Without a colour the material keeps the default grey of Material under the name "Default", which
// materialIndex() matches like any other name.
Material materialOf(const std::optional<Quantity_Color> &colour)
{
    Material m;
    if (!colour) {
        m.name = "Default";
        return m;
    }
    // sRGB values as the file gives them; the name is the colour itself, so equal colours
    // share one material.
    double r, g, b;
    colour->Values(r, g, b, Quantity_TOC_sRGB);
    const double v[3] = {r, g, b};
    char name[32];
    int bytes[3];
    for (int k = 0; k < 3; ++k) {
        // The name and the diffuse value both come from the rounded byte, so materials of the same
        // name have the same colour. A component of 0.5 becomes 127.5, rounds to 128, is named
        // "80" and is written as 128/255, about 0.502.
        bytes[k] = int(std::lround(std::clamp(v[k], 0.0, 1.0) * 255.0));
        m.diffuse[k] = float(bytes[k] / 255.0);
    }
    std::snprintf(name, sizeof name, "Color %02X%02X%02X", bytes[0], bytes[1], bytes[2]);
    m.name = name;
    return m;
}

// Walks the label tree of the document, carrying placement and colour downwards. Assemblies become
// groups, and a label that is no assembly becomes one object through part(). It keeps a reference
// to the SceneWriter, which must outlive it.
class CadWriter
{
public:
    CadWriter(SceneWriter &out, Handle(XCAFDoc_ShapeTool) shapes, Handle(XCAFDoc_ColorTool) colours,
              double linear, double angular)
        : out(out), shapes(shapes), colours(colours), linear(linear), angular(angular)
    {
    }

    void label(const TDF_Label &l, const TopLoc_Location &location, std::optional<Quantity_Color> inherited,
               const std::string &instanceName, int depth)
    {
        // The root has depth 0, so levels 0 to 64 are written and anything deeper is left out.
        // This bounds the recursion.
        if (depth > 64)
            return;
        // A label's own colour replaces what came from above. For a component this means that the
        // colour of the shape it refers to wins over the component's, which in turn wins over the
        // assembly's; a face's own colour wins over them in part().
        if (auto own = colourOf(l))
            inherited = own;
        // The name of the placed instance goes before the name of the shape it refers to, so two
        // uses of one shape can keep different names.
        std::string name = instanceName.empty() ? labelName(l) : instanceName;
        if (shapes->IsAssembly(l)) {
            // Assemblies and parts draw on the same counter, so an unnamed assembly followed by an
            // unnamed part gives "Assembly 1" and "Part 2".
            out.beginGroup(name.empty() ? "Assembly " + std::to_string(++unnamed) : name);
            TDF_LabelSequence components;
            // The last argument asks for the direct components alone; deeper ones are reached by
            // the recursion, which opens their own groups.
            XCAFDoc_ShapeTool::GetComponents(l, components, false);
            for (Standard_Integer i = 1; i <= components.Length(); ++i) {
                const TDF_Label c = components.Value(i);
                TDF_Label referred;
                if (!XCAFDoc_ShapeTool::GetReferredShape(c, referred))
                    continue;
                auto colour = colourOf(c);
                // The parent's placement stands on the left, so the component's is applied first.
                // A component moved to (1, 0, 0) inside an assembly turned 90 degrees about Z ends
                // up at (0, 1, 0).
                label(referred, location * XCAFDoc_ShapeTool::GetLocation(c), colour ? colour : inherited,
                      labelName(c), depth + 1);
            }
            out.endGroup();
            return;
        }
        const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(l);
        if (shape.IsNull())
            return;
        part(shape, location, inherited, name.empty() ? "Part " + std::to_string(++unnamed) : name);
    }

private:
    // The surface colour is preferred and the general colour is the fallback; an empty result
    // leaves the choice to the caller's inherited colour.
    std::optional<Quantity_Color> colourOf(const TDF_Label &l) const
    {
        Quantity_Color c;
        if (colours->GetColor(l, XCAFDoc_ColorSurf, c) || colours->GetColor(l, XCAFDoc_ColorGen, c))
            return c;
        return std::nullopt;
    }

    std::optional<Quantity_Color> colourOf(const TopoDS_Shape &s) const
    {
        Quantity_Color c;
        if (colours->GetColor(s, XCAFDoc_ColorSurf, c) || colours->GetColor(s, XCAFDoc_ColorGen, c))
            return c;
        return std::nullopt;
    }

    // Finds the material by name, which is enough because materialOf() derives the name from the
    // colour. Materials are appended and not reordered, so indices already stored in
    // triangleMaterials stay valid.
    int materialIndex(Mesh &mesh, const std::optional<Quantity_Color> &colour)
    {
        const Material m = materialOf(colour);
        for (std::size_t i = 0; i < mesh.materials.size(); ++i)
            if (mesh.materials[i].name == m.name)
                return int(i);
        mesh.materials.push_back(m);
        return int(mesh.materials.size() - 1);
    }

    // The faces of one part, meshed in place and written as one object with a material per
    // colour.
    void part(const TopoDS_Shape &shape, const TopLoc_Location &location, const std::optional<Quantity_Color> &colour,
              const std::string &name)
    {
        // The constructor does the meshing and leaves the triangulation on the faces, where the
        // loop below picks it up. The first false makes the linear deflection an absolute length
        // instead of a share of edge size; the angular one is in radians.
        BRepMesh_IncrementalMesh mesher(shape, linear, false, angular, false);
        Mesh mesh;
        mesh.name = name;
        for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) {
            const TopoDS_Face face = TopoDS::Face(faces.Current());
            TopLoc_Location faceLocation;
            Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, faceLocation);
            // A face that could not be meshed is skipped before its material is looked up, so it
            // adds no unused material.
            if (t.IsNull() || t->NbTriangles() == 0)
                continue;
            if (!t->HasNormals())
                t->ComputeNormals();
            // Nodes are stored in the face's own coordinates: the face location is applied first,
            // then the placement of the part.
            const gp_Trsf trsf = (location * faceLocation).Transformation();
            // The triangulation follows the underlying surface, not the face's orientation. A
            // reversed face therefore needs both its normals negated and its winding turned, from
            // (1, 2, 3) to (1, 3, 2); doing one without the other would make them disagree.
            const bool reversed = face.Orientation() == TopAbs_REVERSED;
            auto faceColour = colourOf(face);
            const int material = materialIndex(mesh, faceColour ? faceColour : colour);
            // Taken before this face's nodes are added. With 4 vertices already in the mesh, base
            // is 4 and node 1 of this face becomes index 4. Vertices are not shared between faces,
            // so sharp edges keep separate normals.
            const unsigned base = unsigned(mesh.vertices.size() / 3);
            for (Standard_Integer i = 1; i <= t->NbNodes(); ++i) {
                const gp_Pnt p = t->Node(i).Transformed(trsf);
                mesh.vertices.insert(mesh.vertices.end(), {float(p.X()), float(p.Y()), float(p.Z())});
                // The fallback direction keeps one normal per vertex; SceneWriter::object() leaves
                // the normals out when the two arrays differ in length.
                gp_Dir n = t->HasNormals() ? t->Normal(i) : gp_Dir(0, 0, 1);
                n.Transform(trsf);
                const double s = reversed ? -1.0 : 1.0;
                mesh.normals.insert(mesh.normals.end(), {float(s * n.X()), float(s * n.Y()), float(s * n.Z())});
            }
            for (Standard_Integer i = 1; i <= t->NbTriangles(); ++i) {
                Standard_Integer a, b, c;
                t->Triangle(i).Get(a, b, c);
                if (reversed)
                    std::swap(b, c);
                // Skipping here, before anything is stored, keeps triangleMaterials at one entry
                // per three indices.
                if (a < 1 || b < 1 || c < 1 || a > t->NbNodes() || b > t->NbNodes() || c > t->NbNodes())
                    continue;
                for (Standard_Integer corner : {a, b, c})
                    mesh.triangles.push_back(base + unsigned(corner - 1));
                mesh.triangleMaterials.push_back(material);
            }
        }
        // A part without triangles is not written and so not counted, which is what lets convert()
        // detect a file without surfaces.
        if (!mesh.triangles.empty())
            out.object(mesh);
    }

    SceneWriter &out;
    Handle(XCAFDoc_ShapeTool) shapes;
    Handle(XCAFDoc_ColorTool) colours;
    // The linear deflection is in model units, the angular one in radians.
    double linear, angular;
    int unnamed = 0;
};

// The native formats of CAD programs that the import sends here: their readers exist for
// other systems only, so the way round is an export from the program that made the file.
struct CadFormat {
    const char *prefix, *format, *program;
};

// Compares prefixes, so ".sldprt" and ".sldasm" both match ".sld". The table is in lower case, as
// extension() delivers it. An empty extension matches nothing and gives null.
const CadFormat *formatOf(const std::string &ext)
{
    static const CadFormat formats[] = {
        {".prt", "Creo or NX", "Creo or NX"},   {".asm", "Creo or Solid Edge", "Creo or Solid Edge"},
        {".par", "Solid Edge", "Solid Edge"},   {".psm", "Solid Edge", "Solid Edge"},
        {".sld", "SolidWorks", "SolidWorks"},   {".ipt", "Inventor", "Inventor"},
        {".iam", "Inventor", "Inventor"},       {".catpart", "CATIA", "CATIA"},
        {".catproduct", "CATIA", "CATIA"},      {".catdrawing", "CATIA", "CATIA"},
        {".cgr", "CATIA", "CATIA"},             {".model", "CATIA", "CATIA"},
        {".session", "CATIA", "CATIA"},         {".dlv", "CATIA", "CATIA"},
        {".3dxml", "3DXML", "CATIA"},           {".x_t", "Parasolid", "the program that made it"},
        {".jt", "JT", "the program that made it"}, {".sat", "ACIS", "the program that made it"}};
    for (const CadFormat &f : formats)
        if (ext.compare(0, std::strlen(f.prefix), f.prefix) == 0)
            return &f;
    return nullptr;
}

// The checks on extension, access and completeness come before the output is opened, so an input
// refused by them leaves the output untouched.
int convert(const Arguments &args)
{
    const std::string ext = extension(args.input);
    const bool step = ext == ".stp" || ext == ".step";
    const bool iges = ext == ".igs" || ext == ".iges";
    if (!step && !iges) {
        if (const CadFormat *f = formatOf(ext))
            failInput("Cannot read \"" + args.input + "\": " + f->format + " files (\"" + ext
                      + "\") cannot be converted on this system. Export the model from " + f->program
                      + " as STEP or IGES and import that file.");
        failInput("Cannot read \"" + args.input + "\": orvane_geometry does not convert \"" + ext
                  + "\" files (STEP and IGES only)");
    }
    // Opened once just to get the system's reason, such as a missing file or a denied permission,
    // into the message.
    if (std::FILE *probe = std::fopen(args.input.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        failInput("Cannot open \"" + args.input + "\": " + std::strerror(errno));
    }
    checkComplete(args.input, step);

    Output output(args.output);
    if (!output.stream())
        return exitOutputFailed;
    // The readers report to the messenger; none of it may reach the scene text.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));

    guardReader(args.input);
    Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) doc;
    // The format name makes this an XCAF document, in which the shape and colour tools below find
    // what the readers transferred.
    app->NewDocument("MDTV-XCAF", doc);
    bool read = false;
    if (step) {
        STEPCAFControl_Reader reader;
        reader.SetColorMode(true);
        reader.SetNameMode(true);
        reader.SetLayerMode(false);
        // Transfer runs only after a successful read. The document holds the result, so the reader
        // can be released at the end of this block, before meshing starts.
        read = reader.ReadFile(args.input.c_str()) == IFSelect_RetDone && reader.Transfer(doc);
    } else {
        IGESCAFControl_Reader reader;
        reader.SetColorMode(true);
        reader.SetNameMode(true);
        reader.SetLayerMode(false);
        read = reader.ReadFile(args.input.c_str()) == IFSelect_RetDone && reader.Transfer(doc);
    }
    if (!read)
        failInput("Cannot read \"" + args.input + "\": the file holds no shape that can be read");

    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    // Free shapes are those that no assembly uses as a component. Starting from them reaches the
    // components through their assemblies and does not write them a second time at the top.
    TDF_LabelSequence free;
    shapes->GetFreeShapes(free);

    // The deflection is a share of the model's size: the quality means the same for a
    // watch and for a ship.
    Bnd_Box box;
    for (Standard_Integer i = 1; i <= free.Length(); ++i)
        BRepBndLib::Add(XCAFDoc_ShapeTool::GetShape(free.Value(i)), box);
    // Stays in use when the box is empty or its size is zero or not finite, so that the deflection
    // below is always a positive number.
    double diagonal = 1.0;
    if (!box.IsVoid()) {
        const double d = std::sqrt(box.SquareExtent());
        if (d > 0.0 && std::isfinite(d))
            diagonal = d;
    }
    const double q = quality(args);
    // Smaller values give a finer mesh. With quality 0.2 and a diagonal of 1000, linear is 4 units
    // and angular 0.12 radians; with quality 1 they are 20 and 0.52.
    const double linear = q * diagonal * 0.02;
    const double angular = 0.02 + 0.5 * q;

    SceneWriter out(output.stream(), "orvane_geometry");
    out.header(ImportRecord{});
    out.beginGroup(baseName(args.input));
    CadWriter cad(out, shapes, colours, linear, angular);
    for (Standard_Integer i = 1; i <= free.Length(); ++i)
        cad.label(free.Value(i), TopLoc_Location(), std::nullopt, std::string(), 0);
    out.endGroup();
    // The header and the closed group are already on the stream at this point, so someone reading
    // standard output must go by the exit code. The throw skips commit(), so a named output is not
    // moved into place.
    if (out.objectCount() == 0)
        failNoGeometry("Cannot read \"" + args.input + "\": the file holds no surfaces to tessellate");
    // finish() must come first: it writes out the remaining text, and if that fails commit() is
    // not reached and no partial scene takes the target's name.
    if (!out.finish() || !output.commit()) {
        std::fprintf(stderr, "Cannot write the converted scene\n");
        return exitOutputFailed;
    }
    return exitOk;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    if (!parseArguments(argc, argv, args, 0))
        return exitUsage;
    // The callback is a plain function pointer, so the lambda cannot capture and receives the
    // arguments through the context pointer. They live in main's frame and outlast the call.
    return reportFailures(
        args.input, [](const void *a) {
            const Arguments &args = *static_cast<const Arguments *>(a);
            // Turns the CAD library's own exception into an InputFailure that names the input. An
            // InputFailure thrown by convert() is not caught here and passes through with its own
            // exit code.
            try {
                return convert(args);
            } catch (const Standard_Failure &e) {
                const char *what = e.GetMessageString();
                failInput("Cannot read \"" + args.input + "\": " + (what && *what ? what : "the file is damaged"));
            }
        },
        &args);
}
