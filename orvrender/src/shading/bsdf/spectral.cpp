// The spectral tables: CIE 1931 matching functions (the multi-lobe Gaussian fit of Wyman,
// Sloan and Shirley 2013) through XYZ to linear sRGB, normalised per channel, and the CDF
// that orv_wavelength_sample inverts.
#include "shading/bsdf/spectral.h"

#include <array>

namespace {

float lobe(float x, float mu, float s1, float s2)
{
    const float t = (x - mu) / (x < mu ? s1 : s2);
    return std::exp(-0.5f * t * t);
}

struct Tables {
    std::array<orvV3, ORV_SPECTRAL_BINS> rgb;      // per bin, each channel sums to 1
    std::array<float, ORV_SPECTRAL_BINS> pdf;      // per nm
    std::array<float, ORV_SPECTRAL_BINS + 1> cdf;

    Tables()
    {
        double sum[3] = {0, 0, 0};
        for (int i = 0; i < ORV_SPECTRAL_BINS; ++i) {
            // Average over the bin so narrow lobes are not missed between centres.
            double xyz[3] = {0, 0, 0};
            constexpr int sub = 8;
            for (int s = 0; s < sub; ++s) {
                const float l = ORV_LAMBDA_MIN + (i + (s + 0.5f) / sub) * ORV_LAMBDA_BIN;
                xyz[0] += 1.056f * lobe(l, 599.8f, 37.9f, 31.0f) + 0.362f * lobe(l, 442.0f, 16.0f, 26.7f) -
                          0.065f * lobe(l, 501.1f, 20.4f, 26.2f);
                xyz[1] += 0.821f * lobe(l, 568.8f, 46.9f, 40.5f) + 0.286f * lobe(l, 530.9f, 16.3f, 31.1f);
                xyz[2] += 1.217f * lobe(l, 437.0f, 11.8f, 36.0f) + 0.681f * lobe(l, 459.0f, 26.0f, 13.8f);
            }
            const double X = xyz[0] / sub, Y = xyz[1] / sub, Z = xyz[2] / sub;
            const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
            const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
            const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
            rgb[i] = orvV3(float(r), float(g), float(b));
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
        }
        double total = 0.0;
        for (int i = 0; i < ORV_SPECTRAL_BINS; ++i) {
            for (int c = 0; c < 3; ++c) rgb[i][c] = float(rgb[i][c] / sum[c]);
            // Never zero, so every wavelength of the range can be drawn.
            pdf[i] = std::max(1e-3f, std::max(std::fabs(rgb[i].x), std::max(std::fabs(rgb[i].y), std::fabs(rgb[i].z))));
            total += pdf[i];
        }
        cdf[0] = 0.0f;
        double run = 0.0;
        for (int i = 0; i < ORV_SPECTRAL_BINS; ++i) {
            run += pdf[i];
            cdf[i + 1] = float(run / total);
            pdf[i] = float(pdf[i] / (total * ORV_LAMBDA_BIN));
        }
        cdf[ORV_SPECTRAL_BINS] = 1.0f;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

int binOf(float lambda_nm)
{
    if (!(lambda_nm >= ORV_LAMBDA_MIN) || !(lambda_nm < ORV_LAMBDA_MAX)) return -1;
    return std::min(ORV_SPECTRAL_BINS - 1, int((lambda_nm - ORV_LAMBDA_MIN) / ORV_LAMBDA_BIN));
}

}  // namespace

const orvV3& orv_spectral_bin_rgb(int i)
{
    return tables().rgb[std::clamp(i, 0, ORV_SPECTRAL_BINS - 1)];
}

orvV3 orv_wavelength_rgb(float lambda_nm)
{
    const int i = binOf(lambda_nm);
    return i < 0 ? orvV3(0.0f) : tables().rgb[i] / ORV_LAMBDA_BIN;
}

float orv_wavelength_pdf(float lambda_nm)
{
    const int i = binOf(lambda_nm);
    return i < 0 ? 0.0f : tables().pdf[i];
}

float orv_wavelength_sample(float u, float* pdf)
{
    const Tables& t = tables();
    u = std::clamp(u, 0.0f, 1.0f);
    // Largest bin whose CDF start is <= u.
    int lo = 0, hi = ORV_SPECTRAL_BINS - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (t.cdf[mid] <= u) lo = mid; else hi = mid - 1;
    }
    const float width = t.cdf[lo + 1] - t.cdf[lo];
    const float f = width > 0.0f ? std::clamp((u - t.cdf[lo]) / width, 0.0f, 0.9999f) : 0.5f;
    if (pdf) *pdf = t.pdf[lo];
    return ORV_LAMBDA_MIN + (lo + f) * ORV_LAMBDA_BIN;
}
