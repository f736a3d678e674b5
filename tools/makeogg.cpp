// makeogg: writes an Ogg test clip (see OggMaker.h for what each option does).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "OggMaker.h"

namespace {

// Turns the command line into a ClipOptions, hands it to WriteClip and maps the outcome to an exit
// status. ParseArguments picks the starting values and then applies the options in order, while
// the small Parse helpers reject bad text by throwing UsageError, which main prints together with
// this usage text. Exceptions from the clip maker are caught in a second block, so options it
// calls nonsense end with status 2 like a bad command line, while encoder refusals and failed
// writes end with 1. A new option needs a branch in ParseArguments and a line here.
const char kUsage[] =
    "usage: makeogg [options] OUT.ogg\n"
    "  --demo                the player's demo: 640x480, 25/1 fps, 10 s, digits, Vorbis tone\n"
    "  --seconds N           clip length in seconds (overrides --frames)\n"
    "  --size WxH            picture size (default 64x64)\n"
    "  --offset X,Y          picture offset inside the coded frame\n"
    "  --frame-size WxH      coded frame size (multiples of 16; default: smallest that fits)\n"
    "  --fps N/D             frame rate (default 25/1)\n"
    "  --zero-fps            write 0 as the frame-rate numerator into the header\n"
    "  --frames N            number of frames (default 10)\n"
    "  --first-frame N       granule positions start at frame N\n"
    "  --frames-per-page N   video packets per page (default 1)\n"
    "  --keyframe-interval N maximum keyframe distance (default 64)\n"
    "  --pixel-format F      420, 422 or 444\n"
    "  --quality Q           theora quality 0..63 (default 48)\n"
    "  --vorbis              add a Vorbis sine tone\n"
    "  --tone HZ             tone frequency (default 440)\n"
    "  --vorbis-first        Vorbis BOS page before the Theora one\n"
    "  --second-theora       a second Theora stream of another size\n"
    "  --extra-stream        a third stream of an unknown codec\n"
    "  --damage H            theora-ident, theora-comment, theora-setup, vorbis-comment,\n"
    "                        vorbis-setup\n"
    "  --headers-separate    Theora comment and setup headers on pages of their own\n"
    "  --end-after-headers   no data pages\n"
    "  --pad-4096            file length a multiple of 4096\n"
    "  --zero-length-every N every Nth video packet is empty (a repeated frame)\n"
    "  --serial-base N       serial numbers N..N+3 (default 1000)\n"
    "  --digits              draw large frame-number digits and a moving square\n"
    "  --detail              noise below the patches, as costly to decode as camera video\n";

// Has no std::exception base, so only a handler that names it catches it.
struct UsageError {
    std::string message;
};

// strtol stops at the first character it cannot use, so requiring the terminator there rejects
// "12x". Empty text needs its own test, because strtol then stops on the terminator at once and
// would pass as 0.
long ParseInteger(const std::string& text, long minimum) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < minimum)
        throw UsageError{"bad number '" + text + "'"};
    return value;
}

double ParseReal(const std::string& text) {
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Written as !(value > 0) instead of value <= 0 so that "nan", which strtod accepts, is
    // refused along with zero and negative numbers.
    if (text.empty() || *end != '\0' || !(value > 0)) throw UsageError{"bad number '" + text + "'"};
    return value;
}

// Splits at the first separator only. In "1x2x3" the second part is "2x3", which ParseInteger
// rejects, and a missing side such as "x480" fails there as empty text. Zero is accepted for both
// numbers.
void ParsePair(const std::string& text, char separator, uint32_t* first, uint32_t* second) {
    size_t at = text.find(separator);
    if (at == std::string::npos) throw UsageError{"expected A" + std::string(1, separator) + "B"};
    *first = uint32_t(ParseInteger(text.substr(0, at), 0));
    *second = uint32_t(ParseInteger(text.substr(at + 1), 0));
}

ClipOptions::Damage ParseDamage(const std::string& name) {
    using Damage = ClipOptions::Damage;
    if (name == "theora-ident") return Damage::kTheoraIdent;
    if (name == "theora-comment") return Damage::kTheoraComment;
    if (name == "theora-setup") return Damage::kTheoraSetup;
    if (name == "vorbis-comment") return Damage::kVorbisComment;
    if (name == "vorbis-setup") return Damage::kVorbisSetup;
    throw UsageError{"unknown damage '" + name + "'"};
}

ClipOptions::PixelFormat ParsePixelFormat(const std::string& name) {
    if (name == "420") return ClipOptions::PixelFormat::k420;
    if (name == "422") return ClipOptions::PixelFormat::k422;
    if (name == "444") return ClipOptions::PixelFormat::k444;
    throw UsageError{"unknown pixel format '" + name + "'"};
}

