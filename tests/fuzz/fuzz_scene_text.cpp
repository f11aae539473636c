// libFuzzer target for the scene-text parser. Each input is parsed as a whole buffer into a
// fresh scene through the live builder and, as a stream, through the file form. What the live
// parse accepted is written back and must parse again (the writer never emits text that its
// own reader refuses), then goes through the post-processing of an import.
#include <orv/orvrender.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Error texts are expected by the thousand here; only what would hide a fault is kept.
struct Quiet_messages final : orvMessages {
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char*) override {}
    void error(const char*) override {}
    void critical(const char* text) override { std::fputs(text, stderr); }
    void fatal(const char* text) override { std::fputs(text, stderr); }
    void debug(const char*) override {}
    void progress(const char*) override {}
};

std::string write_scene(orvScene* scene)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) std::abort();
    orvScene_api* api = orv_scene_api_file(f, false, scene);
    orv_scene_write(scene, api, 6, "4.0");
    orv_scene_api_free(api);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// The options record that an "orvrtopt.so" block makes goes with the scene.
void end_engine(orvEngine* engine)
{
    orv_exit(engine, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static Quiet_messages quiet;
    orv_register_messages_class(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);

    orvEngine* engine = orv_init(0);
    if (!engine) std::abort();
    orvScene* scene = orv_engine_scene(engine);
    bool live_ok = orv_scene_text_parse_buffer(scene, "fuzz.bip", text, size, orv_scene_api_live(scene));
    if (live_ok) {
        std::string written = write_scene(scene);
        orvEngine* again = orv_init(0);
        orvScene* again_scene = orv_engine_scene(again);
        if (!orv_scene_text_parse_buffer(again_scene, "written.bip", written.data(), written.size(),
                                         orv_scene_api_live(again_scene))) {
            std::fprintf(stderr, "written scene does not parse: %s\n--- written:\n%s\n",
                         orv_error_get(again_scene), written.c_str());
            std::abort();
        }
        end_engine(again);

        // What an import does next with what it parsed: merge, split, check, renumber.
        for (orvGroup_item* i = orv_scene_hierarchy_get(scene)->items; i; i = i->next)
            if (orvGroup* g = i->group()) orv_scene_hierarchy_merge(g, size & 1, size & 2);
        orv_scene_hierarchy_split_multi_material_meshes(scene);
        orv_scene_hierarchy_check_and_fix_meshes(scene);
        orv_scene_hierarchy_remap_identifiers(scene, nullptr);
        orv_scene_hierarchy_update_locations(scene);
        write_scene(scene);
    }
    end_engine(engine);

    // The file form, fed from a stream as a job or material file arrives.
    FILE* in = size ? fmemopen(const_cast<char*>(text), size, "rb") : nullptr;
    FILE* out = std::fopen("/dev/null", "wb");
    if (in && out) {
        orvScene_api* file_api = orv_scene_api_file(out, false, nullptr);
        orv_scene_text_parse(nullptr, "fuzz.bip", in, file_api);
        orv_scene_api_free(file_api);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return 0;
}
