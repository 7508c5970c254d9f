/*
 * Hands the command line to RunVesk, whose result becomes the exit status.
 */
#include "driver/run_driver.h"

int main(int argc, char** argv)
{
    return RunVesk(argc, argv);
}
