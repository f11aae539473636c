// Adaptive block sampling. Every colour comes from one evaluation or from interpolation, and
// a flag check precedes every evaluation, so no subpixel costs more than one primary sample.
#include "globillum/orvBsm_block.h"

#include "globillum/orvBsm_pixel_evaluator.h"

#include <orv/core.h>
#include <orv/options.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Colours a block of cells by sampling a coarse grid, tracing contrast edges at full resolution
// and interpolating the rest. Calls go in the order init, sample_grid, refine, fill_overflow,
// interpolate, all sharing the block's colours and flags. A flag of 0 means no colour yet, 1 a
// colour, and higher values add direction bits for traced edges. refine bisects differing grid
// pairs down to adjacent cells, from which traceEdge follows the contour through a stack of pairs
// in the caller's memory. Interpolation marks its cells with 1 as well, so sampling has to be
// finished before it starts.
struct Cell {
    int x, y;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y; }
};

// Takes block coordinates and passes the evaluator absolute ones. Storing 1 would erase direction
// bits, so call it only on a cell whose flag is 0.
void evaluate(orvBsm_block* b, int x, int y)
{
    b->evaluator->evaluate(b->cell(x, y), b->origin_x + x, b->origin_y + y);
    b->flag(x, y) = 1;
    ++b->evaluations;
}

void evaluateIfNew(orvBsm_block* b, int x, int y)
{
    if (b->flag(x, y) == 0) evaluate(b, x, y);
}

bool differs(orvBsm_block* b, Cell p, Cell q)
{
    return orvBsm_differs(b->cell(p.x, p.y), b->cell(q.x, q.y), b->weights);
}

// Meant for neighbouring cells, with y growing downwards. Swapping the arguments gives the
// opposite direction, so each end of a pair carries its own mark.
std::uint16_t directionBit(Cell from, Cell to)
{
    const int dx = to.x - from.x, dy = to.y - from.y;
    if (dy == 0) return dx < 0 ? ORV_BSM_LEFT : ORV_BSM_RIGHT;
    if (dy > 0) return dx < 0 ? ORV_BSM_DOWN_LEFT : dx == 0 ? ORV_BSM_DOWN : ORV_BSM_DOWN_RIGHT;
    return dx < 0 ? ORV_BSM_UP_LEFT : dx == 0 ? ORV_BSM_UP : ORV_BSM_UP_RIGHT;
}

// A pair takes four ints. When it does not fit, it is dropped and overflow is set, which makes
// orvBsm_fill_overflow sample every remaining cell.
void push(orvBsm_block* b, Cell p, Cell q)
{
    if (b->stack_top + 4 <= b->stack_limit) {
        b->stack_top[0] = p.x;
        b->stack_top[1] = p.y;
        b->stack_top[2] = q.x;
        b->stack_top[3] = q.y;
        b->stack_top += 4;
    } else {
        b->overflow = true;
    }
}

// Walks the digital line from a to b; the first sampled cell strictly between them (in the
// sense of the coordinate tests) ends the walk.
bool scanLine(orvBsm_block* b, Cell a, Cell e, Cell* found)
{
    const int adx = std::abs(e.x - a.x), ady = std::abs(e.y - a.y);
    const int sx = e.x - a.x > 0 ? 1 : -1, sy = e.y - a.y > 0 ? 1 : -1;
    const bool xMajor = 2 * adx > 2 * ady;
    const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    // Integer error term of the line walk. From (0,0) to (4,2) it starts at 0 and visits (1,1),
    // (2,1) and (3,2) between the ends.
    int err = 2 * minor - major;
    int x = a.x, y = a.y;
    for (int i = 0; i <= major; ++i) {
        // The range checks come before the flag read, so a cell outside the block is skipped
        // rather than looked up.
        if ((x > a.x || y > a.y) && (x < e.x || y < e.y) && x >= 0 && y >= 0 && x < b->columns &&
            y < b->rows && b->flag(x, y) != 0) {
            *found = {x, y};
            return true;
        }
        if (err >= 0) {
            if (xMajor) y += sy;
            else x += sx;
            err -= 2 * major;
        }
        if (xMajor) x += sx;
        else y += sy;
        err += 2 * minor;
    }
    return false;
}

void traceEdge(orvBsm_block* b, Cell p, Cell q);

