/*
 * Resamples RGBA pixel buffers, crops them to fill a box, and computes sizes that fit within
 * bounds. `taps` turns one axis of a resize into a list of weighted source ranges. `resample` uses
 * those lists in a row pass and then a column pass over premultiplied doubles, and converts the
 * result back to bytes at the end. `scaleToFill` cuts a centred region with the target's
 * proportions and hands it to `resample`. `fittingSize` works on its own, in doubles.
 */
#include "kit/media/image_scaling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit::media {

namespace {

// One target pixel's share of source pixels along one axis.
struct Tap {
    // Index of the first source pixel this target pixel draws on; `weights[k]` applies to source
    // pixel `first + k`.
    int first { 0 };
    std::vector<double> weights; // sum to 1
};

// Needs `targetLength` of at least 1 (it divides by it) and a positive `sourceLength`. A ratio of
// 1 or more means shrinking, which uses area weights; a smaller ratio means enlarging, which uses
// two linear weights.
std::vector<Tap> taps(int sourceLength, int targetLength)
{
    std::vector<Tap> result(static_cast<std::size_t>(targetLength));
    const double ratio = static_cast<double>(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        Tap& tap = result[static_cast<std::size_t>(i)];
        if (ratio >= 1) {
            // Area average over [start, end) in source pixels.
            double start = i * ratio;
            // Capping `end` at `sourceLength` keeps floating-point rounding of `(i + 1) * ratio`
            // from reaching past the last source pixel.
            double end = std::min<double>(sourceLength, (i + 1) * ratio);
            tap.first = static_cast<int>(std::floor(start));
            // Example: source 10 to target 4 gives a ratio of 2.5, and target 1 covers [2.5, 5).
            // So `first` is 2 and `last` is 4, pixel coverages are 0.5, 1 and 1, and the weights
            // divided by 2.5 are 0.2, 0.4 and 0.4.
            int last = std::min(sourceLength - 1, static_cast<int>(std::ceil(end)) - 1);
            for (int s = tap.first; s <= last; ++s) {
                double covered = std::min<double>(end, s + 1) - std::max<double>(start, s);
                tap.weights.push_back(std::max(0.0, covered) / (end - start));
            }
        } else {
            // Linear between the two source pixels whose centres surround the target's centre.
            double centre = (i + 0.5) * ratio - 0.5;
            // Example: source 2 to target 4 gives a ratio of 0.5. For i=0 the centre is -0.25, so
            // `left` is -1 and both clamp to pixel 0 with weight {1}. For i=1 the centre is 0.25,
            // giving {0.75, 0.25} on pixels 0 and 1. For i=3 the centre is 1.25, and the right
            // side clamps, giving {1}.
            int left = static_cast<int>(std::floor(centre));
            double fraction = centre - left;
            int clampedLeft = std::clamp(left, 0, sourceLength - 1);
            int clampedRight = std::clamp(left + 1, 0, sourceLength - 1);
            tap.first = clampedLeft;
            if (clampedRight == clampedLeft)
                tap.weights = { 1.0 };
            else
                tap.weights = { 1 - fraction, fraction };
        }
    }
    return result;
}

}

