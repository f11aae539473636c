// The scene-text lexer and parser: one grammar for ".bip" scenes, job files, ".mtl"
// material files and converter output. It drives any orvScene_api (the live form builds
// the scene, the file form writes the same text back). Also the first-line probe.
#include "bip/scene_text.h"
#include "scene/scene_db.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Every nested construct that recurses through Depth counts toward this, so the limit bounds the
// parser's own call stack as well as the file's nesting. The 64th open level is accepted, the 65th
// fails.
constexpr int k_max_depth = 64;

enum Tok { END, STRING, NUMBER, WORD, LBRACE, RBRACE, LBRACKET, RBRACKET, DEFNUM };

// Thrown by Parser::fail after the message has been reported, so it carries nothing. run_parser
// catches it and simply returns false.
struct Fail {};

// A recursive-descent parser with one token of lookahead. next() lexes into tok, text, number and
// integral. A read_ method is entered with tok on the first token of its construct and leaves tok
// on the first token after it, so callers can loop on tok directly. Results go straight to the
// builder through api and no syntax tree is kept, which means a text that fails halfway has
// already delivered its earlier items.
struct Parser {
    const char* p;
    const char* end;
    // A stream is read through a window of its text, refilled as the lexer reaches its end,
    // so a converter's output is parsed while it arrives and never held whole.
    std::FILE* stream = nullptr;
    // With a stream, p, end and mark point into this vector and more() may move or reallocate it.
    // Hold offsets, not pointers, across anything that can refill. When parsing a caller's buffer
    // it stays empty and p and end point into that buffer.
    std::vector<char> window;
    std::size_t window_size = 0;
    const char* mark = nullptr;       // start of the token being read: a refill keeps it
    bool exhausted = true;
    long long stream_size = -1;       // a regular file's size; -1 for a pipe
    // Counts what fread delivered, not what was lexed. stream_size minus this is the part of the
    // file that has not reached the window yet.
    long long consumed = 0;           // bytes taken from the stream so far
    const char* name;
    int line = 1;
    orvScene* scene;
    orvScene_api* api;
    bool builder_takes_arrays;
    int definition_base = 0;  // definitions the builder held before this text
    int depth = 0;

    // Current token.
    Tok tok = END;
    std::string text;        // STRING / WORD contents (buffer reused, no per-token allocation)
    // number and integral are set for NUMBER and DEFNUM tokens, text for STRING and WORD. Other
    // tokens leave the old contents in place, so a test of text has to go with a test of tok:
    // after a word "matrix", a following brace still finds "matrix" in text, and a quoted "matrix"
    // looks the same as the keyword.
    double number = 0.0;
    bool integral = false;
    int tok_line = 1;

    // Reports the position as the line where the current token began, logs the message, stores it
    // on the scene if there is one, and unwinds by throwing. It never returns, so code after a
    // failed test may rely on the test having passed. The detail is cut at 200 characters so that
    // a long token cannot crowd out the message.
    [[noreturn]] void fail(const char* what, const char* detail = nullptr)
    {
        char buffer[512];
        if (detail) std::snprintf(buffer, sizeof buffer, "%s:%d: %s \"%.200s\"", name, tok_line, what, detail);
        else std::snprintf(buffer, sizeof buffer, "%s:%d: %s", name, tok_line, what);
        orv_error("%s\n", buffer);
        if (scene) orv_error_set(scene, buffer);
        throw Fail{};
    }

    // Keeps the text from mark (or p) on and appends what the stream gives next; false when
    // nothing more came.
    bool more()
    {
        if (!stream || exhausted) return false;
        // Offsets, not pointers: growing the window moves its text.
        const std::size_t keep_at = static_cast<std::size_t>((mark ? mark : p) - window.data());
        const std::size_t keep = static_cast<std::size_t>(end - window.data()) - keep_at;
        const std::size_t at = static_cast<std::size_t>(p - window.data()) - keep_at;
        // A token longer than half the window makes room for itself; doubling keeps a long
        // token's copies linear in its length.
        if (window.size() < keep + window_size / 2) window.resize(std::max(keep + window_size, 2 * window.size()));
        if (keep && keep_at) std::memmove(window.data(), window.data() + keep_at, keep);
        const std::size_t got = std::fread(window.data() + keep, 1, window.size() - keep, stream);
        // fread returns less than asked for only at the end of the stream or on an error, so a
        // short count ends refilling. The bytes it did bring are still used, which is why the
        // result depends on got and not on this flag.
        if (got < window.size() - keep) exhausted = true;
        consumed += static_cast<long long>(got);
        const char* base = window.data();
        // The kept text now starts at the window's front, so mark is the base itself and p lies at
        // its former distance from it. Any other pointer into the window taken before the call is
        // stale.
        if (mark) mark = base;
        p = base + at;
        end = base + keep + got;
        return got > 0;
    }

    // Makes sure the window holds the whole run of characters of class in from p on, and the
    // one after it, so a token is never cut at a refill.
    template <typename In> void hold_run(In in)
    {
        if (!stream) return;
        mark = p;
        std::size_t scanned = 0;
        for (;;) {
            // q is rebuilt from p on each round because more() may have moved the text. The offset
            // in scanned survives the move, so characters already tested are not tested again
            // after a refill.
            const char* q = p + scanned;
            while (q < end && in(*q)) ++q;
            scanned = static_cast<std::size_t>(q - p);
            if (scanned > max_token()) {
                mark = nullptr;
                fail("token too long");
            }
            // Stopping needs one character beyond the run, or the end of the stream. Reaching end
            // alone is not enough: "12" at the window's edge could be the start of "1234".
            if (q < end || !more()) break;
        }
        mark = nullptr;
    }