// Returns the output path.
std::string ParseArguments(int argc, char** argv, ClipOptions* options) {
    bool demo = false;
    // Looks for --demo before anything else, so the preset is only a starting point and other
    // options override it wherever they stand: "--size 320x240 --demo" still gives 320x240.
    for (int i = 1; i < argc; ++i) demo = demo || std::strcmp(argv[i], "--demo") == 0;
    *options = demo ? DemoClipOptions() : ClipOptions();
    double seconds = 0;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read the value as
        // an option or as the output name. Call it exactly once for an option that has a value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{flag + " needs a value"};
            return argv[++i];
        };
        // Help takes the error path: main prints this line and the usage text to stderr and
        // returns 2.
        if (flag == "--help" || flag == "-h") {
            throw UsageError{"writes an Ogg test clip"};
        } else if (flag == "--demo") {
        } else if (flag == "--seconds") {
            // Only remembered here, because the frame count depends on a frame rate that may come
            // later on the command line.
            seconds = ParseReal(value());
        } else if (flag == "--size") {
            ParsePair(value(), 'x', &options->pictureWidth, &options->pictureHeight);
        } else if (flag == "--offset") {
            ParsePair(value(), ',', &options->offsetX, &options->offsetY);
        } else if (flag == "--frame-size") {
            ParsePair(value(), 'x', &options->frameWidth, &options->frameHeight);
        } else if (flag == "--fps") {
            ParsePair(value(), '/', &options->fpsNumerator, &options->fpsDenominator);
        } else if (flag == "--zero-fps") {
            options->zeroFpsNumerator = true;
        } else if (flag == "--frames") {
            options->frames = int(ParseInteger(value(), 0));
        } else if (flag == "--first-frame") {
            options->firstFrameNumber = int(ParseInteger(value(), 0));
        } else if (flag == "--frames-per-page") {
            options->framesPerPage = int(ParseInteger(value(), 1));
        } else if (flag == "--keyframe-interval") {
            options->keyframeInterval = int(ParseInteger(value(), 1));
        } else if (flag == "--pixel-format") {
            options->pixelFormat = ParsePixelFormat(value());
        } else if (flag == "--quality") {
            options->quality = int(ParseInteger(value(), 0));
        } else if (flag == "--vorbis") {
            options->vorbis = true;
        } else if (flag == "--detail") {
            options->detail = true;
        } else if (flag == "--tone") {
            options->toneHz = ParseReal(value());
        } else if (flag == "--vorbis-first") {
            options->vorbisFirst = true;
        } else if (flag == "--second-theora") {
            options->secondTheora = true;
        } else if (flag == "--extra-stream") {
            options->extraStream = true;
        } else if (flag == "--damage") {
            options->damage = ParseDamage(value());
        } else if (flag == "--headers-separate") {
            options->theoraHeadersShareFirstPage = false;
        } else if (flag == "--end-after-headers") {
            options->endAfterHeaders = true;
        } else if (flag == "--pad-4096") {
            options->padToMultipleOf4096 = true;
        } else if (flag == "--zero-length-every") {
            // 0 is allowed and means no empty packets, the same as the default.
            options->zeroLengthEvery = int(ParseInteger(value(), 0));
        } else if (flag == "--serial-base") {
            options->serialBase = uint32_t(ParseInteger(value(), 0));
        } else if (flag == "--digits") {
            options->demoOverlay = true;
        } else if (!flag.empty() && flag[0] == '-') {
            // Tested after the known options, so a mistyped one is reported instead of becoming
            // the output name. An output file whose name begins with a dash has to be given with a
            // directory, as in ./-clip.ogg.
            throw UsageError{"unknown option " + flag};
        } else if (output.empty()) {
            output = flag;
        } else {
            throw UsageError{"more than one output file"};
        }
    }
    if (output.empty()) throw UsageError{"no output file"};
    // Runs after the loop, so --seconds wins over --frames in either order and uses the final
    // frame rate: 2.5 s at 30000/1001 is 74.9, rounded to 75 frames. With a denominator of 0 the
    // division is skipped and the frame count stays as it was.
    if (seconds > 0 && options->fpsDenominator > 0)
        options->frames =
            int(std::lround(seconds * options->fpsNumerator / options->fpsDenominator));
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    ClipOptions options;
    std::string output;
    try {
        output = ParseArguments(argc, argv, &options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "makeogg: %s\n%s", error.message.c_str(), kUsage);
        return 2;
    }
    try {
        if (!WriteClip(options, output)) {
            std::fprintf(stderr, "makeogg: cannot write %s\n", output.c_str());
            return 1;
        }
    } catch (const std::invalid_argument& error) {
        // Must stand before the std::exception handler, which would also match
        // std::invalid_argument and would return 1 without the usage text.
        std::fprintf(stderr, "makeogg: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "makeogg: %s\n", error.what());
        return 1;
    }
    return 0;
}
