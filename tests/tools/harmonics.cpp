// A tone's spectrum from a mono 8-bit or 16-bit WAV, for the sound tests: for each line
// "first_sample count fundamental_hz" on standard input, the power of the strongest of the
// tone's harmonics below the band's top and the power of everything else in the band
// (20 Hz to 20 kHz, or to a little under the file's half rate), one line each:
// "strongest other". The count is a power of two; a 4-term Blackman-Harris window (side
// lobes 92 dB down) keeps one bin's leakage out of the others.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr double LOWEST_HZ = 20.0;
constexpr double HIGHEST_HZ = 20000.0;
constexpr int LOBE_BINS = 6;  // a harmonic's bins each side of its own

uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t{b[at + i]} << (8 * i);
    return v;
}

void fft(std::vector<std::complex<double>> &a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kiv_spectrum FILE.wav < lines of: first count fundamental_hz\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 44 || le(file, 22, 2) != 1) {
        std::fprintf(stderr, "kiv_spectrum: %s is not a mono WAV\n", argv[1]);
        return 2;
    }
    const double rate = le(file, 24, 4);
    const int bits = static_cast<int>(le(file, 34, 2));
    size_t data = 12;
    while (data + 8 <= file.size() && std::string(file.begin() + data, file.begin() + data + 4) != "data")
        data += 8 + le(file, data + 4, 4);
    data += 8;
    std::vector<double> samples;
    for (size_t at = data; at + bits / 8 <= file.size(); at += bits / 8)
        samples.push_back(bits == 8 ? file[at] - 128.0 : static_cast<int16_t>(le(file, at, 2)));

    size_t first, count;
    double fundamental;
    while (std::cin >> first >> count >> fundamental) {
        if (first + count > samples.size() || (count & (count - 1))) {
            std::printf("nan nan\n");
            continue;
        }
        std::vector<std::complex<double>> a(count);
        for (size_t i = 0; i < count; ++i) {
            const double x = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count);
            const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
            a[i] = samples[first + i] * w;
        }
        fft(a);
        const double bin_hz = rate / static_cast<double>(count);
        const double top = std::min(HIGHEST_HZ, rate / 2 - LOBE_BINS * bin_hz);
        const auto bin_of = [&](double hz) { return static_cast<long>(std::lround(hz / bin_hz)); };
        std::vector<char> harmonic(count / 2, 0);
        double strongest = 0.0;
        for (double h = fundamental; h <= top; h += fundamental) {
            const long centre = bin_of(h);
            double power = 0.0;
            for (long b = centre - LOBE_BINS; b <= centre + LOBE_BINS; ++b) {
                if (b < 0 || b >= static_cast<long>(count / 2)) continue;
                harmonic[b] = 1;
                power += std::norm(a[b]);
            }
            strongest = std::max(strongest, power);
        }
        double other = 0.0;
        for (long b = bin_of(LOWEST_HZ); b <= bin_of(top); ++b)
            if (!harmonic[b]) other += std::norm(a[b]);
        std::printf("%.6g %.6g\n", strongest, other);
    }
    return 0;
}
