// The LM-63 reader. The format is loose: a free header of keyword lines up to "TILT=", then
// numbers separated by blanks, commas or line breaks in any layout. Every count is checked
// against the words actually present before anything is sized by it; words are read as
// numbers when they are needed, so text after the last value does no harm.
#include "lights/ies.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

struct Token {
    const char* text;
    size_t size;
    int line;
};

class Reader {
public:
    Reader(const char* name, std::string* error) : name_(name ? name : "(ies)"), error_(error) {}

    int fail(int line, const std::string& what)
    {
        if (error_) *error_ = name_ + ":" + std::to_string(line) + ": " + what;
        return 1;
    }

    // Splits data into the header (up to and including TILT=) and number tokens.
    int scan(const char* data, size_t size)
    {
        if (!data || size == 0) return fail(1, "the file is empty");
        if (const void* nul = std::memchr(data, '\0', size))
            return fail(lineAt(data, static_cast<const char*>(nul)), "binary data: not an IES text file");
        size_t pos = 0;
        int line = 1;
        bool tilt = false;
        // Header lines, until TILT=.
        while (pos < size && !tilt) {
            size_t end = pos;
            while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
            std::string text(data + pos, end - pos);
            const size_t first = text.find_first_not_of(" \t");
            if (first != std::string::npos && text.compare(first, 5, "TILT=") == 0) {
                tilt = true;
                tiltValue_ = text.substr(first + 5);
                while (!tiltValue_.empty() && (tiltValue_.back() == ' ' || tiltValue_.back() == '\t')) tiltValue_.pop_back();
                tiltLine_ = line;
            }
            // One line break: "\n", "\r\n" or a lone "\r".
            pos = end;
            if (pos < size && data[pos] == '\r') ++pos;
            if (pos < size && data[pos] == '\n') ++pos;
            ++line;
        }
        if (!tilt) return fail(line - 1 < 1 ? 1 : line - 1, "no TILT= line: not an IES photometric file");
        // Numbers.
        while (pos < size) {
            const char ch = data[pos];
            if (ch == '\n') { ++line; ++pos; continue; }
            if (ch == '\r') { ++line; ++pos; if (pos < size && data[pos] == '\n') ++pos; continue; }
            if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\f' || ch == '\v') { ++pos; continue; }
            size_t end = pos;
            while (end < size && !std::strchr(" \t,\r\n\f\v", data[end])) ++end;
            tokens_.push_back({data + pos, end - pos, line});
            pos = end;
        }
        return 0;
    }

    bool more(size_t n) const { return tokens_.size() - next_ >= n; }
    int lineHere() const { return next_ < tokens_.size() ? tokens_[next_].line : endLine(); }
    // The line of the last number: where a file that ends early ends.
    int endLine() const { return tokens_.empty() ? tiltLine_ : tokens_.back().line; }
    // The next word as a number (more() said it is there). A word that is no number fails the
    // reader once; the caller checks failed() before using what it took.
    double take()
    {
        const Token& t = tokens_[next_++];
        double v = 0.0;
        const char* b = t.text;
        const char* e = t.text + t.size;
        if (b < e && *b == '+') ++b;  // from_chars takes no leading plus
        const auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) {
            if (!failed_) fail(t.line, "expected a number, found \"" + std::string(t.text, std::min<size_t>(t.size, 40)) + "\"");
            failed_ = true;
            return 0.0;
        }
        return v;
    }
    bool failed() const { return failed_; }
    size_t left() const { return tokens_.size() - next_; }
    const std::string& tilt() const { return tiltValue_; }
    int tiltLine() const { return tiltLine_; }

private:
    static int lineAt(const char* data, const char* at)
    {
        int line = 1;
        for (const char* p = data; p < at; ++p) line += *p == '\n';
        return line;
    }

    std::string name_;
    std::string* error_;
    std::string tiltValue_;
    int tiltLine_ = 0;
    std::vector<Token> tokens_;
    size_t next_ = 0;
    bool failed_ = false;
};

bool isInteger(double v) { return v == std::floor(v); }

// Descriptive numbers of the header are kept, held inside what their types can hold.
int toInt(double v) { return int(std::clamp(v, -2147483647.0, 2147483647.0)); }
float toFloat(double v) { return float(std::clamp(v, -3.4e38, 3.4e38)); }

