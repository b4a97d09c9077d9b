// Build-time tool: the program's icon, drawn once from a list of shapes as the SVG file and
// as PNG files of the sizes desktops look for, so that every size shows the same picture.
// The picture: the console's controller, a dark body with its stick and red fire button
// above a keypad of twelve keys.
//   mkicon FOLDER   writes FOLDER/kiv5200.svg and FOLDER/kiv5200-N.png for each size
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double VIEW = 256.0;  // the shapes' coordinates: a 256 x 256 square
constexpr int SIZES[] = {16, 32, 48, 64, 128, 256};
constexpr int SUBSAMPLES = 4;   // a pixel's coverage: 4 x 4 points

struct Shape {
    bool round;                 // a circle (x, y the centre, w the radius), else a rounded box
    double x, y, w, h, corner;
    uint32_t rgb;
};

std::vector<Shape> icon_shapes() {
    std::vector<Shape> s;
    s.push_back({false, 40, 8, 176, 240, 36, 0x2B2B30});    // the controller's body
    s.push_back({false, 52, 20, 152, 92, 24, 0x3E3E46});    // the stick's well
    s.push_back({true, 108, 66, 30, 0, 0, 0x9A9AA6});       // the stick
    s.push_back({true, 108, 66, 14, 0, 0, 0x1C1C20});
    s.push_back({true, 172, 44, 14, 0, 0, 0xD83A2E});       // the fire button
    for (int row = 0; row < 4; ++row)                       // the keypad
        for (int column = 0; column < 3; ++column)
            s.push_back({false, 66.0 + column * 44, 124.0 + row * 30, 36, 22, 6, row == 3 ? 0xE0A030u : 0xC8C8D0u});
    return s;
}

bool inside(const Shape &s, double x, double y) {
    if (s.round) return (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y) <= s.w * s.w;
    if (x < s.x || y < s.y || x > s.x + s.w || y > s.y + s.h) return false;
    const double cx = x < s.x + s.corner ? s.x + s.corner : x > s.x + s.w - s.corner ? s.x + s.w - s.corner : x;
    const double cy = y < s.y + s.corner ? s.y + s.corner : y > s.y + s.h - s.corner ? s.y + s.h - s.corner : y;
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.corner * s.corner;
}

bool write_svg(const std::string &path, const std::vector<Shape> &shapes) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    for (const Shape &s : shapes) {
        if (s.round)
            std::fprintf(f, "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#%06X\"/>\n", s.x, s.y, s.w, s.rgb);
        else
            std::fprintf(f, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"#%06X\"/>\n", s.x,
                         s.y, s.w, s.h, s.corner, s.rgb);
    }
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0;
}

// Each pixel the mean of its points' colours, a point the topmost shape over it (or clear).
bool write_png(const std::string &path, const std::vector<Shape> &shapes, int size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    const double step = VIEW / size / SUBSAMPLES;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SUBSAMPLES; ++sy) {
                for (int sx = 0; sx < SUBSAMPLES; ++sx) {
                    const double px = (x * SUBSAMPLES + sx + 0.5) * step, py = (y * SUBSAMPLES + sy + 0.5) * step;
                    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
                        if (!inside(*it, px, py)) continue;
                        r += it->rgb >> 16 & 0xFF, g += it->rgb >> 8 & 0xFF, b += it->rgb & 0xFF, a += 1;
                        break;
                    }
                }
            }
            uint8_t *p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = a ? static_cast<uint8_t>(std::lround(r / a)) : 0;
            p[1] = a ? static_cast<uint8_t>(std::lround(g / a)) : 0;
            p[2] = a ? static_cast<uint8_t>(std::lround(b / a)) : 0;
            p[3] = static_cast<uint8_t>(std::lround(a * 255 / (SUBSAMPLES * SUBSAMPLES)));
        }
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * size * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkicon FOLDER\n");
        return 64;
    }
    const std::string folder = argv[1];
    const std::vector<Shape> shapes = icon_shapes();
    bool ok = write_svg(folder + "/kiv5200.svg", shapes);
    for (int size : SIZES) ok = write_png(folder + "/kiv5200-" + std::to_string(size) + ".png", shapes, size) && ok;
    if (!ok) std::fprintf(stderr, "mkicon: cannot write the icons in %s\n", argv[1]);
    return ok ? 0 : 1;
}
