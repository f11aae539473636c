// Scene text and the scene database: probe, round trip, options block, cameras, ids,
// multi-material split and bad input.
#include <algorithm>
#include <atomic>
#include <QtTest>

#include <orv/orvrender.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// The directory comes from a macro that the build must define.
std::string data(const char* name) { return std::string(PRISMEL_TEST_DATA) + "/scene/" + name; }

// Scopes one engine and its scene. Tests that compare two scenes make two of these, and tests that
// check what outlives a scene close one in an inner block.
struct Engine {
    orvEngine* engine = orv_init(0);
    orvScene* scene = orv_engine_scene(engine);
    ~Engine() { orv_exit(engine, 0); }
};

// Parses from memory. The file name is not opened; it is what error messages show, and the bad
// input tests look for it there.
bool parse_text(orvScene* scene, const std::string& text)
{
    return orv_scene_text_parse_buffer(scene, "test.bip", text.data(), text.size(), orv_scene_api_live(scene));
}

// Writes the scene and drops the "// Created" line, which holds the time.
std::string write_scene(orvScene* scene)
{
    // The stream grows the buffer itself. Its address and size are valid once the stream is
    // closed, and the buffer is the caller's to free.
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    orvScene_api* api = orv_scene_api_file(f, false, scene);
    orv_scene_write(scene, api, 6, "4.0");
    orv_scene_api_free(api);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    std::size_t at = text.find("// Created");
    // Removes the line with its newline, so that two writes made at different times compare equal.
    // If no newline follows, npos + 1 wraps to 0 and the count to a huge number, which erases the
    // rest of the text.
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// A stream of text: a temporary file, or a pipe that a thread of its own fills as a
// converter would.
struct TextStream {
    // Stays null when the pipe can't be made, which parse_stream reports as a failed parse.
    FILE* f = nullptr;
    std::thread writer;
    TextStream(const std::string& text, bool pipe)
    {
        if (!pipe) {
            // The temporary file is rewound after writing because the parser reads on from the
            // current position. It disappears when it is closed.
            f = std::tmpfile();
            std::fwrite(text.data(), 1, text.size(), f);
            std::rewind(f);
            return;
        }
        // A parse that fails early closes the pipe on a writer that still has text to give.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        // The thread is not started on failure, so the destructor finds nothing to close or join.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        f = fdopen(fds[0], "rb");
        // The thread gets its own copy of the text and owns the write end. Closing that end is
        // what lets the reader see the end of the text.
        writer = std::thread([text, out = fds[1]] {
            std::size_t at = 0;
            while (at < text.size()) {
                // A write may take fewer bytes than offered, so the position moves on by what was
                // taken.
                const ssize_t n = ::write(out, text.data() + at, std::min<std::size_t>(text.size() - at, 4093));
                // With the signal ignored, writing to a pipe closed by the reader returns an
                // error, which ends the loop.
                if (n <= 0) break;
                at += std::size_t(n);
            }
            ::close(out);
        });
    }
    ~TextStream()
    {
        // The read end must be closed before the join. If the parse stopped early with the pipe
        // full, the writer is blocked in its write; closing makes that write fail and the thread
        // end, whereas joining first would wait forever.
        if (f) std::fclose(f);
        if (writer.joinable()) writer.join();
    }
};

bool parse_stream(orvScene* scene, const std::string& text, bool pipe, std::size_t window)
{
    // The stream outlives the parse and is cleaned up on return, whether or not the text was
    // accepted. A window of 0 leaves the size to the reader.
    TextStream stream(text, pipe);
    return stream.f && orv_scene_text_parse(scene, "test.bip", stream.f, orv_scene_api_live(scene), window);
}
}  // namespace

class TestScene : public QObject {
    Q_OBJECT
private slots:
    void probe_data()
    {
        // The columns hold the name of a data file, the expected return code and the expected
        // version.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("version");
        QTest::newRow("scene") << "probe_ok.bip" << 0 << 6;
        QTest::newRow("job") << "probe_job.bip" << 0 << 4;
        QTest::newRow("missing") << "no_such_file.bip" << 4 << 0;
        QTest::newRow("short") << "probe_short.bip" << 5 << 0;
        // A file that is too new is refused, yet its version is still reported. The rows for a
        // missing, short or foreign file expect version 0.
        QTest::newRow("newer") << "probe_v7.bip" << 11 << 7;
        QTest::newRow("other") << "probe_other.bip" << 12 << 0;
        QTest::newRow("converter") << "probe_import.bip" << 15 << 6;
    }
    void probe()
    {
        QFETCH(QString, file);
        QFETCH(int, result);
        QFETCH(int, version);
        // Starts at a value no row expects, so the test also shows that the probe sets the version
        // when it fails.
        int v = -1;
        QCOMPARE(orv_scene_file_probe(data(file.toUtf8().constData()).c_str(), &v), result);
        QCOMPARE(v, version);
    }

