// Draws the program's icon and writes it as the two icon files of the resource
// script: OUTDIR/brindlex.ico (group 107) and OUTDIR/small.ico (group 108), each
// with 16, 32 and 48 px images at 8 and 32 bpp and 16 and 32 px at 4 bpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Working colour, kept in floating point until ToByte rounds it. Because alpha is straight,
// averaging pixels needs a weighting by a and a division afterwards, as Render does.
struct Rgba {
    double r, g, b, a;  // 0..1, straight alpha
};

struct Rgb {
    uint8_t r, g, b;
};

// A bitsPerPixel of 32 means no palette. EncodeImage packs any depth other than 32 or 8 as two
// pixels to a byte.
struct ImageFormat {
    int size;
    int bitsPerPixel;
};

// Largest images first at every depth, the way icon editors order them.
const ImageFormat kFormats[] = {{48, 32}, {32, 32}, {16, 32}, {48, 8},
                                {32, 8},  {16, 8},  {32, 4},  {16, 4}};

// Coverage of the picture at a point of the unit square: a rounded dark-blue
// tile with a light frame and an orange play triangle.
Rgba PictureAt(double x, double y) {
    const double radius = 0.18;
    const double inset = 0.04;
    // Clamping to the inner square, whose corners are the arc centres, lets one distance test
    // serve straight edges and round corners. At (0.5, 0.02) cy is 0.22 and the distance 0.20
    // exceeds 0.18, so the point is outside; at (0.5, 0.05) it is 0.17, which lands in the frame.
    const double cx = std::clamp(x, inset + radius, 1 - inset - radius);
    const double cy = std::clamp(y, inset + radius, 1 - inset - radius);
    const double cornerDistance = std::hypot(x - cx, y - cy);
    if (cornerDistance > radius) return {0, 0, 0, 0};
    if (cornerDistance > radius - 0.06) return {0.85, 0.9, 0.95, 1};

    // Triangle pointing right, centred.
    const double left = 0.36, right = 0.74, top = 0.27, bottom = 0.73;
    // Shrinks linearly from 0.23 at the left side to 0 at the tip; x = 0.55 gives 0.115. It keeps
    // growing left of the triangle, so the x test must bound it.
    const double halfHeight = (bottom - top) / 2 * (right - x) / (right - left);
    if (x >= left && x <= right && std::fabs(y - 0.5) <= halfHeight) return {1.0, 0.6, 0.1, 1};

    return {0.05, 0.15, 0.5, 1};
}

// Supersampled so the small sizes keep a readable triangle.
std::vector<Rgba> Render(int size) {
    const int samples = 4;
    std::vector<Rgba> pixels(static_cast<size_t>(size) * size);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            Rgba sum = {0, 0, 0, 0};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    // Samples sit at the centres of a 4x4 grid in the pixel: at size 16 the first
                    // x is 0.125 / 16 and the last 15.875 / 16, so the picture stays symmetrical.
                    const Rgba s = PictureAt((column + (sx + 0.5) / samples) / size,
                                             (row + (sy + 0.5) / samples) / size);
                    // Weighted by alpha, so that the black of fully transparent samples does not
                    // darken the edges.
                    sum.r += s.r * s.a;
                    sum.g += s.g * s.a;
                    sum.b += s.b * s.a;
                    sum.a += s.a;
                }
            }
            Rgba& pixel = pixels[row * size + column];
            pixel.a = sum.a / (samples * samples);
            // Undoes the weighting. With 4 of 16 samples opaque in one colour, the pixel gets that
            // colour unchanged and alpha 0.25. A pixel without coverage stays all zero instead of
            // dividing by zero.
            if (sum.a > 0) pixel = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, pixel.a};
        }
    }
    return pixels;
}