// Returns an empty `Pixels` when the source has a non-positive dimension or its buffer is not
// exactly width × height × 4 bytes. Requested sizes below 1 are raised to 1, because `taps`
// divides by them.
Pixels resample(const Pixels& source, int width, int height)
{
    Pixels target;
    if (source.width <= 0 || source.height <= 0
        || source.rgba.size() != static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height) * 4)
        return target;
    width = std::max(1, width);
    height = std::max(1, height);

    // Premultiplied, in floating point, one row pass then one column pass.
    const auto sw = static_cast<std::size_t>(source.width);
    const auto sh = static_cast<std::size_t>(source.height);
    // Colour channels are scaled by alpha/255 while alpha keeps its 0–255 range. Example:
    // (200,0,0,128) averaged with a fully transparent pixel gives red ≈50.2 and alpha 64. The
    // result is 50.2×255/64 ≈ 200 instead of a darkened 100.
    std::vector<double> premultiplied(sw * sh * 4);
    for (std::size_t p = 0; p < sw * sh; ++p) {
        double alpha = source.rgba[p * 4 + 3] / 255.0;
        for (std::size_t c = 0; c < 3; ++c)
            premultiplied[p * 4 + c] = source.rgba[p * 4 + c] * alpha;
        premultiplied[p * 4 + 3] = source.rgba[p * 4 + 3];
    }

    const auto tw = static_cast<std::size_t>(width);
    const auto th = static_cast<std::size_t>(height);
    auto columns = taps(source.width, width);
    // Intermediate buffer of target width × source height. The loop below accumulates into it with
    // `+=`, so it must start at zero.
    std::vector<double> rows(tw * sh * 4, 0.0);
    for (std::size_t y = 0; y < sh; ++y) {
        for (std::size_t x = 0; x < tw; ++x) {
            const Tap& tap = columns[x];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                std::size_t from = (y * sw + static_cast<std::size_t>(tap.first) + k) * 4;
                for (std::size_t c = 0; c < 4; ++c)
                    rows[(y * tw + x) * 4 + c] += premultiplied[from + c] * tap.weights[k];
            }
        }
    }

    // The column pass reads `rows` with a stride of `tw`, not `sw`, because the row pass has
    // already narrowed every line to the target width.
    auto lines = taps(source.height, height);
    target.width = width;
    target.height = height;
    target.rgba.assign(tw * th * 4, 0);
    for (std::size_t y = 0; y < th; ++y) {
        const Tap& tap = lines[y];
        for (std::size_t x = 0; x < tw; ++x) {
            double sum[4] = { 0, 0, 0, 0 };
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                std::size_t from = ((static_cast<std::size_t>(tap.first) + k) * tw + x) * 4;
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += rows[from + c] * tap.weights[k];
            }
            std::size_t to = (y * tw + x) * 4;
            double alpha = sum[3];
            for (std::size_t c = 0; c < 3; ++c) {
                // A fully transparent result has no recoverable colour, so its RGB becomes 0.
                double value = alpha > 0 ? sum[c] * 255.0 / alpha : 0;
                // Summed weights can round a little past 255, so the rounded value is clamped
                // before the narrowing cast.
                target.rgba[to + c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            }
            target.rgba[to + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return target;
}

// Example: a 400×200 source and a 100×100 target. The source ratio of 2 exceeds 1, so `cropWidth`
// becomes 200 and `left` becomes 100. The centred 200×200 square is then resampled down to
// 100×100.
Pixels scaleToFill(const Pixels& source, int width, int height)
{
    if (source.width <= 0 || source.height <= 0)
        return {};
    width = std::max(1, width);
    height = std::max(1, height);
    // The widest centred part of the source with the target's proportions.
    double targetRatio = static_cast<double>(width) / height;
    int cropWidth = source.width;
    int cropHeight = source.height;
    if (static_cast<double>(source.width) / source.height > targetRatio)
        cropWidth = std::clamp(static_cast<int>(std::lround(source.height * targetRatio)), 1, source.width);
    else
        cropHeight = std::clamp(static_cast<int>(std::lround(source.width / targetRatio)), 1, source.height);
    // When the proportions already match, the source is resampled directly, with no cropped copy.
    if (cropWidth == source.width && cropHeight == source.height)
        return resample(source, width, height);

    Pixels cropped;
    cropped.width = cropWidth;
    cropped.height = cropHeight;
    // Integer division puts any odd leftover pixel on the right or bottom side.
    const auto left = static_cast<std::size_t>((source.width - cropWidth) / 2);
    const auto top = static_cast<std::size_t>((source.height - cropHeight) / 2);
    const auto rowBytes = static_cast<std::size_t>(cropWidth) * 4;
    cropped.rgba.resize(rowBytes * static_cast<std::size_t>(cropHeight));
    for (std::size_t y = 0; y < static_cast<std::size_t>(cropHeight); ++y) {
        // Copies one cropped row at a time, since each row of the crop is contiguous in the
        // source.
        auto from = source.rgba.begin() + static_cast<std::ptrdiff_t>(((top + y) * static_cast<std::size_t>(source.width) + left) * 4);
        std::copy(from, from + static_cast<std::ptrdiff_t>(rowBytes), cropped.rgba.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    }
    return resample(cropped, width, height);
}

Size fittingSize(Size size, Size bounds)
{
    if (size.width <= 0 || size.height <= 0)
        return {};
    // The scale is capped at 1, so a size is never enlarged. Example: 4000×3000 into 1170×2532
    // gives a scale of min(1, 0.2925, 0.844) = 0.2925, and the result is 1170×877. Zero bounds
    // give a scale of 0 and a result of 1×1.
    double scale = std::min({ 1.0, bounds.width / size.width, bounds.height / size.height });
    return { std::max(1.0, std::floor(size.width * scale)), std::max(1.0, std::floor(size.height * scale)) };
}

}
