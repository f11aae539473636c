// The parameters that a change of material type carries over ("diffuse", "base", "color",
// "specular", "roughness"): every material shader takes them without a warning, they reach
// the shader's own colour map and specular colour, and the writer writes each value once.
#include <QtTest>

#include <orv/orvrender.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Members initialise in declaration order, so engine must stay above scene, which is fetched from
// it. The destructor releases the engine on every way out of a test, including the early return of
// a failed QVERIFY.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// Errors, critical and fatal messages are counted together with warnings, so warnings == 0 means
// that nothing of warning level or worse arrived. Only the latest text is kept, for the failure
// message.
struct Counting_messages final : orvMessages {
    int warnings = 0;
    std::string last;
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char* text) override
    {
        ++warnings;
        last = text;
    }
    void error(const char* text) override
    {
        ++warnings;
        last = text;
    }
    void critical(const char* text) override { error(text); }
    void fatal(const char* text) override { error(text); }
    void debug(const char*) override {}
    void progress(const char*) override {}
};

// Walks the indexes from 0 until the parameter query returns zero. type and help are written only
// on a match, so after a -1 the caller's variables keep their earlier values.
int find_parameter(orvShader* s, const char* wanted, int* type = nullptr, const char** help = nullptr)
{
    const char* name = nullptr;
    int t = 0;
    for (int i = 0; orv_shader_parameter_data(s, i, &name, &t, nullptr, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted)) {
            if (type) *type = t;
            if (help) *help = orv_shader_parameter_help(s, i);
            return i;
        }
    return -1;
}

// The offset counts bytes from the start of the shader, hence the cast to unsigned char before
// adding. The result points into the shader itself and dies with it; i must be a real index, so
// rule out a -1 from the searches first.
const float* floats(orvShader* s, int i)
{
    int offset = 0;
    orv_shader_parameter_data(s, i, nullptr, nullptr, &offset, nullptr, nullptr);
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(s) + offset);
}

// The first parameter whose help carries tag, or -1.
int tagged(orvShader* s, const char* tag)
{
    int type = 0;
    // A tag alone is not enough: the parameter must also be a colour and not be hidden, so a
    // hidden shared name is never returned here.
    for (int i = 0; orv_shader_parameter_data(s, i, nullptr, &type, nullptr, nullptr, nullptr); ++i)
        if (type == ORV_TYPE_COLOR && std::strstr(orv_shader_parameter_help(s, i), tag) &&
            !std::strstr(orv_shader_parameter_help(s, i), ORV_TAG_HIDE))
            return i;
    return -1;
}

std::string write_scene(orvScene* scene)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    orvScene_api* api = orv_scene_api_file(f, false, scene);
    orv_scene_write(scene, api, 6, "4.0");
    orv_scene_api_free(api);
    // The memory stream's buffer and size are final only once it is flushed or closed, so the text
    // is copied after this call. The buffer then belongs to the caller, who frees it.
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    // The "// Created" line is cut out together with its newline, so that two writes can be
    // compared as text without it.
    std::size_t at = text.find("// Created");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

bool parse(orvScene* scene, const std::string& text)
{
    return orv_scene_text_parse_buffer(scene, "common.bip", text.data(), text.size(), orv_scene_api_live(scene));
}

// As a change of material type sets them: the diffuse colour under all three names.
std::string material_with(const char* definition, bool roughness)
{
    // All components differ, 0.1 0.2 0.3 against 0.4 0.5 0.6, so checking a single one is enough
    // to tell diffuse from specular and to notice a swapped channel.
    std::string text = std::string("object \"o\" 0 {\n geometry \"triangles\" {\n  \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n"
                                   "  \"triangles\" int[] 3 [ 0 1 2 ]\n }\n #define material \"m\" 1 {\n  #define shader \"\" \"") +
                       definition + "\" {\n   \"diffuse\" rgb 0.1 0.2 0.3\n   \"base\" rgb 0.1 0.2 0.3\n"
                       "   \"color\" rgb 0.1 0.2 0.3\n   \"specular\" rgb 0.4 0.5 0.6\n";
    if (roughness) text += "   \"roughness\" float 0.25\n";
    return text + "  }\n  shader #1\n }\n}\n";
}

}  // namespace