// The 16 colours of the standard VGA palette.
std::vector<Rgb> Palette16() {
    // EncodeImage relies on black being entry 0 and on every index fitting in four bits.
    return {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
}

// A 6x6x6 colour cube followed by a ramp of greys.
std::vector<Rgb> Palette256() {
    std::vector<Rgb> palette;
    // Entry r * 36 + g * 6 + b, with levels 51 apart so that they run from 0 to 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    // The cube fills 216 entries; the remaining 40 are greys from 8 to 242.
    for (int i = 0; palette.size() < 256; ++i)
        palette.push_back({uint8_t(i * 6 + 8), uint8_t(i * 6 + 8), uint8_t(i * 6 + 8)});
    return palette;
}

uint8_t ToByte(double value) { return uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

// Smallest squared RGB distance, ignoring alpha; a tie keeps the lower index. In the 16 colours
// the tile's dark blue, about (13, 38, 128), becomes index 4, (0, 0, 128).
int NearestIndex(const std::vector<Rgb>& palette, const Rgba& colour) {
    const int r = ToByte(colour.r), g = ToByte(colour.g), b = ToByte(colour.b);
    int best = 0;
    long bestDistance = -1;
    for (size_t i = 0; i < palette.size(); ++i) {
        const long dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

// Low byte first, as icon files need whatever the host's byte order; bits above the 16th are
// dropped.
void Put16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Bitmap rows are padded to whole 32-bit units: 48 pixels at 1 bpp take 8 bytes, not 6.
int RowBytes(int size, int bitsPerPixel) { return (size * bitsPerPixel + 31) / 32 * 4; }

// One icon image: BITMAPINFOHEADER (double height for colour plus mask), the
// palette, the colour rows and the AND-mask rows, both bottom-up.
std::vector<uint8_t> EncodeImage(const ImageFormat& format) {
    const int size = format.size;
    const int bits = format.bitsPerPixel;
    const std::vector<Rgba> pixels = Render(size);
    std::vector<Rgb> palette;
    if (bits == 4) palette = Palette16();
    if (bits == 8) palette = Palette256();

    const int colourRow = RowBytes(size, bits);
    const int maskRow = RowBytes(size, 1);
    // Both start zeroed, which the OR operations below depend on.
    std::vector<uint8_t> colour(static_cast<size_t>(colourRow) * size),
        mask(static_cast<size_t>(maskRow) * size);
    for (int row = 0; row < size; ++row) {
        const int storedRow = size - 1 - row;
        for (int column = 0; column < size; ++column) {
            const Rgba& pixel = pixels[row * size + column];
            // The mask has one bit per pixel, leftmost pixel in the highest bit, so partial
            // coverage is cut at one half. Column 10 sets 0x20 in byte 1.
            const bool transparent = pixel.a < 0.5;
            if (transparent)
                mask[storedRow * maskRow + column / 8] |= uint8_t(0x80 >> (column % 8));
            uint8_t* colourRowStart = &colour[static_cast<size_t>(storedRow) * colourRow];
            if (bits == 32) {
                uint8_t* p = colourRowStart + static_cast<size_t>(column) * 4;
                p[0] = ToByte(pixel.b);
                p[1] = ToByte(pixel.g);
                p[2] = ToByte(pixel.r);
                p[3] = ToByte(pixel.a);
                continue;
            }
            // Masked-out pixels must be black, since the colour is XORed onto the screen where the
            // mask is set.
            const int index = transparent ? 0 : NearestIndex(palette, pixel);
            if (bits == 8) {
                colourRowStart[column] = uint8_t(index);
            } else {
                // The even column takes the high four bits: columns 4 and 5 share byte 2.
                colourRowStart[column / 2] |= uint8_t(column % 2 ? index : index << 4);
            }
        }
    }

    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, size);
    Put32(image, 2 * size);
    Put16(image, 1);
    Put16(image, bits);
    Put32(image, 0);  // BI_RGB
    Put32(image, uint32_t(colour.size() + mask.size()));
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, uint32_t(palette.size()));
    Put32(image, 0);
    for (const Rgb& entry : palette) {
        image.push_back(entry.b);
        image.push_back(entry.g);
        image.push_back(entry.r);
        image.push_back(0);
    }
    image.insert(image.end(), colour.begin(), colour.end());
    image.insert(image.end(), mask.begin(), mask.end());
    return image;
}

std::vector<uint8_t> EncodeIconFile() {
    const unsigned count = sizeof(kFormats) / sizeof(kFormats[0]);
    std::vector<std::vector<uint8_t>> images;
    for (const ImageFormat& format : kFormats) images.push_back(EncodeImage(format));

    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, count);
    // The directory precedes the images, so they are encoded first to know their sizes. With 8
    // images the first starts at 6 + 128 = 134; it is 40 + 9216 + 384 = 9640 bytes long, so the
    // second starts at 9774.
    uint32_t offset = 6 + 16 * count;
    for (unsigned i = 0; i < count; ++i) {
        file.push_back(uint8_t(kFormats[i].size));
        file.push_back(uint8_t(kFormats[i].size));
        // The colour count is a single byte, so 256 colours cannot be stored and are written as 0.
        file.push_back(kFormats[i].bitsPerPixel == 4 ? 16 : 0);
        file.push_back(0);
        Put16(file, 1);
        Put16(file, kFormats[i].bitsPerPixel);
        Put32(file, uint32_t(images[i].size()));
        Put32(file, offset);
        offset += uint32_t(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // The result waits for fclose, because buffered bytes may fail to reach the disk only then.
    // The file is closed even after a short write.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR\n");
        return 2;
    }
    const std::vector<uint8_t> icon = EncodeIconFile();
    const std::string directory = argv[1];
    for (const char* name : {"brindlex.ico", "small.ico"}) {
        if (!WriteFile(directory + "/" + name, icon)) {
            std::fprintf(stderr, "make_icons: cannot write %s/%s\n", directory.c_str(), name);
            return 1;
        }
    }
    return 0;
}
