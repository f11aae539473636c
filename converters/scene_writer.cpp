/*
 * Builds the scene text in a memory buffer and hands it to the stream when an object ends, when
 * the outermost group closes and in finish(). Callers write the header first, put objects between
 * beginGroup() and endGroup(), and call finish() last. The nesting depth sets the indentation, and
 * a running count of shader definitions lets materials refer to them by number. A failed write is
 * remembered, and no further writes are tried after it.
 */
#include "scene_writer.h"

#include <charconv>
#include <cmath>

namespace conv {

namespace {

// Writes the shortest text that reads back as the same number, independent of the locale. NaN and
// infinity become 0, as the text would otherwise hold words in place of numbers.
void appendNumber(std::string &out, double v)
{
    if (!std::isfinite(v))
        v = 0.0;
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

// Kept apart from the double version because the shortest text depends on the type: 0.1f gives
// "0.1" here, but would give "0.10000000149011612" once widened to double.
void appendNumber(std::string &out, float v)
{
    if (!std::isfinite(v))
        v = 0.0f;
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

// A 64-bit integer needs at most 20 characters, sign included, so the buffer suffices.
template <typename T> void appendInt(std::string &out, T v)
{
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
}

} // namespace

SceneWriter::SceneWriter(std::FILE *out, const char *converterName) : out(out), converter(converterName) {}

// Appends to o. A name such as a"b becomes "a\"b", and line breaks are escaped so that a name
// cannot end its line. Other bytes, UTF-8 among them, pass unchanged.
void SceneWriter::quoted(std::string &o, const std::string &text) const
{
    o.push_back('"');
    for (char c : text) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default: o.push_back(c);
        }
    }
    o.push_back('"');
}

void SceneWriter::line(const std::string &text)
{
    buffer.append(static_cast<std::size_t>(indent) * 2, ' ');
    buffer += text;
    buffer.push_back('\n');
}

void SceneWriter::header(const ImportRecord &record)
{
    buffer += "//---orvane:tvo:6---\n//---import:tvo:1 " + converter + "\n";
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    line("module \"orvrtopt.so\" {");
    ++indent;
    line("\"import_record\" bool true");
    line("\"import_merge_flag1\" bool " + flag(record.mergeFlag1));
    line("\"import_merge_flag2\" bool " + flag(record.mergeFlag2));
    line("\"import_up_axis\" int " + std::to_string(record.upAxis));
    line("\"import_original_size\" bool false");
    line("\"import_center\" bool true");
    line("\"import_snap_to_ground\" bool true");
    --indent;
    line("}");
}

// The flush matters for the result: a full disk may show up only when the stream's own buffer is
// written. Once false, the result stays false.
bool SceneWriter::finish()
{
    if (ok && !buffer.empty())
        ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    buffer.clear();
    if (ok)
        ok = std::fflush(out) == 0;
    return ok;
}

void SceneWriter::beginGroup(const std::string &name)
{
    std::string head = "group ";
    quoted(head, name);
    line(head + " 1 {");
    ++indent;
}

void SceneWriter::endGroup()
{
    // Keeps the depth from going negative; line() casts it to an unsigned size, where -1 would ask
    // for an enormous run of spaces.
    if (indent > 0)
        --indent;
    line("}");
    if (indent == 0 && ok) {
        ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size() && std::fflush(out) == 0;
        buffer.clear();
    }
}

// Stays in the buffer until the next object, the end of the outermost group or finish() writes it
// out.
void SceneWriter::camera(const Camera &c)
{
    std::string head = "camera ";
    quoted(head, c.name);
    line(head + " {");
    ++indent;
    auto vec = [&](const char *name, const double *v) {
        std::string t = std::string("\"") + name + "\" vec";
        for (int k = 0; k < 3; ++k) {
            t.push_back(' ');
            appendNumber(t, v[k]);
        }
        line(t);
    };
    vec("position", c.position);
    vec("direction", c.direction);
    vec("up", c.up);
    std::string fov = "\"fov\" float ";
    appendNumber(fov, static_cast<float>(c.fovDegrees));
    line(fov);
    --indent;
    line("}");
}

// An empty array leaves no trace in the text. perLine must be above zero because it is used as a
// divisor; 12 puts four vertices or six uv pairs on a row.
void SceneWriter::floats(const char *name, const std::vector<float> &values, int perLine)
{
    if (values.empty())
        return;
    buffer.append(static_cast<std::size_t>(indent) * 2, ' ');
    buffer += std::string("\"") + name + "\" float[] ";
    appendInt(buffer, values.size());
    buffer += " [";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % std::size_t(perLine) == 0 && i) {
            buffer.push_back('\n');
            buffer.append(static_cast<std::size_t>(indent) * 2 + 2, ' ');
        }
        buffer.push_back(' ');
        appendNumber(buffer, values[i]);
    }
    buffer += " ]\n";
}

