// The deep method against a full-step model in arbitrary precision (MPFR) of the same points:
// the anchor read from its record bit for bit, plus each pixel's offset as the kernel forms it.
#include "render/deep.h"
#include "render/kernels.h"
#include "render/render_frame.h"
#include "render/render_settings.h"
#include "render/text.h"
#include "tests/unit/kernel_table.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr mpfr_prec_t modelBits = 1400;

void SetFromRecord(mpfr_t out, const DeepReal& r)
{
    mpfr_set_zero(out, 1);
    mpfr_t word;
    mpfr_init2(word, modelBits);
    for (int i = 0; i < deepWords; ++i) {
        mpfr_set_ui_2exp(word, r.words[i], -32 * (i + 1), MPFR_RNDN);
        mpfr_add(out, out, word, MPFR_RNDN);
    }
    mpfr_mul_2si(out, out, r.exponent, MPFR_RNDN);
    if (r.sign < 0) mpfr_neg(out, out, MPFR_RNDN);
    mpfr_clear(word);
}

// Steps from z = 0 while |z|^2 < 4, capped at limit, for z -> z^2 - c with c = anchor + (dx, dy).
uint32_t ModelCount(const mpfr_t ax, const mpfr_t ay, double dx, double dy, int32_t limit)
{
    mpfr_t cx, cy, a, b, aa, bb, ab, s;
    for (mpfr_ptr v : {cx, cy, a, b, aa, bb, ab, s}) mpfr_init2(v, modelBits);
    mpfr_add_d(cx, ax, dx, MPFR_RNDN);
    mpfr_add_d(cy, ay, dy, MPFR_RNDN);
    mpfr_set_zero(a, 1);
    mpfr_set_zero(b, 1);
    int32_t n = 0;
    for (;;) {
        mpfr_sqr(aa, a, MPFR_RNDN);
        mpfr_sqr(bb, b, MPFR_RNDN);
        mpfr_add(s, aa, bb, MPFR_RNDN);
        if (n == limit || mpfr_cmp_ui(s, 4) >= 0) break;
        mpfr_mul(ab, a, b, MPFR_RNDN);
        mpfr_sub(a, aa, bb, MPFR_RNDN);
        mpfr_sub(a, a, cx, MPFR_RNDN);
        mpfr_mul_2ui(b, ab, 1, MPFR_RNDN);
        mpfr_sub(b, b, cy, MPFR_RNDN);
        ++n;
    }
    for (mpfr_ptr v : {cx, cy, a, b, aa, bb, ab, s}) mpfr_clear(v);
    return static_cast<uint32_t>(n);
}

struct DeepCase {
    const char* name;
    double width;
    const char* anchorX;  // near x = 0, y = -1, with more digits than any double holds
    const char* anchorY;
};

std::string Digits(int zeros, const char* tail)
{
    return std::string(static_cast<size_t>(zeros), '0') + tail;
}

// The deep method's scalar loop and its lane loops at both widths.
const TestKernel deepKernels[] = {
    {"DEEP", IterateDeep, nullptr, "", false, false, nullptr},
    {"DEEP on AVX2", IterateDeepAvx2, HasAvx2, "AVX2", false, false, nullptr},
    {"DEEP on AVX-512", IterateDeepWide, HasAvx512, "AVX-512", false, false, nullptr},
};