// traceEdge only pushes its follow-up pairs, so a long contour costs stack entries and not
// recursion. After a stop traceEdge returns at once and the loop merely empties the stack.
void drain(orvBsm_block* b)
{
    while (b->stack_top > b->stack_base) {
        b->stack_top -= 4;
        const Cell p{b->stack_top[0], b->stack_top[1]}, q{b->stack_top[2], b->stack_top[3]};
        traceEdge(b, p, q);
    }
}

// Both ends must already have colours. The first half is handled by recursion and the second by
// the loop. With a colour step between x = 5 and 6 on a run from 0 to 8, it samples 4, 6 and 5,
// then traces the pair 5, 6.
void subdivide(orvBsm_block* b, Cell a, Cell e)
{
    for (;;) {
        if (b->stopped()) return;
        const Cell m{(a.x + e.x) >> 1, (a.y + e.y) >> 1};
        // The midpoint rounds down, so it coincides with an end once the two cells are adjacent
        // and nothing is left to halve.
        if (m == a || m == e) {
            traceEdge(b, a, e);
            drain(b);
            return;
        }
        evaluateIfNew(b, m.x, m.y);
        if (differs(b, a, m)) subdivide(b, a, m);
        // No contrast in the second half means no edge to look for there, even if the two halves
        // together differed.
        if (!differs(b, m, e)) return;
        a = m;
    }
}

// Uses cells that earlier traces already sampled on this line as split points, so that only the
// stretches whose ends differ are bisected.
void refineSegment(orvBsm_block* b, Cell a, Cell e)
{
    Cell f;
    if (!scanLine(b, a, e, &f)) {
        subdivide(b, a, e);
        return;
    }
    if (differs(b, a, f)) subdivide(b, a, f);
    Cell g;
    if (scanLine(b, e, f, &g)) {
        if (differs(b, g, e)) subdivide(b, g, e);
    } else if (differs(b, f, e)) {
        subdivide(b, f, e);
    }
}

void refineIfDiffers(orvBsm_block* b, Cell a, Cell e)
{
    if (differs(b, a, e)) refineSegment(b, a, e);
}

// A neighbour n of c on the far side of an edge: sampled when new, paired when it differs.
// Cells already on an edge are not taken as new neighbours.
void neighbour(orvBsm_block* b, Cell n, Cell c, bool nFirst)
{
    if (b->flag(n.x, n.y) >= 2) return;
    evaluateIfNew(b, n.x, n.y);
    if (differs(b, n, c)) {
        if (nFirst) push(b, n, c);
        else push(b, c, n);
    }
}

// Takes two adjacent cells that differ and looks on both sides for where the edge between them
// goes on. Each side can continue through up to three pairs: either cell against its neighbour, or
// the two neighbours against each other.
void traceEdge(orvBsm_block* b, Cell p, Cell q)
{
    if (b->stopped()) return;
    const std::uint16_t pq = directionBit(p, q), qp = directionBit(q, p);
    // Both marks set means this pair was traced before; without this exit a closed contour would
    // be followed forever.
    if ((b->flag(p.x, p.y) & pq) && (b->flag(q.x, q.y) & qp)) return;
    b->flag(p.x, p.y) |= pq;
    b->flag(q.x, q.y) |= qp;
    // For two cells side by side the edge runs between them vertically, so the search goes to the
    // rows above and below. Vertical and diagonal pairs search the columns left and right instead.
    if (p.y == q.y) {
        const int y = p.y;
        if (y > 0) {
            neighbour(b, {p.x, y - 1}, p, true);
            neighbour(b, {q.x, y - 1}, q, true);
            // Both cells have colours by now, because neighbour either sampled them or found them
            // already on an edge.
            if (differs(b, {p.x, y - 1}, {q.x, y - 1})) push(b, {p.x, y - 1}, {q.x, y - 1});
        }
        if (y < b->rows - 1) {
            neighbour(b, {p.x, y + 1}, p, false);
            neighbour(b, {q.x, y + 1}, q, false);
        }
        if (y == b->rows - 1) return;
        if (differs(b, {p.x, y + 1}, {q.x, y + 1})) push(b, {p.x, y + 1}, {q.x, y + 1});
    } else {
        if (p.x > 0) neighbour(b, {p.x - 1, p.y}, p, true);
        if (q.x > 0) neighbour(b, {q.x - 1, q.y}, q, true);
        if (p.x > 0 && q.x > 0 && differs(b, {p.x - 1, p.y}, {q.x - 1, q.y}))
            push(b, {p.x - 1, p.y}, {q.x - 1, q.y});
        const int last = b->columns - 1;
        if (p.x < last) neighbour(b, {p.x + 1, p.y}, p, false);
        if (q.x < last) neighbour(b, {q.x + 1, q.y}, q, false);
        if (p.x == last || q.x == last) return;
        if (differs(b, {p.x + 1, p.y}, {q.x + 1, q.y})) push(b, {p.x + 1, p.y}, {q.x + 1, q.y});
    }
}

