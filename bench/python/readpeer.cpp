// The C++ side of bench_python.py: live images read with the client library
// into one buffer, on commands from standard input, so that the Python module
// and the library read the same images from the same server in turns.
//
//   bench_python_peer HOST PORT_BASE
//   stdin:  "read PACKET_SIZE COUNT"  ->  stdout: "ok SECONDS BYTES" | "error MESSAGE"
//           "quit"
#include <arvex/client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_python_peer HOST PORT_BASE\n");
        return 2;
    }
    arvex::SessionOptions options;
    options.portBase = uint16_t(std::atoi(argv[2]));
    arvex::Session session;
    if (auto s = session.connect(argv[1], options); !s) {
        std::printf("error %s\n", s.error().message.c_str());
        return 1;
    }
    // The camera is the Python side's: reads go to it without an open.
    std::vector<uint8_t> buffer(1280 * 1024 * 6);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        uint32_t packetSize = 0;
        int count = 0;
        words >> command >> packetSize >> count;
        if (command == "quit")
            break;
        if (command != "read" || count < 1) {
            std::printf("error unknown command: %s\n", line.c_str());
            std::fflush(stdout);
            continue;
        }
        if (auto s = session.setPacketSize(packetSize); !s) {
            std::printf("error %s\n", s.error().message.c_str());
            std::fflush(stdout);
            continue;
        }
        size_t bytes = 0;
        std::string failure;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && failure.empty(); ++i) {
            const auto image = session.read(buffer.data(), buffer.size());
            if (image)
                bytes += image->bytes;
            else
                failure = image.error().message;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (failure.empty())
            std::printf("ok %.9f %zu\n", took.count(), bytes);
        else
            std::printf("error %s\n", failure.c_str());
        std::fflush(stdout);
    }
    return 0;
}
