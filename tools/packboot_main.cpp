// packboot: the publisher's tool.
#include "tools/cli.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    packboot::CommandIo io;
    return packboot::RunPackboot(args, io);
}
