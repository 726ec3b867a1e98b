#include <cstdio>

#include "kit/foundation/value.h"

int main(int argc, char** argv)
{
    kit::Dict info { { "client", "tolvar" }, { "version", "0.1.0" } };
    std::printf("%s %s\n", info["client"].textOr().c_str(), info["version"].textOr().c_str());
    return 0;
}