// ---- interpolation -------------------------------------------------------------------------

void midpointFill(orvBsm_block* b, Cell a, Cell e)
{
    for (;;) {
        const Cell m{(a.x + e.x) >> 1, (a.y + e.y) >> 1};
        if (m == a || m == e) return;
        if (b->flag(m.x, m.y) == 0) {
            b->flag(m.x, m.y) = 1;
            float* c = b->cell(m.x, m.y);
            const float* ca = b->cell(a.x, a.y);
            const float* ce = b->cell(e.x, e.y);
            for (int k = 0; k < b->cell_size; ++k) c[k] = (ca[k] + ce[k]) * 0.5f;
        }
        midpointFill(b, a, m);
        a = m;
    }
}

// Follows the same digital line as scanLine and fills the gap each time it meets a cell with a
// colour, which then becomes the new anchor. Both ends must lie inside the block, since flags are
// read without a range check.
void interpolateLine(orvBsm_block* b, Cell a, Cell e)
{
    const int adx = std::abs(e.x - a.x), ady = std::abs(e.y - a.y);
    const int sx = e.x - a.x > 0 ? 1 : -1, sy = e.y - a.y > 0 ? 1 : -1;
    const bool xMajor = 2 * adx > 2 * ady;
    const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    int err = 2 * minor - major;
    int x = a.x, y = a.y;
    Cell anchor = a;
    for (int i = 0; i <= major; ++i) {
        if ((x > anchor.x || y > anchor.y) && b->flag(x, y) != 0) {
            midpointFill(b, anchor, {x, y});
            anchor = {x, y};
        }
        if (err >= 0) {
            if (xMajor) y += sy;
            else x += sx;
            err -= 2 * major;
        }
        if (xMajor) x += sx;
        else y += sy;
        err += 2 * minor;
    }
}

// Cells strictly between rows (or columns) a and e of one line get running sums.
void lerpRun(orvBsm_block* b, Cell a, Cell e, int dxStep, int dyStep)
{
    const int n = (e.x - a.x) * dxStep + (e.y - a.y) * dyStep;
    // Nothing lies between adjacent cells, and this also keeps the division below away from zero.
    if (n <= 1) return;
    const float* ca = b->cell(a.x, a.y);
    const float* ce = b->cell(e.x, e.y);
    float d[64];
    const int floats = std::min(b->cell_size, 64);
    for (int k = 0; k < floats; ++k) d[k] = (ce[k] - ca[k]) / n;
    for (int i = 1; i < n; ++i) {
        const int x = a.x + i * dxStep, y = a.y + i * dyStep;
        // Each cell builds on the one before it, so the order from a to e matters: 2 and 10 four
        // cells apart give 4, 6 and 8.
        const float* prev = b->cell(x - dxStep, y - dyStep);
        float* c = b->cell(x, y);
        for (int k = 0; k < floats; ++k) c[k] = prev[k] + d[k];
        b->flag(x, y) = 1;
    }
}