    // A token (a number, a word such as an icon line, a string) may fill 64 windows: 64 MiB
    // with the default one, far above the largest icon, while a pipe that never ends a token
    // cannot take the memory. Comments are skipped without being held, so they have no limit.
    std::size_t max_token() const { return 64 * window_size; }

    // Bytes of text still to come: what the window holds and what the file has after it.
    double bytes_left() const
    {
        double left = static_cast<double>(end - p);
        if (stream && !exhausted) left += stream_size >= 0 ? static_cast<double>(stream_size - consumed) : 1e300;
        return left;
    }

    // Leaves p on the first character of a token or at the true end of the text. Newlines are
    // counted only here, which works because a string may not contain a raw newline and no other
    // token can.
    void skip_space()
    {
        for (;;) {
            if (p >= end && !more()) return;
            const char c = *p;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (c == '\n') ++line;
                ++p;
                continue;
            }
            if (c == '/') {
                // The second slash may lie beyond the window, so one refill is tried before
                // deciding. A single slash is not a comment; p stays on it and next() rejects it
                // as an unexpected character.
                if (p + 1 >= end) more();
                if (p + 1 < end && p[1] == '/') {
                    for (;;) {
                        while (p < end && *p != '\n') ++p;
                        // Inside a comment mark is null and p has reached end, so more() keeps
                        // nothing and the window is reused in full. The newline itself is left for
                        // the outer loop, which counts it.
                        if (p < end || !more()) break;
                    }
                    continue;
                }
            }
            return;
        }
    }

    // Brackets belong to the class so that the "[]" of an array type is held in the window
    // together with its word. It decides only what is held; the scans in next() decide where a
    // word ends.
    static bool word_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '[' ||
               c == ']';
    }
    // Over-inclusive: it only has to cover every character a number can hold.
    static bool number_char(char c) { return word_char(c) || c == '+' || c == '-' || c == '.'; }

    void next()
    {
        skip_space();
        // Taken after the white space, so messages name the line the token starts on.
        tok_line = line;
        if (p >= end) {
            tok = END;
            return;
        }
        char c = *p;
        switch (c) {
        case '{': ++p; tok = LBRACE; return;
        case '}': ++p; tok = RBRACE; return;
        case '[': ++p; tok = LBRACKET; return;
        case ']': ++p; tok = RBRACKET; return;
        case '"': lex_string(); return;
        // A '#' followed by a digit is a reference to a definition, as in "#3". Otherwise it
        // begins a directive, and the '#' stays in text so that callers compare with "#define".
        case '#': {
            ++p;
            if (p >= end) more();
            if (p < end && *p >= '0' && *p <= '9') {
                lex_number();
                if (!integral || number < 0 || number > 1e9) fail("bad definition number");
                // "#n" is the text's own n-th definition: the builder may already hold those of
                // texts read before (the open scene, material files), numbered on from there.
                if (number > 0) number += definition_base;
                tok = DEFNUM;
                return;
            }
            hold_run(word_char);
            const char* s = p;
            while (p < end && ((*p >= 'a' && *p <= 'z') || *p == '_')) ++p;
            text.assign(1, '#');
            text.append(s, std::size_t(p - s));
            tok = WORD;
            return;
        }
        default: break;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            lex_number();
            tok = NUMBER;
            return;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            hold_run(word_char);
            const char* s = p;
            while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
                ++p;
            // "float[]" becomes a single word, which is how type_of_word recognises an array. A
            // lone '[' after a word is not taken: it stays behind as an LBRACKET token of its own.
            if (p + 1 < end && p[0] == '[' && p[1] == ']') p += 2;
            text.assign(s, p);
            tok = WORD;
            return;
        }
        char shown[2] = {c, 0};
        fail("unexpected character", (c >= 32 && c < 127) ? shown : "?");
    }

    // Entered with p on the opening quote. Contents are copied to text in runs, from run up to an
    // escape, a refill or the closing quote, so ordinary text is not appended one character at a
    // time. A raw newline ends the string with an error, which keeps a missing quote from
    // swallowing the rest of the file.
    void lex_string()
    {
        ++p;
        text.clear();
        const char* run = p;
        for (;;) {
            if (p >= end) {
                // The run has to be saved before more(), which is free to drop everything ahead of
                // p. Because it is saved in text, a long string does not make the window grow. The
                // size limit is tested here, at refills, and only for streams.
                text.append(run, p);
                if (stream && text.size() > max_token()) fail("token too long");
                if (!more()) fail("unterminated string");
                run = p;
            }
            char c = *p;
            if (c == '"') break;
            if (c == '\n') fail("unterminated string");
            if (c == '\\') {
                text.append(run, p);
                // The escaped character can lie past the window. The refill keeps text from p on,
                // so the backslash is still at p[0] afterwards and the character after it at p[1].
                if (p + 1 >= end) more();
                if (p + 1 >= end) fail("unterminated string");
                char e = p[1];
                // \n, \t and \r are translated; any other escaped character stands for itself,
                // which covers \" and \\.
                text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
                p += 2;
                run = p;
                continue;
            }
            ++p;
        }
        text.append(run, p);
        ++p;
        tok = STRING;
    }

    // Parses one number at p into number and sets integral. What from_chars does not use of the
    // held run is left in place for the next token. The conversion does not depend on the locale,
    // so the decimal point is '.' everywhere.
    void lex_number()
    {
        hold_run(number_char);
        const char* s = p;
        // from_chars accepts a leading minus but not a plus, so the plus is stepped over by hand.
        if (p < end && *p == '+') ++p;
        auto [q, ec] = std::from_chars(p, end, number);
        if (ec == std::errc::result_out_of_range) {
            p = s;
            fail("number out of range");
        }
        if (ec != std::errc() || q == p) fail("bad number");
        // integral is about how the number is written, not its value: "12" is integral, "12.0" and
        // "1e3" are not. take_int therefore refuses "1e3", and an untyped "12.0" reaches the
        // builder as a float.
        integral = true;
        for (const char* k = p; k < q; ++k)
            if (*k == '.' || *k == 'e' || *k == 'E' || *k == 'n' || *k == 'i') integral = false;
        if (!std::isfinite(number)) fail("number out of range");
        p = q;
    }

    // Requires the current token and moves past it. After expect(LBRACE, ...) the first token of
    // the body is already in tok.
    void expect(Tok t, const char* what)
    {
        if (tok != t) fail("expected", what);
        next();
    }

    // Returns a copy because next() overwrites text with the following token. The other take_
    // methods save their number before advancing for the same reason.
    std::string take_string(const char* what)
    {
        if (tok != STRING) fail("expected", what);
        std::string s = text;
        next();
        return s;
    }

    int take_int(const char* what)
    {
        // The range is tested on the double before the cast, since converting a value that int
        // cannot hold is undefined behaviour.
        if (tok != NUMBER || !integral || number > 2147483647.0 || number < -2147483648.0) fail("expected an integer for", what);
        int v = static_cast<int>(number);
        next();
        return v;
    }

    double take_number(const char* what)
    {
        if (tok != NUMBER) fail("expected a number for", what);
        double v = number;
        next();
        return v;
    }

    // Turns a negative code from the builder into a parse failure; zero and positive codes pass.
    // Constructs that open and close something on the builder rely on the throw to skip the
    // closing call after a refused opening.
    void check(int rc, const char* what)
    {
        // The builder refuses groups deeper than a file may nest them.
        if (rc == ORV_ERR_LIMIT) fail("nesting too deep", what);
        if (rc < 0) fail("cannot apply", what);
    }

    // Counts one level of nesting for as long as the scope lives. A method that can call itself,
    // directly or through others, needs one at its top, or a text could nest it without limit.
    struct Depth {
        Parser& parser;
        explicit Depth(Parser& pr) : parser(pr)
        {
            if (++parser.depth > k_max_depth) parser.fail("nesting too deep");
        }
        ~Depth() { --parser.depth; }
    };

    // ---- values ---------------------------------------------------------------------------

    static int type_of_word(const std::string& w, bool* array)
    {
        std::string base = w;
        *array = base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0;
        if (*array) base.resize(base.size() - 2);
        if (base == "int") return ORV_TYPE_INT;
        if (base == "float") return ORV_TYPE_FLOAT;
        if (base == "bool") return ORV_TYPE_BOOL;
        if (base == "rgb") return ORV_TYPE_COLOR;
        if (base == "vec") return ORV_TYPE_VECTOR;
        if (base == "matrix") return ORV_TYPE_MATRIX;
        if (base == "text") return ORV_TYPE_TEXT;
        if (base == "quad") return ORV_TYPE_QUAD;
        if (base == "int4") return ORV_TYPE_INT4;
        if (base == "ref") return ORV_TYPE_SHADER;
        return 0;
    }

    // How many numbers the text holds for one element of the type. It has to agree with
    // element_size and with the union in Value: a colour is 3 floats in 12 bytes, a vector 3
    // doubles in 24, a matrix 16 doubles in 128.
    static int count_of(int type)
    {
        switch (type) {
        case ORV_TYPE_COLOR: case ORV_TYPE_VECTOR: return 3;
        case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 4;
        case ORV_TYPE_MATRIX: return 16;
        default: return 1;
        }
    }

    // One scalar-or-tuple value of a known type into storage; returns its address.
    struct Value {
        int type = 0;
        union {
            int i[4];
            float f[4];
            double d[16];
            std::uint8_t b;
        };
        std::string s;
        const void* address() const
        {
            if (type == ORV_TYPE_TEXT) return s.c_str();
            if (type == ORV_TYPE_BOOL) return &b;
            if (type == ORV_TYPE_VECTOR || type == ORV_TYPE_MATRIX) return d;
            if (type == ORV_TYPE_FLOAT || type == ORV_TYPE_COLOR || type == ORV_TYPE_QUAD) return f;
            return i;
        }
        // d is the largest member of the union, so clearing it clears the others too.
        Value() { std::memset(d, 0, sizeof d); }
    };

    // Reads exactly as many tokens as the type needs, starting at the current one, and sets v.type
    // so that v.address() works afterwards. A bool may be written as true, false or a number,
    // where anything but 0 is true. A reference is stored as an int, unlike in read_array, where
    // it fills a pointer-sized slot.
    void read_typed(int type, Value& v, const char* name_for_errors)
    {
        v.type = type;
        switch (type) {
        case ORV_TYPE_TEXT:
            v.s = take_string("a text");
            return;
        case ORV_TYPE_BOOL:
            if (tok == WORD && (text == "true" || text == "false")) {
                v.b = text == "true";
                next();
            } else {
                v.b = take_number(name_for_errors) != 0.0;
            }
            return;
        case ORV_TYPE_SHADER:
            if (tok == DEFNUM) {
                v.i[0] = static_cast<int>(number);
                next();
                return;
            }
            fail("expected a definition number for", name_for_errors);
        case ORV_TYPE_INT: case ORV_TYPE_INT4:
            for (int k = 0; k < count_of(type); ++k) v.i[k] = take_int(name_for_errors);
            return;
        case ORV_TYPE_FLOAT: case ORV_TYPE_COLOR: case ORV_TYPE_QUAD:
            for (int k = 0; k < count_of(type); ++k) {
                double x = take_number(name_for_errors);
                // The bound lies just below the largest finite float, so the cast that follows
                // stays within range. Types held as double are not limited this way.
                if (std::fabs(x) > 3.4e38) fail("number out of range for", name_for_errors);
                v.f[k] = static_cast<float>(x);
            }
            return;
        default:
            for (int k = 0; k < count_of(type); ++k) v.d[k] = take_number(name_for_errors);
            return;
        }
    }

    std::size_t element_size(int type)
    {
        switch (type) {
        case ORV_TYPE_INT: case ORV_TYPE_FLOAT: return 4;
        case ORV_TYPE_BOOL: return 1;
        case ORV_TYPE_COLOR: return 12;
        case ORV_TYPE_VECTOR: return 24;
        case ORV_TYPE_QUAD: case ORV_TYPE_INT4: return 16;
        case ORV_TYPE_MATRIX: return 128;
        case ORV_TYPE_TEXT: case ORV_TYPE_SHADER: return sizeof(void*);
        default: return 8;
        }
    }

    // "T[] N [ ... ]": the count is checked against what is left before anything is allocated.
    void read_array(const std::string& pname, int type)
    {
        int n = take_int("an array count");
        if (n < 0) fail("negative array count for", pname.c_str());
        std::size_t per = static_cast<std::size_t>(count_of(type));
        // Every number or text takes at least two bytes (itself and a separator).
        if (static_cast<double>(n) * per * 2.0 > bytes_left() + 2.0) fail("array count larger than the file for", pname.c_str());
        expect(LBRACKET, "[");
        std::size_t es = element_size(type);
        // From a pipe the count cannot be checked against what is left: the buffer grows as
        // the elements arrive, so a lying count costs no more than the elements it brings.
        const bool unchecked = stream && !exhausted && stream_size < 0;
        int capacity = unchecked ? std::min(n, 65536) : n;
        void* buffer = capacity ? orv_malloc(es * static_cast<std::size_t>(capacity)) : nullptr;
        if (capacity && !buffer) fail("out of memory for", pname.c_str());
        // Zeroed, so that a failure between storing a text and counting it frees it too.
        if (type == ORV_TYPE_TEXT && capacity) std::memset(buffer, 0, es * static_cast<std::size_t>(capacity));
        int filled = 0;
        try {
            for (; filled < n; ++filled) {
                if (tok == RBRACKET || tok == END) fail("fewer array elements than counted for", pname.c_str());
                if (filled == capacity) {
                    // Doubles up to n and no further. For n = 200000 the capacity goes 65536,
                    // 131072, 200000. Comparing with n / 2 first keeps capacity * 2 from
                    // overflowing an int.
                    const int grown = capacity > n / 2 ? n : capacity * 2;
                    void* larger = orv_realloc(buffer, es * static_cast<std::size_t>(grown));
                    if (!larger) fail("out of memory for", pname.c_str());
                    // On failure the old block is still owned by buffer and is released by the
                    // handler below. Here buffer and then capacity are updated with nothing
                    // between them that can throw, so the handler always sees a matching pair.
                    buffer = larger;
                    if (type == ORV_TYPE_TEXT)
                        std::memset(static_cast<char*>(buffer) + es * static_cast<std::size_t>(capacity), 0,
                                    es * static_cast<std::size_t>(grown - capacity));
                    capacity = grown;
                }
                switch (type) {
                case ORV_TYPE_FLOAT: {
                    // The hot path of inline meshes: straight from the token, no temporaries.
                    if (tok != NUMBER) fail("expected a number in", pname.c_str());
                    if (std::fabs(number) > 3.4e38) fail("number out of range for", pname.c_str());
                    static_cast<float*>(buffer)[filled] = static_cast<float>(number);
                    next();
                    break;
                }
                case ORV_TYPE_INT: {
                    if (tok != NUMBER || !integral || number > 2147483647.0 || number < -2147483648.0)
                        fail("expected an integer in", pname.c_str());
                    static_cast<int*>(buffer)[filled] = static_cast<int>(number);
                    next();
                    break;
                }
                case ORV_TYPE_TEXT: {
                    if (tok != STRING) fail("expected a text in", pname.c_str());
                    static_cast<char**>(buffer)[filled] = orv_string_dup(text.c_str());
                    next();
                    break;
                }
                case ORV_TYPE_SHADER: {
                    if (tok != DEFNUM) fail("expected a definition number in", pname.c_str());
                    // The definition number itself is stored in the pointer slot; it is not an
                    // address. The receiver has to turn it into a definition.
                    static_cast<void**>(buffer)[filled] = reinterpret_cast<void*>(static_cast<std::intptr_t>(number));
                    next();
                    break;
                }
                default: {
                    Value v;
                    read_typed(type, v, pname.c_str());
                    std::memcpy(static_cast<char*>(buffer) + es * filled, v.address(), es);
                }
                }
            }
            if (tok != RBRACKET) fail("more array elements than counted for", pname.c_str());
            next();
        } catch (...) {
            free_array(type, buffer, type == ORV_TYPE_TEXT ? capacity : filled);
            throw;
        }
        orvArray_value a{buffer, n, n};
        int rc = api->parameter(pname.c_str(), type | ORV_TYPE_ARRAY, &a);
        // Released before check(), which may throw. When the builder takes arrays, ownership has
        // passed to it whatever rc says, and the buffer must not be touched here again.
        if (!builder_takes_arrays) free_array(type, buffer, n);
        check(rc, pname.c_str());
    }

    // A text array owns each of its strings as well as the block, so n must not exceed the slots
    // that were filled or zeroed.
    static void free_array(int type, void* buffer, int n)
    {
        if (type == ORV_TYPE_TEXT)
            for (int k = 0; k < n; ++k) orv_free(static_cast<char**>(buffer)[k]);
        orv_free(buffer);
    }

    // Reads "[ item item ... ]" with tok on the '['. Items may differ in type and each goes to the
    // builder on its own between begin_list and end_list; an empty list makes just those two
    // calls. Lists do not nest, and array types are refused as items.
    void read_list(const std::string& pname)
    {
        Depth d(*this);
        next();  // [
        check(api->begin_list(pname.c_str()), pname.c_str());
        while (tok != RBRACKET) {
            if (tok == END) fail("unterminated list", pname.c_str());
            Value v;
            if (tok == STRING) {
                read_typed(ORV_TYPE_TEXT, v, pname.c_str());
            } else if (tok == WORD) {
                bool array = false;
                int type = type_of_word(text, &array);
                if (!type || array) fail("bad list item type", text.c_str());
                next();
                read_typed(type, v, pname.c_str());
            } else if (tok == DEFNUM) {
                read_typed(ORV_TYPE_SHADER, v, pname.c_str());
            } else if (tok == NUMBER) {
                // Each number is an item of its own here, so three numbers give three items and
                // not a vector. An integral one has to fit an int, because read_typed uses
                // take_int for it.
                read_typed(integral ? ORV_TYPE_INT : ORV_TYPE_FLOAT, v, pname.c_str());
            } else {
                fail("bad list item in", pname.c_str());
            }
            check(api->list_item(v.type, v.address()), pname.c_str());
        }
        next();
        check(api->end_list(), pname.c_str());
    }

    // STRING value, the name already taken.
    void read_parameter(const std::string& pname)
    {
        if (pname.size() > 255) fail("parameter name too long");
        if (tok == LBRACKET) {
            read_list(pname);
            return;
        }
        Value v;
        if (tok == WORD && text != "true" && text != "false") {
            bool array = false;
            int type = type_of_word(text, &array);
            if (!type) fail("unknown value type", text.c_str());
            next();
            if (array) {
                read_array(pname, type);
                return;
            }
            read_typed(type, v, pname.c_str());
        } else if (tok == STRING) {
            read_typed(ORV_TYPE_TEXT, v, pname.c_str());
        } else if (tok == WORD) {
            read_typed(ORV_TYPE_BOOL, v, pname.c_str());
        } else if (tok == DEFNUM) {
            read_typed(ORV_TYPE_SHADER, v, pname.c_str());
        } else if (tok == NUMBER) {
            // Untyped numbers: the receiver converts to the declared type.
            double values[16];
            int n = 0;
            bool all_integral = true;
            // The run of numbers ends at the first token of another kind, usually the next
            // parameter's quoted name or the closing brace. The test against 16 comes before the
            // store, so values is never overrun.
            while (tok == NUMBER) {
                if (n == 16) fail("too many numbers for", pname.c_str());
                all_integral &= integral;
                values[n++] = number;
                next();
            }
            bool fits_float = std::all_of(values, values + n, [](double x) { return std::fabs(x) <= 3.4e38; });
            // Runs of 3 and 16 stay in double and need no float bound. The others may be narrowed
            // to float below, so they are checked before any cast.
            if (n != 3 && n != 16 && !fits_float) fail("number out of range for", pname.c_str());
            // The count picks the type: "5" is an int, "5.0" a float, three numbers a vector, four
            // a quad, sixteen a matrix, and any other count an error. An integral 3000000000 is
            // too large for an int and goes on as a float.
            if (n == 1 && all_integral && std::fabs(values[0]) < 2147483648.0) {
                v.type = ORV_TYPE_INT;
                v.i[0] = static_cast<int>(values[0]);
            } else if (n == 1) {
                v.type = ORV_TYPE_FLOAT;
                v.f[0] = static_cast<float>(values[0]);
            } else if (n == 3) {
                v.type = ORV_TYPE_VECTOR;
                std::memcpy(v.d, values, 3 * sizeof(double));
            } else if (n == 4) {
                v.type = ORV_TYPE_QUAD;
                for (int k = 0; k < 4; ++k) v.f[k] = static_cast<float>(values[k]);
            } else if (n == 16) {
                v.type = ORV_TYPE_MATRIX;
                std::memcpy(v.d, values, sizeof values);
            } else {
                fail("wrong number of values for", pname.c_str());
            }
        } else {
            fail("expected a value for", pname.c_str());
        }
        check(api->parameter(pname.c_str(), v.type, v.address()), pname.c_str());
    }

    void read_matrix()
    {
        next();  // matrix
        orvMatrix m;
        for (double& x : m.m) x = take_number("a matrix");
        check(api->matrix(m, 0), "matrix");
    }

    // The bytes are written as one word: a 'b' followed by two hex digits per byte. The leading
    // letter makes the lexer read a word even where the data begins with a digit. "b0AFF" has n =
    // 4 and gives the bytes 10 and 255. An odd number of digits is an error.
    void read_icon()
    {
        next();
        if (tok != WORD || text.empty() || text[0] != 'b') fail("bad icon line");
        std::size_t n = text.size() - 1;
        if (n % 2) fail("bad icon line");
        std::vector<unsigned char> bytes(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k) {
            auto hex = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                fail("bad icon line");
            };
            bytes[k] = static_cast<unsigned char>(hex(text[1 + 2 * k]) * 16 + hex(text[2 + 2 * k]));
        }
        next();
        check(api->icon(bytes.data(), static_cast<int>(bytes.size())), "icon");
    }

    // ---- blocks --------------------------------------------------------------------------------

    // Body of settings / options / module / output / node / camera / geometry blocks.
    void read_param_block(bool allow_matrix, bool allow_nodes)
    {
        Depth d(*this);
        expect(LBRACE, "{");
        while (tok != RBRACE) {
            if (tok == END) fail("unexpected end of file in a block");
            if (tok == STRING) {
                // The name is copied because next() reuses text for the value that follows.
                std::string pname = text;
                next();
                read_parameter(pname);
            } else if (tok == WORD && text == "matrix" && allow_matrix) {
                read_matrix();
            } else if (tok == WORD && text == "node" && allow_nodes) {
                read_node();
            } else if (tok == WORD && text == "#define") {
                read_define();
            } else {
                fail("unexpected", tok == WORD ? text.c_str() : "token");
            }
        }
        next();
    }

    void read_node()
    {
        next();
        std::string installer = take_string("an installer name");
        int number = take_int("a node number");
        check(api->begin_node(installer.c_str(), number), installer.c_str());
        check(api->node_parameters(installer.c_str(), 0), installer.c_str());
        read_param_block(false, false);
        check(api->end_node(), installer.c_str());
    }

    // Reads a shader or a material definition with tok on "#define". Both can contain further
    // definitions, so the method recurses and Depth limits it.
    void read_define()
    {
        Depth d(*this);
        next();  // #define
        if (tok != WORD) fail("expected shader or material after #define");
        if (text == "shader") {
            next();
            std::string own = take_string("a definition name");
            std::string def = take_string("a shader type");
            // The text gives the name first and the type second; the builder takes them the other
            // way round. An empty name is passed as null. The result is tested here instead of
            // through check() to give a message of its own.
            if (api->begin_definition(0, def.c_str(), own.empty() ? nullptr : own.c_str()) < 0)
                fail("unknown shader type", def.c_str());
            expect(LBRACE, "{");
            while (tok != RBRACE) {
                if (tok == END) fail("unexpected end of file in a definition");
                if (tok == STRING) {
                    std::string pname = text;
                    next();
                    read_parameter(pname);
                } else if (tok == WORD && text == "#define") {
                    // A definition inside an open shader definition is bracketed for the builder
                    // by begin_nested and end_nested. Definitions in materials, objects and other
                    // blocks go without the pair.
                    check(api->begin_nested(), "nested definition");
                    read_define();
                    check(api->end_nested(), "nested definition");
                } else if (tok == WORD && text == "attach") {
                    next();
                    std::string pname = take_string("a parameter name");
                    if (tok != DEFNUM) fail("expected a definition number for", pname.c_str());
                    // The number is saved before next() replaces it. By now it already includes
                    // definition_base, and DEFNUM tokens are integral and limited by the lexer, so
                    // no further range test is made.
                    int n = static_cast<int>(number);
                    next();
                    check(api->attach(pname.c_str(), n), pname.c_str());
                } else {
                    fail("unexpected", tok == WORD ? text.c_str() : "token");
                }
            }
            next();
            check(api->close_definition(1), def.c_str());
        } else if (text == "material") {
            next();
            std::string mname = take_string("a material name");
            // The flag has to be present and an integer, but its value is not used.
            take_int("a material flag");
            check(api->begin_material(mname.c_str()), mname.c_str());
            expect(LBRACE, "{");
            while (tok != RBRACE) {
                if (tok == END) fail("unexpected end of file in a material");
                if (tok == WORD && text == "#define") {
                    read_define();
                } else if (tok == WORD && text == "icon") {
                    read_icon();
                } else if (tok == WORD && (text == "shader" || text == "shader2")) {
                    // "shader" fills slot 0 of the material and "shader2" slot 1.
                    int slot = text == "shader" ? 0 : 1;
                    next();
                    if (tok != DEFNUM) fail("expected a definition number for", "shader");
                    int n = static_cast<int>(number);
                    next();
                    check(api->material_shader(slot, n), mname.c_str());
                } else if (tok == WORD && text == "flags") {
                    next();
                    check(api->flags(take_int("flags")), "flags");
                } else {
                    fail("unexpected", tok == WORD ? text.c_str() : "token");
                }
            }
            next();
            check(api->end_material(), mname.c_str());
        } else {
            fail("expected shader or material after #define, not", text.c_str());
        }
    }

    // The two forms differ in their header: a top-level geometry is written with a name and then
    // its kind, one inside an object with the kind alone and is passed to the builder with a null
    // name. "triangles" is the only kind accepted.
    void read_geometry(bool inline_form)
    {
        next();
        std::string first = take_string("a geometry name");
        if (!inline_form) {
            std::string kind = take_string("a geometry kind");
            if (kind != "triangles") fail("unknown geometry kind", kind.c_str());
            check(api->begin_geometry(first.c_str(), 0), first.c_str());
        } else {
            if (first != "triangles") fail("unknown geometry kind", first.c_str());
            check(api->begin_geometry(nullptr, 0), first.c_str());
        }
        read_param_block(false, false);
        check(api->end_geometry(), first.c_str());
    }

    // Items of a group, an object or a light; `kind` says which are allowed.
    void read_object()
    {
        Depth d(*this);
        next();
        std::string oname = take_string("an object name");
        int flags = take_int("object flags");
        check(api->begin_object(oname.c_str(), flags), oname.c_str());
        expect(LBRACE, "{");
        while (tok != RBRACE) {
            if (tok == END) fail("unexpected end of file in object", oname.c_str());
            if (tok == STRING) {
                std::string pname = text;
                next();
                // Parameters are taken first and other non-words rejected next, so the branches
                // that follow can compare text without testing tok again.
                read_parameter(pname);
            } else if (tok != WORD) {
                fail("unexpected token in object", oname.c_str());
            } else if (text == "index") {
                next();
                check(api->index(take_int("index")), "index");
            } else if (text == "geometry") {
                read_geometry(true);
            } else if (text == "ref") {
                next();
                std::string r = take_string("a geometry name");
                check(api->reference(r.c_str(), 0), r.c_str());
            } else if (text == "#define") {
                read_define();
            } else if (text == "node") {
                read_node();
            } else if (text == "matrix") {
                read_matrix();
            } else {
                fail("unexpected", text.c_str());
            }
        }
        next();
        check(api->end_object(), oname.c_str());
    }

    void read_light()
    {
        Depth d(*this);
        next();
        std::string lname = take_string("a light name");
        check(api->begin_light(lname.c_str()), lname.c_str());
        expect(LBRACE, "{");
        while (tok != RBRACE) {
            if (tok == END) fail("unexpected end of file in light", lname.c_str());
            if (tok == WORD && text == "flags") {
                next();
                check(api->flags(take_int("flags")), "flags");
            } else if (tok == WORD && text == "#define") {
                read_define();
            } else if (tok == WORD && text == "matrix") {
                read_matrix();
            } else {
                fail("unexpected token in light", lname.c_str());
            }
        }
        next();
        check(api->end_light(), lname.c_str());
    }

    // Group properties such as index, flags, attribute and matrix are handled here, and every
    // other word goes to read_item. That is how groups nest, with each level adding one to the
    // depth.
    void read_group()
    {
        Depth d(*this);
        next();
        std::string gname = take_string("a group name");
        int save = take_int("a save flag");
        check(api->begin_group(gname.c_str(), save), gname.c_str());
        expect(LBRACE, "{");
        while (tok != RBRACE) {
            if (tok == END) fail("unexpected end of file in group", gname.c_str());
            if (tok != WORD) fail("unexpected token in group", gname.c_str());
            if (text == "index") {
                next();
                check(api->index(take_int("index")), "index");
            } else if (text == "flags") {
                next();
                check(api->flags(take_int("flags")), "flags");
            } else if (text == "attribute") {
                next();
                std::string aname = take_string("an attribute name");
                std::string value = take_string("an attribute value");
                check(api->text_attribute(aname.c_str(), orv_string_dup(value.c_str())), aname.c_str());
                check(api->end_attribute(), aname.c_str());
            } else if (text == "matrix") {
                read_matrix();
            } else {
                read_item();
            }
        }
        next();
        check(api->end_group(), gname.c_str());
    }

    void read_module()
    {
        next();
        std::string module = take_string("a module name");
        check(api->begin_module(module.c_str()), module.c_str());
        read_param_block(true, false);
        check(api->end_module(), module.c_str());
    }

    // One item at the top level or inside a group.
    void read_item()
    {
        if (tok != WORD) fail("unexpected token");
        // w refers to text, not to a copy, so it changes as soon as a branch calls next(). It may
        // be compared in the chain and used in the final message, but not after a branch has
        // started reading.
        const std::string& w = text;
        if (w == "group") read_group();
        else if (w == "object") read_object();
        else if (w == "light") read_light();
        else if (w == "node") read_node();
        else if (w == "#define") read_define();
        else if (w == "module") read_module();
        else if (w == "ref") {
            next();
            std::string r = take_string("a name");
            check(api->reference(r.c_str(), 0), r.c_str());
        } else fail("unexpected", w.c_str());
    }

    // Loads the first token and then reads items until END, so an empty text succeeds. Settings,
    // options, job settings, cameras, outputs, icons and named geometry belong to the top level
    // only; what may also stand in a group is left to read_item.
    void read_top()
    {
        next();
        while (tok != END) {
            if (tok != WORD) fail("unexpected token at the top level");
            if (text == "icon") {
                read_icon();
            } else if (text == "settings") {
                next();
                check(api->begin_settings(), "settings");
                read_param_block(false, false);
                check(api->end_settings(), "settings");
            } else if (text == "options") {
                next();
                check(api->begin_options(), "options");
                read_param_block(false, false);
                check(api->end_options(), "options");
            } else if (text == "job_settings") {
                next();
                check(api->begin_job_settings(), "job settings");
                read_param_block(false, false);
                check(api->end_job_settings(), "job settings");
            } else if (text == "camera") {
                next();
                std::string cname = take_string("a camera name");
                check(api->begin_camera(cname.c_str()), cname.c_str());
                read_param_block(true, true);
                check(api->end_camera(), cname.c_str());
            } else if (text == "geometry") {
                read_geometry(false);
            } else if (text == "output") {
                next();
                std::string oname = take_string("an output name");
                std::string driver = take_string("a driver");
                std::string channels = take_string("channels");
                check(api->add_output(oname.c_str(), driver.c_str(), channels.c_str()), oname.c_str());
                read_param_block(false, false);
                check(api->close_output(), oname.c_str());
            } else {
                read_item();
            }
        }
    }
};

}  // namespace

