#pragma once

// The real platform of the program: the GTK back end and the Linux system facilities.

#include <string>
#include <vector>

#include "programa/run.hpp"

namespace tirk {

// The real program's platform for this command line (program path first).
[[nodiscard]] Plataforma plataforma_real(std::vector<std::string> argumentos);

}  // namespace tirk
