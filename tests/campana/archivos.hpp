#pragma once

// The state files of the kill campaign, each with the program's own writer and reader: two
// contents A and B of different lengths, the write of one of them as the program makes it, the
// exact bytes that write leaves, and whether the program's reader takes a file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::campana {

struct Archivo {
    std::string_view nombre;  // as the program names the file in its folder
    // Writes content A (`b` false) or B through the program's writer.
    bool (*escribir)(const std::filesystem::path& carpeta, bool b);
    // The bytes the file holds after writing A or B.
    std::string (*texto)(bool b);
    // Whether the program's reader takes the file left in `carpeta`.
    bool (*acepta)(const std::filesystem::path& carpeta);
};

[[nodiscard]] const std::vector<Archivo>& archivos();
[[nodiscard]] const Archivo* archivo_por_nombre(std::string_view nombre);

}  // namespace tirk::campana