// The passes over the finest grid that refinement and interpolation share. pairRow and
// pairBetween receive the cell pairs; returns false when a stop ended the walk.
template <class Row, class Between>
bool walkGrid(orvBsm_block* b, bool checkStop, Row pairRow, Between pairBetween)
{
    const int s = b->step, W = b->columns, H = b->rows;
    // Going one step beyond the block lets the last, shorter stride snap to the border. With s =
    // 4, W = 10 visits 0, 4, 8 and then 9, while W = 9 already ends on 8 and stops at 12 = W - 1 +
    // s.
    const int Wp = s != 1 ? W + s : W, Hp = s != 1 ? H + s : H;
    // Along rows.
    int previousOffset = 0;
    bool first = true;
    for (int y = 0; y < Hp; y += s) {
        int yy = y;
        if (y >= H) {
            if (y == H - 1 + s) break;
            yy = H - 1;
        }
        if (checkStop && b->stopped()) return false;
        // Every other row is shifted by half a step, giving a triangular lattice, and the last row
        // is never shifted. orvBsm_sample_grid uses the same pattern, so the pairs end on cells it
        // sampled.
        int o = first ? 0 : (previousOffset == 0 ? s / 2 : 0);
        if (yy == H - 1) o = 0;
        previousOffset = o;
        first = false;
        // A shifted row starts at o, which leaves a short piece from the left border to cover.
        if (o > 0 && o < W) pairRow(Cell{0, yy}, Cell{o, yy});
        int x = o;
        for (;;) {
            int x2 = x + s;
            if (x2 >= W) {
                if (x2 == W - 1 + s) break;
                x2 = W - 1;
            }
            if (x < W) pairRow(Cell{x, yy}, Cell{x2, yy});
            x = x2;
            if (!(x2 + s < Wp) || x2 == W - 1) break;
        }
        if (yy == H - 1) break;
    }
    // Between rows.
    int u = 0;
    for (int y1 = 0; y1 < H - 1;) {
        int y2 = y1 + s;
        if (y2 >= H) y2 = H - 1;
        // v is the lower row's cell to the left of the upper one. For s = 4 and an unshifted upper
        // row it starts at -2, so x = 0 connects only to 2 below, and x = 4 to both 2 and 6.
        int v = u == 0 ? s / 2 - s : 0;
        if (y2 == H - 1) v = 0;
        pairBetween(Cell{0, y1}, Cell{0, y2}, -1, 0);
        for (int x = u;; x += s) {
            int xx = x;
            if (x >= W) {
                if (x == W - 1 + s) break;
                xx = W - 1;
            }
            const int vv = std::min(v, W - 1);
            pairBetween(Cell{xx, y1}, Cell{0, y2}, vv, 1);
            v += s;
            if (xx == W - 1) break;
        }
        u = u == 0 ? s / 2 : 0;
        y1 = y2;
    }
    return true;
}

}  // namespace

bool orvBsm_block::stopped() const
{
    return scene && orv_stop_requested(scene) != 0;
}

bool orvBsm_differs(const float* a, const float* b, const float* w)
{
    // Relative contrast of the first three floats: with weights of 0.1, grey 1 against 0.5 gives
    // 1.5 > 0.45 and differs. Two black cells give 0 > 0 and do not.
    const float d = std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
    const float t = (a[0] + b[0]) * w[0] + (a[1] + b[1]) * w[1] + (a[2] + b[2]) * w[2];
    return d > t;
}

void orvBsm_block_init(orvBsm_block* b, orvBsm_pixel_evaluator* evaluator, orvScene* scene,
                       const orvOptions* options, void* buffer, int x0, int y0, int x1, int y1, int step,
                       const float* preview, int* stack_base, int* stack_limit, std::uint16_t* flags,
                       int cell_size)
{
    b->evaluator = evaluator;
    b->scene = scene;
    b->options = options;
    b->origin_x = x0;
    b->origin_y = y0;
    b->columns = x1 - x0;
    b->rows = y1 - y0;
    // The step never reaches past the block.
    step = std::min(step, std::min(b->columns - 1, b->rows - 1));
    // A block one cell wide or high would get step 0, and the grid loops would never advance.
    b->step = std::max(1, step);
    b->half_step = b->step / 2;
    b->cell_size = cell_size;
    if (options)
        for (int k = 0; k < 3; ++k) b->weights[k] = options->contrast_weights[k];
    auto* header = static_cast<int*>(buffer);
    header[0] = x0;
    header[1] = y0;
    header[2] = b->columns;
    header[3] = b->rows;
    // Colours start after the four header ints and one row's worth of floats: with 8 columns and a
    // cell_size of 4, at float 36.
    b->colours = static_cast<float*>(buffer) + 4 + static_cast<std::int64_t>(b->columns) * cell_size;
    b->preview = preview;
    b->stack_base = b->stack_top = stack_base;
    b->stack_limit = stack_limit;
    b->flags = flags;
    // The caller's flags must hold columns times rows entries. Clearing them marks the whole block
    // as unsampled.
    std::memset(flags, 0, sizeof(std::uint16_t) * static_cast<std::size_t>(b->columns) * b->rows);
    b->overflow = false;
}

