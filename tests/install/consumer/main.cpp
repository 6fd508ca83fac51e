// consumer ADDRESS PORT_BASE: asks the server who it is through the installed
// library and prints the library's version and the camera's model.
#include <arvex/client.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    arvex::SessionOptions options;
    options.portBase = uint16_t(std::atoi(argv[2]));
    arvex::Session session;
    const arvex::Status connected = session.connect(argv[1], options);
    if (!connected) {
        std::fprintf(stderr, "%s\n", connected.error().message.c_str());
        return 1;
    }
    const auto found = session.discover();
    if (!found || !found->camera) {
        std::fprintf(stderr, "no camera: %s\n", found ? "" : found.error().message.c_str());
        return 1;
    }
    std::printf("library %s, camera %s\n", arvex::version(), found->camera->modelName.c_str());
    return 0;
}
