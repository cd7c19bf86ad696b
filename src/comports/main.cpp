// corlith-comports: gives serial devices the COM numbers by which corlith
// opens them, by writing the links of the COM port register.
#include <cstdio>
#include <string>
#include <vector>

#include "comports/ComPortsCommands.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> Args(argv + 1, argv + argc);
    std::string Out, Err;
    const int Status = comports::RunComPorts(Args, Out, Err);
    std::fputs(Out.c_str(), stdout);
    std::fputs(Err.c_str(), stderr);
    return Status;
}