void orvBsm_sample_grid(orvBsm_block* b)
{
    const int s = b->step, W = b->columns, H = b->rows;
    const int Wp = s != 1 ? W + s : W, Hp = s != 1 ? H + s : H;
    // The coarsest spacing is the step doubled while it still fits: s = 4 in a 33 by 33 block
    // gives passes at 32, 16, 8 and 4. Going from coarse to fine spreads the samples over the
    // block even if a stop cuts the work short.
    int D = s;
    while (2 * D < Wp && 2 * D < Hp) D *= 2;
    for (; D >= s; D /= 2) {
        int previousStart = 0;
        bool first = true;
        for (int y = 0; y < Hp; y += D) {
            int yy = y;
            if (y >= H) {
                // Only the finest pass snaps to the far borders; coarser ones just end there.
                if (D > s || y == H - 1 + s) break;
                yy = H - 1;
            }
            if (b->stopped()) return;
            int start = first ? D : (previousStart == D ? D / 2 : D);
            if (yy == H - 1) start = D;
            previousStart = start;
            first = false;
            if (start > 0 && b->flag(0, yy) == 0) {
                // The corner's colour is already known from the preview, so it is copied instead
                // of evaluated again.
                if (yy == 0 && b->preview) {
                    std::memcpy(b->cell(0, 0), b->preview, sizeof(float) * b->cell_size);
                    b->flag(0, 0) = 1;
                } else {
                    evaluate(b, 0, yy);
                }
            }
            for (int x = start; x < Wp; x += D) {
                int xx = x;
                if (x >= W) {
                    if (D > s || x == W - 1 + s || W == 1) break;
                    xx = W - 1;
                }
                evaluateIfNew(b, xx, yy);
                if (x >= W) break;
            }
            if (yy == H - 1) break;
        }
        if (D / 2 < s) break;
    }
}

void orvBsm_refine(orvBsm_block* b)
{
    const int W = b->columns, s = b->step;
    walkGrid(
        b, true, [&](Cell a, Cell e) { refineIfDiffers(b, a, e); },
        [&](Cell a, Cell lower, int v, int kind) {
            if (kind == 0) {
                refineIfDiffers(b, a, lower);   // the left border pair
                return;
            }
            const int y2 = lower.y;
            if (v + s < W && differs(b, a, {v + s, y2})) refineSegment(b, a, {v + s, y2});
            else refineIfDiffers(b, a, {W - 1, y2});
            // A negative v has no cell below, and x = 0 with v = 0 is the left border pair that
            // was handled before.
            if ((a.x != 0 || v != 0) && v >= 0) refineIfDiffers(b, a, {v, y2});
        });
}

// Has to run before interpolation, which sets flags on cells that were never sampled and would
// hide them from this loop.
void orvBsm_fill_overflow(orvBsm_block* b)
{
    if (!b->overflow) return;
    for (int y = 0; y < b->rows; ++y)
        for (int x = 0; x < b->columns; ++x) evaluateIfNew(b, x, y);
}

void orvBsm_interpolate(orvBsm_block* b)
{
    const int W = b->columns, H = b->rows, s = b->step;
    // Interpolates along the lattice lines that refinement examined, without checking for a stop,
    // so the walk always finishes.
    walkGrid(
        b, false, [&](Cell a, Cell e) { interpolateLine(b, a, e); },
        [&](Cell a, Cell lower, int v, int kind) {
            if (kind == 0) {
                interpolateLine(b, a, lower);
                return;
            }
            const int y2 = lower.y;
            interpolateLine(b, a, {v + s < W ? v + s : W - 1, y2});
            if ((a.x != 0 || v != 0) && v >= 0) interpolateLine(b, a, {v, y2});
        });
    // Border columns.
    for (int x : {0, W - 1}) {
        for (int i = 2; i <= H - 1; ++i) {
            // Cell i - 2 has a colour here: it was either sampled or filled by the previous run,
            // whose cells are flagged as they are written.
            if (b->flag(x, i - 1) != 0) continue;
            int j = i;
            while (j < H - 1 && b->flag(x, j) == 0) ++j;
            lerpRun(b, {x, i - 2}, {x, j}, 0, 1);
        }
    }
    // Rows.
    for (int y = 0; y < H; ++y) {
        int x = 0;
        while (x < W) {
            if (b->flag(x, y) != 0) {
                ++x;
                continue;
            }
            const int before = x - 1;
            int after = x;
            while (after < W && b->flag(after, y) == 0) ++after;
            if (after >= W) after = W - 1;
            if (before >= 0) lerpRun(b, {before, y}, {after, y}, 1, 0);
            x = after + 1;
        }
    }
}
