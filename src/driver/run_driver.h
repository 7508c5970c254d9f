// The phases of a run, in order, and the chunk and strand workers.
#pragma once

// The whole run; returns 0 after a complete run (every error ends the process).
int RunVesk(int argc, char** argv);
