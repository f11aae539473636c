// orvMatrix and orvVector. Row vectors: p' = p × M, translation in elements 12..14, and
// every transform operation post-multiplies (M := M × op).
#include "orv/message.h"
#include "orv/types.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Supplies the 4×4 arithmetic for placing, turning and scaling points, directions and normals.
// Elements lie row by row as m[row * 4 + column], so rows 0 to 2 hold the images of the three
// axes. The transform operations change the matrix in place and act after whatever it already
// does: a translate followed by a scale has its offset scaled too. The rotation builders, rotate
// and get_transformation share one angle convention and have to change together. Inversion and
// decomposition report a degenerate matrix through their bool result.
double orvVector::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// Returns the length from before the division, which is how rotate_around_axis and
// get_transformation notice a zero vector. Such a vector is left as it is.
double orvVector::normalize()
{
    double l = length();
    if (l > 0.0) {
        x /= l;
        y /= l;
        z /= l;
    }
    return l;
}

orvMatrix::orvMatrix()
{
    make_identity();
}

orvMatrix::orvMatrix(const double v[16])
{
    std::memcpy(m, v, sizeof(m));
}

void orvMatrix::make_identity()
{
    // The diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

bool orvMatrix::is_identity(double tolerance) const
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - ((i % 5 == 0) ? 1.0 : 0.0)) > tolerance) return false;
    return true;
}

bool orvMatrix::get_inverse(orvMatrix& out) const
{
    // Gauss-Jordan with partial pivoting; "singular" is relative to the matrix's size.
    double a[4][8];
    double largest = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[r * 4 + c];
            a[r][c + 4] = (r == c) ? 1.0 : 0.0;
            largest = std::max(largest, std::fabs(a[r][c]));
        }
    // A zero matrix has no pivot at all, and an infinite element would make the threshold below
    // infinite.
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    // With a largest element of 1000, a pivot of about 1e-10 or less counts as zero.
    const double tiny = largest * 1e-13;
    for (int col = 0; col < 4; ++col) {
        // The largest remaining element of the column becomes the pivot, since dividing by a small
        // one magnifies rounding errors. The row swap spans all 8 columns so that the right half
        // follows the left.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) <= tiny) return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
        double inv = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) a[col][c] *= inv;
        // Rows above the pivot are cleared as well as those below, so the left half ends as the
        // identity and the right half as the inverse, with no back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0.0) continue;
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    // Nothing is written to out before this point: a singular matrix leaves it unchanged, and out
    // may be the matrix itself.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r * 4 + c] = a[r][c + 4];
    return true;
}

bool orvMatrix::invert()
{
    orvMatrix inverse;
    if (!get_inverse(inverse)) return false;
    *this = inverse;
    return true;
}

void orvMatrix::transpose()
{
    // Starting c at r + 1 swaps each pair once; a full loop would swap everything back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m[r * 4 + c], m[c * 4 + r]);
}

double orvMatrix::determinant() const
{
    auto det3 = [this](int r0, int r1, int r2, int c0, int c1, int c2) {
        return m[r0 * 4 + c0] * (m[r1 * 4 + c1] * m[r2 * 4 + c2] - m[r1 * 4 + c2] * m[r2 * 4 + c1]) -
               m[r0 * 4 + c1] * (m[r1 * 4 + c0] * m[r2 * 4 + c2] - m[r1 * 4 + c2] * m[r2 * 4 + c0]) +
               m[r0 * 4 + c2] * (m[r1 * 4 + c0] * m[r2 * 4 + c1] - m[r1 * 4 + c1] * m[r2 * 4 + c0]);
    };
    // Expansion along row 0 with alternating signs; det3 gives the determinant of the 3×3 block
    // left by the other rows and columns.
    return m[0] * det3(1, 2, 3, 1, 2, 3) - m[1] * det3(1, 2, 3, 0, 2, 3) + m[2] * det3(1, 2, 3, 0, 1, 3) -
           m[3] * det3(1, 2, 3, 0, 1, 2);
}

orvMatrix orvMatrix::operator*(const orvMatrix& o) const
{
    // The product is built in a local, so either operand may also be the destination, as in M *=
    // M.
    orvMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * o.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}

