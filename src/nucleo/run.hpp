#pragma once

namespace tirk {

// The whole program: the process entry calls this and nothing else.
int run(int argc, char** argv);

}  // namespace tirk
