// What an image command of arvex-client asks for, read from its words and
// options: read (one image or a sequence), stream, grab, trigger-index,
// calibrate.
#ifndef ARVEX_CLIENT_CLI_IMAGEINVOCATION_H
#define ARVEX_CLIENT_CLI_IMAGEINVOCATION_H

#include "clicontext.h"
#include "imagefile.h"

#include <optional>

struct ImageInvocation {
    enum class Action { Read, Stream, GrabStart, GrabStop, TriggerIndex, Calibrate };
    Action action = Action::Read;
    std::optional<arvex::ImageSource> source;  // as given
    uint32_t index = 0;
    std::optional<uint32_t> packetSize;
    std::optional<int> rounds;
    // read: frames first..last of the memory recording or raw file, or
    // `count` live images; otherwise one image.
    std::optional<std::pair<uint32_t, uint32_t>> range;
    std::optional<uint32_t> count;
    // read, stream: where the images go (stream: nowhere when absent).
    std::optional<FileFormat> format;
    std::optional<OutputName> out;
    double seconds = 0;  // stream: 0 until interrupted
    uint32_t grabFrames = 0;
    uint32_t trigger = 0;
    uint32_t calibrationMode = 0;
};

// read and stream (readcommand.cpp).
int runRead(CliContext &context, const ImageInvocation &invocation);
int runStream(CliContext &context, const ImageInvocation &invocation);

#endif