    void round_trip_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("start-up scene") << QString(PRISMEL_SOURCE_DIR "/res/startup.bip");
        QTest::newRow("nested groups") << QString::fromStdString(data("nested.bip"));
    }
    void round_trip()
    {
        QFETCH(QString, path);
        Engine a;
        // No stream is passed here, so the text is read from the path itself.
        QVERIFY(orv_scene_text_parse(a.scene, path.toUtf8().constData(), nullptr, orv_scene_api_live(a.scene)));
        QVERIFY(orv_scene_api_live(a.scene)->finish() == 0);
        std::string first = write_scene(a.scene);
        Engine b;
        QVERIFY(parse_text(b.scene, first));
        orv_scene_api_live(b.scene)->finish();
        std::string second = write_scene(b.scene);
        // The second write is compared with the first and not with the source file, whose layout
        // and comments may differ from what the writer produces.
        QCOMPARE(QString::fromStdString(second), QString::fromStdString(first));
        // Two empty scenes would also compare equal; these checks show that the geometry and the
        // camera were really read.
        QVERIFY(orv_scene_has_geometry(b.scene));
        QVERIFY(orv_camera_get(b.scene, "last_active"));
    }

    // Groups nest as deep as a scene file can hold and no deeper: the deepest accepted scene
    // writes and reads back whole, and the builder refuses every level past it.
    void group_nesting_is_bounded()
    {
        // The innermost object carries a node, so the round trip covers an animation at full depth
        // too.
        const std::string object =
            "object \"o\" 0 {\n  geometry \"triangles\" {\n    \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n"
            "    \"triangles\" int[] 3 [ 0 1 2 ]\n  }\n  node \"rotation\" -1 {\n    \"duration\" float 2\n  }\n}\n";
        // Builds a chain in which each group holds just the next one, and the last holds the
        // object.
        const auto nested = [&](int levels) {
            std::string text;
            for (int k = 0; k < levels; ++k) text += "group \"g" + std::to_string(k) + "\" 1 {\n";
            text += object;
            for (int k = 0; k < levels; ++k) text += "}\n";
            return text;
        };
        Engine a;
        // Exactly the limit must be accepted. The refusal past it is checked further down.
        QVERIFY2(parse_text(a.scene, nested(orv_max_group_depth)), orv_error_get(a.scene));
        orv_scene_api_live(a.scene)->finish();
        const std::string first = write_scene(a.scene);
        Engine b;
        QVERIFY2(parse_text(b.scene, first), orv_error_get(b.scene));
        orv_scene_api_live(b.scene)->finish();
        QCOMPARE(QString::fromStdString(write_scene(b.scene)), QString::fromStdString(first));
        int depth = 0;
        // Follows the first item of each level and counts one for each step into a group. The root
        // itself is not counted, so a chain of the full depth gives the limit exactly.
        for (orvGroup* g = orv_scene_hierarchy_get(b.scene); g && g->items && g->items->group(); g = g->items->group()) ++depth;
        QCOMPARE(depth, orv_max_group_depth);

        // A plug-in may send any number of levels: past the limit each is refused, and the
        // tree holds no more than the limit.
        Engine c;
        // The builder is driven directly here, without the text parser and whatever bound that has
        // of its own.
        orvScene_api* builder = orv_scene_api_live(c.scene);
        int accepted = 0, refused = 0;
        for (int k = 0; k < 100000; ++k) {
            // A return code that is neither success nor the limit error raises neither counter,
            // and the sums below would then not add up to 100000.
            const int rc = builder->begin_group("g", 1);
            if (rc == ORV_OK) ++accepted;
            else if (rc == ORV_ERR_LIMIT) ++refused;
        }
        QCOMPARE(accepted, orv_max_group_depth);
        QCOMPARE(refused, 100000 - orv_max_group_depth);
        QVERIFY2(QString(orv_error_get(c.scene)).contains(QStringLiteral("Groups nested more than %1 levels deep").arg(orv_max_group_depth)),
                 orv_error_get(c.scene));
        depth = 0;
        for (orvGroup* g = orv_scene_hierarchy_get(c.scene); g && g->items && g->items->group(); g = g->items->group()) ++depth;
        QCOMPARE(depth, orv_max_group_depth);
        // The refused levels opened nothing, so one end for each accepted level closes the whole
        // chain.
        for (int k = 0; k < accepted; ++k) QCOMPARE(builder->end_group(), ORV_OK);
    }

    void animation_text_and_order_round_trip()
    {
        // The program keeps its timeline folder and row order in these two words.
        const std::string text =
            "group \"s\" 1 {\n  object \"o\" 0 {\n"
            "    geometry \"triangles\" {\n      \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n"
            "      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n"
            "    node \"rotation\" -1 {\n      \"duration\" float 2\n"
            "      \"text\" text \"Doors/Left|100003\"\n      \"order\" int 100007\n    }\n"
            "    node \"translation\" -1 {\n      \"duration\" float 1\n    }\n  }\n}\n";
        Engine a;
        QVERIFY(parse_text(a.scene, text));
        orv_scene_api_live(a.scene)->finish();
        const std::string first = write_scene(a.scene);
        // The folder and row text must come back with its slash and bar unchanged.
        QVERIFY2(first.find("\"text\" text \"Doors/Left|100003\"") != std::string::npos, first.c_str());
        QVERIFY2(first.find("\"order\" int 100007") != std::string::npos, first.c_str());
        // The node without them gets neither.
        QCOMPARE(int(std::count(first.begin(), first.end(), '|')), 1);
        // First and last position agree only if the word occurs once. That it occurs at all was
        // checked above.
        QCOMPARE(first.find("\"order\""), first.rfind("\"order\""));
        Engine b;
        QVERIFY(parse_text(b.scene, first));
        orv_scene_api_live(b.scene)->finish();
        QCOMPARE(QString::fromStdString(write_scene(b.scene)), QString::fromStdString(first));
    }

    void shared_materials_and_references()
    {
        Engine e;
        QVERIFY(orv_scene_text_parse(e.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(e.scene)));
        orv_scene_api_live(e.scene)->finish();
        // "Shared steel" appears in two objects but is one material.
        int steel = 0;
        // Counts by name over the whole material list; a second copy made for the second object
        // would give 2.
        for (int i = 0; i < orv_number_of_materials(e.scene); ++i)
            steel += std::string(orv_material_from_index(e.scene, i)->name) == "Shared steel";
        QCOMPARE(steel, 1);
        orvMaterial* red = orv_material_find(e.scene, "Red", ORV_MATERIALS_ALL);
        QVERIFY(red && red->shader);
        QCOMPARE(QString(orv_shader_definition(red->shader)->name), QString("orv_plastic"));
        int diffuse = -1;
        const char* name = nullptr;
        // The call returns false past the last parameter, which ends the loop. The index found
        // here is needed to ask for the shader attached to that parameter and for its help text.
        for (int i = 0; orv_shader_parameter_data(red->shader, i, &name, nullptr, nullptr, nullptr, nullptr); ++i)
            if (std::string(name) == "diffuse") diffuse = i;
        QVERIFY(diffuse >= 0);
        orvShader* sub = orv_get_subshader(red->shader, diffuse);
        QVERIFY(sub);
        QCOMPARE(QString(orv_shader_definition(sub->definition ? sub : sub)->name), QString("texture_rgb"));
        QVERIFY(QString(orv_shader_parameter_help(red->shader, diffuse)).contains("-color-"));
        // The camera must have come back with its shaders and its animations, not just with its
        // name.
        orvCamera* cam = orv_camera_get(e.scene, "last_active");
        QVERIFY(cam && cam->lens && cam->environment);
        QVERIFY(cam->animations);
    }

    void options_block_fills_every_word()
    {
        int count = 0;
        const orvRT_opt_key* keys = orv_rt_opt_keys(&count);
        // Guards the loops below: with an empty table they would check nothing and the test would
        // pass.
        QVERIFY(count > 50);
        std::string text = "module \"orvrtopt.so\" {\n";
        for (int k = 0; k < count; ++k) {
            const orvRT_opt_key& key = keys[k];
            // Values are made from the key's position in the table, so a value stored in the wrong
            // word shows up. The key at position 3 gets 13 if it is an int and 3.5 if it is a
            // float.
            std::string n = std::string("\"") + key.key + "\" ";
            switch (key.kind) {
            case ORV_OPT_INT: text += n + "int " + std::to_string(10 + k) + "\n"; break;
            case ORV_OPT_BOOL: text += n + "bool true\n"; break;
            case ORV_OPT_FLOAT: text += n + "float " + std::to_string(k) + ".5\n"; break;
            case ORV_OPT_MATRIX: text += n + "matrix 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1\n"; break;
            case ORV_OPT_TEXT: text += n + "text \"t" + std::to_string(k) + "\"\n"; break;
            case ORV_OPT_TEXT_LIST: text += n + "[ \"a\" \"b\" ]\n"; break;
            case ORV_OPT_INT_PAIRS: text += n + "[ int 5 int 2 ]\n"; break;
            // Keys of this kind are left out of the text and are not checked afterwards.
            case ORV_OPT_ENGINE: break;
            }
        }
        text += "}\n";
        Engine e;
        QVERIFY(parse_text(e.scene, text));
        orvRT_opt* r = orv_rt_opt_get(e.scene);
        for (int k = 0; k < count; ++k) {
            const orvRT_opt_key& key = keys[k];
            // Words are read through their raw address, so each case must cast to the type that
            // its kind is stored as.
            void* w = orv_rt_opt_word_address(r, key.word);
            switch (key.kind) {
            case ORV_OPT_INT: {
                int expect = 10 + k;
                // Keys with this rule are held to 256 at most: position 250 would write 260 and
                // expect 256.
                if (key.rules & ORV_OPT_CLAMP_TRACE) expect = std::min(expect, 256);
                QVERIFY2(*static_cast<int*>(w) == expect, key.key);
                break;
            }
            // Switches are stored as an int, so anything but 0 counts as true.
            case ORV_OPT_BOOL: QVERIFY2(*static_cast<int*>(w) != 0, key.key); break;
            // An exact comparison works because small whole numbers plus a half have an exact
            // float form.
            case ORV_OPT_FLOAT: QVERIFY2(*static_cast<float*>(w) == k + 0.5f, key.key); break;
            // The text ends in 1 2 3 1, which fills elements 12 to 15, so element 13 is 2.
            case ORV_OPT_MATRIX: QVERIFY2(static_cast<orvMatrix*>(w)->m[13] == 2.0, key.key); break;
            case ORV_OPT_TEXT: QVERIFY2(std::string(*static_cast<char**>(w)) == "t" + std::to_string(k), key.key); break;
            // A list takes two words in a row: the pointer to its elements, then their count.
            case ORV_OPT_TEXT_LIST:
                QVERIFY2(*static_cast<int*>(orv_rt_opt_word_address(r, key.word + 1)) == 2, key.key);
                QVERIFY2(std::string((*static_cast<char***>(w))[1]) == "b", key.key);
                break;
            case ORV_OPT_INT_PAIRS:
                // The count is in ints and not in pairs, so one pair gives 2.
                QVERIFY2(*static_cast<int*>(orv_rt_opt_word_address(r, key.word + 1)) == 2, key.key);
                QVERIFY2((*static_cast<int**>(w))[0] == 5, key.key);
                break;
            case ORV_OPT_ENGINE: break;
            }
        }
    }

    void layer_list_edges()
    {
        Engine e;
        // A float beyond the int range saturates instead of overflowing.
        QVERIFY(parse_text(e.scene, "module \"orvrtopt.so\" { \"render_layers\" [ 1e38 1 ] }\n"));
        QCOMPARE(orv_rt_opt_get(e.scene)->render_layer_int_count, 2);
        QCOMPARE(orv_rt_opt_get(e.scene)->render_layers[0], 2147483647);
        // The second block is read into the same scene. An empty list must replace the two layers
        // stored before and not leave them standing.
        QVERIFY(parse_text(e.scene, "module \"orvrtopt.so\" { \"render_layers\" [ ] }\n"));
        QCOMPARE(orv_rt_opt_get(e.scene)->render_layer_int_count, 0);
    }

    void blocked_options_block_is_skipped()
    {
        Engine e;
        // The block must be in place before the parse. The text is then still accepted, but its
        // values are not stored.
        orv_no_load_shared_library(e.scene, ORV_MODULE_RTOPT);
        QVERIFY(parse_text(e.scene, "module \"orvrtopt.so\" { \"render_width\" int 4321 }\n"));
        QVERIFY(orv_rt_opt_get(e.scene)->render_width != 4321);
    }

    void camera_list_invariants()
    {
        Engine e;
        QVERIFY(parse_text(e.scene, "camera \"active\" { }\ncamera \"A\" { }\ncamera \"B\" { }\n"));
        // Without a name the call returns the head of the list, which is the camera in use.
        QCOMPARE(QString(orv_camera_get(e.scene)->name), QString("active"));
        // Using a camera moves it to the front and leaves the others in order: active, A, B
        // becomes B, active, A.
        QCOMPARE(orv_camera_use(e.scene, "B"), 0);
        QCOMPARE(QString(orv_camera_get(e.scene)->name), QString("B"));
        QVERIFY(orv_camera_get(e.scene)->flags & ORV_CAMERA_ACTIVE);
        int active = 0;
        for (orvCamera* c = orv_camera_get(e.scene); c; c = c->next) active += (c->flags & ORV_CAMERA_ACTIVE) != 0;
        // The flag must have left the former camera when it was given to B.
        QCOMPARE(active, 1);
        // Saving under an existing name keeps the position in the list.
        orvCamera copy = *orv_camera_get(e.scene, "A");
        copy.position[0] = 7;
        // A camera named A exists already, so its values are replaced in place. The list stays B,
        // active, A, and the new position is found under the old name.
        QCOMPARE(orv_camera_add(e.scene, &copy, false), 0);
        QCOMPARE(QString(orv_camera_get(e.scene)->next->name), QString("active"));
        QCOMPARE(QString(orv_camera_get(e.scene)->next->next->name), QString("A"));
        QCOMPARE(orv_camera_get(e.scene, "A")->position[0], 7.0);
        // Removing the camera named active is refused and leaves it in the list, even while B is
        // the one in use.
        QVERIFY(orv_camera_remove(e.scene, orv_camera_get(e.scene, "active")) != 0);
        QVERIFY(orv_camera_get(e.scene, "active"));
        // Removing the camera in use succeeds, and the next one in the list moves up to the head.
        QCOMPARE(orv_camera_remove(e.scene, orv_camera_get(e.scene, "B")), 0);
        QCOMPARE(QString(orv_camera_get(e.scene)->name), QString("active"));
    }

    void remap_gives_unique_ids()
    {
        Engine e;
        QVERIFY(orv_scene_text_parse(e.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(e.scene)));
        orvGroup* root = orv_scene_hierarchy_get(e.scene);
        // The copy of a whole group joins the same root, so the tree holds the same content twice
        // before the ids are given out again.
        orvGroup* copy = root->items->group()->clone(e.scene, true);
        QVERIFY(copy);
        root->add_group(copy, 0, nullptr, 0);
        QCOMPARE(orv_scene_hierarchy_remap_identifiers(e.scene, nullptr), 0);
        std::set<int> ids;
        int items = 0;
        // A std::function is used because the lambda calls itself through its own name.
        std::function<void(orvGroup*)> walk = [&](orvGroup* g) {
            for (orvGroup_item* i = g->items; i; i = i->next) {
                ids.insert(i->id);
                ++items;
                // An object has an id besides that of the item holding it, so it counts twice, and
                // the two must differ as well.
                if (orvObject* o = i->object()) {
                    ids.insert(o->id);
                    ++items;
                }
                if (i->group()) walk(i->group());
            }
        };
        walk(root);
        // Makes sure that a tree of some size was walked; a handful of items would prove little.
        QVERIFY(items > 8);
        // The set drops repeats, so its size equals the count only if every id is different.
        QCOMPARE(int(ids.size()), items);
    }

    void split_gives_one_part_per_material()
    {
        Engine e;
        QVERIFY(parse_text(e.scene, "object \"m\" 0 { geometry \"triangles\" {\n"
                                    " \"vertices\" float[] 12 [ 0 0 0 1 0 0 1 1 0 0 1 0 ]\n"
                                    " \"triangles\" int[] 9 [ 0 1 2 0 2 3 1 2 3 ]\n"
                                    " \"materials\" int[] 3 [ 1 0 1 ] }\n"
                                    "#define material \"A\" 1 { }\n#define material \"B\" 1 { } }\n"));
        // The triangles name materials 1, 0 and 1. Index 0 is A, the first one defined, so A's
        // part gets the middle triangle and B's part the other two.
        QCOMPARE(orv_scene_hierarchy_split_multi_material_meshes(e.scene), 0);
        orvObject* o = orv_scene_hierarchy_get(e.scene)->items->object();
        QCOMPARE(o->part_count, 2);
        QCOMPARE(QString(o->parts[0].name), QString("A"));
        QCOMPARE(o->parts[0].triangle_count, 1);
        QCOMPARE(QString(o->parts[1].name), QString("B"));
        QCOMPARE(o->parts[1].triangle_count, 2);
        // The part refers to its material by id, so it must match the material that the scene
        // knows under that name.
        QCOMPARE(o->parts[1].material_id, orv_material_find(e.scene, "B", ORV_MATERIALS_ALL)->id);
    }

    // The loaded scene takes the library's materials beside its own and keeps its own.
    void library_materials_join_a_scene_beside_its_own()
    {
        Engine loaded;
        QVERIFY(orv_scene_text_parse(loaded.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(loaded.scene)));
        orv_scene_api_live(loaded.scene)->finish();
        orvMaterial* red = orv_material_find(loaded.scene, "Red", ORV_MATERIALS_ALL);
        QVERIFY(red && red->shader);
        QVERIFY(orv_material_active(red));
        // Kept so that the end of the test can tell whether the scene's own material still has the
        // very same shader.
        orvShader* redShader = red->shader;
        const int own = orv_number_of_materials(loaded.scene);

        // Declared outside the block because it is needed after the library's engine has ended.
        int added = 0;
        {
            Engine library;
            // Its own project materials ("Red" plastic, "Shared steel" metal) stand for the
            // preview scene's: only library materials are handed over.
            QVERIFY(orv_scene_text_parse(library.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(library.scene)));
            orv_scene_api_live(library.scene)->finish();
            orvMaterial* metal = orv_material_find(library.scene, "Shared steel", ORV_MATERIALS_ALL);
            orvMaterial* plastic = orv_material_find(library.scene, "Red", ORV_MATERIALS_ALL);
            QVERIFY(metal && plastic);
            // Clones of the project materials are put in the library list under new names. Their
            // shader types, metal or plastic, later show which source a copy came from.
            orvMaterial* chrome = orv_material_clone(library.scene, metal, "Chrome", ORV_MATERIALS_LIBRARY);
            // A library material named like the scene's own.
            QVERIFY(orv_material_clone(library.scene, metal, "Red", ORV_MATERIALS_LIBRARY));
            // Second of one name: the first is taken.
            QVERIFY(orv_material_clone(library.scene, plastic, "Chrome", ORV_MATERIALS_LIBRARY));
            QVERIFY(chrome);

            QCOMPARE(orv_material_library_add(loaded.scene, orv_material_library_get(library.scene)), 0);
            added = orv_number_of_materials(loaded.scene) - own;
            // Three library materials are offered: Chrome, Red and a second Chrome. One of each
            // name is taken, which makes two.
            QCOMPARE(added, 2);
            // Handed over again (a second scene load): nothing new.
            QCOMPARE(orv_material_library_add(loaded.scene, orv_material_library_get(library.scene)), 0);
            QCOMPARE(orv_number_of_materials(loaded.scene), own + added);

            orvMaterial* copy = orv_material_find(loaded.scene, "Chrome", ORV_MATERIALS_LIBRARY);
            // Material and shader must both be copies. A pointer shared with the library's scene
            // would dangle once the block below closes.
            QVERIFY(copy && copy != chrome && copy->shader && copy->shader != chrome->shader);
            // Metal shows that the first Chrome was taken; the second was cloned from plastic.
            QCOMPARE(QString(orv_shader_definition(copy->shader)->name), QString("orv_metal"));
            // The copy must also be found by the id it has in its new scene.
            QCOMPARE(orv_material_get(loaded.scene, copy->id), copy);
            // Shared steel is a project material of the library's scene, so it must not have come
            // across.
            QVERIFY(!orv_material_find(loaded.scene, "Shared steel", ORV_MATERIALS_LIBRARY));
            QCOMPARE(orv_material_library_get(loaded.scene) == orv_material_library_get(library.scene), false);
        }
        // The library's scene is gone; the scene's own materials and the copies live on.
        QCOMPARE(orv_material_find(loaded.scene, "Red", ORV_MATERIALS_PROJECT), red);
        // Both lists now hold a Red. A search through all materials must still give the scene's
        // own, or objects could change their look when a library is added.
        QCOMPARE(orv_material_find(loaded.scene, "Red", ORV_MATERIALS_ALL), red);
        QCOMPARE(red->shader, redShader);
        QVERIFY(orv_material_active(red));
        QCOMPARE(QString(orv_shader_definition(red->shader)->name), QString("orv_plastic"));
        orvMaterial* libraryRed = orv_material_find(loaded.scene, "Red", ORV_MATERIALS_LIBRARY);
        QVERIFY(libraryRed && libraryRed != red);
        // The library's Red was cloned from the metal, so it can't be mistaken for the scene's
        // plastic one.
        QCOMPARE(QString(orv_shader_definition(libraryRed->shader)->name), QString("orv_metal"));
        std::set<int> ids;
        for (int i = 0; i < orv_number_of_materials(loaded.scene); ++i)
            ids.insert(orv_material_from_index(loaded.scene, i)->id);
        // The copies must not reuse the id of a material that was there before.
        QCOMPARE(int(ids.size()), own + added);

        QCOMPARE(orv_material_library_add(loaded.scene, nullptr), ORV_ERR_ARGUMENT);
        QCOMPARE(orv_material_library_add(nullptr, orv_material_library_get(loaded.scene)), ORV_ERR_ARGUMENT);
        // Adding a scene's library to itself is allowed and finds every name taken, so the number
        // stays as it was.
        QCOMPARE(orv_material_library_add(loaded.scene, orv_material_library_get(loaded.scene)), 0);
        QCOMPARE(orv_number_of_materials(loaded.scene), own + added);
    }

    // The library's materials join the scene on the loader's thread while the render thread
    // collects the scene's shaders to prepare: the collection must never read a list that
    // grows under it.
    void library_materials_join_while_shaders_are_prepared()
    {
        Engine loaded;
        QVERIFY(orv_scene_text_parse(loaded.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(loaded.scene)));
        orv_scene_api_live(loaded.scene)->finish();
        // Noted before the join, so that the final count shows that nothing was lost or doubled.
        const int own = orv_number_of_materials(loaded.scene);
        Engine library;
        QVERIFY(orv_scene_text_parse(library.scene, data("nested.bip").c_str(), nullptr, orv_scene_api_live(library.scene)));
        orv_scene_api_live(library.scene)->finish();
        orvMaterial* plastic = orv_material_find(library.scene, "Red", ORV_MATERIALS_ALL);
        QVERIFY(plastic);
        const int count = 4000;
        // The names all differ, as a repeated name would be taken once and upset the count at the
        // end.
        for (int i = 0; i < count; ++i)
            QVERIFY(orv_material_clone(library.scene, plastic, ("Library " + std::to_string(i)).c_str(), ORV_MATERIALS_LIBRARY));

        std::atomic<bool> joined{false};
        // The thread only counts. The checks are made on the test's own thread after the join.
        std::atomic<int> calls{0}, failures{0};
        std::thread preparer([&] {
            while (!joined.load()) {
                if (orv_call_init_shaders(loaded.scene, ORV_INIT_SHADERS_BEFORE) != 0) failures.fetch_add(1);
                calls.fetch_add(1);
            }
        });
        while (calls.load() == 0) std::this_thread::yield();
        // The preparer has completed at least one call by now, so its loop is running when the
        // materials start to arrive. The status is kept and checked later: a failed check returns
        // from the function, and destroying a thread that was not joined ends the program.
        const int status = orv_material_library_add(loaded.scene, orv_material_library_get(library.scene));
        joined.store(true);
        preparer.join();
        QCOMPARE(status, 0);
        QCOMPARE(failures.load(), 0);
        // Each of the 4000 materials must have arrived in spite of the calls running beside it.
        QCOMPARE(orv_number_of_materials(loaded.scene), own + count);
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The expected message is a part of the full one. Where a row gives file and line, the
        // position is checked as well.
        QTest::newRow("unterminated string") << "object \"abc 0 {" << "test.bip:1: unterminated string";
        QTest::newRow("truncated block") << "object \"a\" 0 {\n  geometry \"triangles\" {\n" << "test.bip:3:";
        // The count is compared with the size of the text, so it is refused before the elements
        // are read.
        QTest::newRow("count too large") << "geometry \"g\" \"triangles\" { \"vertices\" float[] 999999999 [ 1 2 3 ] }" << "larger than the file";
        QTest::newRow("fewer elements") << "geometry \"g\" \"triangles\" { \"vertices\" float[] 4 [ 1 2 3 ] }" << "fewer array elements";
        // There is one vertex, so index 0 is valid while 1 and 2 are not.
        QTest::newRow("index out of range") << "object \"a\" 0 { geometry \"triangles\" { \"vertices\" float[] 3 [ 0 0 0 ] \"triangles\" int[] 3 [ 0 1 2 ] } }" << "cannot apply";
        QTest::newRow("huge number") << "settings { \"gain\" float 1e999 }" << "out of range";
        QTest::newRow("unknown shader") << "#define shader \"\" \"no_such\" { }" << "unknown shader type";
        QTest::newRow("undefined reference") << "#define material \"m\" 0 { shader #9 }" << "cannot apply";
        QTest::newRow("deep nesting") << QString("group \"g\" 1 {\n").repeated(100) << "nesting too deep";
        QTest::newRow("garbage") << QString("\x01\x02") << "unexpected character";
        // Arrays where a single value belongs: refused, and the array is freed.
        QTest::newRow("array for a camera vector") << "camera \"c\" { \"position\" float[] 3 [ 1 2 3 ] }" << "cannot apply \"position\"";
        QTest::newRow("list for a camera shader") << "camera \"c\" { \"lens\" [ #1 ] }" << "cannot apply \"lens\"";
        QTest::newRow("list for a realtime number") << "module \"orvrtopt.so\" { \"indirect_trace_level\" [ 0 2 ] }" << "cannot apply";
        // 1e39 fits a double but not a float, whose largest value is about 3.4e38. It has to be
        // refused and not stored as infinity.
        QTest::newRow("huge array float") << "geometry \"g\" \"triangles\" { \"vertices\" float[] 3 [ 1e39 0 0 ] }" << "out of range";
        QTest::newRow("huge untyped float") << "settings { \"gain\" 1e39 }" << "out of range";
        QTest::newRow("text list for triangles") << "geometry \"g\" \"triangles\" { \"triangles\" [ \"a\" ] }" << "cannot apply \"triangles\"";
        QTest::newRow("array for a node number") << "node \"dolly\" 0 { \"distance\" float[] 1 [ 2 ] }" << "cannot apply";
    }
    void bad_input()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Engine e;
        // The parse must report failure and also leave a message in the scene, as callers show
        // that text to the user.
        QVERIFY(!parse_text(e.scene, text.toStdString()));
        QVERIFY2(QString(orv_error_get(e.scene)).contains(message), orv_error_get(e.scene));
    }

    // A text array that fails after a text was copied frees that text too: the engine's
    // memory is where it was once the engine has ended.
    void failed_text_array_frees_its_texts()
    {
        // The text "a" has been read and copied by the time the control character stops the array.
        const std::string text = "#define shader \"\" \"orv_environment\" { \"image\" text[] 2 [ \"a\" \x01 ] }";
        {
            Engine warm;  // what the process sets up once is there before counting
            parse_text(warm.scene, text);
        }
        // Measured after the first engine has ended, and compared after the second has ended too.
        // The inner blocks are what make both readings fall outside an engine's life.
        const std::uint64_t before = orv_memory_in_use();
        {
            Engine e;
            QVERIFY(!parse_text(e.scene, text));
            QVERIFY2(QString(orv_error_get(e.scene)).contains("unexpected character"), orv_error_get(e.scene));
        }
        QCOMPARE(orv_memory_in_use(), before);
    }

    // Text read from a file or a pipe through a window of any size gives the scene the whole
    // text gives: tokens, strings with escapes, comments and arrays cut at every boundary.
    void streamed_text_reads_as_the_whole_text_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<int>("window");
        // The smallest windows are shorter than many tokens, and a window of 0 means the reader's
        // own size.
        for (const int window : {16, 23, 61, 4096, 0}) {
            QTest::addRow("file, window %d", window) << false << window;
            QTest::addRow("pipe, window %d", window) << true << window;
        }
    }
    void streamed_text_reads_as_the_whole_text()
    {
        QFETCH(bool, pipe);
        QFETCH(int, window);
        std::ifstream in(PRISMEL_SOURCE_DIR "/res/startup.bip", std::ios::binary);
        std::stringstream whole;
        whole << in.rdbuf();
        std::string text = whole.str();
        // The comment and the group name below, about 180 characters, are longer than the three
        // small windows. The name still fits the limit of 64 windows for a token: at 16 bytes that
        // is 1024.
        text += "// a comment that runs past a small window: " + std::string(100, '-') + "\n";
        text += "group \"" + std::string(90, 'a') + "\\\"quoted\\\" \\\\ part" + std::string(70, 'b') +
                "\" 1 {\n  object \"o\" 0 {\n    geometry \"triangles\" {\n      \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n"
                "      \"triangles\" int[] 3 [ 0 1 2 ]\n    }\n  }\n}\n";
        Engine a, b;
        QVERIFY(parse_text(a.scene, text));
        // The same text goes into the second scene through the window, so any difference comes
        // from the reading.
        QVERIFY2(parse_stream(b.scene, text, pipe, std::size_t(window)), orv_error_get(b.scene));
        orv_scene_api_live(a.scene)->finish();
        orv_scene_api_live(b.scene)->finish();
        const std::string expected = write_scene(a.scene);
        // Shows that the long name came through with its quotes, which are written with their
        // escapes again. Two scenes that both lost it would otherwise compare equal.
        QVERIFY(expected.find("\\\"quoted\\\"") != std::string::npos);
        QCOMPARE(QString::fromStdString(write_scene(b.scene)), QString::fromStdString(expected));
    }

    // Through a pipe the count cannot be checked against the text's size: a count larger than
    // what follows fails on the missing elements, without taking the memory it names.
    void streamed_bad_input_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The same text is used for both sources. A file's size is known, so the count itself is
        // refused; a pipe has none, so reading stops when the fourth element is missing.
        const QString lying = "geometry \"g\" \"triangles\" { \"vertices\" float[] 2000000000 [ 1 2 3 ] }";
        QTest::newRow("count too large, file") << false << lying << "larger than the file";
        QTest::newRow("count too large, pipe") << true << lying << "fewer array elements";
        QTest::newRow("text count too large, pipe") << true << QString("#define shader \"\" \"orv_environment\" { \"image\" text[] 300000 [ \"a\" ] }") << "fewer array elements";
        // The string is longer than the window of 32 used here, so its end is sought across
        // several refills before the text runs out.
        QTest::newRow("unterminated string, pipe") << true << QString("object \"abc") + QString(100, 'x') << "unterminated string";
        QTest::newRow("truncated block, pipe") << true << QString("object \"a\" 0 {\n  geometry \"triangles\" {\n") << "test.bip:3:";
    }
    void streamed_bad_input()
    {
        QFETCH(bool, pipe);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Engine e;
        QVERIFY(!parse_stream(e.scene, text.toStdString(), pipe, 32));
        QVERIFY2(QString(orv_error_get(e.scene)).contains(message), orv_error_get(e.scene));
    }

    // Tokens far longer than the reader's window (1 MiB): a number, a word (an icon line), a
    // string and a comment of 3 MB each, from a file and from a pipe, read as the whole text
    // reads them; an empty message means the text is read.
    void long_tokens_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // Beyond one window of 1 MiB but far below the 64 windows allowed for a token, so these
        // must be read and not refused for their length.
        const std::size_t n = 3000000;
        const QByteArray settings = "settings {\n  \"gain\" float 2\n}\n";
        struct Case {
            const char* kind;
            QByteArray text;
            const char* message;
        };
        // Length alone does not make a number invalid: three million zeros in front of 1.5 still
        // give 1.5, while 1 followed by as many zeros is too large.
        const Case cases[] = {
            {"number", "settings {\n  \"gain\" float " + QByteArray(int(n), '0') + "1.5\n}\n", ""},
            {"number out of range", "settings {\n  \"gain\" float 1" + QByteArray(int(n), '0') + "\n}\n",
             "test.bip:2: number out of range"},
            {"word", "icon b" + QByteArray(int(n), 'a') + "\n" + settings, ""},
            {"string", "#define shader \"\" \"texture_rgb\" {\n  \"texture\" text \"" + QByteArray(int(n), 'x') + "\"\n}\n", ""},
            {"comment", "// " + QByteArray(int(n), '/') + "\n" + settings, ""},
        };
        for (const Case& c : cases) {
            QTest::addRow("%s, file", c.kind) << false << c.text << QString(c.message);
            QTest::addRow("%s, pipe", c.kind) << true << c.text << QString(c.message);
        }
    }
    void long_tokens()
    {
        QFETCH(bool, pipe);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const std::string whole = text.toStdString();
        Engine a, b;
        // The streamed text is read first, so rows that expect an error end before the whole text
        // is parsed.
        const bool read = parse_stream(b.scene, whole, pipe, 0);
        if (!message.isEmpty()) {
            QVERIFY(!read);
            QVERIFY2(QString(orv_error_get(b.scene)).contains(message), orv_error_get(b.scene));
            return;
        }
        QVERIFY2(read, orv_error_get(b.scene));
        QVERIFY(parse_text(a.scene, whole));
        orv_scene_api_live(a.scene)->finish();
        orv_scene_api_live(b.scene)->finish();
        const std::string expected = write_scene(a.scene);
        QVERIFY(expected == write_scene(b.scene));
        if (text.startsWith("icon")) {
            int size = 0;
            QVERIFY(orv_icon_get(b.scene, &size));
            // The icon line has three million characters after the b and gives half as many in
            // size. A piece lost at the edge of a window would show here.
            QCOMPARE(size, 1500000);
        }
    }

    // A token may take 64 windows: beyond that it is refused with the file's name and the
    // token's line, from a file as from a pipe that would never end it; a comment, which is
    // skipped and not held, has no limit.
    void token_too_long_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<QByteArray>("text");
        // 65 windows of 4096 make 266240 characters, just over the limit of 64 windows, which is
        // 262144.
        const int n = 65 * 4096;
        const QByteArray tail = "\n}\n";
        const QByteArray texts[] = {
            "settings {\n\n  \"gain\" float 1" + QByteArray(n, '0') + tail,
            "settings {\n\n  \"gain\" float 1" + QByteArray(n, 'e'),
            "// icon\n\nicon b" + QByteArray(n, 'a') + "\n",
            "settings {\n\n  \"" + QByteArray(n, 's') + "\" float 1" + tail,
            "settings {\n\n  \"" + QByteArray(n, 's'),
        };
        // Names and texts are matched by position, so both lists must stay in step and agree with
        // the 5 in the loop.
        const char* const kinds[] = {"number", "number to the end", "word", "string", "string to the end"};
        for (int k = 0; k < 5; ++k) {
            QTest::addRow("%s, file", kinds[k]) << false << texts[k];
            QTest::addRow("%s, pipe", kinds[k]) << true << texts[k];
        }
    }
    void token_too_long()
    {
        QFETCH(bool, pipe);
        QFETCH(QByteArray, text);
        Engine e;
        // The window must be the 4096 that the length of the tokens was worked out from.
        QVERIFY(!parse_stream(e.scene, text.toStdString(), pipe, 4096));
        QVERIFY2(QString(orv_error_get(e.scene)).contains("test.bip:3: token too long"), orv_error_get(e.scene));

        Engine comment;
        // The comment has 524288 slashes, twice what a token may take, and the settings after it
        // must still be read.
        const std::string skipped = "// " + std::string(64 * 4096 * 2, '/') + "\nsettings {\n  \"gain\" float 2\n}\n";
        QVERIFY2(parse_stream(comment.scene, skipped, pipe, 4096), orv_error_get(comment.scene));
    }

    void large_inline_mesh_is_fast()
    {
        // All the triangles use the same three vertices, so the text is long in its index array
        // alone: three million numbers.
        const int n = 1000000;
        std::string text = "object \"big\" 0 { geometry \"triangles\" {\n \"vertices\" float[] 9 [ 0 0 0 1 0 0 0 1 0 ]\n \"triangles\" int[] ";
        text += std::to_string(3 * n) + " [";
        for (int i = 0; i < n; ++i) text += " 0 1 2";
        text += " ] } }\n";
        Engine e;
        QElapsedTimer timer;
        // Started once the text is built, so only the parse is measured.
        timer.start();
        QVERIFY(parse_text(e.scene, text));
        // The limit is three seconds times a factor set by the build, which leaves room for slower
        // configurations.
        QVERIFY2(timer.elapsed() < 3000 * PRISMEL_TEST_TIME_SCALE, "a million triangles must parse within seconds");
        QCOMPARE(orv_scene_hierarchy_get(e.scene)->items->object()->triangle_count(), n);
    }
};

// Makes a main without an application object; the moc output follows because the class is declared
// in this source file.
QTEST_APPLESS_MAIN(TestScene)
#include "test_scene.moc"