orvMatrix& orvMatrix::operator*=(const orvMatrix& o)
{
    *this = *this * o;
    return *this;
}

bool orvMatrix::operator==(const orvMatrix& o) const
{
    // Exact comparison without a tolerance: 0.0 equals -0.0, and a matrix holding a NaN differs
    // even from itself.
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

void orvMatrix::scale(double sx, double sy, double sz)
{
    // M × diag(sx, sy, sz, 1) scales columns.
    for (int r = 0; r < 4; ++r) {
        m[r * 4 + 0] *= sx;
        m[r * 4 + 1] *= sy;
        m[r * 4 + 2] *= sz;
    }
}

void orvMatrix::translate(double tx, double ty, double tz)
{
    // M × T: each row gains its w component times the translation.
    for (int r = 0; r < 4; ++r) {
        // With a fourth column of 0, 0, 0, 1 only row 3 changes: translate(2, 0, 0) then adds 2 to
        // m[12].
        double w = m[r * 4 + 3];
        m[r * 4 + 0] += w * tx;
        m[r * 4 + 1] += w * ty;
        m[r * 4 + 2] += w * tz;
    }
}

namespace {
// Positive angles turn +y towards +z: at 90 degrees (0, 1, 0) becomes (0, 0, 1).
orvMatrix rotation_x(double a)
{
    orvMatrix r;
    double c = std::cos(a), s = std::sin(a);
    r.m[5] = c; r.m[6] = s;
    r.m[9] = -s; r.m[10] = c;
    return r;
}
// Positive angles turn +z towards +x, hence the minus sign in row 0 and not in row 2.
orvMatrix rotation_y(double a)
{
    orvMatrix r;
    double c = std::cos(a), s = std::sin(a);
    r.m[0] = c; r.m[2] = -s;
    r.m[8] = s; r.m[10] = c;
    return r;
}
// Positive angles turn +x towards +y.
orvMatrix rotation_z(double a)
{
    orvMatrix r;
    double c = std::cos(a), s = std::sin(a);
    r.m[0] = c; r.m[1] = s;
    r.m[4] = -s; r.m[5] = c;
    return r;
}
}  // namespace

// Angles are in radians. The turn about X acts first, then Y, then Z, which is the order
// get_transformation assumes when it recovers them.
void orvMatrix::rotate(double rx, double ry, double rz)
{
    *this = *this * rotation_x(rx) * rotation_y(ry) * rotation_z(rz);
}

void orvMatrix::rotate_deg(double x, double y, double z)
{
    const double k = M_PI / 180.0;
    rotate(x * k, y * k, z * k);
}

void orvMatrix::rotate_around_axis(const orvVector& axis, double angle)
{
    orvVector a = axis;
    // The axis may have any length because a copy is normalized; a zero axis leaves the matrix
    // unchanged.
    if (a.normalize() == 0.0) return;
    double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    orvMatrix r;
    // Counter-clockwise about a for row vectors (the transpose of the column-vector form).
    r.m[0] = t * a.x * a.x + c;        r.m[1] = t * a.x * a.y + s * a.z;  r.m[2] = t * a.x * a.z - s * a.y;
    r.m[4] = t * a.x * a.y - s * a.z;  r.m[5] = t * a.y * a.y + c;        r.m[6] = t * a.y * a.z + s * a.x;
    r.m[8] = t * a.x * a.z + s * a.y;  r.m[9] = t * a.y * a.z - s * a.x;  r.m[10] = t * a.z * a.z + c;
    *this = *this * r;
}

// Replaces the first three rows and keeps row 3, so an existing translation survives. The vectors
// are stored as given, without normalizing.
void orvMatrix::set_basis(const orvVector& a, const orvVector& b, const orvVector& c)
{
    const orvVector* rows[3] = {&a, &b, &c};
    for (int r = 0; r < 3; ++r) {
        m[r * 4 + 0] = rows[r]->x;
        m[r * 4 + 1] = rows[r]->y;
        m[r * 4 + 2] = rows[r]->z;
        m[r * 4 + 3] = 0.0;
    }
}

orvVector orvMatrix::transform_pos(const orvVector& p) const
{
    double x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    double y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    double z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    double w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // A w of 0 marks a point at infinity, which has no finite position to divide down to; its
    // undivided coordinates are returned.
    if (w != 1.0 && w != 0.0) return {x / w, y / w, z / w};
    return {x, y, z};
}

orvVector orvMatrix::transform_dir(const orvVector& d) const
{
    // Row 3 takes no part, so translation does not affect a direction.
    return {d.x * m[0] + d.y * m[4] + d.z * m[8],
            d.x * m[1] + d.y * m[5] + d.z * m[9],
            d.x * m[2] + d.y * m[6] + d.z * m[10]};
}

orvVector orvMatrix::transform_normal(const orvVector& n) const
{
    // The cofactor matrix is det × inverse-transpose: same direction, and defined even when
    // the matrix flattens an axis. The sign of det keeps the normal on its side.
    auto a = [this](int r, int c) { return m[r * 4 + c]; };
    double cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cyclic indices build the cofactor's sign in. For r = 0, c = 1 this gives a(1,2) *
            // a(2,0) - a(1,0) * a(2,2), already negated.
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
    double sign = det < 0.0 ? -1.0 : 1.0;
    // The result is not normalized: a uniform scale of 2 makes it 4 times as long.
    return {sign * (n.x * cof[0][0] + n.y * cof[1][0] + n.z * cof[2][0]),
            sign * (n.x * cof[0][1] + n.y * cof[1][1] + n.z * cof[2][1]),
            sign * (n.x * cof[0][2] + n.y * cof[1][2] + n.z * cof[2][2])};
}

bool orvMatrix::get_transformation(orvVector& scale_out, orvVector& rotation, orvVector& translation) const
{
    translation = {m[12], m[13], m[14]};
    orvVector rows[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    double s[3];
    for (int i = 0; i < 3; ++i) {
        // Each row is a rotation row times one scale factor, so its length is that factor and the
        // normalized row is what the angles are read from.
        s[i] = rows[i].normalize();
        if (!(s[i] > 0.0)) {
            // On failure the lengths found so far are reported, with zeros for the rest;
            // translation is already valid.
            scale_out = {s[0], i > 0 ? s[1] : 0.0, 0.0};
            rotation = {0.0, 0.0, 0.0};
            return false;
        }
    }
    // A mirror is carried by a negative x scale so the rest stays a rotation.
    if (rows[0].dot(rows[1].cross(rows[2])) < 0.0) {
        s[0] = -s[0];
        rows[0] = -rows[0];
    }
    scale_out = {s[0], s[1], s[2]};
    // rows = Rx × Ry × Rz; row 0 = (cy cz, cy sz, -sy), row 1 z = sx cy, row 2 z = cx cy.
    double sy = std::clamp(-rows[0].z, -1.0, 1.0);
    double ry = std::asin(sy);
    double rx, rz;
    // Near ±90 degrees about Y both arguments of each atan2 approach zero and the angles become
    // meaningless.
    if (std::fabs(std::cos(ry)) > 1e-9) {
        rx = std::atan2(rows[1].z, rows[2].z);
        rz = std::atan2(rows[0].y, rows[0].x);
    } else {
        // Gimbal lock: fold the whole turn into X.
        rz = 0.0;
        // With rz = 0, row 1 y is cx and row 2 y is -sx.
        rx = std::atan2(-rows[2].y, rows[1].y);
    }
    rotation = {rx, ry, rz};
    return true;
}

double orvMatrix::largest_scale_factor() const
{
    double best = 0.0;
    for (int r = 0; r < 3; ++r) {
        // Only the axis rows are measured, so translation does not count.
        double l = std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2]);
        best = std::max(best, l);
    }
    return best;
}

void orvMatrix::print(const char* title) const
{
    if (title) orv_info("%s\n", title);
    for (int r = 0; r < 4; ++r)
        orv_info("%12.6f %12.6f %12.6f %12.6f\n", m[r * 4], m[r * 4 + 1], m[r * 4 + 2], m[r * 4 + 3]);
}