// Tells whether the builder behind api keeps the buffers given to parameter() for array types.
// run_parser asks once per text, and read_array frees or hands over accordingly.
bool orv_builder_takes_arrays(orvScene_api* api);

namespace {

// Shared by both entry points, which prepare the text source and leave the rest of the setup to
// this function. No exception gets past it: every failure becomes a message and false. What the
// builder received before a failure is not undone here.
bool run_parser(Parser& parser, orvScene* scene, const char* name, orvScene_api* api)
{
    parser.name = name ? name : "<stream>";
    parser.scene = scene;
    parser.api = api;
    parser.builder_takes_arrays = orv_builder_takes_arrays(api);
    try {
        // Read before the first token, because the parse itself adds definitions. It has to stay
        // fixed for the whole text so that "#1" keeps meaning the text's own first definition.
        parser.definition_base = api->definition_number();
        parser.read_top();
        return true;
    } catch (const Fail&) {
    } catch (const std::bad_alloc&) {
        orv_error("%s:%d: out of memory\n", parser.name, parser.tok_line);
    } catch (const std::exception& e) {
        orv_critical("%s:%d: %s\n", parser.name, parser.tok_line, e.what());
    } catch (...) {
        orv_critical("%s:%d: parsing failed\n", parser.name, parser.tok_line);
    }
    return false;
}

}  // namespace

