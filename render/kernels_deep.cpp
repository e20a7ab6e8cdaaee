#include "render/deep.h"
#include "render/kernels.h"
#include "render/kernels_lanes.h"
#include "render/render_settings.h"

// The deep method: each pixel's point is the anchor plus (xMin + column x dx, the row's y), and
// its orbit is the reference orbit Z_m at the anchor plus a difference d carried in doubles,
// d' = 2 Z_m d + d^2 - dc for z -> z^2 - c. The count is the step at which |Z_m + d|^2 is no
// longer below the bailout, as CPP counts. When |Z_m + d| < |d|, or the reference has no
// further step, the difference is rebased onto the start of the reference: d := Z_m + d,
// m := 0, which keeps d small against the orbit without losing any point.
KernelCounts IterateDeepRows(RowSource* source)
{
    const KernelCounts none = {0, 0};
    if (source->width <= 0) return none;
    const int32_t limit = source->frame.maxIterations;
    const uint32_t shift = PackShift(source->frame.colorCount);
    const double bailout = source->frame.bailout;
    if (limit <= 0 || !source->frame.deep || source->frame.deep->length <= 0) {
        FillRows(source, PackWithShift(0, shift));
        return none;
    }
    const DeepReference& ref = *source->frame.deep;
    Packing packing = PackingFor(shift);
    packing.scheme = source->frame.schemeColors;
    const int32_t last = ref.length - 1;
    const double dx = (source->xMax - source->xMin) / source->width;
    KernelRow row;
    while (source->next(source, &row)) {
        const double dcy = row.y;
        for (int32_t j = 0; j < source->width; ++j) {
            const double dcx = source->xMin + j * dx;
            double dr = 0, di = 0;
            int32_t m = 0;
            int32_t n = 0;
            for (;;) {
                const double zr = ref.re[m] + dr;
                const double zi = ref.im[m] + di;
                const double s = zr * zr + zi * zi;
                if (n == limit || !(s < bailout)) break;
                if (s < dr * dr + di * di || m == last) {
                    dr = zr;
                    di = zi;
                    m = 0;
                }
                // 2 Z_m + d as Z_m + z, z being at hand; after a rebase Z_0 = 0, so this is
                // d itself (a zero's sign aside).
                const double tr = ref.re[m] + zr;
                const double ti = ref.im[m] + zi;
                const double nextR = (tr * dr - ti * di) - dcx;
                di = (tr * di + ti * dr) - dcy;
                dr = nextR;
                ++m;
                ++n;
            }
            row.pixels[j] = PixelOf(static_cast<uint32_t>(n), packing);
        }
    }
    return none;
}

KernelCounts IterateDeep(const KernelBand& band)
{
    return RunBand(IterateDeepRows, ROWS_IN_DOUBLE, band);
}
