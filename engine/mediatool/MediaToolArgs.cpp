/*
 * Turns a program's argument vector into a MediaToolArgs by walking the arguments once, left to
 * right. Helper functions decide whether an option is a codec or bitstream-filter option and which
 * streams it targets. They also check each filter name against the bitstream filters libavcodec
 * knows. A -f value is held back until the next file claims it: the input after -i, or the plain
 * output argument. The first error stops the walk and returns nullopt with a message in *error.
 */
#include "engine/mediatool/MediaToolArgs.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <sstream>

namespace tvx {
namespace {

// The streams an option applies to; All covers audio and video alike.
enum class Target { Audio, Video, All };

// Sets *target and returns true only on a match; otherwise *target is left as the caller set it.
bool IsCodecOption(const std::string& opt, Target* target) {
    if (opt == "-acodec" || opt == "-c:a" || opt == "-codec:a") {
        *target = Target::Audio;
        return true;
    }
    if (opt == "-vcodec" || opt == "-c:v" || opt == "-codec:v") {
        *target = Target::Video;
        return true;
    }
    if (opt == "-c" || opt == "-codec") {
        *target = Target::All;
        return true;
    }
    return false;
}

bool IsFilterOption(const std::string& opt, Target* target) {
    if (opt == "-bsf:a" || opt == "-absf") {
        *target = Target::Audio;
        return true;
    }
    if (opt == "-bsf:v" || opt == "-vbsf") {
        *target = Target::Video;
        return true;
    }
    if (opt == "-bsf") {
        *target = Target::All;
        return true;
    }
    return false;
}

// Splits a comma-separated filter list; every name must be a known filter.
bool ParseFilterList(const std::string& list, std::vector<std::string>* names, std::string* error) {
    names->clear();
    // getline yields no empty final field, so "a," would read just "a" and pass without this
    // trailing-comma check.
    if (list.empty() || list.back() == ',') {
        *error = "bad bitstream filter list '" + list + "'";
        return false;
    }
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ',')) {
        // An empty name comes from input like ",a" or "a,,b"; a null lookup means libavcodec has
        // no filter by that name.
        if (name.empty() || !av_bsf_get_by_name(name.c_str())) {
            *error = "unknown bitstream filter '" + name + "'";
            return false;
        }
        names->push_back(name);
    }
    if (names->empty()) {
        *error = "empty bitstream filter list";
        return false;
    }
    return true;
}

}  // namespace

std::optional<MediaToolArgs> ParseMediaToolArgs(const std::vector<std::string>& args,
                                                std::string* error) {
    std::string ignored;
    // A null error pointer is redirected to a local string, so every later assignment to *error
    // stays valid.
    if (!error) error = &ignored;
    MediaToolArgs out;
    bool haveInput = false;
    bool haveOutput = false;
    std::string pendingFormat;  // -f waiting for its file
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            // A plain argument names the output.
            if (!haveInput) {
                *error = "output '" + arg + "' given before the input";
                return std::nullopt;
            }
            if (haveOutput) {
                *error = "more than one output ('" + arg + "')";
                return std::nullopt;
            }
            out.output = arg;
            out.outputFormat = pendingFormat;
            pendingFormat.clear();
            haveOutput = true;
            continue;
        }
        // -y is checked before the after-the-output rule, so it is accepted anywhere, even after
        // the output.
        if (arg == "-y") {
            out.overwrite = true;
            continue;
        }
        if (haveOutput) {
            *error = "option '" + arg + "' after the output";
            return std::nullopt;
        }
        Target target = Target::All;
        const bool codec = IsCodecOption(arg, &target);
        // Short-circuits so that a codec match never runs the filter check.
        const bool filter = !codec && IsFilterOption(arg, &target);
        if (!codec && !filter && arg != "-i" && arg != "-f") {
            *error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        // Every option reaching here takes a value, and the next argument is consumed even if it
        // starts with '-': "-i -y" makes "-y" the input.
        if (i + 1 >= args.size()) {
            *error = "missing value for option '" + arg + "'";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (arg == "-i") {
            if (haveInput) {
                *error = "more than one input";
                return std::nullopt;
            }
            out.input = value;
            out.inputFormat = pendingFormat;
            pendingFormat.clear();
            haveInput = true;
        } else if (arg == "-f") {
            // Before -i the value must name a demuxer; after it, a muxer known by short name. A
            // second -f before the same file replaces the first.
            const bool known = haveInput
                                   ? av_guess_format(value.c_str(), nullptr, nullptr) != nullptr
                                   : av_find_input_format(value.c_str()) != nullptr;
            if (!known) {
                *error = "unknown format '" + value + "'";
                return std::nullopt;
            }
            pendingFormat = value;
        } else if (!haveInput) {
            *error = "option '" + arg + "' cannot be applied to the input";
            return std::nullopt;
        } else if (codec) {
            if (value != "copy") {
                *error = "only stream copy is supported ('" + arg + " " + value + "')";
                return std::nullopt;
            }
        } else {
            std::vector<std::string> names;
            if (!ParseFilterList(value, &names, error)) return std::nullopt;
            // A later filter option replaces earlier lists rather than appending: "-bsf a -bsf:v
            // b" ends with audio [a] and video [b].
            if (target != Target::Video) out.audioFilters = names;
            if (target != Target::Audio) out.videoFilters = names;
        }
    }
    if (!haveInput) {
        *error = "no input";
        return std::nullopt;
    }
    if (!haveOutput) {
        *error = "no output";
        return std::nullopt;
    }
    return out;
}

}  // namespace tvx