class TestCommonParameters : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the test of the same name, which is then called once per row with
    // that row's definition.
    void material_types_take_the_common_set_data()
    {
        QTest::addColumn<QString>("definition");
        Engine e;
        int materials = 0;
        for (int i = 0; i < orv_shader_definition_count(e.scene); ++i) {
            orvShader_definition* d = orv_shader_definition_from_index(e.scene, i);
            if (d->kind != 1) continue;   // material shaders only
            QTest::newRow(d->name) << QString(d->name);
            ++materials;
        }
        // Guards against a nearly empty table, with which the test below would pass while checking
        // little.
        QVERIFY(materials >= 20);
    }
    void material_types_take_the_common_set()
    {
        QFETCH(QString, definition);
        const std::string name = definition.toStdString();
        // Definitions with "glass" in their name are given no roughness, and the roughness checks
        // below are skipped for them.
        const bool glass = name.find("glass") != std::string::npos;
        Engine e;
        Counting_messages messages;
        orv_register_messages_class(&messages);
        bool parsed = parse(e.scene, material_with(name.c_str(), !glass));
        // Unregistered before the first QVERIFY: a failure returns from the test and destroys
        // messages, which must not still be registered then.
        orv_register_messages_class(nullptr);
        QVERIFY2(parsed, orv_error_get(e.scene));
        QVERIFY2(messages.warnings == 0, messages.last.c_str());

        orvMaterial* m = orv_material_find(e.scene, "m", ORV_MATERIALS_ALL);
        QVERIFY(m && m->shader);
        orvShader* s = m->shader;
        for (const char* common : {"diffuse", "base", "color", "specular"}) {
            int type = 0;
            QVERIFY2(find_parameter(s, common, &type) >= 0, common);
            QCOMPARE(type, ORV_TYPE_COLOR);
        }
        int rough_type = 0;
        int rough = find_parameter(s, "roughness", &rough_type);
        if (!glass) {
            QVERIFY(rough >= 0);
            QCOMPARE(rough_type, ORV_TYPE_FLOAT);
            QCOMPARE(floats(s, rough)[0], 0.25f);
        }

        // The colour map takes textures and receives the diffuse colour; so does the specular colour.
        int colour = tagged(s, ORV_TAG_COLOR);
        // A shader without a visible colour map gives -1 and skips this check; the shared names
        // are still checked below.
        if (colour >= 0) {
            QVERIFY(std::strstr(orv_shader_parameter_help(s, colour), ORV_TAG_TEX));
            QCOMPARE(floats(s, colour)[2], 0.3f);
        }
        int specular = tagged(s, ORV_TAG_SPECULAR);
        if (specular >= 0) QCOMPARE(floats(s, specular)[0], 0.4f);
        for (const char* common : {"diffuse", "base", "color"}) QCOMPARE(floats(s, find_parameter(s, common))[1], 0.2f);

        // Each value is written once, under the shader's own name for it, and survives a round trip.
        std::string first = write_scene(e.scene);
        const std::size_t shader_at = first.find(name);
        QVERIFY(shader_at != std::string::npos);
        // Only the text from the shader's name to the next closing brace is searched.
        const std::string block = first.substr(shader_at, first.find('}', shader_at) - shader_at);
        for (const char* common : {"\"diffuse\"", "\"base\"", "\"color\""}) {
            std::size_t at = block.find(common);
            // Absence is fine, since the value may be written under another name; only a second
            // occurrence fails. The quotes in the search keep longer names from matching.
            QVERIFY2(at == std::string::npos || block.find(common, at + 1) == std::string::npos, common);
        }
        // A fresh engine, so the second text can come only from what the first one holds.
        Engine again;
        QVERIFY(parse(again.scene, first));
        QCOMPARE(QString::fromStdString(write_scene(again.scene)), QString::fromStdString(first));
        if (colour >= 0) {
            orvShader* back = orv_material_find(again.scene, "m", ORV_MATERIALS_ALL)->shader;
            QCOMPARE(floats(back, tagged(back, ORV_TAG_COLOR))[0], 0.1f);
        }
    }

    void shared_names_are_hidden()
    {
        Engine e;
        orvShader* metal = orv_shader_new(e.scene, orv_shader_definition_lookup(e.scene, "orv_metal"));
        QVERIFY(metal);
        const char* help = nullptr;
        QVERIFY(find_parameter(metal, "color", nullptr, &help) >= 0);
        QVERIFY(!std::strstr(help, ORV_TAG_HIDE));
        for (const char* other : {"diffuse", "base", "specular"}) {
            QVERIFY(find_parameter(metal, other, nullptr, &help) >= 0);
            QVERIFY2(std::strstr(help, ORV_TAG_HIDE), other);
        }
        // This shader was never given to a material, so the test frees it itself, while the engine
        // still exists.
        orv_shader_free(metal);
    }
};

QTEST_APPLESS_MAIN(TestCommonParameters)
#include "test_common_parameters.moc"