// Parses text already in memory, without copying it. The text needs no terminating zero, since the
// lexer works by end, but it must stay valid until the call returns. Null with size 0 counts as an
// empty text. No stream is set, so the window and its token limit play no part.
bool orv_scene_text_parse_buffer(orvScene* scene, const char* name, const char* text, std::size_t size, orvScene_api* api)
{
    if (!api || (!text && size)) return false;
    Parser parser;
    parser.p = text;
    parser.end = text + size;
    return run_parser(parser, scene, name, api);
}

// Parses from an open stream, or opens name itself when stream is null. A stream passed in is read
// from its current position and left open for the caller; only one opened here is closed. A window
// of 0 selects 1 MiB, and smaller sizes are raised to 16 bytes.
bool orv_scene_text_parse(orvScene* scene, const char* name, FILE* stream, orvScene_api* api, std::size_t window)
{
    if (!api) return false;
    bool own = false;
    if (!stream) {
        stream = name ? orv_fopen_path(name, "rb") : nullptr;
        if (!stream) {
            orv_error("Cannot open file \"%s\"\n", name ? name : "");
            if (scene) orv_error_set(scene, "Cannot open file");
            return false;
        }
        own = true;
    }
    bool ok = false;
    try {
        Parser parser;
        parser.stream = stream;
        parser.exhausted = false;
        parser.window_size = window ? std::max<std::size_t>(window, 16) : std::size_t(1) << 20;
        struct stat st{};
        if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
            const long long at = std::ftell(stream);
            // Only what lies ahead of the current position counts, as the caller may have read
            // part of the file. Pipes and other non-regular streams keep -1, which makes
            // read_array grow its buffers step by step.
            parser.stream_size = static_cast<long long>(st.st_size) - (at > 0 ? at : 0);
            // Text larger than the memory cannot make a scene that fits in it: refused before
            // any of it is read.
            const long long memory = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
            if (memory > 0 && parser.stream_size > memory) {
                orv_error("Cannot read \"%s\": %lld bytes do not fit in the memory of this computer\n",
                          name ? name : "<stream>", parser.stream_size);
                if (scene) orv_error_set(scene, "File too large");
                // This return leaves before the common close at the end, so an owned stream has to
                // be closed here as well.
                if (own) std::fclose(stream);
                return false;
            }
        }
        parser.window.resize(parser.window_size);
        // An empty window with p equal to end makes the first skip_space() call more(), so the
        // first read needs no special case.
        parser.p = parser.end = parser.window.data();
        ok = run_parser(parser, scene, name, api);
    } catch (...) {
        orv_critical("Reading \"%s\" failed\n", name ? name : "<stream>");
    }
    if (own) std::fclose(stream);
    return ok;
}

