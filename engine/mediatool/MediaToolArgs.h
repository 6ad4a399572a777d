// Option parsing of the media tool's argument vectors.
//
// Accepted (stream copy only; options apply to the next file, as for the
// converter's command line):
//   -i <url>                          the input (exactly one)
//   -f <format>                       before -i: the input format; after: the muxer
//   -acodec|-vcodec|-c|-codec|-c:a|-c:v|-codec:a|-codec:v copy
//   -bsf <list> | -bsf:a <list> | -bsf:v <list> | -absf <list> | -vbsf <list>
//                                     comma-separated bitstream filter names;
//                                     -bsf covers every stream; the last one wins
//   -y                                overwrite the output
//   <path>                            the output (exactly one, after the input)
// Anything else - an unknown option, a missing value, a codec other than
// "copy", an unknown format or filter, a second input or output - fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvx {

struct MediaToolArgs {
    std::string input;
    std::string inputFormat;   // empty: probe
    std::string outputFormat;  // empty: from the output's extension
    std::string output;
    bool overwrite = false;
    std::vector<std::string> audioFilters;  // bitstream filter names, in order
    std::vector<std::string> videoFilters;
};

// `args` as given to a program's main: args[0] is the program name and is
// skipped. On failure returns nullopt and describes the problem in *error.
std::optional<MediaToolArgs> ParseMediaToolArgs(const std::vector<std::string>& args,
                                                std::string* error);

}  // namespace tvx
