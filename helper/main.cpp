// The privileged helper: started as root by systemd for its socket, it removes what the main
// program cannot and runs the maintenance tasks. Test runs start it unprivileged with options.
#include "HelperDaemon.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = kestrova::parseHelperOptions(arguments, ::getuid(), ::geteuid());
    if (!parsed.options) {
        std::fprintf(stderr, "com.vellorquadin.quorvanel.helper: %s\n", parsed.error.c_str());
        return 2;
    }
    return kestrova::runHelperDaemon(*parsed.options);
}
