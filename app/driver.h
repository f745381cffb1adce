#pragma once

namespace b64 {

// The whole run: reads the command line, opens the input, builds the chain
// for the chosen direction, copies and returns the process exit status.
int Run(int argc, char** argv);

}  // namespace b64
