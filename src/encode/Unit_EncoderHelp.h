#pragma once
// The help screen's text: what the encoder says to "--version" and then to
// "--fullhelp".

#include <optional>
#include <string>
#include <vector>

// The output lines of both runs, an empty line after each, the runner's
// trailers left out. None when the "--fullhelp" run failed; a failed
// "--version" run still gives its lines.
std::optional<std::vector<std::string>> EncoderHelpLines(const std::string& Encoder);