TEST(DeepFidelity, MatchesTheFullStepModelAtEveryDepth)
{
    const std::string x20 = "0." + Digits(21, "271828182845904523536028747135266249775724709369995");
    const std::string y20 = "-1." + Digits(21, "314159265358979323846264338327950288419716939937510");
    const std::string x60 = "-0." + Digits(61, "161803398874989484820458683436563811772030917980576");
    const std::string y60 = "-1." + Digits(61, "141421356237309504880168872420969807856967187537694");
    const std::string x150 = "0." + Digits(151, "577215664901532860606512090082402431042159335939923");
    const std::string y150 = "-0." + std::string(151, '9') + "8269";
    const std::string x290 = "-0." + Digits(291, "693147180559945309417232121458176568075500134360255");
    const std::string y290 = "-1." + Digits(291, "173205080756887729352744634150587236694280525381038");
    const std::string xMini = "0.000000000000000000097044316312773446276731706655697705821212701421889162146296486556102737412736827660327465180984553500020773907";
    const std::string yMini = "-0.99999999999999999980551775167098418309408282648116243601876581431612950639816462269785287659406836670997727309";
    const struct {
        const char* name;
        double width;
        std::string x, y;
        int32_t colors;
    } cases[] = {
        // Escaping from a distance r of the point takes about 2 log(1/r) / log(4 sqrt 2) steps:
        // past 512 at 1e-290.
        {"1e-20", 1e-20, x20, y20, 512},
        {"1e-60", 1e-60, x60, y60, 512},
        {"1e-150", 1e-150, x150, y150, 512},
        {"1e-290", 1e-290, x290, y290, 4096},
        // A minibrot of period 51 about 7e-38 across, whose nucleus lies off the centre by a
        // quarter of the view: pixels beside it pass far closer to 0 than the reference does
        // at that step, and without the rebase their difference keeps the reference's
        // rounding (733 of 3072 pixels wrong, a patch around the minibrot).
        {"minibrot beside the reference 3e-37", 3e-37, xMini, yMini, 4096},
    };
    const RenderSettings saved = renderSettings;
    const int32_t width = 64, height = 48;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t colors = c.colors;
        DeepPoint anchor{};
        const std::u16string tx(c.x.begin(), c.x.end()), ty(c.y.begin(), c.y.end());
        ASSERT_TRUE(ParseDeepDecimal(tx.c_str(), &anchor.x));
        ASSERT_TRUE(ParseDeepDecimal(ty.c_str(), &anchor.y));
        const ViewRect view{-c.width / 2, c.width / 2, -c.width * 3 / 8, c.width * 3 / 8};
        renderSettings.view = view;
        renderSettings.anchor = anchor;
        renderSettings.imageWidth = width;
        renderSettings.imageHeight = height;
        renderSettings.colorCount = colors;
        renderSettings.maxIterations = colors;
        renderSettings.bailout = 4;
        ASSERT_EQ(PrepareDeepFrame(renderSettings, nullptr), DEEP_ORBIT_DONE);
        const KernelFrame frame{colors, colors, 4, KernelSkips{false, false}, &deepReference, nullptr};

        mpfr_t ax, ay;
        mpfr_init2(ax, modelBits);
        mpfr_init2(ay, modelBits);
        SetFromRecord(ax, anchor.x);
        SetFromRecord(ay, anchor.y);
        std::vector<uint32_t> model;
        const double dx = (view.xMax - view.xMin) / width;
        const double dy = (view.yMax - view.yMin) / height;
        double y = view.yMax;
        for (int32_t i = 0; i < height; ++i, y -= dy) {
            for (int32_t j = 0; j < width; ++j) model.push_back(ModelCount(ax, ay, view.xMin + j * dx, y, colors));
        }
        mpfr_clear(ax);
        mpfr_clear(ay);
        // The view has structure: many counts.
        std::vector<uint32_t> distinct = model;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 20);

        for (const auto& k : deepKernels) {
            if (!RunsHere(k)) continue;
            SCOPED_TRACE(k.name);
            std::vector<uint32_t> pixels(model.size(), 0xFF000000u);
            k.kernel(KernelBand{frame, pixels.data(), width, height, view.xMin, view.yMin, view.xMax, view.yMax});
            std::vector<bool> wrong(pixels.size());
            int32_t wrongCount = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                wrong[i] = pixels[i] != PackColor(model[i], colors);
                wrongCount += wrong[i];
            }
            EXPECT_LE(wrongCount * 1000, width * height) << wrongCount << " pixels differ";
            // A glitch is a patch: no two wrong pixels touch.
            for (int32_t i = 0; i < height; ++i) {
                for (int32_t j = 0; j + 1 < width; ++j) {
                    const size_t at = static_cast<size_t>(i) * width + j;
                    EXPECT_FALSE(wrong[at] && wrong[at + 1]) << "row " << i << " column " << j;
                    if (i + 1 < height) {
                        EXPECT_FALSE(wrong[at] && wrong[at + width]) << "row " << i << " column " << j;
                    }
                }
            }
        }
    }
    renderSettings = saved;
    std::string missing;
    for (const auto& k : deepKernels) {
        if (!RunsHere(k)) missing += std::string(missing.empty() ? "" : ", ") + k.name + " (needs " + k.instructions + ")";
    }
    if (!missing.empty()) ReportNotRun("this processor cannot run " + missing);
}

}  // namespace