constexpr int kMaxAngles = 100000;
constexpr size_t kMaxFileSize = size_t(32) << 20;

// Index i and fraction f of x between axis[i] and axis[i + 1] (axis ascending, size >= 2,
// x inside).
void segment(const std::vector<float>& axis, float x, size_t& i, float& f)
{
    const auto it = std::upper_bound(axis.begin(), axis.end(), x);
    i = std::min<size_t>(axis.size() - 2, size_t(std::max<std::ptrdiff_t>(0, (it - axis.begin()) - 1)));
    const float span = axis[i + 1] - axis[i];
    f = span > 0.0f ? std::clamp((x - axis[i]) / span, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

int orv_ies_parse(const char* data, size_t size, const char* name, orvIes_profile* out, std::string* error)
{
    if (!out) return 1;
    *out = orvIes_profile();
    Reader r(name, error);
    if (r.scan(data, size)) return 1;

    if (r.tilt() == "INCLUDE") {
        // Lamp-to-luminaire geometry, the count of tilt angles, the angles and the factors.
        if (!r.more(2)) return r.fail(r.endLine(), "the file ends inside the TILT=INCLUDE data");
        r.take();
        const double n = r.take();
        if (r.failed()) return 1;
        if (!(n >= 0) || !isInteger(n) || n > kMaxAngles) return r.fail(r.lineHere(), "bad count of tilt angles");
        if (!r.more(size_t(2 * n))) return r.fail(r.endLine(), "the file ends inside the TILT=INCLUDE data");
        for (size_t i = 0; i < size_t(2 * n); ++i) r.take();
        if (r.failed()) return 1;
    }
    // Other TILT values (NONE, or a separate tilt file) change only how output varies with the
    // lamp's tilt; the profile itself is complete without them.

    if (!r.more(13)) return r.fail(r.endLine(), "the file ends inside the lamp and ballast data (13 numbers after TILT=)");
    const int headLine = r.lineHere();
    const double lamps = r.take(), lumens = r.take(), mult = r.take(), nv = r.take(), nh = r.take();
    const double type = r.take(), units = r.take(), width = r.take(), length = r.take(), height = r.take();
    r.take();  // ballast factor
    r.take();  // ballast-lamp photometric factor (unused since LM-63-1995)
    const double watts = r.take();
    if (r.failed()) return 1;
    if (!(nv >= 1) || !isInteger(nv) || nv > kMaxAngles)
        return r.fail(headLine, "bad number of vertical angles: " + std::to_string(nv));
    if (!(nh >= 1) || !isInteger(nh) || nh > kMaxAngles)
        return r.fail(headLine, "bad number of horizontal angles: " + std::to_string(nh));
    if (!(mult >= 0)) return r.fail(headLine, "negative candela multiplier");
    if (type != 1.0) {
        if (type == 2.0 || type == 3.0)
            return r.fail(headLine, "photometric type " + std::to_string(int(type)) + " (B or A) is not supported, only type C");
        return r.fail(headLine, "bad photometric type: " + std::to_string(type));
    }
    const size_t nV = size_t(nv), nH = size_t(nh);
    const size_t need = nV + nH + nV * nH;
    if (!r.more(need)) {
        return r.fail(r.endLine(), "the file ends early: " + std::to_string(need) + " angles and candela values expected, " +
                                        std::to_string(r.left()) + " found");
    }
    orvIes_profile p;
    p.lamps = toInt(lamps);
    p.lumens_per_lamp = toFloat(lumens);
    p.multiplier = toFloat(mult);
    p.photometric_type = 1;
    p.units = toInt(units);
    p.width = toFloat(width);
    p.length = toFloat(length);
    p.height = toFloat(height);
    p.input_watts = toFloat(watts);
    p.vertical.resize(nV);
    p.horizontal.resize(nH);
    p.candela.resize(nV * nH);
    for (size_t i = 0; i < nV; ++i) {
        const int line = r.lineHere();
        const double v = r.take();
        if (r.failed()) return 1;
        if (v < 0.0 || v > 180.0) return r.fail(line, "vertical angle " + std::to_string(v) + " outside 0 to 180 degrees");
        if (i > 0 && v <= p.vertical[i - 1]) return r.fail(line, "vertical angles are not ascending");
        p.vertical[i] = float(v);
    }
    for (size_t i = 0; i < nH; ++i) {
        const int line = r.lineHere();
        const double h = r.take();
        if (r.failed()) return 1;
        if (h < 0.0 || h > 360.0) return r.fail(line, "horizontal angle " + std::to_string(h) + " outside 0 to 360 degrees");
        if (i > 0 && h <= p.horizontal[i - 1]) return r.fail(line, "horizontal angles are not ascending");
        p.horizontal[i] = float(h);
    }
    for (size_t i = 0; i < nV * nH; ++i) {
        const int line = r.lineHere();
        // Measurement noise makes tiny negative values; no light is less than none.
        const double value = std::max(0.0, r.take() * mult);
        if (r.failed()) return 1;
        if (!(value <= 1e30)) return r.fail(line, "candela value " + std::to_string(value) + " out of range");
        const float c = float(value);
        p.candela[i] = c;
        p.max_candela = std::max(p.max_candela, c);
    }
    const float h0 = p.horizontal.front(), h1 = p.horizontal.back();
    if (nH == 1) p.symmetry = ORV_IES_ROTATIONAL;
    else if (h0 == 0.0f && h1 == 90.0f) p.symmetry = ORV_IES_QUADRANT;
    else if (h0 == 0.0f && h1 == 180.0f) p.symmetry = ORV_IES_BILATERAL;
    else if (h0 == 90.0f && h1 == 270.0f) p.symmetry = ORV_IES_BILATERAL_90;
    else if (h0 == 0.0f && h1 == 360.0f) p.symmetry = ORV_IES_FULL;
    else p.symmetry = ORV_IES_PARTIAL;
    *out = std::move(p);
    return 0;
}

int orv_ies_read(const char* path, orvIes_profile* out, std::string* error)
{
    if (out) *out = orvIes_profile();
    const std::string name = path ? path : "";
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (error) *error = name + ": cannot open the file";
        return 1;
    }
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data.size() + n > kMaxFileSize) {
            std::fclose(f);
            if (error) *error = name + ": larger than 32 MB: not an IES file";
            return 1;
        }
        data.append(buf, n);
    }
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        if (error) *error = name + ": read error";
        return 1;
    }
    return orv_ies_parse(data.data(), data.size(), name.c_str(), out, error);
}