void SceneWriter::ints(const char *name, const std::vector<unsigned> &values)
{
    if (values.empty())
        return;
    buffer.append(static_cast<std::size_t>(indent) * 2, ' ');
    buffer += std::string("\"") + name + "\" int[] ";
    appendInt(buffer, values.size());
    buffer += " [";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 12 == 0 && i) {
            buffer.push_back('\n');
            buffer.append(static_cast<std::size_t>(indent) * 2 + 2, ' ');
        }
        buffer.push_back(' ');
        appendInt(buffer, values[i]);
    }
    buffer += " ]\n";
}

void SceneWriter::ints(const char *name, const std::vector<int> &values)
{
    // Values must not be negative: -1 would be written as 4294967295.
    std::vector<unsigned> u(values.begin(), values.end());
    ints(name, u);
}

void SceneWriter::material(const Material &m)
{
    std::string head = "#define material ";
    quoted(head, m.name);
    line(head + " 1 {");
    ++indent;
    // Zero means no texture, since definition numbers start at 1.
    int texture = 0;
    if (!m.diffuseMap.empty()) {
        line("#define shader \"\" \"texture_rgb\" {");
        std::string t = "  \"texture\" text ";
        quoted(t, m.diffuseMap);
        line(t);
        line("}");
        // Numbers follow the order in which definitions appear in the text. A first material with
        // a texture gets 1 for the texture and 2 for its plastic shader, which attaches #1; a
        // second one without a texture gets 3.
        texture = ++definitions;
    }
    line("#define shader \"\" \"orv_plastic\" {");
    std::string d = "  \"diffuse\" rgb";
    for (float c : m.diffuse) {
        d.push_back(' ');
        appendNumber(d, c);
    }
    line(d);
    if (texture)
        line("  attach \"diffuse\" #" + std::to_string(texture));
    line("}");
    line("shader #" + std::to_string(++definitions));
    --indent;
    line("}");
}

void SceneWriter::object(const Mesh &mesh)
{
    std::string head = "object ";
    quoted(head, mesh.name);
    line(head + " 0 {");
    ++indent;
    line("geometry \"triangles\" {");
    ++indent;
    floats("vertices", mesh.vertices, 12);
    ints("triangles", mesh.triangles);
    // Normals and uv are written only when they cover the vertices: 12 vertex floats go with 12
    // normal floats and 8 uv floats.
    if (mesh.normals.size() == mesh.vertices.size())
        floats("normals", mesh.normals, 12);
    if (mesh.uv.size() / 2 == mesh.vertices.size() / 3)
        floats("uv", mesh.uv, 12);
    // With a single material the indices would all name the same entry, so they are left out.
    if (mesh.materials.size() > 1)
        ints("materials", mesh.triangleMaterials);
    --indent;
    line("}");
    // Written in list order, because the indices in triangleMaterials count by position.
    for (const Material &m : mesh.materials)
        material(m);
    --indent;
    line("}");
    ++objects;
    if (ok) {
        ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size() && std::fflush(out) == 0;
        buffer.clear();
    }
}

} // namespace conv
