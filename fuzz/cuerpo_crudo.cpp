// The header "x-tirk-nombre" and the raw body of a file promise, through the program's own
// readers, then written into the run's folder. A name is one safe path component whatever the
// header holds; the body is taken only within its limits; the file lands in the folder, holds
// the body, and no temporary file is left.
//
// Input: byte 0 bit 0 makes the body JSON arguments rather than raw bytes; the rest is
// "name:value" header lines, a NUL, then the body. The headers count with either body.

#include <filesystem>
#include <string>

#include "comun/utf8.hpp"
#include "fuzz/apoyo.hpp"
#include "fuzz/cabeceras.hpp"
#include "soltar/promesa_archivo.hpp"

namespace {

using namespace tirk;

bool componente_seguro(std::string_view nombre) {
    bool limpio = recorrer_utf8(nombre, [](char32_t cp) {
        return cp != '/' && cp != ':' && cp != '\\' && cp >= 32 && !(cp >= 127 && cp <= 159);
    });
    return limpio && !nombre.empty() && nombre.size() <= soltar::kNombreMaximo && nombre != "." &&
           nombre != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    fuzz::preparar();
    if (tamano < 1) return 0;
    const auto resto = fuzz::como_texto(datos + 1, tamano - 1);
    const auto llamada = fuzz::con_cabeceras(resto);
    const armazon::Carga carga = fuzz::como_carga(llamada.cuerpo, (datos[0] & 1) != 0);

    auto nombre = soltar::nombre_de_cabecera(llamada.cabeceras);
    if (!nombre) {
        fuzz::exigir(nombre.error() == soltar::kSinNombre, "el nombre falla con sin_nombre");
    } else {
        fuzz::exigir(componente_seguro(*nombre), "el nombre es un componente seguro");
    }
    // The same rule for any text, header or not.
    fuzz::exigir(componente_seguro(soltar::nombre_de_archivo_seguro(resto)),
                 "cualquier texto da un componente seguro");

    auto cuerpo = soltar::cuerpo_crudo(carga);
    const auto* crudo = std::get_if<armazon::CuerpoCrudo>(&carga);
    if (!cuerpo) {
        fuzz::exigir(crudo == nullptr || crudo->bytes.empty(), "un cuerpo válido no se rechaza");
        return 0;
    }
    fuzz::exigir(crudo != nullptr && *cuerpo == crudo->bytes, "el cuerpo es el de la llamada");
    if (!nombre) return 0;

    const auto& carpeta = fuzz::carpeta();
    auto escrito = soltar::escribir_archivo_unico(carpeta, *nombre, *cuerpo, cuerpo->size());
    if (escrito) {
        fuzz::exigir(escrito->parent_path() == carpeta, "el archivo queda en su carpeta");
        fuzz::exigir(std::filesystem::file_size(*escrito) == cuerpo->size(),
                     "el archivo tiene el cuerpo entero");
    }
    std::size_t quedan = 0;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        fuzz::exigir(!e.path().filename().string().starts_with(".tirk-"),
                     "no queda ningún temporal");
        ++quedan;
    }
    fuzz::exigir(quedan == (escrito ? 1u : 0u), "solo se escribe el archivo prometido");
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        std::filesystem::remove(e.path());
    }
    return 0;
}