float orv_ies_candela(const orvIes_profile& p, float v, float h)
{
    const size_t nV = p.vertical.size(), nH = p.horizontal.size();
    if (nV == 0 || nH == 0 || p.candela.size() != nV * nH || !std::isfinite(v) || !std::isfinite(h)) return 0.0f;
    if (v < p.vertical.front() - 1e-4f || v > p.vertical.back() + 1e-4f) return 0.0f;
    h = std::fmod(h, 360.0f);
    if (h < 0.0f) h += 360.0f;
    switch (p.symmetry) {
    case ORV_IES_QUADRANT:
        if (h > 180.0f) h = 360.0f - h;
        if (h > 90.0f) h = 180.0f - h;
        break;
    case ORV_IES_BILATERAL:
        if (h > 180.0f) h = 360.0f - h;
        break;
    case ORV_IES_BILATERAL_90:
        if (h < 90.0f) h = 180.0f - h;
        else if (h > 270.0f) h = 540.0f - h;
        break;
    default:
        break;
    }
    h = std::clamp(h, p.horizontal.front(), p.horizontal.back());
    v = std::clamp(v, p.vertical.front(), p.vertical.back());
    auto plane = [&](size_t hi) {
        const float* row = &p.candela[hi * nV];
        if (nV == 1) return row[0];
        size_t i;
        float f;
        segment(p.vertical, v, i, f);
        return row[i] * (1.0f - f) + row[i + 1] * f;
    };
    if (nH == 1 || p.symmetry == ORV_IES_ROTATIONAL) return plane(0);
    size_t j;
    float g;
    segment(p.horizontal, h, j, g);
    return plane(j) * (1.0f - g) + plane(j + 1) * g;
}

float orv_ies_candela(const orvIes_profile& p, const orvV3& d)
{
    const float len = orv_length(d);
    if (!(len > 0.0f)) return 0.0f;
    const float v = std::acos(std::clamp(-d.z / len, -1.0f, 1.0f)) * (180.0f / ORV_PI);
    float h = std::atan2(d.y, d.x) * (180.0f / ORV_PI);
    if (h < 0.0f) h += 360.0f;
    return orv_ies_candela(p, v, h);
}