// Looks at no more than the first 200 bytes. Returns 0 for a readable scene, 4 if the file cannot
// be opened, 5 if it is shorter than 16 bytes, 12 if the first line is not a scene header, 11 if
// the version is too new, and 15 if the second line starts with the import magic. version is 0
// until a valid number has been read and stays set for 11 and 15.
int orv_scene_file_probe(const char* path, int* version)
{
    if (version) *version = 0;
    FILE* f = path ? orv_fopen_path(path, "rb") : nullptr;
    if (!f) return 4;
    char head[201];
    std::size_t n = std::fread(head, 1, 200, f);
    std::fclose(f);
    head[n] = 0;
    if (n < 16) return 5;
    if (std::memcmp(head, ORV_SCENE_MAGIC, 16) != 0) return 12;
    const char* v = head + 16;   // just after the second ':'
    int value = 0, digits = 0;
    // At most six digits are taken, so value cannot overflow. With a seventh digit the loop stops
    // on it, and the test for '-' below returns 12.
    while (v < head + n && *v >= '0' && *v <= '9' && digits < 6) {
        value = value * 10 + (*v++ - '0');
        ++digits;
    }
    if (!digits || v >= head + n || *v != '-') return 12;
    if (version) *version = value;
    if (value > ORV_SCENE_VERSION_MAX) return 11;
    // Finds the end of the first line whether it is written "\n", "\r\n" or a lone "\r". For
    // "\r\n" eol becomes the '\r', and the step below skips the '\n' after it.
    const char* eol = static_cast<const char*>(std::memchr(head, '\n', n));
    const char* cr = static_cast<const char*>(std::memchr(head, '\r', n));
    if (cr && (!eol || cr < eol)) eol = cr;
    if (eol) {
        const char* second = eol + 1;
        if (second < head + n && *second == '\n' && *eol == '\r') ++second;
        std::size_t left = static_cast<std::size_t>(head + n - second);
        std::size_t magic = std::strlen(ORV_IMPORT_MAGIC);
        // left is tested first so that the comparison stays inside the bytes read. A second line
        // that does not fit its magic within the 200 bytes is treated as having none.
        if (left >= magic && std::memcmp(second, ORV_IMPORT_MAGIC, magic) == 0) return 15;
    }
    return 0;
}
